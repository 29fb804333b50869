#pragma once
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <memory>

#include "app/core/SwitchScan.h"
#include "app/core/TagRecord.h"
#include "scanner/engine/ScanWalk.h"

class ScanClock;

// What a run was asked to watch, as the command line said it.
struct ScanRequest {
  int nTag = 0;
  QString strUrl;
  QString strLinkText;
  CheckSwitches check;
};

// A scan that could not complete, decided once for both faces.
struct ScanFailure {
  int step = 1;
  QString url;
  // For a person: what went wrong, and what to do where there is something.
  QString reason;
  StuckKind kind = StuckKind::Other;
  // -TRIES- holds this failure back: it is not the n-th in a row.
  bool heldBack = false;
  // What a check prints on standard error: when held back, empty, or where
  // standard error is the journal, the line marked as held back.
  QString line;
};

// A scan that read the result page, with both verdicts.
struct ScanVerdict {
  // The window's: the first title differs from the last acknowledged one.
  bool firstTitleChanged = false;
  // The check's: the titles not on the page last acknowledged that stand
  // above one that was (as read, and readable), with their links where
  // they were asked for or the window shows them.
  QStringList newTitles;
  QStringList readable;
  QStringList links;
  // A check's note on standard error beside its titles; empty for none.
  QString note;
  // The window's details: the new titles with their links, or why none;
  // and the same as rich text, each title a link to its page (empty when
  // there is no title to link).
  QString detail;
  QString detailHtml;
  // When the result page was read (the session's clock).
  QDateTime checkedAt;
  // The new titles are recorded in the tag's history as the scan finds
  // them; why they could not be, for a face to say (empty when they were).
  QString historyProblem;
  // -SETLAST-: the check stores the page once its lines are out.
  bool acknowledge = false;
  // The page as read at the verdict: its address, first title and titles,
  // what -SETLAST- stores and "Mark as seen" stores later.
  QString pageUrl;
  QString currentTitle;
  QStringList pageTitles;
  int CheckStatus() const { return readable.isEmpty() ? 0 : 1; }
};

// One run's scans, for the window and the unattended check alike: the walk,
// the deadline, the retries and their pauses, the -TRIES- rule, the reasons,
// the verdicts and the store. A face shows what it says and asks it; it
// decides nothing of its own.
class ScanSession : public QObject {
  Q_OBJECT
 public:
  ScanSession(const ScanRequest& request, ScanClock& clock);
  ~ScanSession() override;

  // Brings the engine up ahead of the first scan, unless that scan would
  // fail at its start: a face builds what it shows after it.
  void Prepare();
  // The run's first scan: its deadline counts from the process's start.
  void Start();
  // A later scan (the Scan button, a run handed over): a deadline of its own.
  void Rescan();
  // A request to end: the scan fails where it stands, with this reason.
  void Fail(const QString& reason);
  // The face is gone: nothing more runs or is reported.
  void Stop();
  bool Scanning() const { return m_bScanning; }

  ScanWalk& Walk() { return *m_pWalk; }
  const ScanWalk& Walk() const { return *m_pWalk; }
  const ScanRequest& Request() const { return m_request; }
  const TagRecord& Record() const { return m_record; }
  QString CurrentTitle() const { return m_pWalk->m_strCurrentTitle; }
  // Where the scan stands: the page's address, or the home page's.
  QString ScanUrl() const;
  const ScanVerdict& Verdict() const { return m_verdict; }

  // Stores the current page as acknowledged: its first title as the last
  // one, its titles as seen. Waits at most `lockWaitMs` for another
  // process's lock (negative: as long as it takes). The next scan compares
  // with this title even when it could not be stored.
  bool Acknowledge(int lockWaitMs, QString* why);
  // Stores the page as read at the verdict, whatever came since ("Mark as
  // seen" on a check's notice): a title that arrived later stays new.
  bool AcknowledgeVerdict(int lockWaitMs, QString* why);
  // Another process stored an acknowledgement of the tag: reads it.
  void RereadStore();
  // The check's verdict is out with `status`: a completed scan ends a run of
  // failures; the store's lock is let go.
  void Conclude(int status);
  // What is left of the deadline, for a store's lock to wait.
  int LockWaitMs() const;

 signals:
  // The walk moved on; `step` counts from 1.
  void Progress(int step);
  // The result page is read: Verdict() holds both verdicts.
  void Finished();
  void Failed(const ScanFailure& failure);
  // -SECTIONS-: the home page's section texts, in page order.
  void SectionsListed(const QStringList& texts);

 private:
  void Begin(qint64 deadlineAtMs);
  void CreateWalk();
  void OnFinished();
  void OnStuck(const WalkFailure& f);
  void GiveUp(const WalkFailure& f);
  void Report(ScanFailure f);
  void DeadlinePassed();
  // Counts a failure of the tag under -TRIES-; true when it is the n-th.
  bool CountFailure(int* count);
  QString StartProblem(int* step, StuckKind* kind);

  const ScanRequest m_request;
  ScanClock& m_clock;
  std::unique_ptr<ScanWalk> m_pWalk;
  TagRecord m_record;
  ScanVerdict m_verdict;
  qint64 m_nDeadlineAtMs = 0;
  quint64 m_nScan = 0;  // which scan a pause or deadline belongs to
  int m_nAttempts = 1;
  bool m_bScanning = false;
  bool m_bRetryPending = false;
  bool m_bStopped = false;
  bool m_bCreated = false;
  // An acknowledgement that could not be stored: the store is not re-read
  // over it.
  bool m_bUnsavedAck = false;
};
