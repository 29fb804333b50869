#include "scanner/widgets/KDlgScanner.h"

#include <QKeyEvent>
#include <QShortcut>

#include "base/Format.h"
#include "browser/widgets/BrowserWindow.h"
#include "layout/widgets/DialogBuilder.h"
#include "scanner/core/TitleList.h"

KDlgScanner::KDlgScanner(QWidget* parent, ScanWalk& walk) : KWTDlgGlue(135, parent), m_walk(walk) {
  connect(&m_walk, &ScanWalk::Progress, this, [this](int step) {
    if (m_wndStatus) m_wndStatus->setText(Format(QStringLiteral("Performing step %d of %d."), step, kStepTotal));
    // Shown while the page had no renderer: its view comes once it has one.
    if (isVisible()) ShowView();
  });
  // The page view keeps every key it gets, Esc too, so the dialog's own Esc
  // would never see one pressed in the page: a shortcut of the whole window
  // comes before the focus widget.
  auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  close->setContext(Qt::WindowShortcut);
  connect(close, &QShortcut::activated, this, &KDlgScanner::reject);
}

KDlgScanner::~KDlgScanner() { DropView(); }

void KDlgScanner::Create() {
  DoDataExchange();
  OnInitDialog();
}

void KDlgScanner::DoDataExchange() { m_wndStatus = qobject_cast<QLabel*>(GetDlgItem(this, 1029)); }

bool KDlgScanner::OnInitDialog() {
  // A child area in place of the placeholder; the page gets a view in it
  // only while someone can see it, so a hidden dialog maps no window.
  if (QWidget* placeholder = GetDlgItem(this, 1007)) {
    m_wndPage = new QWidget(this);
    m_wndPage->setGeometry(placeholder->geometry());
    delete placeholder;
    m_wndPage->setObjectName(QStringLiteral("1007"));
    m_wndPage->installEventFilter(this);
    m_glue.AddGrow(m_wndPage);
  }
  m_glue.AddGrip();
  return true;
}

void KDlgScanner::DropView() {
  delete m_wndView;
  m_walk.SetShown(false);
}

bool KDlgScanner::eventFilter(QObject* watched, QEvent* e) {
  if (watched == m_wndPage && e->type() == QEvent::Resize && m_wndView) m_wndView->setGeometry(m_wndPage->rect());
  return KWTDlgGlue::eventFilter(watched, e);
}

void KDlgScanner::showEvent(QShowEvent* e) {
  ShowView();
  m_walk.SetShown(true);
  KWTDlgGlue::showEvent(e);
}

void KDlgScanner::ShowView() {
  // What the user sees is the real page, from the next request on.
  if (m_wndView || !m_wndPage || !PageViews()) return;
  m_wndView = PageViews()(&m_walk.m_browser, m_wndPage);
  if (m_wndView) {
    m_wndView->setGeometry(m_wndPage->rect());
    m_wndView->show();
  }
}

void KDlgScanner::hideEvent(QHideEvent* e) {
  // Not for a minimised window: it comes back as it was.
  if (!isMinimized()) DropView();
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
