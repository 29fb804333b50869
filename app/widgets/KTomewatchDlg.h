#pragma once
#include <QDialog>
#include <QIcon>
#include <memory>

#include "app/engine/ScanSession.h"
#include "app/core/SwitchScan.h"

class KDlgScanner;
class QKeyEvent;
class ScanClock;

// The main window: URL, last title, current title, Scan and Set last. The
// window's face of a scan session: it shows what the session says.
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
  int m_nTries = 0;
  // The clock the session runs on; tests hand in one of their own.
  ScanClock* m_pClock;
  // 0 the last completed scan found the list unchanged, 1 new titles, 2 no
  // scan completed.
  int m_nExitStatus = 2;

  // Set once the dialog has been closed; a rule that resumes afterwards from
  // a wait on the page must not reach it.
  bool m_bClosed = false;

  int DoModal();
  bool OnInitDialog();
  void OnScan();
  void OnSetLastToCurrent();
  // Another run of this watch handed its run over: scan again, and come
  // forward only with news.
  void OnRunHandedOver();
  // A check's "Mark as seen" stored this tag's acknowledgement.
  void OnStoreChanged();
  // Sees every key press while this dialog or one of its controls has the
  // focus; never consumes it.
  bool PreTranslateMessage(QKeyEvent* msg);
  void OnSysCommand(int id);

  QString Text(int id) const;
  void SetText(int id, const QString& text);
  ScanSession& Session() { return *m_pSession; }

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void done(int r) override;

 private:
  void ScanProgress(int step);
  void ScanFinished();
  void ScanFailed(const ScanFailure& f);
  // Shows the last and the current title, readable.
  void ShowTitles();
  // The scan is over: the caption counts no step, the buttons are back.
  void ScanOver();
  // Closes the boxes this window shows: a new scan makes them stale.
  void CloseBoxes();
  std::unique_ptr<ScanSession> m_pSession;
  bool m_bScannedBefore = false;
  // The scan under way was asked for by a person (the Scan button), not by
  // the timer that started the run.
  bool m_bPersonAsked = false;
};
