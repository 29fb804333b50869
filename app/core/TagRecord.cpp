#include "app/core/TagRecord.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include "app/core/LastTitleStore.h"
#include "app/core/SwitchScan.h"
#include "scanner/core/TitleList.h"

namespace {
const QString kSection = QStringLiteral("General");
}  // namespace

LastTitleStore TagRecord::Store() const { return LastTitleStore(QCoreApplication::applicationName(), *m_clock); }

void TagRecord::Read() {
  const LastTitleStore store = Store();
  m_strLastTitle = store.GetProfileString(kSection, LastTitleValueName(m_nTag), QString());
  m_seenTitles = SeenTitlesFor(m_strLastTitle, store.GetProfileString(kSection, SeenTitlesValueName(m_nTag), QString()));
}

bool TagRecord::Lock(int waitMs, QString* why) {
  if (m_lock) return true;
  return Store().Lock(waitMs, m_lock, why);
}

bool TagRecord::StoreLastTitle(const QString& text, const QStringList& pageTitles, int waitMs, QString* why) {
  const bool held = Locked();
  if (!Lock(waitMs, why)) return false;
  const auto release = qScopeGuard([&] {
    if (!held) Unlock();
  });
  LastTitleStore store = Store();
  // What was seen before, as stored now: another window or check of the tag
  // may have written since this one read it.
  if (!held)
    m_seenTitles = SeenTitlesFor(store.GetProfileString(kSection, LastTitleValueName(m_nTag), QString()),
                                 store.GetProfileString(kSection, SeenTitlesValueName(m_nTag), QString()));
  // The page's titles only when they are the page this title heads; the
  // titles seen before stay seen, so a page read short cannot make one it
  // did not show look acknowledged.
  const QStringList seen = MergeSeenTitles(
      !pageTitles.isEmpty() && pageTitles.first() == text ? pageTitles : QStringList{text}, m_seenTitles);
  if (!store.WriteProfileStrings(kSection, {{LastTitleValueName(m_nTag), text},
                                            {SeenTitlesValueName(m_nTag), EncodeSeenTitles(seen)}},
                                 waitMs, why))
    return false;
  m_strLastTitle = text;
  m_seenTitles = seen;
  return true;
}

int TagRecord::StoredFailures() const {
  return Store().GetProfileString(kSection, FailuresValueName(m_nTag), QString()).toInt();
}

bool TagRecord::StoreFailures(int count, int waitMs) {
  return Store().WriteProfileStrings(kSection, {{FailuresValueName(m_nTag), QString::number(count)}}, waitMs, nullptr);
}
