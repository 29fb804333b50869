#include "app/KTomewatchDlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "app/CAboutDlg.h"
#include "base/Format.h"
#include "app/LastTitleStore.h"
#include "app/SwitchScan.h"
#include "browser/DocQueries.h"
#include "browser/LoadFailure.h"
#include "layout/DialogBuilder.h"
#include "scanner/KDlgScanner.h"
#include "scanner/TitleList.h"
#include "tools/KDlgBrowser.h"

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
      m_record(0) {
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
  // Started by a timer, the window shows up while a person works elsewhere:
  // it comes forward only with the new-titles message.
  setAttribute(Qt::WA_ShowWithoutActivating);
  m_record.m_nTag = m_nTag;
  m_record.Read();
  SetText(1000, m_strUrl);
  SetText(1005, ReadableTitle(m_record.m_strLastTitle));
  m_pScanner = new KDlgScanner(this);
  ScanWalk& walk = m_pScanner->m_walk;
  connect(&walk, &ScanWalk::Progress, this, &KTomewatchDlg::ScanProgress);
  connect(&walk, &ScanWalk::Finished, this, &KTomewatchDlg::ScanFinished);
  connect(&walk, &ScanWalk::Stuck, this, &KTomewatchDlg::ScanStuck);
  connect(m_pScanner, &KDlgScanner::Dismissed, this, [this] { m_bScannerShown = false; });
  m_pScanner->Create();
  m_bScannerShown = false;
  qApp->installEventFilter(this);
  OnScan();
  return true;
}

void KTomewatchDlg::OnScan() {
  // Nothing to walk to: say so rather than load a blank page.
  if (m_strUrl.trimmed().isEmpty()) {
    show();
    AppMessageBox(this, NoAddressMessage(), QMessageBox::Warning);
    return;
  }
  // Only a web page can be the catalogue: another scheme would run or open
  // something else, or never finish.
  if (!IsWebAddress(m_strUrl)) {
    show();
    AppMessageBox(this, Format(QStringLiteral("%s: %s"), ShownUrl(m_strUrl), NotWebAddressReason()),
                  QMessageBox::Warning);
    return;
  }
  ScanWalk& walk = m_pScanner->m_walk;
  walk.m_strUrl = m_strUrl;
  walk.m_strLinkText = m_strLinkText;
  if (!m_bClosed) {
    if (!m_pWindowDeadline) {
      m_pWindowDeadline = new QTimer(this);
      m_pWindowDeadline->setSingleShot(true);
      connect(m_pWindowDeadline, &QTimer::timeout, this, [this] {
        int step = 1;
        QString url;
        const QString reason = m_pScanner->m_walk.DeadlineReason(m_nDeadlineSec, step, url);
        ScanStuck(step, url, reason, false);
      });
    }
    // A new scan, not the window's own retry of one that is out.
    if (!m_bWindowScanOut) {
      m_bWindowScanOut = true;
      m_nAttempts = 1;
      // Each scan may walk again once after losing its renderer.
      walk.m_nRendererLosses = 0;
      m_scanDeadline = QDeadlineTimer(qint64(m_nDeadlineSec) * 1000);
      m_pWindowDeadline->start(qMin(m_nDeadlineSec, kMaxDeadlineSec) * 1000);
    }
  }
  GetDlgItem(this, 1002)->setEnabled(false);
  GetDlgItem(this, 1003)->setEnabled(false);
  walk.Start();
}

void KTomewatchDlg::done(int r) {
  m_bClosed = true;
  if (m_pWindowDeadline) m_pWindowDeadline->stop();
  if (m_pScanner) m_pScanner->m_walk.m_bRunOver = true;
  QDialog::done(r);
}

void KTomewatchDlg::ScanProgress(int step) {
  if (m_bClosed) return;
  SetText(1006, Format(QStringLiteral("Scanning... Step %d of %d."), step, kStepTotal));
  setWindowTitle(Format(QStringLiteral("%d/%d Tomewatch"), step, kStepTotal));
}

void KTomewatchDlg::ShowTitles() {
  SetText(1005, ReadableTitle(m_record.m_strLastTitle));
  SetText(1006, ReadableTitle(m_pScanner->m_walk.m_strCurrentTitle));
}

void KTomewatchDlg::ScanFinished() {
  if (m_bClosed) return;
  if (m_pWindowDeadline) m_pWindowDeadline->stop();
  m_bWindowScanOut = false;
  setWindowTitle(QStringLiteral("Tomewatch"));
  ShowTitles();
  GetDlgItem(this, 1002)->setEnabled(true);
  GetDlgItem(this, 1003)->setEnabled(true);
  const ScanWalk& walk = m_pScanner->m_walk;
  QStringList readable;
  for (const QString& t : FindNewTitles(walk.m_titles, m_record.m_strLastTitle, m_record.m_seenTitles).titles)
    readable << ReadableTitle(t);
  WindowVerdict(readable);
}

void KTomewatchDlg::WindowVerdict(const QStringList& readable) {
  ScanWalk& walk = m_pScanner->m_walk;
  const QString& last = m_record.m_strLastTitle;
  if (!TitlesEqual(last, walk.m_strCurrentTitle)) {
    m_nExitStatus = 1;
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    show();
    raise();
    activateWindow();
    const QStringList& page = walk.m_titles;
    QStringList details = readable;
    const QStringList links = walk.NewTitleLinks(FindNewTitles(page, last, m_record.m_seenTitles).titles);
    for (qsizetype i = 0; i < details.size(); ++i)
      if (!links.value(i).isEmpty()) details[i] += QStringLiteral("\n    ") + links[i];
    AppMessageBox(this, QStringLiteral("There are new titles available."), QMessageBox::Information,
                  readable.isEmpty() && !page.isEmpty() ? NothingNewDetail(page, last) : details.join(u'\n'));
  } else {
    m_nExitStatus = 0;
    if (m_bExitWhenUnchanged) accept();
  }
}

void KTomewatchDlg::ScanStuck(int step, const QString& url, const QString& reason, bool transient) {
  if (m_bClosed || !m_bWindowScanOut) return;
  // A blip is walked again while the deadline allows, as a check does.
  constexpr qint64 kWalkMs = 1000;
  const qint64 pause = RetryPauseMs(m_nAttempts);
  if (m_bRetryPending) return;
  if (transient && m_scanDeadline.remainingTime() > pause + kWalkMs) {
    m_bRetryPending = true;
    QTimer::singleShot(std::chrono::milliseconds(pause), this, [this] {
      m_bRetryPending = false;
      if (m_bClosed || !m_bWindowScanOut) return;
      ++m_nAttempts;
      OnScan();
    });
    return;
  }
  m_pWindowDeadline->stop();
  m_bWindowScanOut = false;
  setWindowTitle(QStringLiteral("Tomewatch"));
  // Set last stores the title an earlier scan read, never a progress text.
  ShowTitles();
  GetDlgItem(this, 1002)->setEnabled(true);
  GetDlgItem(this, 1003)->setEnabled(!m_pScanner->m_walk.m_strCurrentTitle.isEmpty());
  const QString why = m_nAttempts > 1 ? Format(QStringLiteral("%s after %d attempts"), reason, m_nAttempts) : reason;
  AppMessageBox(this,
                Format(QStringLiteral("The scan cannot go on at step %d of %d.\n\n%s\n%s\n\nPress Scan to try again."),
                       step, kStepTotal, ShownUrl(url), why),
                QMessageBox::Warning);
}

void KTomewatchDlg::OnSetLastToCurrent() {
  // The title as read, not as the box shows it: the next comparison is with
  // the page's own text.
  const ScanWalk& walk = m_pScanner->m_walk;
  const QString current = walk.m_strCurrentTitle;
  SetText(1005, ReadableTitle(current));
  QString why;
  const bool stored = m_record.StoreLastTitle(current, walk.m_titles, -1, &why);
  // The next scan compares with what the box shows, stored or not.
  m_record.m_strLastTitle = current;
  if (!stored) {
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
