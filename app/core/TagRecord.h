#pragma once
#include <QLockFile>
#include <QStringList>
#include <memory>

#include "app/core/LastTitleStore.h"
#include "base/Clock.h"

// One tag's record in the store, as the window and a check both keep it:
// the last title acknowledged, the page seen with it, and the count of
// failed checks. Titles are kept as read from the page, never as shown.
class TagRecord {
 public:
  // Waits for another process's locks on `clock`.
  explicit TagRecord(int tag, ScanClock& clock = ProcessClock()) : m_nTag(tag), m_clock(&clock) {}

  int m_nTag;
  QString m_strLastTitle;
  // The titles of the page acknowledged with the last title, as stored.
  QStringList m_seenTitles;

  // Reads the last title and the page seen with it.
  void Read();
  // The store's lock, taken before what is stored is read for a comparison
  // or a count that will be written, and held until the write is done:
  // waits at most `waitMs` (negative: as long as it takes); true at once
  // when held already.
  bool Lock(int waitMs, QString* why);
  void Unlock() { m_lock.reset(); }
  bool Locked() const { return m_lock != nullptr; }
  // Stores `text` as the last title, with the titles of the page it heads
  // as the seen ones; false with the reason when it did not land.
  bool StoreLastTitle(const QString& text, const QStringList& pageTitles, int waitMs, QString* why);
  // The count of consecutive failed checks, as stored.
  int StoredFailures() const;
  bool StoreFailures(int count, int waitMs);

 private:
  LastTitleStore Store() const;
  std::unique_ptr<QLockFile> m_lock;
  ScanClock* m_clock;
};
