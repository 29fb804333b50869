#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

class QLockFile;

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
  // The store's own lock, held by a writer from reading what is stored,
  // through comparing, to writing, so that no other process's write falls
  // in between. Waits at most waitMs (negative: without end) for another
  // process, which must also not be inside the settings' own write. False,
  // with the reason, when another process keeps either; a lock that cannot
  // be made at all (no folder for it) leaves `lock` empty: the write will
  // say what is wrong.
  bool Lock(int waitMs, std::unique_ptr<QLockFile>& lock, QString* why) const;

 private:
  QString m_appName;
};
