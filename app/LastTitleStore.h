#pragma once
#include <QList>
#include <QPair>
#include <QString>

// The per-user profile: organisation "Utils", the application's name, one
// section per group, in ~/.config/Utils/<app>.conf.
class LastTitleStore {
 public:
  explicit LastTitleStore(const QString& appName);

  // What can be read is read: a line the format does not know is skipped.
  QString GetProfileString(const QString& section, const QString& name,
                           const QString& fallback) const;
  // False when the value could not be made durable.
  bool WriteProfileString(const QString& section, const QString& name, const QString& value);
  // Several values in one write. Waits at most lockWaitMs (negative: as long
  // as it takes) for another process's lock on the file. False, with the
  // reason, unless every value reads back as written.
  bool WriteProfileStrings(const QString& section, const QList<QPair<QString, QString>>& values,
                           int lockWaitMs, QString* why);
  // False, with the reason, when the store exists but cannot be read (a
  // missing store is readable: it holds nothing).
  bool Readable(QString* why) const;
  // Where the values live, for messages.
  QString Location() const;

 private:
  QString m_appName;
};
