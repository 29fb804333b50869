#include "app/LastTitleStore.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>

#include "app/Format.h"

namespace {
// Only the user's own value: not the organisation-wide file, not the
// system's (or on Windows the machine's) settings.
struct UserSettings : QSettings {
  explicit UserSettings(const QString& app)
      : QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Utils"), app) {
    setFallbacksEnabled(false);
  }
};
}  // namespace

LastTitleStore::LastTitleStore(const QString& appName) : m_appName(appName) {}

QString LastTitleStore::GetProfileString(const QString& section, const QString& name,
                                         const QString& fallback) const {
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
#ifndef Q_OS_WIN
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
#endif
  {
    UserSettings s(m_appName);
    if (!s.isWritable()) return fail(QStringLiteral("it cannot be written"));
    for (const auto& [name, value] : values) s.setValue(section + u'/' + name, value);
    // sync() re-reads the file under its lock and merges, so two processes
    // writing different tags keep each other's values.
    s.sync();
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
  const QFileInfo info(file);
  if (!info.exists()) return true;
  QFile f(file);
  if (!info.isDir() && f.open(QIODevice::ReadOnly)) return true;
  if (why)
    *why = Format(QStringLiteral("the stored last titles in %s cannot be read: %s"), file,
                  info.isDir() ? QStringLiteral("it is a folder") : f.errorString());
  return false;
}

QString LastTitleStore::Location() const { return UserSettings(m_appName).fileName(); }
