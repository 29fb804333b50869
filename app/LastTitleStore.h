#pragma once
#include <QString>

// The per-user profile: organisation "Utils", the application's name, one
// section per group. Registry on Windows, ~/.config/Utils/<app>.conf elsewhere.
class LastTitleStore {
 public:
  explicit LastTitleStore(const QString& appName);

  QString GetProfileString(const QString& section, const QString& name,
                           const QString& fallback) const;
  // False when the value could not be made durable.
  bool WriteProfileString(const QString& section, const QString& name, const QString& value);
  // Where the values live, for messages.
  QString Location() const;

 private:
  QString m_appName;
};
