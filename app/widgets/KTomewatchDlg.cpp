#include "app/widgets/KTomewatchDlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "app/widgets/CAboutDlg.h"
#include "base/Format.h"
#include "app/core/LastTitleStore.h"
#include "app/core/SwitchScan.h"
#include "base/Clock.h"
#include "browser/core/DocQueries.h"
#include "browser/core/LoadFailure.h"
#include "layout/widgets/DialogBuilder.h"
#include "scanner/widgets/KDlgScanner.h"
#include "scanner/core/TitleList.h"
#include "tools/widgets/KDlgBrowser.h"

namespace {
constexpr int IDM_ABOUTBOX = 0x0010;
}  // namespace

KTomewatchDlg::KTomewatchDlg(QWidget* parent)
    : QDialog(parent),
      m_nTag(0),
      m_strUrl(DefaultHomeUrl()),
      m_strLinkText(DefaultLinkText()),
      m_bExitWhenUnchanged(true),
      m_hIcon(AppIcon()),
      m_pClock(&ProcessClock()) {}

KTomewatchDlg::~KTomewatchDlg() {
  qApp->removeEventFilter(this);
  // The view goes before the page it shows.
  delete m_pScanner;
}

QString KTomewatchDlg::Text(int id) const {
  auto* e = qobject_cast<QLineEdit*>(GetDlgItem(this, id));
  return e ? e->text() : QString();
}

void KTomewatchDlg::SetText(int id, const QString& text) {
  if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(this, id))) {
    e->setText(text);
    e->setCursorPosition(0);
  }
}

int KTomewatchDlg::DoModal() {
  // Not exec(): a modal window is activated as it maps, and this one shows
  // while the patron types elsewhere.
  QEventLoop loop;
  connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
  OnInitDialog();
  if (!m_bClosed) {
    show();
    loop.exec(QEventLoop::DialogExec);
  }
  return result();
}

bool KTomewatchDlg::OnInitDialog() {
  setWindowIcon(m_hIcon);
  // Started by a timer, the window shows up while a person works elsewhere:
  // it never takes the keyboard focus, not even with news; a person clicks
  // it to type.
  setAttribute(Qt::WA_ShowWithoutActivating);
  ScanRequest request;
  request.nTag = m_nTag;
  request.strUrl = m_strUrl;
  request.strLinkText = m_strLinkText;
  request.check.nDeadlineSec = m_nDeadlineSec;
  request.check.nTries = m_nTries;
  m_pSession = std::make_unique<ScanSession>(request, *m_pClock);
  connect(m_pSession.get(), &ScanSession::Progress, this, &KTomewatchDlg::ScanProgress);
  connect(m_pSession.get(), &ScanSession::Finished, this, &KTomewatchDlg::ScanFinished);
  connect(m_pSession.get(), &ScanSession::Failed, this, &KTomewatchDlg::ScanFailed);
  // The engine's start holds this thread for over 100 ms, in which the
  // dialog font is loaded on a thread of its own: the controls come after.
  m_pSession->Prepare();
  BuildDialog(this, 102);
  connect(qobject_cast<QPushButton*>(GetDlgItem(this, 1002)), &QPushButton::clicked, this, [this] {
    m_bPersonAsked = true;
    OnScan();
  });
  connect(qobject_cast<QPushButton*>(GetDlgItem(this, 1003)), &QPushButton::clicked, this,
          &KTomewatchDlg::OnSetLastToCurrent);
  SetText(1000, m_strUrl);
  SetText(1005, ReadableTitle(m_pSession->Record().m_strLastTitle));
  m_pScanner = new KDlgScanner(this, m_pSession->Walk());
  connect(m_pScanner, &KDlgScanner::Dismissed, this, [this] { m_bScannerShown = false; });
  m_pScanner->Create();
  m_bScannerShown = false;
  qApp->installEventFilter(this);
  OnScan();
  return true;
}

void KTomewatchDlg::OnScan() {
  if (m_bClosed || m_pSession->Scanning()) return;
  // What a box still says is of the scan before.
  CloseBoxes();
  GetDlgItem(this, 1002)->setEnabled(false);
  GetDlgItem(this, 1003)->setEnabled(false);
  // The run's first scan counts its deadline from the process's start.
  if (m_bScannedBefore) {
    m_pSession->Rescan();
  } else {
    m_bScannedBefore = true;
    m_pSession->Start();
  }
}

void KTomewatchDlg::OnRunHandedOver() {
  if (m_bClosed) return;
  // Not inside a page call's wait: a new walk would start within it.
  if (IEngineControl* engine = m_pSession->Walk().m_browser.Engine(); engine && engine->CallWaiting()) {
    QTimer::singleShot(20, this, &KTomewatchDlg::OnRunHandedOver);
    return;
  }
  m_bPersonAsked = false;
  OnScan();
}

void KTomewatchDlg::OnStoreChanged() {
  if (m_bClosed || !m_pSession) return;
  m_pSession->RereadStore();
  SetText(1005, ReadableTitle(m_pSession->Record().m_strLastTitle));
}

void KTomewatchDlg::CloseBoxes() {
  for (QMessageBox* box : findChildren<QMessageBox*>()) box->done(QMessageBox::Ok);
}

void KTomewatchDlg::done(int r) {
  m_bClosed = true;
  if (m_pSession) m_pSession->Stop();
  QDialog::done(r);
  // A box left behind would hold the run open with nothing to answer for.
  CloseBoxes();
}

void KTomewatchDlg::ScanProgress(int step) {
  if (m_bClosed) return;
  SetText(1006, Format(QStringLiteral("Scanning... Step %d of %d."), step, kStepTotal));
  setWindowTitle(Format(QStringLiteral("%d/%d Tomewatch"), step, kStepTotal));
}

void KTomewatchDlg::ShowTitles() {
  SetText(1005, ReadableTitle(m_pSession->Record().m_strLastTitle));
  SetText(1006, ReadableTitle(m_pSession->CurrentTitle()));
}

void KTomewatchDlg::ScanOver() {
  setWindowTitle(QStringLiteral("Tomewatch"));
  // Set last stores the title an earlier scan read, never a progress text.
  ShowTitles();
  GetDlgItem(this, 1002)->setEnabled(true);
  GetDlgItem(this, 1003)->setEnabled(!m_pSession->CurrentTitle().isEmpty());
}

void KTomewatchDlg::ScanFinished() {
  if (m_bClosed) return;
  ScanOver();
  GetDlgItem(this, 1003)->setEnabled(true);
  m_bPersonAsked = false;
  const ScanVerdict& v = m_pSession->Verdict();
  // A completed scan ends a run of failures, as a check's does.
  m_pSession->Conclude(v.firstTitleChanged ? 1 : 0);
  if (!v.firstTitleChanged) {
    m_nExitStatus = 0;
    if (m_bExitWhenUnchanged) {
      accept();
      return;
    }
    // The window's own texts stay as they are: when it last looked is there
    // for whoever points at it.
    setToolTip(NoNewTitlesText(v.checkedAt));
    return;
  }
  setToolTip(QString());
  m_nExitStatus = 1;
  // Forward, where the patron will see it, but the keyboard stays where the
  // patron is typing: a stray Enter must not dismiss news never seen.
  // Shown anew: a window a person used (clicked, minimised) counts as one
  // they are at, and the window manager would give it the focus back.
  if (isMinimized() || !isVisible()) {
    hide();
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    show();
  }
  raise();
  AppMessageBox(this, QStringLiteral("There are new titles available."), QMessageBox::Information, v.detail, false,
                v.detailHtml);
  if (!v.historyProblem.isEmpty() && !m_bClosed)
    AppMessageBox(this, QStringLiteral("The new titles could not be kept in the history."), QMessageBox::Warning,
                  v.historyProblem, false);
}

void KTomewatchDlg::ScanFailed(const ScanFailure& f) {
  if (m_bClosed) return;
  ScanOver();
  const bool personAsked = m_bPersonAsked;
  m_bPersonAsked = false;
  // -TRIES- holds a timer's failure back: the window goes as an unchanged
  // one would, without a box (status 2).
  if (f.heldBack && !personAsked && m_bExitWhenUnchanged) {
    reject();
    return;
  }
  show();
  AppMessageBox(this, FailureBoxText(f.kind, f.url, f.reason), QMessageBox::Warning, QString(), false);
}

void KTomewatchDlg::OnSetLastToCurrent() {
  // The title as read, not as the box shows it: the next comparison is with
  // the page's own text.
  SetText(1005, ReadableTitle(m_pSession->CurrentTitle()));
  QString why;
  // The next scan compares with what the box shows, stored or not.
  if (!m_pSession->Acknowledge(-1, &why)) {
    // Unreported, the user would believe the list acknowledged and see the
    // same titles as new next time.
    AppMessageBox(this, Format(QStringLiteral("The last title could not be stored in %s."),
                               LastTitleStore(QApplication::applicationName()).Location()),
                  QMessageBox::Warning, why);
  }
}

namespace {
// Opens the test dialog once no page call waits: opened inside a call's
// wait, its own calls would be refused until it closed.
void OpenTestDialog(QPointer<KTomewatchDlg> owner) {
  if (!owner) return;
  IEngineControl* engine = owner->m_pScanner ? owner->m_pScanner->m_walk.m_browser.Engine() : nullptr;
  if (engine && engine->CallWaiting()) {
    QTimer::singleShot(20, owner.data(), [owner] { OpenTestDialog(owner); });
    return;
  }
  KDlgBrowser dlg(owner);
  dlg.m_strUrl = owner->m_strUrl;
  dlg.DoModal();
}
}  // namespace

bool KTomewatchDlg::PreTranslateMessage(QKeyEvent* msg) {
  const bool ctrl = msg->modifiers() & Qt::ControlModifier;
  const bool shift = msg->modifiers() & Qt::ShiftModifier;
  if (msg->key() == Qt::Key_D && ctrl && shift) {
    OpenTestDialog(this);
  } else if (msg->key() == Qt::Key_S) {
    m_bScannerShown = !m_bScannerShown;
    if (m_bScannerShown) {
      m_pScanner->showNormal();
      m_pScanner->raise();
      m_pScanner->activateWindow();
    } else {
      m_pScanner->hide();
    }
  }
  return false;
}

bool KTomewatchDlg::eventFilter(QObject* obj, QEvent* e) {
  // Only the first delivery, to the focus widget, counts: an ignored key
  // travels on to the parents and would be seen again.
  if (e->type() == QEvent::KeyPress && obj->isWidgetType() && obj == QApplication::focusWidget()) {
    auto* w = static_cast<QWidget*>(obj);
    if (w == this || isAncestorOf(w)) PreTranslateMessage(static_cast<QKeyEvent*>(e));
  }
  return false;
}

void KTomewatchDlg::OnSysCommand(int id) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about(this);
    about.exec();
  }
}

void KTomewatchDlg::contextMenuEvent(QContextMenuEvent* e) {
  // Where there is no system menu to extend, the About entry lives here.
  const QString text = LoadStringResource(101);
  if (text.isEmpty()) return;
  QMenu menu(this);
  QAction* about = menu.addAction(text);
  if (menu.exec(e->globalPos()) == about) OnSysCommand(IDM_ABOUTBOX);
}

void KTomewatchDlg::keyPressEvent(QKeyEvent* e) {
  // Enter in an edit box is the dialog's OK; Esc (QDialog) its Cancel.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
      qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
    accept();
    return;
  }
  QDialog::keyPressEvent(e);
}
