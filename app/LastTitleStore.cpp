#include "app/LastTitleStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>

#include "base/Format.h"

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

LastTitleStore::LastTitleStore(const QString& appName) : m_appName(appName) {}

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
    if (probe.tryLock(lockWaitMs))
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
  QElapsedTimer clock;
  clock.start();
  auto own = std::make_unique<QLockFile>(file + QStringLiteral(".write-lock"));
  if (!own->tryLock(waitMs)) {
    if (own->error() == QLockFile::LockFailedError) return held();
    return true;  // no lock can be made here; neither can the store
  }
  // The settings take a lock of their own while they write; one held by a
  // process that is not ours must be over before anything is printed.
  if (waitMs >= 0) {
    QLockFile settings(file + QStringLiteral(".lock"));
    if (settings.tryLock(int(qMax<qint64>(0, waitMs - clock.elapsed()))))
      settings.unlock();
    else if (settings.error() == QLockFile::LockFailedError)
      return held();
  }
  lock = std::move(own);
  return true;
}
