#pragma once
#include <functional>

#include "base/Clock.h"

#include "browser/engine/SimpleBrowser.h"
#include "scanner/core/TitleList.h"

struct WalkFailure {
  int step = 1;  // counts from 1
  QString url;
  QString reason;
  bool transient = false;  // another walk may get further
  StuckKind kind = StuckKind::Other;
};

// The walk through the catalogue pages: one rule a step, run as the
// browser reports its pages. Its page has no window: the scanner dialog
// shows it in a view while it is shown.
class ScanWalk : public QObject {
  Q_OBJECT
 public:
  ScanWalk();

  QString m_strUrl;
  QString m_strLinkText;
  QString m_strCurrentTitle;
  SimpleBrowser m_browser;
  int m_nStep = 0;
  // Every marked title of the latest successful read, the current title first.
  QStringList m_titles;
  // Why the latest rule left the scan where it was; empty once it moved on.
  QString m_strReason;
  // A rule that runs while the page may still be settling shows no box:
  // what it missed may yet appear.
  bool m_bSettling = false;
  // Times the page's renderer was lost; only the first is worth a fresh
  // walk.
  int m_nRendererLosses = 0;
  // Set by the owner: the home page's section texts are listed instead of
  // one being followed.
  bool m_bListSections = false;

  // Makes the browser.
  bool Create();
  // Starts a walk of m_strUrl from the home page.
  void Start();
  // No rule runs any more and nothing is reported: the run is over.
  void Stop();
  bool Stopped() const { return m_bStopped; }
  // Whether the page is loaded in full, as a person's browser loads it,
  // rather than light (a person is looking at it).
  void SetShown(bool shown);
  void ReportStep();

  // Page rules, one per step.
  void ClickViewMoreLink();
  void CheckEbooks();
  void ReadCurrentTitle();

  void OnDocumentComplete(BrowserNotification* n, long* result);
  void OnDownloadBegin(BrowserNotification* n, long* result);
  void OnDownloadComplete(BrowserNotification* n, long* result);
  void OnNavigateComplete(BrowserNotification* n, long* result);

  // The step's rule cannot move on from this page.
  void Fail(StuckKind kind, const QString& detail = {});
  // A rule that found nothing after a document call got no answer says so.
  void NoteMissedAnswers(int before);
  // Why the scan cannot move on: the page's load error before a rule's reason
  // (with the rule's message as detail).
  QString StuckReason(const QString& detail = {}) const;
  // The address the scan stands at: the page's, or the home page's before
  // there is one.
  QString ScanUrl();
  // Where the scan stands when a deadline of `deadlineSec` passes, and why
  // it stands there; `nowMs` on the clock that noted the load's start.
  WalkFailure DeadlineFailure(int deadlineSec, qint64 nowMs);
  // The clock of the session the walk runs in: noted as loads start, and
  // the give-up after quiet waits on it.
  void SetClock(ScanClock& clock) { m_giveUp.SetClock(clock); }
  // The links of `newTitles`, read from the result page (empty texts where
  // a title has none).
  QStringList NewTitleLinks(const QStringList& newTitles);

  // A ready page that did not give the step's rule what it needs, or that
  // the rule acted on, is given kSettledMs of quiet more: the rule runs
  // again each time the page is ready, until it moves on; then the scan
  // gives up with the rule's reason. Counted on the session's clock.
  static constexpr int kSettledMs = 2000;
  // Times a list that changed while it was read is read again.
  static constexpr int kRetakes = 3;
  // How long after its load event the result page is taken as ready, at
  // most, when its load handlers do not say they ran: real time, as the
  // page's readiness is, for it bounds what the engine is doing.
  static constexpr int kResultGraceMs = 25;
  void StopWatching();

  static bool LoadsEverything();

 signals:
  // A rule moved the scan on; `step` counts from 1.
  void Progress(int step);
  // The result page is read: m_strCurrentTitle and m_titles hold it.
  void Finished();
  // The scan cannot move on from the page at `failure.url`.
  void Stuck(const WalkFailure& failure);
  // With m_bListSections: the home page's section texts, in page order.
  void SectionsListed(const QStringList& texts);

 protected:
  bool event(QEvent* e) override;

 private:
  void OnPageReady();
  void OnGiveUp();
  // What the page waits for; empty when nothing.
  QString HeldBy() const;
  // Runs the rule of the step the scan stands at.
  void RunStepRule();
  void GiveUpWatching();
  void OnRendererGone();
  // The page could not be read: a check hears why; `transient` when
  // another walk may find it whole.
  void FailLoadedPage(const QString& url, bool transient);
  void Report(WalkFailure f);

  ClockTimer m_giveUp{[this] { OnGiveUp(); }};
  quint64 m_nWatchSeq = 0;
  bool m_bQuiet = false;
  bool m_bRead = false;  // the result page was read: nothing more to do
  int m_nRetakes = 0;
  bool m_bStopped = false;
  StuckKind m_kind = StuckKind::Other;
  qint64 m_nLoadStartMs = -1;
};
