/*
 * Builds a dialog from resource 100 and lets button 1, if present, accept it.
 */
#include "app/widgets/CAboutDlg.h"

#include <QPushButton>

#include "layout/widgets/DialogBuilder.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  BuildDialog(this, 100);
  if (auto* ok = qobject_cast<QPushButton*>(GetDlgItem(this, 1)))
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
