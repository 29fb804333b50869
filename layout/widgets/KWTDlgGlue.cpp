#include "layout/widgets/KWTDlgGlue.h"

#include <QEvent>

#include "layout/widgets/DialogBuilder.h"

KWTDlgGlue::KWTDlgGlue(int templateId, QWidget* parent) : QDialog(parent), m_glue(this) {
  BuildDialog(this, templateId);
}

void KWTDlgGlue::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  OnSize();
}

void KWTDlgGlue::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // Maximising may not change the size (offscreen), but the grip must hide.
  if (e->type() == QEvent::WindowStateChange) OnSize();
}

void KWTDlgGlue::OnSize() { m_glue.OnSize(); }
