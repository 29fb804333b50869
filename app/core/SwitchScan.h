#pragma once
#include <QString>
#include <QStringList>

// The build setting TW_HOME_URL: empty unless a build names a catalogue.
QString DefaultHomeUrl();
QString DefaultLinkText();

// Applies the four switches found in the one command-line text.
void ScanSwitches(const QString& cmdLine, int& nTag, QString& strUrl,
                  QString& strLinkText, bool& bExitWhenUnchanged);

constexpr int kDefaultDeadlineSec = 120;
// Longer deadlines are cut to this (24 days), which every timer can hold.
constexpr int kMaxDeadlineSec = 24 * 24 * 3600;

// The switches of an unattended check, found like the four above.
struct CheckSwitches {
  bool bCheck = false;                      // -CHECK-
  int nDeadlineSec = kDefaultDeadlineSec;   // -DEADLINE- n; below 1 means the default, at most kMaxDeadlineSec
  bool bSetLast = false;    // -SETLAST-
  int nTries = 0;           // -TRIES- n; 0 when not given, below 1 means 1
  bool bSections = false;   // -SECTIONS-: list the home page's section texts instead
  bool bLinks = false;      // -LINKS-: each new title with the address of its link
  bool bNotify = false;     // -NOTIFY-: tell the desktop too, with actions on the news
  bool bHistory = false;    // -HISTORY-: print the tag's history of new titles instead
  // No window: a check, the list of sections, or the history.
  bool Unattended() const { return bCheck || bSections || bHistory; }
};
CheckSwitches ScanCheckSwitches(const QString& cmdLine);

// The one reading of a command line that both faces go by: the values the
// two scans above find, once the line passed the checks below; otherwise
// `error` says, in one sentence for a person, which word was refused, and
// the run ends before anything is loaded or stored (status 2). Refused: a
// word outside the switches' values that begins with "-" and a letter but
// is no switch (misspelt, in the wrong case) and no option of Qt's own; a
// switch that takes a value without one; a -TAG- value that is no whole
// number of 32 bits; a -DEADLINE- or -TRIES- value that is not digits
// (with a sign) alone. Values are never refused for what they hold
// otherwise (a section text, an address with dashes, a negative tag).
struct RunSwitches {
  int nTag = 0;
  QString strUrl = DefaultHomeUrl();
  QString strLinkText = DefaultLinkText();
  bool bExitWhenUnchanged = true;
  CheckSwitches check;
  QString error;  // empty when the line is accepted
};
RunSwitches ParseRunSwitches(const QString& cmdLine);

// The engine's command-line flags: ours, then the user's (for a switch given
// twice the engine takes the last, so the user's win).
QByteArray EngineFlags(const QByteArray& userFlags);

// The smallest file size limit (RLIMIT_FSIZE, bytes) the engine was measured
// to walk a catalogue under, on Qt 6.4 and 6.8 alike: its shared-memory
// files are held to the limit. Below it every load fails (6.4) or the
// engine traps (6.8).
inline constexpr quint64 kEngineFileSizeLimitBytes = 2048 * 1024;

// Why the engine cannot start for this user, before it tries: Chromium
// refuses to run as root with its sandbox on and ends the process itself,
// and traps under a file size limit too small for it (`fileSizeLimit`, the
// soft limit in bytes; RLIM_INFINITY for none). Empty when it can start.
QString EngineStartProblem(bool root, bool sandboxDisabled, const QString& chromiumFlags, quint64 fileSizeLimit);

// Why the window cannot open: the platforms Qt would try (QT_QPA_PLATFORM,
// empty for the default) all need a display server, and neither DISPLAY nor
// WAYLAND_DISPLAY names one. Empty when it can.
QString NoDisplayProblem(const QString& qpaPlatform, const QString& display, const QString& waylandDisplay);

// Decimal conversion with leading white space, optional sign, stop at the first
// non-digit, clamped to the 32-bit range.
int ToInt32(const QString& text);

// argv (without the program path) joined into the one text that Windows hands a
// program: blanks between arguments, quotes around one that is empty or holds
// a blank or a tab. The argument after the first one ending in -NEWEBOOKS- is
// the section text whose quotes a shell took off: it gets delimiters again (a
// double quote, or a character it does not hold), unless it already stands
// between two double quotes and holds no other.
QString JoinCommandLine(const QStringList& args);

// Value name of the stored last title of a tag.
QString LastTitleValueName(int nTag);
// Value name of the titles of the page acknowledged with it.
QString SeenTitlesValueName(int nTag);
// Value name of the count of consecutive failed checks of a tag (-TRIES-).
QString FailuresValueName(int nTag);

// The comparison of ScanFinished: ordinal, case-sensitive.
bool TitlesEqual(const QString& last, const QString& current);

// What --help prints: the switches, the exit statuses, where titles live;
// homeUrl is the address used without -URL- (none when empty).
QString UsageText(const QString& homeUrl = DefaultHomeUrl());
