#include "app/engine/ScanSession.h"

#include <QCoreApplication>
#include <climits>

#include "app/core/LastTitleStore.h"
#include "app/core/TitleHistory.h"
#include "base/Clock.h"
#include "base/Console.h"
#include "base/Format.h"
#include "base/Journal.h"
#include "browser/core/LoadFailure.h"
#include "scanner/core/TitleList.h"

ScanSession::ScanSession(const ScanRequest& request, ScanClock& clock)
    : m_request(request), m_clock(clock), m_pWalk(std::make_unique<ScanWalk>()), m_record(request.nTag, clock) {
  ScanWalk& walk = *m_pWalk;
  walk.m_strUrl = request.strUrl;
  walk.m_strLinkText = request.strLinkText;
  walk.m_bListSections = request.check.bSections;
  walk.SetClock(m_clock);
  connect(&walk, &ScanWalk::Progress, this, [this](int step) {
    if (m_bScanning) emit Progress(step);
  });
  connect(&walk, &ScanWalk::Finished, this, &ScanSession::OnFinished);
  connect(&walk, &ScanWalk::Stuck, this, &ScanSession::OnStuck);
  connect(&walk, &ScanWalk::SectionsListed, this, [this](const QStringList& texts) {
    if (!m_bScanning) return;
    m_bScanning = false;
    emit SectionsListed(texts);
  });
  // The store as it is now: a face shows the last title before any scan.
  m_record.Read();
}

ScanSession::~ScanSession() = default;

QString ScanSession::ScanUrl() const {
  return m_bCreated ? m_pWalk->ScanUrl() : m_request.strUrl;
}

int ScanSession::LockWaitMs() const {
  return int(qBound<qint64>(0, m_nDeadlineAtMs - m_clock.NowMs(), 1000LL * kMaxDeadlineSec));
}

void ScanSession::Prepare() {
  int step = 1;
  StuckKind kind = StuckKind::Other;
  if (!m_bCreated && StartProblem(&step, &kind).isEmpty()) CreateWalk();
}

void ScanSession::CreateWalk() {
  if (m_bCreated) return;
  m_bCreated = true;
  m_pWalk->Create();
}

void ScanSession::Start() { Begin(qint64(m_request.check.nDeadlineSec) * 1000); }

void ScanSession::Rescan() { Begin(m_clock.NowMs() + qint64(m_request.check.nDeadlineSec) * 1000); }

QString ScanSession::StartProblem(int* step, StuckKind* kind) {
  *step = 1;
  const QString& url = m_request.strUrl;
  if (url.trimmed().isEmpty()) {
    *kind = StuckKind::NoAddress;
    return NoAddressReason();
  }
  if (!IsWebAddress(url)) {
    *kind = StuckKind::NotWebAddress;
    return NotWebAddressReason(url);
  }
  QString why;
  // Read as empty, an unreadable store would make every title new, every time.
  if (!m_request.check.bSections && !LastTitleStore(QCoreApplication::applicationName()).Readable(&why)) {
    *kind = StuckKind::Store;
    return why;
  }
  return QString();
}

void ScanSession::Begin(qint64 deadlineAtMs) {
  if (m_bStopped || m_bScanning) return;
  m_bScanning = true;
  m_bRetryPending = false;
  m_nAttempts = 1;
  m_verdict = {};
  const quint64 scan = ++m_nScan;
  m_nDeadlineAtMs = deadlineAtMs;
  m_clock.After(m_nDeadlineAtMs - m_clock.NowMs(), this, [this, scan] {
    if (scan == m_nScan) DeadlinePassed();
  });
  int step = 1;
  StuckKind kind = StuckKind::Other;
  if (const QString problem = StartProblem(&step, &kind); !problem.isEmpty()) {
    GiveUp({step, m_request.strUrl, problem, false, kind});
    return;
  }
  if (!m_bUnsavedAck) m_record.Read();
  // Each scan may walk again once after losing its renderer.
  m_pWalk->m_nRendererLosses = 0;
  CreateWalk();
  m_pWalk->Start();
}

void ScanSession::Stop() {
  m_bStopped = true;
  m_bScanning = false;
  ++m_nScan;
  m_pWalk->Stop();
  m_record.Unlock();
}

void ScanSession::OnFinished() {
  if (!m_bScanning) return;
  ScanWalk& walk = *m_pWalk;
  const CheckSwitches& check = m_request.check;
  if (check.bSetLast) {
    // Read, compare and write under one lock: what another process stored
    // meanwhile counts, and nothing falls between the read and the write.
    // A lock that is not had in time fails the check before it prints.
    QString why;
    if (!m_record.Lock(LockWaitMs(), &why)) {
      GiveUp({kStepTotal, ScanUrl(), why, false, StuckKind::Store});
      return;
    }
    m_record.Read();
  }
  m_bScanning = false;
  ++m_nScan;
  const QString& last = m_record.m_strLastTitle;
  const QStringList& page = walk.m_titles;
  const NewTitles news = FindNewTitles(page, last, m_record.m_seenTitles);
  ScanVerdict v;
  v.firstTitleChanged = !TitlesEqual(last, walk.m_strCurrentTitle);
  v.newTitles = news.titles;
  for (const QString& t : news.titles) v.readable << ReadableTitle(t);
  v.checkedAt = m_clock.WallNow();
  // Reading the links is a page call over the whole result page (0.8-0.9 s
  // of a check on a 12 MB page, on a busy machine): only what shows them
  // pays for it, and the history once for each title it does not hold yet
  // (a list with nothing new reads no history).
  const HistoryFile history(QCoreApplication::applicationName(), m_record.m_nTag, m_clock);
  const auto unrecorded = [&] {
    History recorded;
    history.Read(&recorded, nullptr);  // one that cannot be read is said when written
    return !UnrecordedTitles(recorded, news.titles).isEmpty();
  };
  if (!check.Unattended() || check.bLinks || check.bNotify || (!news.titles.isEmpty() && unrecorded()))
    v.links = walk.NewTitleLinks(news.titles);
  // A link resolved against an address with a password carries it: printed,
  // shown and kept in the history, it would leave it in the clear.
  for (QString& link : v.links) link = ShownUrl(link);
  v.pageUrl = ScanUrl();
  v.currentTitle = walk.m_strCurrentTitle;
  v.pageTitles = page;
  if (v.readable.isEmpty()) {
    // -SETLAST- keeps the remembered page the present one, quietly.
    v.acknowledge = check.bSetLast && (v.firstTitleChanged || m_record.m_seenTitles !=
                                                                  MergeSeenTitles(page, m_record.m_seenTitles));
  } else {
    v.acknowledge = check.bSetLast;
    v.note = news.lastFound ? QString()
             : last.isEmpty() && m_record.m_seenTitles.isEmpty()
                 ? NothingAcknowledgedNote(ScanUrl(), m_record.m_nTag)
                 : NotOnPageNote(ScanUrl());
  }
  QStringList details = v.readable;
  for (qsizetype i = 0; i < details.size(); ++i)
    if (!v.links.value(i).isEmpty()) details[i] += QStringLiteral("\n    ") + v.links[i];
  v.detail = v.readable.isEmpty() && !page.isEmpty() ? NothingNewDetail(page, last) : details.join(u'\n');
  v.detailHtml = NewTitlesHtml(v.readable, v.links);
  // Recorded here, once for both faces, when the scan finds them new.
  history.Record(v.newTitles, v.links, v.checkedAt, LockWaitMs(), &v.historyProblem);
  m_verdict = v;
  emit Finished();
}

bool ScanSession::Acknowledge(int lockWaitMs, QString* why) {
  const QString current = m_pWalk->m_strCurrentTitle;
  const bool stored = m_record.StoreLastTitle(current, m_pWalk->m_titles, lockWaitMs, why);
  m_record.m_strLastTitle = current;
  m_bUnsavedAck = !stored;
  return stored;
}

bool ScanSession::AcknowledgeVerdict(int lockWaitMs, QString* why) {
  return m_record.StoreLastTitle(m_verdict.currentTitle, m_verdict.pageTitles, lockWaitMs, why);
}

void ScanSession::RereadStore() {
  // What the person acknowledged elsewhere is the store's truth now.
  m_bUnsavedAck = false;
  if (!m_record.Locked()) m_record.Read();
}

void ScanSession::Conclude(int status) {
  if (status != 2 && m_request.check.nTries > 0 && m_record.StoredFailures() != 0)
    m_record.StoreFailures(0, LockWaitMs());
  m_record.Unlock();
}

void ScanSession::OnStuck(const WalkFailure& f) {
  if (!m_bScanning) return;
  // The walk is given up already and a fresh one is coming: what the old
  // one still reports (a renderer's second word on the same death) is moot.
  if (m_bRetryPending) return;
  if (f.transient) {
    // A blip (a restart, a moment of overload) need not fail the scan: the
    // pause and a walk after it must still fit in what is left.
    constexpr qint64 kWalkMs = 1000;
    const qint64 pause = RetryPauseMs(m_nAttempts);
    if (m_nDeadlineAtMs - m_clock.NowMs() > pause + kWalkMs) {
      m_bRetryPending = true;
      const quint64 scan = m_nScan;
      m_clock.After(pause, this, [this, scan] {
        if (scan != m_nScan || !m_bScanning) return;
        m_bRetryPending = false;
        ++m_nAttempts;
        m_pWalk->Start();
      });
      return;
    }
  }
  GiveUp(f);
}

void ScanSession::Fail(const QString& reason) {
  if (!m_bScanning) return;
  // The page being asked for is where the walk stands, not the one it leaves.
  const ScanWalk& walk = *m_pWalk;
  const bool loading = m_bCreated && walk.m_browser.IsLoading();
  m_bRetryPending = false;
  GiveUp({m_bCreated ? walk.m_nStep + 1 : 1, loading ? walk.m_browser.LoadingUrl() : ScanUrl(), reason, false,
          StuckKind::Ended});
}

void ScanSession::DeadlinePassed() {
  if (!m_bScanning) return;
  m_bRetryPending = false;
  const int deadlineSec = qMin(m_request.check.nDeadlineSec, kMaxDeadlineSec);
  if (!m_bCreated) {
    GiveUp({1, m_request.strUrl, Format(QStringLiteral("the deadline of %d s passed"), deadlineSec), false,
            StuckKind::Deadline});
    return;
  }
  GiveUp(m_pWalk->DeadlineFailure(deadlineSec, m_clock.NowMs()));
}

void ScanSession::GiveUp(const WalkFailure& f) {
  ScanFailure out;
  out.step = f.step;
  out.url = f.url;
  out.kind = f.kind;
  out.reason = m_nAttempts > 1 ? Format(QStringLiteral("%s after %d attempts"), f.reason, m_nAttempts) : f.reason;
  if (f.kind == StuckKind::NoAddress)
    out.line = NoAddressLine();
  else if (f.kind == StuckKind::NotWebAddress)
    out.line = NotWebAddressLine(f.url);
  else
    out.line = FailureLine(f.url, f.step, out.reason);
  Report(out);
}

void ScanSession::Report(ScanFailure f) {
  m_bScanning = false;
  ++m_nScan;
  const int tries = m_request.check.nTries;
  if (tries > 0 && f.kind != StuckKind::NoAddress && f.kind != StuckKind::NotWebAddress) {
    int count = 0;
    f.heldBack = !CountFailure(&count);
    // Held back from a person (cron mails what a check prints), but not from
    // the journal, which keeps it as it comes.
    if (f.heldBack)
      f.line = IsJournalStream(qgetenv("JOURNAL_STREAM"), Console::ErrFd()) ? HeldBackFailureLine(count, tries, f.line)
                                                                           : QString();
  }
  emit Failed(f);
}

bool ScanSession::CountFailure(int* count) {
  // A count that cannot be kept holds nothing back.
  const bool held = m_record.Locked();
  if (!m_record.Lock(LockWaitMs(), nullptr)) return true;
  *count = qBound(0, m_record.StoredFailures(), INT_MAX - 1) + 1;
  const bool kept = m_record.StoreFailures(*count, LockWaitMs());
  if (!held) m_record.Unlock();
  return !kept || *count % m_request.check.nTries == 0;
}
