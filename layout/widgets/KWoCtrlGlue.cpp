/*
 * Keeps controls at a fixed distance from a dialog's right and bottom edges and holds a size grip
 * in its corner. AddGrow and AddRight measure the margins from the geometry at the moment of the
 * call, so the dialog and control must already have their intended starting sizes. OnSize then
 * applies every stored rule to the new client size. Rules hold plain pointers, so a registered
 * control must outlive the last OnSize.
 */
#include "layout/widgets/KWoCtrlGlue.h"

#include <QApplication>
#include <QRegion>
#include <QStyle>

#include "layout/core/GlueMath.h"

KWTGrip::KWTGrip()
    : m_cx(QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent)),
      m_cy(QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent)) {}

// In KWTDlgGlue the glue is a member, so this runs before QDialog deletes its children; the bar
// leaves the dialog's child list here and is not deleted twice.
KWTGrip::~KWTGrip() { delete m_wndBar; }

void KWTGrip::CreateGrip(QWidget* dialog) {
  m_pDlg = dialog;
  m_wndBar = new QSizeGrip(dialog);
  m_wndBar->setObjectName(QStringLiteral("KWTGripper"));
  m_wndBar->resize(m_cx, m_cy);
  QRegion triangle;
  const auto rows = glue::GripRows(m_cx, m_cy);
  // With a 16 by 16 grip, row 0 is empty and skipped, row 1 keeps pixel 15, and row 15 keeps
  // pixels 1 to 15.
  for (int y = 0; y < rows.size(); ++y)
    if (rows[y].second > rows[y].first)
      triangle += QRect(rows[y].first, y, rows[y].second - rows[y].first, 1);
  m_wndBar->setMask(triangle);
  Reposition();
  m_wndBar->show();
}

void KWTGrip::Reposition() {
  if (!m_wndBar || !m_pDlg) return;
  const QRect client = m_pDlg->rect();
  m_wndBar->move(client.width() - m_cx, client.height() - m_cy);
  m_wndBar->lower();
  m_wndBar->setVisible(!(m_pDlg->windowState() & Qt::WindowMaximized));
}

KWoCtrlGlue::KWoCtrlGlue(QWidget* dialog) : m_pGlue(new KoGlue(dialog)) {}
KWoCtrlGlue::~KWoCtrlGlue() { delete m_pGlue; }

KWoCtrlGlue::KoGlue::~KoGlue() {
  delete m_pGrip;
  while (!m_rules.empty()) {
    delete m_rules.front();
    m_rules.pop_front();
  }
}

void KWoCtrlGlue::AddGrow(QWidget* control) {
  const QRect client = m_pGlue->m_pDlg->rect();
  auto* rule = new KoGlue::KoGlGrow(control);
  const QRect r = control->geometry();
  // Uses x plus width because QRect::right() is one less. In a client 800 wide, a control at 10
  // and 780 wide has margin 10; at 1000, GrowRect makes it 1000 - 10 - 10 = 980 wide.
  rule->m_nRight = client.width() - (r.x() + r.width());
  rule->m_nBottom = client.height() - (r.y() + r.height());
  m_pGlue->m_rules.push_back(rule);
}

// The left edge stays put, so the control stretches with the dialog rather than moving.
void KWoCtrlGlue::AddRight(QWidget* control) {
  const QRect client = m_pGlue->m_pDlg->rect();
  auto* rule = new KoGlue::KoGlRight(control);
  const QRect r = control->geometry();
  rule->m_nRight = client.width() - (r.x() + r.width());
  rule->m_nLeft = r.x();
  m_pGlue->m_rules.push_back(rule);
}

void KWoCtrlGlue::AddGrip() {
  m_pGlue->m_pGrip = new KWTGrip();
  m_pGlue->m_pGrip->CreateGrip(m_pGlue->m_pDlg);
}

void KWoCtrlGlue::OnSize() {
  if (m_pGlue->m_pGrip) m_pGlue->m_pGrip->Reposition();
  const QRect client = m_pGlue->m_pDlg->rect();
  for (KoGlue::KoGlItem* rule : m_pGlue->m_rules) rule->Apply(client.width(), client.height());
}

KWTGrip* KWoCtrlGlue::Grip() const { return m_pGlue->m_pGrip; }

void KWoCtrlGlue::KoGlue::KoGlGrow::Apply(int cx, int cy) {
  const QRect r = glue::GrowRect(m_pWnd->geometry(), cx, cy, m_nRight, m_nBottom);
  m_pWnd->setGeometry(r);
  m_pWnd->update();
}

void KWoCtrlGlue::KoGlue::KoGlRight::Apply(int cx, int) {
  const QRect r = glue::RightRect(m_pWnd->geometry(), cx, m_nLeft, m_nRight);
  m_pWnd->setGeometry(r);
  m_pWnd->update();
}
