#include "app/core/LastTitleStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <cstdio>
#include <sys/stat.h>

#include "base/Clock.h"
#include "base/Format.h"
#include "scanner/core/TitleList.h"

namespace {
// Only the user's own value: not the organisation-wide file, not the
// system's settings.
struct UserSettings : QSettings {
  explicit UserSettings(const QString& app)
      : QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Utils"), app) {
    setFallbacksEnabled(false);
  }
};

// What stands where the store should be, if it is not a file that can hold
// it: a write replaces the file it leads to, and that must never be a device
// (/dev/null behind a link, as root, would become a plain file).
QString NotAStore(const QString& file) {
  const QFileInfo info(file);
  if (info.isSymLink() && !info.exists()) return QStringLiteral("it is a link that leads to no file");
  if (!info.exists()) return QString();
  if (info.isDir()) return QStringLiteral("it is a folder");
  if (!info.isFile()) return QStringLiteral("it is not a plain file");
  return QString();
}
}  // namespace

LastTitleStore::LastTitleStore(const QString& appName) : LastTitleStore(appName, ProcessClock()) {}

LastTitleStore::LastTitleStore(const QString& appName, ScanClock& clock) : m_appName(appName), m_clock(&clock) {}

QString LastTitleStore::GetProfileString(const QString& section, const QString& name,
                                         const QString& fallback) const {
  // Opening a pipe would wait for a writer without end.
  if (!NotAStore(Location()).isEmpty()) return fallback;
  UserSettings s(m_appName);
  const QVariant v = s.value(section + u'/' + name);
  if (!v.isValid()) return fallback;
  return v.toString();
}

bool LastTitleStore::WriteProfileString(const QString& section, const QString& name, const QString& value) {
  return WriteProfileStrings(section, {{name, value}}, -1, nullptr);
}

bool LastTitleStore::WriteProfileStrings(const QString& section, const QList<QPair<QString, QString>>& values,
                                         int lockWaitMs, QString* why) {
  const QString file = Location();
  auto fail = [&](const QString& reason) {
    if (why) *why = Format(QStringLiteral("the last title could not be stored in %s: %s"), file, reason);
    return false;
  };
  if (const QString problem = NotAStore(file); !problem.isEmpty()) return fail(problem);
  if (lockWaitMs >= 0) {
    // QSettings waits for its lock without end; a process that holds it
    // must not hold us past our own limit. The probe is let go at once, so
    // QSettings takes the lock itself a moment later.
    QLockFile probe(file + QStringLiteral(".lock"));
    if (LockWithin(probe, lockWaitMs, *m_clock))
      probe.unlock();
    else if (probe.error() == QLockFile::LockFailedError)
      return fail(QStringLiteral("another process holds its lock"));
    // Any other error (a folder that cannot be made) fails QSettings at once.
  }
  {
    UserSettings s(m_appName);
    if (!s.isWritable()) return fail(QStringLiteral("it cannot be written"));
    for (const auto& [name, value] : values) s.setValue(section + u'/' + name, value);
    // sync() re-reads the file under its lock and merges, so two processes
    // writing different tags keep each other's values.
    s.sync();
    // A lock or file that could not be made; the values then still read
    // back, from this process's own copy.
    if (s.status() == QSettings::AccessError) return fail(QStringLiteral("it cannot be written"));
  }
  // The status after sync() still holds what the read before it found (a
  // line the format does not know), so what counts is what reads back.
  UserSettings check(m_appName);
  for (const auto& [name, value] : values) {
    const QVariant v = check.value(section + u'/' + name);
    if (!v.isValid() || v.toString() != value) return fail(QStringLiteral("the value did not read back"));
  }
  return true;
}

bool LastTitleStore::Readable(QString* why) const {
  const QString file = Location();
  QString problem = NotAStore(file);
  if (problem.isEmpty() && QFileInfo::exists(file)) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) problem = f.errorString();
  }
  if (problem.isEmpty()) return true;
  if (why) *why = Format(QStringLiteral("the stored last titles in %s cannot be read: %s"), file, problem);
  return false;
}

QString LastTitleStore::Location() const {
  // Where QSettings puts a user's native-format file, without opening it.
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Utils/") +
         m_appName + QStringLiteral(".conf");
}

bool LastTitleStore::Lock(int waitMs, std::unique_ptr<QLockFile>& lock, QString* why) const {
  const QString file = Location();
  auto held = [&] {
    if (why) *why = Format(QStringLiteral("the last title could not be stored in %s: another process holds its lock"), file);
    return false;
  };
  QDir().mkpath(QFileInfo(file).path());
  const qint64 start = m_clock->NowMs();
  auto own = std::make_unique<QLockFile>(file + QStringLiteral(".write-lock"));
  if (!LockWithin(*own, waitMs, *m_clock)) {
    if (own->error() == QLockFile::LockFailedError) return held();
    return true;  // no lock can be made here; neither can the store
  }
  // The settings take a lock of their own while they write; one held by a
  // process that is not ours must be over before anything is printed.
  if (waitMs >= 0) {
    QLockFile settings(file + QStringLiteral(".lock"));
    if (LockWithin(settings, qMax<qint64>(0, waitMs - (m_clock->NowMs() - start)), *m_clock))
      settings.unlock();
    else if (settings.error() == QLockFile::LockFailedError)
      return held();
  }
  lock = std::move(own);
  return true;
}

QString MergedAsideName(const QString& earlierFile) {
  return earlierFile + QStringLiteral(".merged-into-") + kAppName;
}

namespace {
using Values = QMap<QString, QVariant>;

Values ReadAll(const QString& file) {
  Values values;
  if (!QFileInfo::exists(file)) return values;
  const QSettings s(file, QSettings::IniFormat);
  for (const QString& key : s.allKeys()) values.insert(key, s.value(key));
  return values;
}

// The seen titles a tag's record counts: those stored with its last title,
// or the last title alone (a store of an older version).
QStringList CountedSeen(const Values& v, const QString& tag) {
  const QString last = v.value(tag + QStringLiteral(".LastTitle")).toString();
  const QStringList seen = SeenTitlesFor(last, v.value(tag + QStringLiteral(".SeenTitles")).toString());
  return seen.isEmpty() ? QStringList{last} : seen;
}

bool SameFile(const QString& a, const QString& b) {
  struct stat sa {}, sb {};
  return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
}  // namespace

StoreMerge MergeStores(const QString& earlierFile, const QString& file, int waitMs, QString* why) {
  auto left = [&](const QString& reason) {
    if (why) *why = Format(QStringLiteral("%s was not merged into %s: %s"), earlierFile, file, reason);
    return StoreMerge::Left;
  };
  if (!QFileInfo(earlierFile).isFile() || SameFile(earlierFile, file)) return StoreMerge::Nothing;
  if (const QString problem = NotAStore(file); !problem.isEmpty()) return left(problem);
  const QDeadlineTimer deadline(qMax(0, waitMs));
  auto remaining = [&] { return int(qMax<qint64>(0, deadline.remainingTime())); };
  // Our own read-compare-write lock of each, held throughout; the earlier
  // file's settings lock too, as nothing of ours writes it through the
  // settings; the store's settings lock only looked at, since the settings
  // take it themselves when they write.
  QLockFile ownEarlier(earlierFile + QStringLiteral(".write-lock")), own(file + QStringLiteral(".write-lock")),
      settingsEarlier(earlierFile + QStringLiteral(".lock"));
  for (QLockFile* lock : {&ownEarlier, &own, &settingsEarlier})
    if (!lock->tryLock(remaining())) return left(QStringLiteral("another process holds its lock"));
  {
    QLockFile settings(file + QStringLiteral(".lock"));
    if (!settings.tryLock(remaining())) return left(QStringLiteral("another process holds its lock"));
  }
  // Another process may have merged meanwhile.
  const QFileInfo earlier(earlierFile), store(file);
  if (!earlier.isFile()) return StoreMerge::Nothing;
  // The earlier file must go aside once the store holds its values.
  if (!QFileInfo(earlier.path()).isWritable()) return left(QStringLiteral("its folder cannot be written"));

  // The file written last decides where both hold a value; at a tie, the
  // store.
  const bool earlierIsLater = !store.exists() || earlier.lastModified() > store.lastModified();
  const Values first = ReadAll(earlierIsLater ? file : earlierFile);
  const Values later = ReadAll(earlierIsLater ? earlierFile : file);
  static const QRegularExpression tagKey(QStringLiteral("^(General/-?\\d+)\\.(LastTitle|SeenTitles|Failures)$"));
  Values merged;
  QSet<QString> tags;
  for (const Values* v : {&first, &later})
    for (auto it = v->begin(); it != v->end(); ++it) {
      const QRegularExpressionMatch m = tagKey.match(it.key());
      if (m.hasMatch())
        tags.insert(m.captured(1));
      else
        merged.insert(it.key(), it.value());  // the later file's wins
    }
  for (const QString& tag : std::as_const(tags)) {
    const QString lastKey = tag + QStringLiteral(".LastTitle"), seenKey = tag + QStringLiteral(".SeenTitles"),
                  failuresKey = tag + QStringLiteral(".Failures");
    const bool inLater = later.contains(lastKey) || later.contains(seenKey);
    const bool inFirst = first.contains(lastKey) || first.contains(seenKey);
    if (inLater && inFirst) {
      merged.insert(lastKey, later.value(lastKey));
      merged.insert(seenKey, EncodeSeenTitles(MergeSeenTitles(CountedSeen(later, tag), CountedSeen(first, tag))));
    } else {
      const Values& from = inLater ? later : first;
      for (const QString& key : {lastKey, seenKey})
        if (from.contains(key)) merged.insert(key, from.value(key));
    }
    if (first.contains(failuresKey) && later.contains(failuresKey))
      merged.insert(failuresKey,
                    QString::number(qMax(first.value(failuresKey).toInt(), later.value(failuresKey).toInt())));
    else if (first.contains(failuresKey) || later.contains(failuresKey))
      merged.insert(failuresKey, (first.contains(failuresKey) ? first : later).value(failuresKey));
  }

  QDir().mkpath(store.path());
  {
    QSettings s(file, QSettings::IniFormat);
    if (!s.isWritable()) return left(QStringLiteral("it cannot be written"));
    for (auto it = merged.begin(); it != merged.end(); ++it) s.setValue(it.key(), it.value());
    s.sync();
    if (s.status() == QSettings::AccessError) return left(QStringLiteral("it cannot be written"));
  }
  const Values written = ReadAll(file);
  for (auto it = merged.begin(); it != merged.end(); ++it)
    if (written.value(it.key()) != it.value()) return left(QStringLiteral("the values did not read back"));
  // Once: the earlier file goes aside (and takes the place of one put
  // aside before, whose values were merged then).
  if (std::rename(QFile::encodeName(earlierFile).constData(), QFile::encodeName(MergedAsideName(earlierFile)).constData()) !=
      0)
    return left(QStringLiteral("it could not be renamed aside"));
  return StoreMerge::Merged;
}
