#pragma once
#include <QDialog>
#include <QIcon>

class KDlgScanner;
class QKeyEvent;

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

  int DoModal();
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
};
