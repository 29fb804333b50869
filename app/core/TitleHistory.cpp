/*
 * Keeps a tag's new titles in a tab-separated text file. Record holds the lock while it reads the
 * file, merges the new titles in and replaces the file; Read takes no lock and relies on that
 * replacement being whole. The list is oldest first in memory and on disk, and HistoryLines turns
 * it round for printing. Escaping keeps raw tabs and line ends out of the fields, which lets the
 * parser split on them blindly.
 */
#include "app/core/TitleHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "base/Format.h"
#include "scanner/core/TitleList.h"

History MergeIntoHistory(History history, const QStringList& titles, const QStringList& links, const QDateTime& when,
                         int bound) {
  // A title already held keeps its first date and link. The set also grows during the loop: titles
  // A, B, A add the lower A with its own link, then B, and skip the top A.
  QSet<QString> known;
  for (const HistoryEntry& e : history) known.insert(e.title);
  const QDateTime utc = when.toUTC();
  for (qsizetype i = titles.size() - 1; i >= 0; --i) {
    const QString& title = titles[i];
    if (title.isEmpty() || known.contains(title)) continue;
    known.insert(title);
    // value(i) gives an empty link when `links` is shorter than `titles`.
    history.append({utc, title, links.value(i)});
  }
  // A bound below 1 still keeps the newest entry. With 5 entries and a bound of 3 the first 2 go;
  // a title cut here counts as new if it turns up again.
  const qsizetype keep = qMax(1, bound);
  if (history.size() > keep) history.remove(0, history.size() - keep);
  return history;
}

// Unlike the merge, this lets empty and repeated titles through.
QStringList UnrecordedTitles(const History& history, const QStringList& titles) {
  QSet<QString> known;
  for (const HistoryEntry& e : history) known.insert(e.title);
  QStringList out;
  for (const QString& t : titles)
    if (!known.contains(t)) out << t;
  return out;
}

QString EscapeHistoryField(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      // The backslash must be doubled too, or a title holding a backslash followed by t would come
      // back with a tab.
      case u'\\': out += QLatin1String("\\\\"); break;
      case u'\t': out += QLatin1String("\\t"); break;
      case u'\n': out += QLatin1String("\\n"); break;
      case u'\r': out += QLatin1String("\\r"); break;
      default: out += c;
    }
  }
  return out;
}

// On false, `out` holds only what was decoded up to the bad character.
bool UnescapeHistoryField(const QString& text, QString* out) {
  out->clear();
  out->reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\t' || c == u'\n' || c == u'\r') return false;
    if (c != u'\\') {
      *out += c;
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i].unicode()) {
      case u'\\': *out += u'\\'; break;
      case u't': *out += u'\t'; break;
      case u'n': *out += u'\n'; break;
      case u'r': *out += u'\r'; break;
      default: return false;
    }
  }
  return true;
}

namespace {
// Whole seconds only: milliseconds are lost once an entry has been written.
QString DateText(const QDateTime& when) { return when.toUTC().toString(Qt::ISODate); }
}  // namespace

QByteArray SerializeHistory(const History& history) {
  QByteArray out;
  for (const HistoryEntry& e : history)
    out += (DateText(e.when) + u'\t' + EscapeHistoryField(e.title) + u'\t' + EscapeHistoryField(e.link) + u'\n')
               .toUtf8();
  return out;
}

History ParseHistory(const QByteArray& data, int* damaged) {
  History out;
  int bad = 0;
  // The newline that ends the last entry leaves one empty piece, which is skipped and not counted
  // as damaged.
  for (QByteArray line : data.split('\n')) {
    // A line a text editor ended with CR LF still reads.
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) continue;
    const QString text = QString::fromUtf8(line);
    const QStringList fields = text.split(u'\t');
    HistoryEntry e;
    if (fields.size() == 3) e.when = QDateTime::fromString(fields[0], Qt::ISODate);
    // The field count is tested first, so fields[1] and fields[2] exist when reached. Bytes that
    // are not UTF-8 decode to the replacement character, which marks the line as damaged.
    if (fields.size() != 3 || !e.when.isValid() || text.contains(QChar::ReplacementCharacter) ||
        !UnescapeHistoryField(fields[1], &e.title) || e.title.isEmpty() || !UnescapeHistoryField(fields[2], &e.link)) {
      ++bad;
      continue;
    }
    e.when = e.when.toUTC();
    out.append(e);
  }
  if (damaged) *damaged = bad;
  return out;
}

QStringList HistoryLines(const History& history) {
  QStringList lines;
  lines.reserve(history.size());
  for (qsizetype i = history.size() - 1; i >= 0; --i) {
    const HistoryEntry& e = history[i];
    QString line = DateText(e.when) + u'\t' + PrintableTitle(ReadableTitle(e.title));
    if (!e.link.isEmpty()) line += u'\t' + PrintableTitle(e.link);
    lines << line;
  }
  return lines;
}

QString StateHome(const QString& xdgStateHome, const QString& home) {
  if (!xdgStateHome.isEmpty() && QDir::isAbsolutePath(xdgStateHome)) return QDir::cleanPath(xdgStateHome);
  return QDir::cleanPath(home + QStringLiteral("/.local/state"));
}

// With home /home/u, no XDG_STATE_HOME, an app named app and tag -3, the path is
// /home/u/.local/state/app/history--3.tsv.
HistoryFile::HistoryFile(const QString& appName, int tag, ScanClock& clock)
    : m_path(StateHome(qEnvironmentVariable("XDG_STATE_HOME"), QDir::homePath()) + u'/' + appName +
             QStringLiteral("/history-") + QString::number(tag) + QStringLiteral(".tsv")),
      m_clock(&clock) {}

bool HistoryFile::Read(History* history, QString* why) const {
  history->clear();
  auto fail = [&](const QString& reason) {
    if (why) *why = Format(QStringLiteral("the history in %s cannot be read: %s"), m_path, reason);
    return false;
  };
  const QFileInfo info(m_path);
  // exists() follows links, so without the isSymLink test a dangling link would pass for an empty
  // history.
  if (!info.exists()) return !info.isSymLink() || fail(QStringLiteral("it is a link to nothing"));
  // Opening a pipe would wait for a writer without end.
  if (!info.isFile()) return fail(QStringLiteral("it is not a plain file"));
  QFile f(m_path);
  if (!f.open(QIODevice::ReadOnly)) return fail(f.errorString());
  const QByteArray data = f.readAll();
  // readAll returns what it got before an error; taken as whole, Record would write that shortened
  // history back.
  if (f.error() != QFileDevice::NoError) return fail(f.errorString());
  *history = ParseHistory(data);
  return true;
}

namespace {
// Makes `dir` and what is missing above it, each the user's alone, as the
// XDG base directories ask of the state home.
bool MakeUserFolder(const QString& dir, QString* problem) {
  if (QFileInfo(dir).isDir()) return true;
  const QString parent = QFileInfo(dir).path();
  // Parents come first; the comparison ends the recursion at a path that is its own parent, such
  // as the root.
  if (parent != dir && !MakeUserFolder(parent, problem)) return false;
  // EEXIST covers another process making the folder since the test above, and also a plain file of
  // that name, which isDir then tells apart.
  if (::mkdir(QFile::encodeName(dir).constData(), 0700) == 0 || errno == EEXIST) {
    if (QFileInfo(dir).isDir()) return true;
    *problem = Format(QStringLiteral("%s is not a folder"), dir);
    return false;
  }
  *problem = Format(QStringLiteral("the folder %s cannot be made: %s"), dir, QString::fromLocal8Bit(std::strerror(errno)));
  return false;
}
}  // namespace

bool HistoryFile::Record(const QStringList& titles, const QStringList& links, const QDateTime& when, int lockWaitMs,
                         QString* why, int bound) const {
  // Returns before any folder or lock file is made.
  if (titles.isEmpty()) return true;
  auto fail = [&](const QString& reason) {
    if (why) *why = Format(QStringLiteral("the history could not be written in %s: %s"), m_path, reason);
    return false;
  };
  QString problem;
  if (!MakeUserFolder(QFileInfo(m_path).path(), &problem)) return fail(problem);
  // A separate file, since commit puts a new file in the place of the history itself. The lock
  // goes when this object does, on every return below.
  QLockFile lock(m_path + QStringLiteral(".lock"));
  if (!LockWithin(lock, lockWaitMs, *m_clock))
    return fail(lock.error() == QLockFile::LockFailedError ? QStringLiteral("another process holds its lock")
                                                           : QStringLiteral("its lock cannot be made"));
  History history;
  // Read has already filled `why`. Stopping here keeps a history that could not be read from being
  // overwritten.
  if (!Read(&history, why)) return false;
  const History merged = MergeIntoHistory(history, titles, links, when, bound);
  // Differs also when nothing was added but the bound cut old entries.
  if (merged == history) return true;
  // Replaced whole or not at all: a reader never sees half a line.
  QSaveFile f(m_path);
  if (!f.open(QIODevice::WriteOnly)) return fail(f.errorString());
  const QByteArray data = SerializeHistory(merged);
  if (f.write(data) != data.size()) {
    // Copied first, because cancelWriting sets an error of its own.
    const QString reason = f.errorString();
    f.cancelWriting();
    return fail(reason);
  }
  if (!f.commit()) return fail(f.errorString());
  return true;
}
