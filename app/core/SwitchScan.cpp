#include "app/core/SwitchScan.h"

#include <climits>

#include "base/Format.h"

QString DefaultHomeUrl() { return QStringLiteral(TW_HOME_URL); }
QString DefaultLinkText() { return QStringLiteral("New eBooks Additions"); }

int ToInt32(const QString& text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  long long value = 0;
  for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i].unicode() - u'0');
    if (value > 1LL + INT_MAX) value = 1LL + INT_MAX;  // saturate, keep reading digits
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

namespace {
// Value after a blank-terminated switch: up to the next blank or the end.
QString BlankDelimitedValue(const QString& line, qsizetype start) {
  const qsizetype end = line.indexOf(u' ', start);
  return end < 0 ? line.mid(start) : line.mid(start, end - start);
}
}  // namespace

void ScanSwitches(const QString& line, int& nTag, QString& strUrl, QString& strLinkText,
                  bool& bExitWhenUnchanged) {
  static const QString kTag = QStringLiteral("-TAG- ");
  static const QString kUrl = QStringLiteral("-URL- ");
  static const QString kLink = QStringLiteral("-NEWEBOOKS- ");
  static const QString kNoExit = QStringLiteral("-NOEXIT-");

  qsizetype pos = line.indexOf(kTag);
  if (pos >= 0) nTag = ToInt32(BlankDelimitedValue(line, pos + kTag.size()));

  pos = line.indexOf(kUrl);
  if (pos >= 0) strUrl = BlankDelimitedValue(line, pos + kUrl.size());

  pos = line.indexOf(kLink);
  if (pos >= 0) {
    const QString rest = line.mid(pos + kLink.size());
    if (rest.size() >= 3) {
      const QChar delimiter = rest[0];
      const qsizetype close = rest.indexOf(delimiter, 1);
      if (close >= 0) strLinkText = rest.mid(1, close - 1);
    }
  }

  if (line.indexOf(kNoExit) >= 0) bExitWhenUnchanged = false;
}

CheckSwitches ScanCheckSwitches(const QString& line) {
  static const QString kCheck = QStringLiteral("-CHECK-");
  static const QString kDeadline = QStringLiteral("-DEADLINE- ");
  static const QString kSetLast = QStringLiteral("-SETLAST-");
  CheckSwitches out;
  out.bCheck = line.indexOf(kCheck) >= 0;
  const qsizetype pos = line.indexOf(kDeadline);
  if (pos >= 0) {
    const int n = ToInt32(BlankDelimitedValue(line, pos + kDeadline.size()));
    out.nDeadlineSec = n < 1 ? kDefaultDeadlineSec : qMin(n, kMaxDeadlineSec);
  }
  out.bSetLast = line.indexOf(kSetLast) >= 0;
  out.bSections = line.indexOf(QLatin1String("-SECTIONS-")) >= 0;
  out.bLinks = line.indexOf(QLatin1String("-LINKS-")) >= 0;
  out.bNotify = line.indexOf(QLatin1String("-NOTIFY-")) >= 0;
  out.bHistory = line.indexOf(QLatin1String("-HISTORY-")) >= 0;
  static const QString kTries = QStringLiteral("-TRIES- ");
  if (const qsizetype at = line.indexOf(kTries); at >= 0)
    out.nTries = qMax(1, ToInt32(BlankDelimitedValue(line, at + kTries.size())));
  return out;
}

namespace {
const QLatin1String kSeeUsage(" (Tomewatch --help lists the switches)");

// Our switches, as a person may mean them.
const QLatin1String kValueSwitches[] = {QLatin1String("-TAG-"), QLatin1String("-URL-"), QLatin1String("-NEWEBOOKS-"),
                                        QLatin1String("-DEADLINE-"), QLatin1String("-TRIES-")};
const QLatin1String kFlagSwitches[] = {QLatin1String("-NOEXIT-"), QLatin1String("-CHECK-"), QLatin1String("-SETLAST-"),
                                       QLatin1String("-SECTIONS-"), QLatin1String("-LINKS-"),
                                       QLatin1String("-NOTIFY-"), QLatin1String("-HISTORY-")};

bool IsOurSwitch(const QString& word) {
  for (const QLatin1String s : kValueSwitches)
    if (word == s) return true;
  for (const QLatin1String s : kFlagSwitches)
    if (word == s) return true;
  return false;
}

// Qt's own command-line options (QGuiApplication, QApplication and the xcb
// platform take them out of the arguments before the window face sees
// them); a leading "--" counts as "-", as for Qt.
enum class QtOption { None, Alone, WithValue };
QtOption QtOptionOf(const QString& word) {
  static const QLatin1String withValue[] = {
      QLatin1String("-platform"),      QLatin1String("-platformpluginpath"), QLatin1String("-platformtheme"),
      QLatin1String("-plugin"),        QLatin1String("-qwindowgeometry"),    QLatin1String("-qwindowtitle"),
      QLatin1String("-qwindowicon"),   QLatin1String("-session"),            QLatin1String("-style"),
      QLatin1String("-stylesheet"),    QLatin1String("-display"),            QLatin1String("-name"),
      QLatin1String("-visual"),        QLatin1String("-geometry"),           QLatin1String("-title"),
      QLatin1String("-icon")};
  static const QLatin1String alone[] = {QLatin1String("-reverse"), QLatin1String("-testability"),
                                        QLatin1String("-widgetcount"), QLatin1String("-nograb"),
                                        QLatin1String("-dograb")};
  static const QLatin1String withEquals[] = {QLatin1String("-style="), QLatin1String("-stylesheet="),
                                             QLatin1String("-qmljsdebugger="), QLatin1String("-dialogs="),
                                             QLatin1String("-fontengine="), QLatin1String("-darkmode=")};
  const QString w = word.startsWith(QLatin1String("--")) ? word.mid(1) : word;
  for (const QLatin1String o : withValue)
    if (w == o) return QtOption::WithValue;
  for (const QLatin1String o : alone)
    if (w == o) return QtOption::Alone;
  for (const QLatin1String o : withEquals)
    if (w.startsWith(o)) return QtOption::Alone;
  return QtOption::None;
}

// Where the argument that starts at `start` ends: one that JoinCommandLine
// put between double quotes (it holds a blank) runs to its closing quote,
// any other to the next blank.
qsizetype ArgumentEnd(const QString& line, qsizetype start) {
  const qsizetype n = line.size();
  if (start < n && line[start] == u'"')
    for (qsizetype i = start + 1; i < n; ++i)
      if (line[i] == u'"' && (i + 1 == n || line[i + 1] == u' ')) return i + 1;
  const qsizetype blank = line.indexOf(u' ', start);
  return blank < 0 ? n : blank;
}

// A word of the line as it may appear in one line of a message, between
// double quotes (those JoinCommandLine put round it, if any); a long one
// cut, as a mailed line need not repeat a whole pasted text.
QString Quoted(const QString& word) {
  constexpr qsizetype kShownMax = 80;
  const bool quoted = word.size() >= 2 && word.front() == u'"' && word.back() == u'"';
  QString shown = quoted ? word.mid(1, word.size() - 2) : word;
  if (shown.size() > kShownMax) {
    shown.truncate(shown.at(kShownMax - 1).isHighSurrogate() ? kShownMax - 1 : kShownMax);
    shown += QLatin1String("...");
  }
  for (QChar& c : shown)
    if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0) || c == QChar(0x2028) ||
        c == QChar(0x2029))
      c = u' ';
  return u'"' + shown + u'"';
}

// Digits with an optional sign, and nothing else.
bool WholeNumberText(const QString& text) {
  qsizetype i = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < u'0' || text[i] > u'9') return false;
  return true;
}

// A WholeNumberText that a signed 32-bit number holds.
bool FitsInt32(const QString& text) {
  qsizetype i = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
  const bool negative = text.startsWith(u'-');
  while (i + 1 < text.size() && text[i] == u'0') ++i;
  if (text.size() - i > 10) return false;
  long long value = 0;
  for (; i < text.size(); ++i) value = value * 10 + (text[i].unicode() - u'0');
  if (negative) value = -value;
  return value >= INT_MIN && value <= INT_MAX;
}

// A hyphen as a word processor or another keyboard may write it.
bool IsDash(QChar c) {
  return c == u'-' || (c.unicode() >= 0x2010 && c.unicode() <= 0x2015) || c.unicode() == 0x2212 ||
         c.unicode() == 0xFE63 || c.unicode() == 0xFF0D;
}

// Why the word is no switch: a near miss is named with the switch it misses.
QString NotASwitch(const QString& word) {
  QString meant = word.toUpper();
  for (QChar& c : meant)
    if (IsDash(c)) c = u'-';
  if (!meant.endsWith(u'-')) meant += u'-';
  if (IsOurSwitch(meant) && meant != word)
    return Quoted(word) + QLatin1String(" is not a switch of Tomewatch; ") + meant + QLatin1String(" is") + kSeeUsage;
  return Quoted(word) + QLatin1String(" is not a switch of Tomewatch") + kSeeUsage;
}

// The first word of the line that cannot be taken, said for a person; empty
// when every word can.
QString RefusedWord(const QString& line) {
  const qsizetype n = line.size();
  bool linkSeen = false;
  qsizetype pos = 0;
  while (pos < n) {
    if (line[pos] == u' ') {
      ++pos;
      continue;
    }
    const qsizetype end = ArgumentEnd(line, pos);
    const QString word = line.mid(pos, end - pos);
    pos = end;
    // The value of a switch starts after the one blank that ends the word.
    const bool room = end < n;
    const QString value = room ? BlankDelimitedValue(line, end + 1) : QString();
    // An empty argument reaches the line as "".
    const bool noValue = value.isEmpty() || value == QLatin1String("\"\"");
    if (word == QLatin1String("-TAG-") || word == QLatin1String("-TRIES-") || word == QLatin1String("-DEADLINE-")) {
      const bool tag = word == QLatin1String("-TAG-");
      const QString what = word == QLatin1String("-DEADLINE-") ? QStringLiteral("a number of seconds")
                                                                 : QStringLiteral("a whole number");
      if (noValue) return word + QLatin1String(" needs ") + what + QLatin1String(" after it") + kSeeUsage;
      if (!WholeNumberText(value))
        return word + QLatin1String(" needs ") + what + QLatin1String(", not ") + Quoted(value) + kSeeUsage;
      // -DEADLINE- and -TRIES- are brought into their range; a tag is not.
      if (tag && !FitsInt32(value))
        return word + QLatin1String(" needs a whole number from -2147483648 to 2147483647, not ") + Quoted(value) +
               kSeeUsage;
      pos = end + 1 + value.size();
    } else if (word == QLatin1String("-URL-")) {
      if (noValue || IsOurSwitch(value))
        return word + QLatin1String(" needs the catalogue's address after it") + kSeeUsage;
      pos = end + 1 + value.size();
    } else if (word == QLatin1String("-NEWEBOOKS-")) {
      // Self-delimited, as ScanSwitches reads it: its first character is
      // the delimiter. A later one (not delimited again by
      // JoinCommandLine) may also be one argument as it stands.
      const QString rest = room ? line.mid(end + 1) : QString();
      const qsizetype close = rest.isEmpty() ? -1 : rest.indexOf(rest[0], 1);
      if ((!linkSeen || rest.startsWith(u'"')) && close > 1) {
        pos = end + 1 + close + 1;
      } else if (linkSeen && !noValue) {
        pos = ArgumentEnd(line, end + 1);
      } else {
        return word + QLatin1String(" needs a section text after it") + kSeeUsage;
      }
      linkSeen = true;
    } else if (IsOurSwitch(word)) {
      // A switch alone.
    } else if (const QtOption qt = QtOptionOf(word); qt != QtOption::None) {
      if (qt == QtOption::WithValue && room) pos = ArgumentEnd(line, end + 1);
    } else if (word.size() >= 2 && IsDash(word[0]) && word[1].isLetter()) {
      return NotASwitch(word);
    }
  }
  return QString();
}
}  // namespace

RunSwitches ParseRunSwitches(const QString& line) {
  RunSwitches out;
  ScanSwitches(line, out.nTag, out.strUrl, out.strLinkText, out.bExitWhenUnchanged);
  out.check = ScanCheckSwitches(line);
  out.error = RefusedWord(line);
  return out;
}

QByteArray EngineFlags(const QByteArray& userFlags) {
  // Qt runs the GPU and network services in the browser process, so the
  // unsandboxed zygote would never start anything for us: one process fewer,
  // the renderers' sandbox unchanged.
  static const QByteArray kOurs = "--no-unsandboxed-zygote";
  const QByteArray user = userFlags.trimmed();
  if (user.split(' ').contains(kOurs)) return user;
  return user.isEmpty() ? kOurs : kOurs + ' ' + user;
}

QString EngineStartProblem(bool root, bool sandboxDisabled, const QString& chromiumFlags, quint64 fileSizeLimit) {
  if (fileSizeLimit < kEngineFileSizeLimitBytes)
    return QStringLiteral("the file size limit of %1 KiB is too small for the engine, which needs %2 KiB: raise it "
                          "(ulimit -f)")
        .arg(fileSizeLimit / 1024)
        .arg(kEngineFileSizeLimitBytes / 1024);
  if (!root || sandboxDisabled) return QString();
  const QStringList flags = chromiumFlags.split(u' ', Qt::SkipEmptyParts);
  if (flags.contains(QLatin1String("--no-sandbox"))) return QString();
  return QStringLiteral("the engine's sandbox cannot start as root: set QTWEBENGINE_DISABLE_SANDBOX=1 "
                        "or run the check as another user");
}

namespace {
// The section text as it reached us, with delimiters the self-delimited scan
// can take back off: a shell has eaten the quotes the text was typed with.
QString DelimitedLinkText(const QString& text) {
  // Already in the delimited form ('"Kids"' in a shell): as it stands.
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"' && text.count(u'"') == 2) return text;
  QChar delimiter;
  for (const QChar c : QStringLiteral("\"'|#~^"))
    if (!text.contains(c)) {
      delimiter = c;
      break;
    }
  for (char16_t c = 0xE000; delimiter.isNull(); ++c)
    if (!text.contains(QChar(c))) delimiter = QChar(c);
  return delimiter + text + delimiter;
}
}  // namespace

QString NoDisplayProblem(const QString& qpaPlatform, const QString& display, const QString& waylandDisplay) {
  if (!display.isEmpty() || !waylandDisplay.isEmpty()) return QString();
  // "xcb:arg;wayland": names with their arguments, tried in order.
  for (const QString& entry : qpaPlatform.split(u';', Qt::SkipEmptyParts)) {
    const QString name = entry.section(u':', 0, 0).trimmed();
    if (!name.isEmpty() && name != QLatin1String("xcb") && !name.startsWith(QLatin1String("wayland"))) return QString();
  }
  return QStringLiteral("the window needs a display (DISPLAY and WAYLAND_DISPLAY are not set); "
                        "-CHECK- runs without one");
}

QString JoinCommandLine(const QStringList& args) {
  static const QString kLink = QStringLiteral("-NEWEBOOKS-");
  QStringList parts;
  parts.reserve(args.size());
  bool linkSeen = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (i > 0 && !linkSeen && args[i - 1].endsWith(kLink)) {
      linkSeen = true;
      parts << DelimitedLinkText(a);
    } else if (a.isEmpty() || a.contains(u' ') || a.contains(u'\t')) {
      parts << QLatin1Char('"') + a + QLatin1Char('"');
    } else {
      parts << a;
    }
  }
  return parts.join(u' ');
}

QString LastTitleValueName(int nTag) { return Format(QStringLiteral("%d.LastTitle"), nTag); }
QString SeenTitlesValueName(int nTag) { return Format(QStringLiteral("%d.SeenTitles"), nTag); }
QString FailuresValueName(int nTag) { return Format(QStringLiteral("%d.Failures"), nTag); }

bool TitlesEqual(const QString& last, const QString& current) {
  return QString::compare(last, current, Qt::CaseSensitive) == 0;
}

QString UsageText(const QString& homeUrl) {
  const QString urlDefault =
      homeUrl.isEmpty() ? QStringLiteral("no default") : QStringLiteral("default ") + homeUrl;
  // One arg() call: a value holding "%1" or "%2F" stays as it is.
  return QStringLiteral(
      "Usage: Tomewatch [-URL- address] [-TAG- n] [-NEWEBOOKS- \"text\"] [-NOEXIT-]\n"
      "                 [-CHECK- [-DEADLINE- seconds] [-SETLAST-] [-TRIES- n]\n"
      "                          [-LINKS-] [-NOTIFY-]]\n"
      "       Tomewatch -URL- address -SECTIONS-\n"
      "       Tomewatch [-TAG- n] -HISTORY-\n"
      "       Tomewatch --help | -h | --version\n"
      "\n"
      "Watches a library's e-book catalogue list. Its window shows while it scans,\n"
      "without taking the focus; it comes forward when the first title differs\n"
      "from the one last acknowledged and closes by itself when it does not.\n"
      "Switches are found anywhere in the command line, case-sensitively, first\n"
      "occurrence only. A word that begins with \"-\" and a letter but is no\n"
      "switch (misspelt, in the wrong case), a switch without its value and a\n"
      "value that is not a number where one is needed are refused: nothing is\n"
      "loaded or stored, status 2.\n"
      "\n"
      "  -URL- address      the catalogue's home page (%1)\n"
      "  -TAG- n            which stored last title to use (default 0)\n"
      "  -NEWEBOOKS- \"t\"    heading of the section to follow\n"
      "                     (default \"%2\");\n"
      "                     its first character is the delimiter\n"
      "  -NOEXIT-           stay open when nothing is new\n"
      "  -SECTIONS-         print the section texts the home page offers, for\n"
      "                     -NEWEBOOKS-, one per line\n"
      "  -CHECK-            unattended check: no window (always the offscreen\n"
      "                     platform); prints the new titles: those not on the\n"
      "                     page last acknowledged that stand above one that was\n"
      "  -DEADLINE- n       seconds a check may take, retries of a page that did\n"
      "                     not answer included (default %3)\n"
      "  -SETLAST-          a check that printed new titles stores the current one\n"
      "  -TRIES- n          a failed check prints its line only on the n-th, 2n-th\n"
      "                     ... failure in a row (default 1); all of them where\n"
      "                     standard error is the journal (JOURNAL_STREAM)\n"
      "  -LINKS-            each new title with a tab and the address of its link\n"
      "  -NOTIFY-           also tell the desktop (a notification with \"Open list\"\n"
      "                     and \"Mark as seen\"; a failure as -TRIES- prints it)\n"
      "  -HISTORY-          print the tag's history of new titles, newest first:\n"
      "                     the date (UTC), a tab, the title, and a tab and its\n"
      "                     link when it has one; needs no display\n"
      "\n"
      "Exit status: 0 the list is unchanged, 1 new titles, 2 the scan failed (a\n"
      "check prints why on standard error), no scan completed or the command line\n"
      "was refused.\n"
      "\n"
      "Last titles: <tag>.LastTitle (with <tag>.SeenTitles and <tag>.Failures) in\n"
      "section [%General] of ~/.config/Utils/Tomewatch.conf. History of new titles:\n"
      "$XDG_STATE_HOME/Tomewatch/history-<tag>.tsv (~/.local/state when unset).\n")
      .arg(urlDefault, DefaultLinkText(), QString::number(kDefaultDeadlineSec));
}
