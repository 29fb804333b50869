#include "app/LastTitleStore.h"

#include <QSettings>

LastTitleStore::LastTitleStore(const QString& appName) : m_appName(appName) {}

QString LastTitleStore::GetProfileString(const QString& section, const QString& name,
                                         const QString& fallback) const {
  QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Utils"), m_appName);
  // Only the user's own value: not the organisation-wide file, not the
  // system's (or on Windows the machine's) settings.
  s.setFallbacksEnabled(false);
  const QVariant v = s.value(section + u'/' + name);
  if (!v.isValid()) return fallback;
  return v.toString();
}

bool LastTitleStore::WriteProfileString(const QString& section, const QString& name,
                                        const QString& value) {
  QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Utils"), m_appName);
  if (!s.isWritable()) return false;
  s.setValue(section + u'/' + name, value);
  // sync() re-reads the file under its lock and merges, so two processes
  // writing different tags keep each other's values.
  s.sync();
  return s.status() == QSettings::NoError;
}

QString LastTitleStore::Location() const {
  QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Utils"), m_appName);
  return s.fileName();
}
