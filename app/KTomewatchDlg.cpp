#include "app/KTomewatchDlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "app/CAboutDlg.h"
#include "app/Console.h"
#include "app/Format.h"
#include "app/LastTitleStore.h"
#include "app/SwitchScan.h"
#include "layout/DialogBuilder.h"
#include "scanner/KDlgScanner.h"
#include "scanner/TitleList.h"
#include "tools/KDlgBrowser.h"

namespace {
constexpr int kStepTotal = 4;
constexpr int IDM_ABOUTBOX = 0x0010;
const QString kSection = QStringLiteral("General");
}  // namespace

KTomewatchDlg::KTomewatchDlg(QWidget* parent)
    : QDialog(parent),
      m_nTag(0),
      m_strUrl(DefaultHomeUrl()),
      m_strLinkText(DefaultLinkText()),
      m_bExitWhenUnchanged(true),
      m_hIcon(AppIcon()) {
  BuildDialog(this, 102);
  connect(qobject_cast<QPushButton*>(GetDlgItem(this, 1002)), &QPushButton::clicked, this,
          &KTomewatchDlg::OnScan);
  connect(qobject_cast<QPushButton*>(GetDlgItem(this, 1003)), &QPushButton::clicked, this,
          &KTomewatchDlg::OnSetLastToCurrent);
}

KTomewatchDlg::~KTomewatchDlg() {
  qApp->removeEventFilter(this);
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
  OnInitDialog();
  return exec();
}

bool KTomewatchDlg::OnInitDialog() {
  setWindowIcon(m_hIcon);
  LastTitleStore store(QApplication::applicationName());
  SetText(1005, store.GetProfileString(kSection, LastTitleValueName(m_nTag), QString()));
  SetText(1000, m_strUrl);
  m_pScanner = new KDlgScanner(this);
  m_pScanner->Create();
  m_bScannerShown = false;
  qApp->installEventFilter(this);
  OnScan();
  return true;
}

void KTomewatchDlg::OnScan() {
  // Nothing to walk to: say so rather than load a blank page.
  if (Text(1000).trimmed().isEmpty()) {
    if (m_bCheck) {
      Console::Err(NoAddressLine());
      EndCheck(2);
    } else {
      show();
      AppMessageBox(this, NoAddressReason(), QMessageBox::Warning);
    }
    return;
  }
  m_pScanner->m_strUrl = Text(1000);
  m_pScanner->m_strLinkText = m_strLinkText;
  GetDlgItem(this, 1002)->setEnabled(false);
  GetDlgItem(this, 1003)->setEnabled(false);
  m_pScanner->m_nStep = 0;
  m_pScanner->m_strReason.clear();
  m_pScanner->m_browser.Navigate(m_pScanner->m_strUrl);
  m_pScanner->ReportStep();
}

void KTomewatchDlg::done(int r) {
  m_bClosed = true;
  QDialog::done(r);
}

void KTomewatchDlg::ScanProgress(int step) {
  if (m_bClosed) return;
  SetText(1006, Format(QStringLiteral("Scanning... Step %d of %d."), step, kStepTotal));
  setWindowTitle(Format(QStringLiteral("%d/%d Tomewatch"), step, kStepTotal));
}

void KTomewatchDlg::ScanFinished() {
  if (m_bCheckDone || m_bClosed) return;
  setWindowTitle(QStringLiteral("Tomewatch"));
  SetText(1006, m_pScanner->m_strCurrentTitle);
  const QString last = Text(1005);
  GetDlgItem(this, 1002)->setEnabled(true);
  GetDlgItem(this, 1003)->setEnabled(true);
  if (!TitlesEqual(last, m_pScanner->m_strCurrentTitle)) {
    m_nExitStatus = 1;
    const NewTitles news = FindNewTitles(m_pScanner->m_titles, last);
    if (m_bCheck) {
      const QString url = m_pScanner->m_browser.GetLocationURL();
      if (m_bSetLast) {
        LastTitleStore store(QApplication::applicationName());
        if (!store.WriteProfileString(kSection, LastTitleValueName(m_nTag), m_pScanner->m_strCurrentTitle)) {
          ScanStuck(4, url, Format(QStringLiteral("the last title could not be stored in %s"), store.Location()));
          return;
        }
      }
      for (const QString& t : news.titles) Console::Out(PrintableTitle(t));
      if (!news.lastFound) Console::Err(NotOnPageNote(url));
      EndCheck(1);
      return;
    }
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    show();
    raise();
    activateWindow();
    AppMessageBox(this, QStringLiteral("There are new titles available."), QMessageBox::Information,
                  news.titles.join(u'\n'));
  } else {
    m_nExitStatus = 0;
    if (m_bCheck)
      EndCheck(0);
    else if (m_bExitWhenUnchanged)
      accept();
  }
}

int KTomewatchDlg::RunCheck() {
  m_bCheck = true;
  QEventLoop loop;
  m_pCheckLoop = &loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  connect(&deadline, &QTimer::timeout, this, &KTomewatchDlg::CheckDeadlinePassed);
  deadline.start(m_nDeadlineSec * 1000);
  OnInitDialog();
  if (!m_bCheckDone) loop.exec();
  m_pCheckLoop = nullptr;
  return m_nExitStatus;
}

void KTomewatchDlg::EndCheck(int status) {
  m_nExitStatus = status;
  m_bCheckDone = true;
  if (m_pCheckLoop) m_pCheckLoop->quit();
}

void KTomewatchDlg::ScanStuck(int step, const QString& url, const QString& reason) {
  if (!m_bCheck || m_bCheckDone) return;
  Console::Err(FailureLine(url, step, reason));
  EndCheck(2);
}

void KTomewatchDlg::CheckDeadlinePassed() {
  if (m_bCheckDone) return;
  const SimpleBrowser& browser = m_pScanner->m_browser;
  const int step = m_pScanner->m_nStep + 1;
  if (browser.IsLoading()) {
    const QDateTime since = browser.LoadingSince();
    ScanStuck(step, browser.LoadingUrl(),
              Format(QStringLiteral("the deadline of %d s passed while the page was still loading, since %s (%d s)"),
                     m_nDeadlineSec, since.toString(QStringLiteral("HH:mm:ss")),
                     int(since.secsTo(QDateTime::currentDateTime()))));
    return;
  }
  const QString reason = m_pScanner->m_strReason;
  ScanStuck(step, m_pScanner->m_browser.GetLocationURL(),
            reason.isEmpty() ? Format(QStringLiteral("the deadline of %d s passed"), m_nDeadlineSec)
                             : Format(QStringLiteral("%s (the deadline of %d s passed)"), reason, m_nDeadlineSec));
}

void KTomewatchDlg::OnSetLastToCurrent() {
  const QString current = Text(1006);
  SetText(1005, current);
  LastTitleStore store(QApplication::applicationName());
  if (!store.WriteProfileString(kSection, LastTitleValueName(m_nTag), current)) {
    // Unreported, the user would believe the list acknowledged and see the
    // same titles as new next time.
    AppMessageBox(this, Format(QStringLiteral("The last title could not be stored in %s."), store.Location()), QMessageBox::Warning);
  }
}

bool KTomewatchDlg::PreTranslateMessage(QKeyEvent* msg) {
  const bool ctrl = msg->modifiers() & Qt::ControlModifier;
  const bool shift = msg->modifiers() & Qt::ShiftModifier;
  if (msg->key() == Qt::Key_D && ctrl && shift) {
    KDlgBrowser dlg(this);
    dlg.m_strUrl = Text(1000);
    dlg.DoModal();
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
