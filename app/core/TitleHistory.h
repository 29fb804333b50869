#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "base/Clock.h"

// What was new, per tag: each title once, dated when a scan first found it
// new, with the address of its link. Kept oldest first, at most
// kHistoryMax entries; the oldest go first.
struct HistoryEntry {
  QDateTime when;  // UTC
  QString title;   // as read from the page, like the store's titles
  QString link;    // empty when it had none
  bool operator==(const HistoryEntry&) const = default;
};
using History = QList<HistoryEntry>;

inline constexpr int kHistoryMax = 1000;

// `history` with the `titles` found new at `when` (in page order, the
// newest on top; `links` beside them) that it does not hold yet, each
// once; then cut to `bound` entries from the oldest end. Titles of one scan
// go in bottom first, so that newest first reads them in page order.
History MergeIntoHistory(History history, const QStringList& titles, const QStringList& links,
                         const QDateTime& when, int bound = kHistoryMax);

// The `titles` that `history` does not hold yet, in their order.
QStringList UnrecordedTitles(const History& history, const QStringList& titles);

// One line an entry, oldest first: the UTC date in ISO 8601
// (2024-03-05T14:02:00Z), a tab, the title, a tab, the link. A backslash,
// tab, line feed or carriage return in a field is written as \\, \t, \n, \r,
// so no title can split or add a line.
QByteArray SerializeHistory(const History& history);
// What can be read is read: a line that is not three fields with a date, a
// title and known escapes is skipped and counted in `damaged`.
History ParseHistory(const QByteArray& data, int* damaged = nullptr);
QString EscapeHistoryField(const QString& text);
// False on an escape the writer never makes or a lone backslash at the end.
bool UnescapeHistoryField(const QString& text, QString* out);

// What -HISTORY- prints, newest first: the date as stored, a tab, the title
// as a person reads it, and a tab and the link when there is one; every
// field on one printable line.
QStringList HistoryLines(const History& history);

// The folder a user's state lives in under the XDG base directories:
// $XDG_STATE_HOME when it is an absolute path (a relative or empty one is
// ignored, as the XDG base directories have it), ~/.local/state otherwise.
QString StateHome(const QString& xdgStateHome, const QString& home);

// One tag's history file: <state home>/<app>/history-<tag>.tsv.
class HistoryFile {
 public:
  // Waits for another process's lock on `clock`.
  HistoryFile(const QString& appName, int tag, ScanClock& clock = ProcessClock());
  explicit HistoryFile(const QString& path, ScanClock& clock = ProcessClock()) : m_path(path), m_clock(&clock) {}

  QString Location() const { return m_path; }
  // A missing file is an empty history. False, with the reason, when the
  // file is there but cannot be read (a folder, a pipe, another user's).
  bool Read(History* history, QString* why) const;
  // Adds what MergeIntoHistory adds, under the file's lock (waited for at
  // most `lockWaitMs`; negative: as long as it takes) from reading to the
  // atomic replace, so two scans of one tag lose nothing of each other.
  // Folders it makes are the user's alone (0700). True when nothing needed
  // writing; false, with the reason, when it did not land.
  bool Record(const QStringList& titles, const QStringList& links, const QDateTime& when, int lockWaitMs,
              QString* why, int bound = kHistoryMax) const;

 private:
  QString m_path;
  ScanClock* m_clock;
};
