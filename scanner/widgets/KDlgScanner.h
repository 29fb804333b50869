#pragma once
#include <QLabel>
#include <QPointer>

#include "layout/widgets/KWTDlgGlue.h"
#include "scanner/engine/ScanWalk.h"

// The hidden dialog that shows the walk through the catalogue pages: its
// page, in a view made only while the dialog is shown, and the step it is at.
class KDlgScanner : public KWTDlgGlue {
  Q_OBJECT
 public:
  KDlgScanner(QWidget* parent, ScanWalk& walk);
  ~KDlgScanner() override;

  QLabel* m_wndStatus = nullptr;
  ScanWalk& m_walk;

  // Makes the (hidden) window: binds the controls and runs OnInitDialog.
  void Create();
  bool OnInitDialog();
  // Where the page is shown (control 1007), and the view in it while shown.
  QWidget* PageArea() const { return m_wndPage; }
  QWidget* PageView() const { return m_wndView; }

  void OnOK();
  void OnCancel();

 signals:
  // The user closed the shown window.
  void Dismissed();

 protected:
  void DoDataExchange();
  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  // Gives the page a view, where it has none and can have one.
  void ShowView();
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void DropView();
  QPointer<QWidget> m_wndPage;
  QPointer<QWidget> m_wndView;
};
