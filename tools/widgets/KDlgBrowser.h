#pragma once
#include <QDialog>

#include "browser/widgets/BrowserWindow.h"
#include "tools/widgets/KWndTracker.h"

// Diagnostic dialog: the catalogue in a visible browser, page saving, the two
// drop-down choices by hand, and the element picker.
class KDlgBrowser : public QDialog {
  Q_OBJECT
 public:
  explicit KDlgBrowser(QWidget* parent = nullptr);

  QString m_strUrl;
  SimpleBrowserWindow m_browser;
  KWndTracker m_wndTracker;
  static int s_nSaveCount;

  int DoModal();
  bool OnInitDialog();
  void OnSavePage();
  void OnPage2Done();
  void OnPage3Done();
  // The file of save number n.
  static QString PageFileName(int n);

 private:
  void SetDropDown(const QString& matchText, int index);
};
