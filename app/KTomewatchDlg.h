#pragma once
#include <QDeadlineTimer>
#include <QDialog>
#include <QIcon>

#include "app/SwitchScan.h"
#include "app/TagRecord.h"

class KDlgScanner;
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

  int m_nDeadlineSec = kDefaultDeadlineSec;
  // 0 the last completed scan found the list unchanged, 1 new titles, 2 no
  // scan completed.
  int m_nExitStatus = 2;

  // Set once the dialog has been closed; a rule that resumes afterwards from
  // a wait on the page must not reach it.
  bool m_bClosed = false;

  int DoModal();
  // The scan cannot move on from a completed page: a failure that may pass
  // (`transient`) is walked again while the deadline allows; otherwise one
  // box says why, and the buttons are enabled again.
  void ScanStuck(int step, const QString& url, const QString& reason, bool transient = false);
  // The tag's record: the last title as read from the page (the box shows
  // it readable), and the page seen with it.
  TagRecord m_record;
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
  void WindowVerdict(const QStringList& readable);
  // Shows the last and the current title, readable.
  void ShowTitles();
  QTimer* m_pWindowDeadline = nullptr;
  // A scan of the window is out: started, neither finished nor reported stuck.
  bool m_bWindowScanOut = false;
  int m_nAttempts = 1;
  bool m_bRetryPending = false;
  QDeadlineTimer m_scanDeadline;
};
