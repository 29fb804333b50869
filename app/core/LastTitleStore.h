#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

class QLockFile;
class ScanClock;

// The program's one name, whatever it was started as (Debian's lower-case
// link too): its store (Utils/Tomewatch.conf), its engine profile and its
// window class go by it.
inline constexpr QLatin1String kAppName("Tomewatch");

// The per-user profile: organisation "Utils", the application's name, one
// section per group, in ~/.config/Utils/<app>.conf.
class LastTitleStore {
 public:
  // Waits for another process's locks on `clock`.
  explicit LastTitleStore(const QString& appName);
  LastTitleStore(const QString& appName, ScanClock& clock);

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
  ScanClock* m_clock;
};

// What MergeStores did.
enum class StoreMerge {
  Nothing,  // no earlier store to merge (or it is the same file)
  Merged,   // merged into the store, the earlier one renamed aside
  Left,     // a lock not had in time, or a write that did not land: both as they were
};
// Where the earlier store is put once merged: beside it, under this name.
QString MergedAsideName(const QString& earlierFile);
// Merges a store an earlier version kept under another name (the
// lower-case one, Utils/tomewatch.conf) into `file`, once, under both
// files' locks (`<file>.write-lock` held throughout, the settings' own
// `<file>.lock` of neither kept by another process), waiting at most
// `waitMs` for them altogether. Per tag, the acknowledgement (last title
// with its seen titles) of the file written last is kept, its seen titles
// first, then the other file's that it lacks (at most kSeenTitlesMax); a
// tag only one file has is taken as it is; of two failure counts the
// larger. Every other value is kept (the later file's where both hold
// one). Then `earlierFile` is renamed aside (MergedAsideName). Anything
// that fails leaves both files as they were, to be tried again next run;
// `why` says what.
StoreMerge MergeStores(const QString& earlierFile, const QString& file, int waitMs, QString* why = nullptr);
