#pragma once
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include "browser/SimpleBrowser.h"
#include "layout/KWTDlgGlue.h"

// The hidden dialog that walks its browser through the catalogue pages.
class KDlgScanner : public KWTDlgGlue {
  Q_OBJECT
 public:
  explicit KDlgScanner(QWidget* parent);

  QString m_strUrl;
  QString m_strLinkText;
  QString m_strCurrentTitle;
  QLabel* m_wndStatus = nullptr;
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

  // Makes the (hidden) window: binds the controls and runs OnInitDialog.
  void Create();
  bool OnInitDialog();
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

  void OnOK();
  void OnCancel();

  // A completed page that did not give the step's rule what it needs is
  // watched: the rule runs again as the document changes, until it moves on
  // or the page settles (no change and nothing fetching for kSettledMs), or
  // kWatchMaxMs pass; then the scan gives up with the rule's reason.
  static constexpr int kSettledMs = 2000;
  static constexpr int kWatchMaxMs = 10000;
  void StopWatching();

 signals:
  // A rule moved the scan on; `step` counts from 1.
  void Progress(int step);
  // The result page is read: m_strCurrentTitle and m_titles hold it.
  void Finished();
  // An unattended scan cannot move on from the page at `url`; a `transient`
  // failure may pass on another try.
  void Stuck(int step, const QString& url, const QString& reason, bool transient);
  // The user closed the shown window.
  void Dismissed();
  // With m_bListSections: the home page's section texts, in page order.
  void SectionsListed(const QStringList& texts);

 protected:
  void DoDataExchange();
  bool event(QEvent* e) override;
  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  static bool LoadsEverything();
  void WatchPage(bool readInPlace);
  void OnWatchTick();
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
