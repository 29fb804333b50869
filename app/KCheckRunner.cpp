#include "app/KCheckRunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <climits>

#include "app/LastTitleStore.h"
#include "base/Console.h"
#include "base/Format.h"
#include "base/Journal.h"
#include "browser/LoadFailure.h"
#include "scanner/ScanWalk.h"
#include "scanner/TitleList.h"

KCheckRunner::KCheckRunner(const CheckSwitches& check, int tag, const QString& url, const QString& linkText)
    : m_check(check), m_strUrl(url), m_strLinkText(linkText), m_record(tag) {}

KCheckRunner::~KCheckRunner() = default;

QString KCheckRunner::ScanUrl() const { return m_pWalk ? m_pWalk->ScanUrl() : m_strUrl; }

int KCheckRunner::LockWaitMs() const {
  return int(qBound<qint64>(0, m_deadline.remainingTime(), 1000LL * kMaxDeadlineSec));
}

int KCheckRunner::Run() {
  m_deadline = Console::FromStart(qint64(m_check.nDeadlineSec) * 1000);
  QEventLoop loop;
  m_pLoop = &loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer);  // a coarse one may end a check 5 % early
  connect(&deadline, &QTimer::timeout, this, &KCheckRunner::DeadlinePassed);
  deadline.start(int(m_deadline.remainingTime()));
  Console::SetNetPrefix(FailureLine(m_strUrl, 1, QString()));
  QString why;
  if (m_strUrl.trimmed().isEmpty()) {
    EndCheck(2, {}, NoAddressLine());  // before the engine starts
  } else if (!IsWebAddress(m_strUrl)) {
    EndCheck(2, {}, NotWebAddressLine(m_strUrl));
  } else if (!m_check.bSections && !LastTitleStore(QCoreApplication::applicationName()).Readable(&why)) {
    // Read as empty, an unreadable store would make every title new, every time.
    ScanStuck(1, m_strUrl, why, false);
  } else {
    m_record.Read();
    m_pWalk = std::make_unique<ScanWalk>();
    ScanWalk& walk = *m_pWalk;
    connect(&walk, &ScanWalk::Progress, this, &KCheckRunner::ScanProgress);
    connect(&walk, &ScanWalk::Finished, this, &KCheckRunner::ScanFinished);
    connect(&walk, &ScanWalk::Stuck, this, &KCheckRunner::ScanStuck);
    connect(&walk, &ScanWalk::SectionsListed, this, [this](const QStringList& texts) {
      QStringList lines;
      for (const QString& t : texts) lines << PrintableTitle(t);
      EndCheck(0, lines);
    });
    walk.m_strUrl = m_strUrl;
    walk.m_strLinkText = m_strLinkText;
    walk.m_bUnattended = true;
    walk.m_bListSections = m_check.bSections;
    walk.Create(nullptr);
    walk.Start();
    if (!m_bDone) loop.exec();
  }
  m_pLoop = nullptr;
  return m_nExitStatus;
}

void KCheckRunner::ScanProgress(int step) {
  if (!m_bDone) Console::SetNetPrefix(FailureLine(ScanUrl(), step, QString()));
}

void KCheckRunner::ScanFinished() {
  if (m_bDone) return;
  if (m_check.bSetLast) {
    // Read, compare and write under one lock: what another process stored
    // meanwhile counts, and nothing falls between the read and the write.
    // A lock that is not had in time fails the check before it prints.
    QString why;
    if (!m_record.Lock(LockWaitMs(), &why)) {
      EndCheck(2, {}, FailureLine(ScanUrl(), kStepTotal, why));
      return;
    }
    m_record.Read();
  }
  const NewTitles news = FindNewTitles(m_pWalk->m_titles, m_record.m_strLastTitle, m_record.m_seenTitles);
  QStringList readable;
  for (const QString& t : news.titles) readable << ReadableTitle(t);
  Verdict(news, readable);
  m_record.Unlock();
}

void KCheckRunner::Verdict(const NewTitles& news, const QStringList& readable) {
  // A check goes by the titles that are new, not by the first one alone: a
  // withdrawn or moved title is no news.
  const QString& last = m_record.m_strLastTitle;
  if (readable.isEmpty()) {
    // -SETLAST- keeps the remembered page the present one, quietly.
    const bool changed = !TitlesEqual(last, m_pWalk->m_strCurrentTitle) ||
                         m_record.m_seenTitles != MergeSeenTitles(m_pWalk->m_titles, m_record.m_seenTitles);
    EndCheck(0, {}, {}, m_check.bSetLast && changed);
    return;
  }
  QStringList lines;
  const QStringList links = m_check.bLinks ? m_pWalk->NewTitleLinks(news.titles) : QStringList();
  for (qsizetype i = 0; i < readable.size(); ++i)
    lines << (m_check.bLinks ? PrintableTitle(readable[i]) + u'\t' + PrintableTitle(links.value(i))
                             : PrintableTitle(readable[i]));
  const QString note = news.lastFound ? QString()
                       : last.isEmpty() && m_record.m_seenTitles.isEmpty()
                           ? NothingAcknowledgedNote(ScanUrl(), m_record.m_nTag)
                           : NotOnPageNote(ScanUrl());
  EndCheck(1, lines, note, m_check.bSetLast);
}

void KCheckRunner::EndCheck(int status, const QStringList& out, const QString& err, bool acknowledge) {
  if (m_bDone) return;
  m_bDone = true;
  // Nothing that still waits on the page may hold the process now.
  if (m_pWalk) m_pWalk->m_browser.EndWaits();
  if (m_pLoop) m_pLoop->quit();
  if (!Console::Claim()) return;  // the safety net has spoken already

  QString why;
  bool written = true;
  for (const QString& l : out)
    if (!(written = Console::Out(l, &why))) break;
  if (written && !out.isEmpty()) written = Console::FlushOut(&why);
  // The note (of a verdict with titles) comes first, delivered or not; one
  // that cannot be written leaves the verdict as it is: the titles are out.
  if (!err.isEmpty()) Console::Err(err);
  if (!written) {
    status = 2;
    acknowledge = false;
    Console::Err(FailureLine(ScanUrl(), kStepTotal,
                             Format(QStringLiteral("the new titles could not be written to standard output: %s"), why)));
  }
  if (status != 2 && acknowledge &&
      !m_record.StoreLastTitle(m_pWalk->m_strCurrentTitle, m_pWalk->m_titles, LockWaitMs(), &why)) {
    // The titles may be out already; the store says they were not seen.
    Console::Err(FailureLine(ScanUrl(), kStepTotal, why));
    status = 2;
  }
  Console::Settle(status);  // delivered and stored: nothing after changes the status
  // A completed check ends a run of failures.
  if (status != 2 && m_check.nTries > 0 && m_record.StoredFailures() != 0) m_record.StoreFailures(0, LockWaitMs());
  m_nExitStatus = status;
}

void KCheckRunner::ScanStuck(int step, const QString& url, const QString& reason, bool transient) {
  if (m_bDone) return;
  // The walk is given up already and a fresh one is coming: what the old
  // one still reports (a renderer's second word on the same death) is moot.
  if (m_bRetryPending) return;
  if (transient && m_pWalk) {
    // A blip (a restart, a moment of overload) need not fail the check: the
    // pause and a walk after it must still fit in what is left.
    constexpr qint64 kWalkMs = 1000;
    const qint64 pause = RetryPauseMs(m_nAttempts);
    if (m_deadline.remainingTime() > pause + kWalkMs) {
      m_bRetryPending = true;
      QTimer::singleShot(std::chrono::milliseconds(pause), this, [this] {
        m_bRetryPending = false;
        if (m_bDone) return;
        ++m_nAttempts;
        m_pWalk->Start();
      });
      return;
    }
  }
  QString line = FailureLine(
      url, step, m_nAttempts > 1 ? Format(QStringLiteral("%s after %d attempts"), reason, m_nAttempts) : reason);
  // Held back by -TRIES- from a person (cron mails what it prints), but not
  // from the journal, which keeps it as it comes.
  int count = 0;
  if (m_check.nTries > 0 && !CountFailure(&count))
    line = IsJournalStream(qgetenv("JOURNAL_STREAM"), Console::ErrFd())
               ? HeldBackFailureLine(count, m_check.nTries, line)
               : QString();
  EndCheck(2, {}, line);
}

bool KCheckRunner::CountFailure(int* counted) {
  // A count that cannot be kept holds nothing back.
  const bool held = m_record.Locked();
  if (!m_record.Lock(LockWaitMs(), nullptr)) return true;
  const int count = qBound(0, m_record.StoredFailures(), INT_MAX - 1) + 1;
  if (counted) *counted = count;
  const bool kept = m_record.StoreFailures(count, LockWaitMs());
  if (!held) m_record.Unlock();
  return !kept || count % m_check.nTries == 0;
}

void KCheckRunner::FailCheck(const QString& reason) {
  // The page being asked for is where the walk stands, not the one it leaves.
  const bool loading = m_pWalk && m_pWalk->m_browser.IsLoading();
  ScanStuck(m_pWalk ? m_pWalk->m_nStep + 1 : 1, loading ? m_pWalk->m_browser.LoadingUrl() : ScanUrl(), reason, false);
}

void KCheckRunner::DeadlinePassed() {
  if (m_bDone) return;
  int step = 1;
  QString url = m_strUrl;
  const QString reason = m_pWalk ? m_pWalk->DeadlineReason(m_check.nDeadlineSec, step, url)
                                 : Format(QStringLiteral("the deadline of %d s passed"), m_check.nDeadlineSec);
  ScanStuck(step, url, reason, false);
}
