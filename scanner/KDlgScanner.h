#pragma once
#include <QLabel>

#include "layout/KWTDlgGlue.h"
#include "scanner/ScanWalk.h"

// The hidden dialog that shows the walk through the catalogue pages: its
// browser, and the step it is at.
class KDlgScanner : public KWTDlgGlue {
  Q_OBJECT
 public:
  explicit KDlgScanner(QWidget* parent);

  QLabel* m_wndStatus = nullptr;
  ScanWalk m_walk;

  // Makes the (hidden) window: binds the controls and runs OnInitDialog.
  void Create();
  bool OnInitDialog();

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
};
