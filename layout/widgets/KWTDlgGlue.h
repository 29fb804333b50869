#pragma once
#include <QDialog>

#include "layout/widgets/KWoCtrlGlue.h"

// Base of the resizable dialogs: re-applies the glue after every resize.
class KWTDlgGlue : public QDialog {
  Q_OBJECT
 public:
  KWTDlgGlue(int templateId, QWidget* parent);
  KWoCtrlGlue m_glue;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void OnSize();
};
