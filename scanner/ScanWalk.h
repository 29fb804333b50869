#pragma once
#include <QElapsedTimer>
#include <QTimer>

#include "browser/SimpleBrowser.h"

// The walk through the catalogue pages: one rule a step, run as the
// browser reports its pages. The window's scanner dialog shows it; a check
// runs it with a browser that has no window at all.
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
  // Set by the owner. Unattended: no box is shown, and a completed page that
  // leaves the scan where it was is reported stuck. Run over: the owner has
  // closed, so no rule starts and no box is shown.
  bool m_bUnattended = false;
  bool m_bRunOver = false;
  // A rule that runs while the page may still be settling shows no box:
  // what it missed may yet appear.
  bool m_bSettling = false;
  // Times the page's renderer was lost; only the first is worth a fresh
  // walk.
  int m_nRendererLosses = 0;
  // Set by the owner: the home page's section texts are listed instead of
  // one being followed.
  bool m_bListSections = false;

  // Makes the browser in place of the dialog's control 1007, or, without a
  // dialog, with no window.
  bool Create(QWidget* dialog);
  // Starts a walk of m_strUrl from the home page.
  void Start();
  void ReportStep();

  // Page rules, one per step.
  void ClickViewMoreLink();
  void CheckEbooks();
  void ReadCurrentTitle();

  void OnDocumentComplete(BrowserNotification* n, long* result);
  void OnDownloadBegin(BrowserNotification* n, long* result);
  void OnDownloadComplete(BrowserNotification* n, long* result);
  void OnNavigateComplete(BrowserNotification* n, long* result);

  // A rule's message: a box, or in an unattended check the check's failure.
  void Message(const QString& text);
  // A rule that found nothing after a document call got no answer says so.
  void NoteMissedAnswers(int before);
  // Why the scan cannot move on: the page's load error before a rule's reason
  // (with the rule's message as detail).
  QString StuckReason(const QString& detail = {}) const;
  // The address the scan stands at: the page's, or the home page's before
  // there is one.
  QString ScanUrl();
  // Where the scan stands when a deadline of `deadlineSec` passes, and why
  // it stands there.
  QString DeadlineReason(int deadlineSec, int& step, QString& url);
  // The links of `newTitles`, read from the result page (empty texts where
  // a title has none).
  QStringList NewTitleLinks(const QStringList& newTitles);

  // A completed page that did not give the step's rule what it needs is
  // watched: the rule runs again as the document changes, until it moves on
  // or the page settles (no change and nothing fetching for kSettledMs), or
  // kWatchMaxMs pass; then the scan gives up with the rule's reason.
  static constexpr int kSettledMs = 2000;
  static constexpr int kWatchMaxMs = 10000;
  void StopWatching();

  static bool LoadsEverything();

 signals:
  // A rule moved the scan on; `step` counts from 1.
  void Progress(int step);
  // The result page is read: m_strCurrentTitle and m_titles hold it.
  void Finished();
  // An unattended scan cannot move on from the page at `url`; a `transient`
  // failure may pass on another try.
  void Stuck(int step, const QString& url, const QString& reason, bool transient);
  // With m_bListSections: the home page's section texts, in page order.
  void SectionsListed(const QStringList& texts);
  // A rule's message for a person (never in an unattended walk).
  void Say(const QString& text);

 protected:
  bool event(QEvent* e) override;

 private:
  void WatchPage(bool readInPlace);
  void OnWatchTick();
  // Runs the rule of the step the scan stands at.
  void RunStepRule();
  void GiveUpWatching();
  void OnRendererGone();
  // The page could not be read: a check hears why; `transient` when
  // another walk may find it whole.
  void FailLoadedPage(const QString& url, bool transient);

  QTimer m_watchTimer;
  QElapsedTimer m_watchClock;
  qint64 m_nQuietSinceMs = 0;
  int m_nLastChanges = -1;
  quint64 m_nWatchSeq = 0;
  bool m_bWatchReadInPlace = false;
};
