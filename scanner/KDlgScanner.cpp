#include "scanner/KDlgScanner.h"

#include <QKeyEvent>
#include <QShortcut>

#include "base/Format.h"
#include "layout/DialogBuilder.h"
#include "scanner/TitleList.h"

KDlgScanner::KDlgScanner(QWidget* parent) : KWTDlgGlue(135, parent) {
  connect(&m_walk, &ScanWalk::Progress, this, [this](int step) {
    if (m_wndStatus) m_wndStatus->setText(Format(QStringLiteral("Performing step %d of %d."), step, kStepTotal));
  });
  connect(&m_walk, &ScanWalk::Say, this, [this](const QString& text) { AppMessageBox(this, text); });
  // The page view keeps every key it gets, Esc too, so the dialog's own Esc
  // would never see one pressed in the page: a shortcut of the whole window
  // comes before the focus widget.
  auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  close->setContext(Qt::WindowShortcut);
  connect(close, &QShortcut::activated, this, &KDlgScanner::reject);
}

void KDlgScanner::Create() {
  DoDataExchange();
  OnInitDialog();
}

void KDlgScanner::DoDataExchange() { m_wndStatus = qobject_cast<QLabel*>(GetDlgItem(this, 1029)); }

bool KDlgScanner::OnInitDialog() {
  m_walk.Create(this);
  if (QWidget* browser = m_walk.m_browser.Window()) m_glue.AddGrow(browser);
  m_glue.AddGrip();
  return true;
}

void KDlgScanner::showEvent(QShowEvent* e) {
  // What the user sees is the real page, from the next request on.
  m_walk.m_browser.SetLight(false);
  KWTDlgGlue::showEvent(e);
}

void KDlgScanner::hideEvent(QHideEvent* e) {
  m_walk.m_browser.SetLight(!ScanWalk::LoadsEverything());
  KWTDlgGlue::hideEvent(e);
}

void KDlgScanner::OnOK() {
  emit Dismissed();
  hide();
}

void KDlgScanner::OnCancel() { OnOK(); }

void KDlgScanner::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    OnOK();
    return;
  }
  KWTDlgGlue::keyPressEvent(e);
}
