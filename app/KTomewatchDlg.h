#pragma once
#include <QDeadlineTimer>
#include <QDialog>
#include <QIcon>
#include <QLockFile>
#include <memory>

#include "app/SwitchScan.h"

class KDlgScanner;
struct NewTitles;
class QEventLoop;
class QKeyEvent;
class QTimer;

// The main window: URL, last title, current title, Scan and Set last.
class KTomewatchDlg : public QDialog {
  Q_OBJECT
 public:
  explicit KTomewatchDlg(QWidget* parent = nullptr);
  ~KTomewatchDlg() override;

  int m_nTag;
  QString m_strUrl;
  QString m_strLinkText;
  bool m_bExitWhenUnchanged;
  bool m_bScannerShown = false;
  QIcon m_hIcon;
  KDlgScanner* m_pScanner = nullptr;

  // An unattended check: no window, no box; the verdict is printed.
  bool m_bCheck = false;
  int m_nDeadlineSec = kDefaultDeadlineSec;
  bool m_bSetLast = false;
  // -SECTIONS-: the home page's section texts are printed instead of a scan.
  bool m_bListSections = false;
  // -LINKS-: each new title printed with a tab and the address of its link.
  bool m_bLinks = false;
  // -TRIES- n: the failure line of every n-th consecutive failed check only;
  // 0 when not given (every failure printed, no count kept).
  int m_nTries = 0;
  // 0 the last completed scan found the list unchanged, 1 new titles, 2 no
  // scan completed (or a check failed).
  int m_nExitStatus = 2;

  // Set once the dialog has been closed; a rule that resumes afterwards from
  // a wait on the page must not reach it.
  bool m_bClosed = false;

  int DoModal();
  // Runs the check to its verdict; answers the exit status.
  int RunCheck();
  // The scanner cannot move on from a completed page: a check ends here.
  // A failure that may pass (`transient`) walks the path again from the
  // home page, after a growing pause, while the deadline allows.
  void ScanStuck(int step, const QString& url, const QString& reason, bool transient = false);
  // A check ends with this failure where the scan stands now.
  void FailCheck(const QString& reason);
  // Stores `text` as the tag's last title, with the titles of the page it
  // heads as the seen ones, for "Set last to current" and a check's
  // -SETLAST- alike; false with the reason when it did not land.
  bool StoreLastTitle(const QString& text, const QStringList& pageTitles, QString* why);
  // The titles of the page acknowledged with the last title, as stored.
  QStringList m_seenTitles;
  bool OnInitDialog();
  void OnScan();
  void OnSetLastToCurrent();
  void ScanProgress(int step);
  void ScanFinished();
  // Sees every key press while this dialog or one of its controls has the
  // focus; never consumes it.
  bool PreTranslateMessage(QKeyEvent* msg);
  void OnSysCommand(int id);

  QString Text(int id) const;
  void SetText(int id, const QString& text);

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void done(int r) override;

 private:
  // The one end of a check: writes the verdict (the lines to standard output
  // first, then the line to standard error), and only once the lines are out
  // acknowledges them when asked; settles the exit status.
  void EndCheck(int status, const QStringList& out = {}, const QString& err = {}, bool acknowledge = false);
  // The verdict of a finished scan, once its titles are read: a check's
  // goes by the new titles, the window's by the first one.
  void CheckVerdict(const QString& last, const NewTitles& news, const QStringList& readable);
  void WindowVerdict(const QString& last, const QStringList& readable);
  void CheckDeadlinePassed();
  // Where the scan stands when its deadline passes, and why it stands there.
  QString DeadlineReason(int& step, QString& url) const;
  // The window's bound on a stuck scan: one box with the reason a check
  // would print, and the buttons enabled again. Runs while a scan of the
  // window is out (its deadline timer active).
  void WindowStuck(int step, const QString& url, const QString& reason, bool transient);
  // The links of the new titles, read from the result page (empty texts
  // where a title has none).
  QStringList NewTitleLinks(const QStringList& newTitles) const;
  QTimer* m_pWindowDeadline = nullptr;
  // A scan of the window is out: started, neither finished nor reported stuck.
  bool m_bWindowScanOut = false;
  QString ScanUrl() const;
  // How long a store write of a check may wait for another process's lock.
  int LockWaitMs() const;
  // The store's lock, taken (with LockWaitMs) before what is stored is read
  // for a comparison or a count that will be written, and held until the
  // write is done; true at once when already held.
  bool LockStore(QString* why);
  // Reads the tag's last title and the page seen with it.
  void ReadStore();
  std::unique_ptr<QLockFile> m_storeLock;
  // Counts a failed check of the tag; true when its line is to be printed.
  bool CountFailure();
  // The tag's count of consecutive failed checks (-TRIES-), as stored.
  int StoredFailures() const;
  bool StoreFailures(int count);
  int m_nAttempts = 1;
  bool m_bRetryPending = false;
  bool m_bCheckDone = false;
  QEventLoop* m_pCheckLoop = nullptr;
  QDeadlineTimer m_checkDeadline;
};
