#include "app/KTomewatchDlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <climits>
#include <limits>

#include "app/CAboutDlg.h"
#include "base/Console.h"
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
  // The comparison reads the boxes: a title cut at the edit's usual limit
  // would never equal the one stored.
  for (int id : {1005, 1006})
    if (auto* e = qobject_cast<QLineEdit*>(GetDlgItem(this, id))) e->setMaxLength(std::numeric_limits<int>::max());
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
  if (!m_bCheck) setAttribute(Qt::WA_ShowWithoutActivating);
  ReadStore();
  SetText(1000, m_strUrl);
  m_pScanner = new KDlgScanner(this);
  connect(m_pScanner, &KDlgScanner::Progress, this, &KTomewatchDlg::ScanProgress);
  connect(m_pScanner, &KDlgScanner::Finished, this, &KTomewatchDlg::ScanFinished);
  connect(m_pScanner, &KDlgScanner::Stuck, this, &KTomewatchDlg::ScanStuck);
  connect(m_pScanner, &KDlgScanner::Dismissed, this, [this] { m_bScannerShown = false; });
  connect(m_pScanner, &KDlgScanner::SectionsListed, this, [this](const QStringList& texts) {
    QStringList lines;
    for (const QString& t : texts) lines << PrintableTitle(t);
    EndCheck(0, lines);
  });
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
      EndCheck(2, {}, NoAddressLine());
    } else {
      show();
      AppMessageBox(this, NoAddressMessage(), QMessageBox::Warning);
    }
    return;
  }
  // Only a web page can be the catalogue: another scheme would run or open
  // something else, or never finish.
  if (!IsWebAddress(Text(1000))) {
    if (m_bCheck) {
      EndCheck(2, {}, NotWebAddressLine(Text(1000)));
    } else {
      show();
      AppMessageBox(this, Format(QStringLiteral("%s: %s"), ShownUrl(Text(1000)), NotWebAddressReason()),
                    QMessageBox::Warning);
    }
    return;
  }
  m_pScanner->m_strUrl = Text(1000);
  m_pScanner->m_strLinkText = m_strLinkText;
  m_pScanner->m_bUnattended = m_bCheck;
  m_pScanner->m_bListSections = m_bListSections;
  if (!m_bCheck && !m_bClosed) {
    if (!m_pWindowDeadline) {
      m_pWindowDeadline = new QTimer(this);
      m_pWindowDeadline->setSingleShot(true);
      connect(m_pWindowDeadline, &QTimer::timeout, this, [this] {
        int step = 1;
        QString url;
        const QString reason = DeadlineReason(step, url);
        WindowStuck(step, url, reason, false);
      });
    }
    // A new scan, not the window's own retry of one that is out.
    if (!m_bWindowScanOut) {
      m_bWindowScanOut = true;
      m_nAttempts = 1;
      m_checkDeadline = QDeadlineTimer(qint64(m_nDeadlineSec) * 1000);
      m_pWindowDeadline->start(qMin(m_nDeadlineSec, kMaxDeadlineSec) * 1000);
    }
  }
  GetDlgItem(this, 1002)->setEnabled(false);
  GetDlgItem(this, 1003)->setEnabled(false);
  m_pScanner->m_nStep = 0;
  m_pScanner->m_strReason.clear();
  m_pScanner->m_browser.Navigate(m_pScanner->m_strUrl);
  m_pScanner->ReportStep();
}

void KTomewatchDlg::done(int r) {
  m_bClosed = true;
  if (m_pWindowDeadline) m_pWindowDeadline->stop();
  if (m_pScanner) m_pScanner->m_bRunOver = true;
  QDialog::done(r);
}

void KTomewatchDlg::ScanProgress(int step) {
  if (m_bClosed) return;
  SetText(1006, Format(QStringLiteral("Scanning... Step %d of %d."), step, kStepTotal));
  setWindowTitle(Format(QStringLiteral("%d/%d Tomewatch"), step, kStepTotal));
  if (m_bCheck && !m_bCheckDone) Console::SetNetPrefix(FailureLine(ScanUrl(), step, QString()));
}

QString KTomewatchDlg::ScanUrl() const {
  const QString url = m_pScanner ? m_pScanner->m_browser.GetLocationURL() : QString();
  return url.isEmpty() || url == QLatin1String("about:blank") ? m_strUrl : url;
}

void KTomewatchDlg::ScanFinished() {
  if (m_bCheckDone || m_bClosed) return;
  if (m_pWindowDeadline) m_pWindowDeadline->stop();
  m_bWindowScanOut = false;
  setWindowTitle(QStringLiteral("Tomewatch"));
  SetText(1006, m_pScanner->m_strCurrentTitle);
  GetDlgItem(this, 1002)->setEnabled(true);
  GetDlgItem(this, 1003)->setEnabled(true);
  if (m_bCheck && m_bSetLast) {
    // Read, compare and write under one lock: what another process stored
    // meanwhile counts, and nothing falls between the read and the write.
    // A lock that is not had in time fails the check before it prints.
    QString why;
    if (!LockStore(&why)) {
      EndCheck(2, {}, FailureLine(ScanUrl(), kStepTotal, why));
      return;
    }
    ReadStore();
  }
  const QString last = Text(1005);
  const NewTitles news = FindNewTitles(m_pScanner->m_titles, last, m_seenTitles);
  QStringList readable;
  for (const QString& t : news.titles) readable << ReadableTitle(t);
  if (m_bCheck)
    CheckVerdict(last, news, readable);
  else
    WindowVerdict(last, readable);
  m_storeLock.reset();
}

void KTomewatchDlg::ReadStore() {
  LastTitleStore store(QApplication::applicationName());
  SetText(1005, store.GetProfileString(kSection, LastTitleValueName(m_nTag), QString()));
  m_seenTitles = SeenTitlesFor(Text(1005), store.GetProfileString(kSection, SeenTitlesValueName(m_nTag), QString()));
}

bool KTomewatchDlg::LockStore(QString* why) {
  if (m_storeLock) return true;
  return LastTitleStore(QApplication::applicationName()).Lock(LockWaitMs(), m_storeLock, why);
}

void KTomewatchDlg::CheckVerdict(const QString& last, const NewTitles& news, const QStringList& readable) {
  // A check goes by the titles that are new, not by the first one alone: a
  // withdrawn or moved title is no news.
  if (readable.isEmpty()) {
    m_nExitStatus = 0;
    // -SETLAST- keeps the remembered page the present one, quietly.
    const bool changed = !TitlesEqual(last, m_pScanner->m_strCurrentTitle) ||
                         m_seenTitles != MergeSeenTitles(m_pScanner->m_titles, m_seenTitles);
    EndCheck(0, {}, {}, m_bSetLast && changed);
    return;
  }
  m_nExitStatus = 1;
  QStringList lines;
  const QStringList links = m_bLinks ? NewTitleLinks(news.titles) : QStringList();
  for (qsizetype i = 0; i < readable.size(); ++i)
    lines << (m_bLinks ? PrintableTitle(readable[i]) + u'\t' + PrintableTitle(links.value(i)) : PrintableTitle(readable[i]));
  const QString note = news.lastFound                             ? QString()
                       : last.isEmpty() && m_seenTitles.isEmpty() ? NothingAcknowledgedNote(ScanUrl(), m_nTag)
                                                                  : NotOnPageNote(ScanUrl());
  EndCheck(1, lines, note, m_bSetLast);
}

void KTomewatchDlg::WindowVerdict(const QString& last, const QStringList& readable) {
  if (!TitlesEqual(last, m_pScanner->m_strCurrentTitle)) {
    m_nExitStatus = 1;
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    show();
    raise();
    activateWindow();
    const QStringList& page = m_pScanner->m_titles;
    QStringList details = readable;
    const QStringList links = NewTitleLinks(FindNewTitles(page, last, m_seenTitles).titles);
    for (qsizetype i = 0; i < details.size(); ++i)
      if (!links.value(i).isEmpty()) details[i] += QStringLiteral("\n    ") + links[i];
    AppMessageBox(this, QStringLiteral("There are new titles available."), QMessageBox::Information,
                  readable.isEmpty() && !page.isEmpty() ? NothingNewDetail(page, last) : details.join(u'\n'));
  } else {
    m_nExitStatus = 0;
    if (m_bExitWhenUnchanged) accept();
  }
}

int KTomewatchDlg::RunCheck() {
  m_bCheck = true;
  m_checkDeadline = Console::FromStart(qint64(m_nDeadlineSec) * 1000);
  m_nAttempts = 1;
  QEventLoop loop;
  m_pCheckLoop = &loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer);  // a coarse one may end a check 5 % early
  connect(&deadline, &QTimer::timeout, this, &KTomewatchDlg::CheckDeadlinePassed);
  deadline.start(int(m_checkDeadline.remainingTime()));
  Console::SetNetPrefix(FailureLine(m_strUrl, 1, QString()));
  QString why;
  if (m_strUrl.trimmed().isEmpty()) {
    EndCheck(2, {}, NoAddressLine());  // before the engine starts
  } else if (!m_bListSections && !LastTitleStore(QApplication::applicationName()).Readable(&why)) {
    // Read as empty, an unreadable store would make every title new, every time.
    ScanStuck(1, m_strUrl, why);
  } else {
    OnInitDialog();
    if (!m_bCheckDone) loop.exec();
  }
  m_pCheckLoop = nullptr;
  return m_nExitStatus;
}

void KTomewatchDlg::EndCheck(int status, const QStringList& out, const QString& err, bool acknowledge) {
  if (m_bCheckDone) return;
  m_bCheckDone = true;
  // Nothing that still waits on the page may hold the process now.
  if (m_pScanner) m_pScanner->m_browser.EndWaits();
  if (m_pCheckLoop) m_pCheckLoop->quit();
  if (!Console::Claim()) return;  // the safety net has spoken already

  QString line = err;
  QString why;
  bool written = true;
  for (const QString& l : out)
    if (!(written = Console::Out(l, &why))) break;
  if (written && !out.isEmpty()) written = Console::FlushOut(&why);
  if (!written) {
    status = 2;
    acknowledge = false;
    line = FailureLine(ScanUrl(), kStepTotal,
                       Format(QStringLiteral("the new titles could not be written to standard output: %s"), why));
  }
  if (!line.isEmpty() && !Console::Err(line)) {
    status = 2;
    acknowledge = false;
  }
  if (status != 2 && acknowledge && !StoreLastTitle(m_pScanner->m_strCurrentTitle, m_pScanner->m_titles, &why)) {
    // The titles may be out already; the store says they were not seen.
    Console::Err(FailureLine(ScanUrl(), kStepTotal, why));
    status = 2;
  }
  Console::Settle(status);  // delivered and stored: nothing after changes the status
  // A completed check ends a run of failures.
  if (status != 2 && m_nTries > 0 && StoredFailures() != 0) StoreFailures(0);
  m_nExitStatus = status;
}

void KTomewatchDlg::ScanStuck(int step, const QString& url, const QString& reason, bool transient) {
  if (!m_bCheck) {
    WindowStuck(step, url, reason, transient);
    return;
  }
  if (m_bCheckDone) return;
  // The walk is given up already and a fresh one is coming: what the old
  // one still reports (a renderer's second word on the same death) is moot.
  if (m_bRetryPending) return;
  if (transient && m_pScanner) {
    // A blip (a restart, a moment of overload) need not fail the check: the
    // pause and a walk after it must still fit in what is left.
    constexpr qint64 kWalkMs = 1000;
    const qint64 pause = RetryPauseMs(m_nAttempts);
    if (m_checkDeadline.remainingTime() > pause + kWalkMs) {
      m_bRetryPending = true;
      QTimer::singleShot(std::chrono::milliseconds(pause), this, [this] {
        m_bRetryPending = false;
        if (m_bCheckDone) return;
        ++m_nAttempts;
        OnScan();
      });
      return;
    }
  }
  QString line = FailureLine(
      url, step, m_nAttempts > 1 ? Format(QStringLiteral("%s after %d attempts"), reason, m_nAttempts) : reason);
  if (m_nTries > 0 && !CountFailure()) line.clear();
  EndCheck(2, {}, line);
}

bool KTomewatchDlg::CountFailure() {
  // A count that cannot be kept holds nothing back.
  const bool held = m_storeLock != nullptr;
  if (!LockStore(nullptr)) return true;
  const int count = qBound(0, StoredFailures(), INT_MAX - 1) + 1;
  const bool kept = StoreFailures(count);
  if (!held) m_storeLock.reset();
  return !kept || count % m_nTries == 0;
}

int KTomewatchDlg::StoredFailures() const {
  return LastTitleStore(QApplication::applicationName())
      .GetProfileString(kSection, FailuresValueName(m_nTag), QString())
      .toInt();
}

bool KTomewatchDlg::StoreFailures(int count) {
  return LastTitleStore(QApplication::applicationName())
      .WriteProfileStrings(kSection, {{FailuresValueName(m_nTag), QString::number(count)}}, LockWaitMs(), nullptr);
}

void KTomewatchDlg::FailCheck(const QString& reason) {
  ScanStuck(m_pScanner ? m_pScanner->m_nStep + 1 : 1, ScanUrl(), reason);
}

void KTomewatchDlg::CheckDeadlinePassed() {
  if (m_bCheckDone) return;
  int step = 1;
  QString url;
  const QString reason = DeadlineReason(step, url);
  ScanStuck(step, url, reason);
}

QString KTomewatchDlg::DeadlineReason(int& step, QString& url) const {
  const SimpleBrowser& browser = m_pScanner->m_browser;
  step = m_pScanner->m_nStep + 1;
  if (browser.IsLoading()) {
    const QDateTime since = browser.LoadingSince();
    url = browser.LoadingUrl();
    return Format(QStringLiteral("the deadline of %d s passed while the page was still loading, since %s (%d s)"),
                  m_nDeadlineSec, since.toString(QStringLiteral("HH:mm:ss")),
                  int(since.secsTo(QDateTime::currentDateTime())));
  }
  url = ScanUrl();
  const QString reason = m_pScanner->m_strReason;
  return reason.isEmpty() ? Format(QStringLiteral("the deadline of %d s passed"), m_nDeadlineSec)
                          : Format(QStringLiteral("%s (the deadline of %d s passed)"), reason, m_nDeadlineSec);
}

void KTomewatchDlg::WindowStuck(int step, const QString& url, const QString& reason, bool transient) {
  if (m_bClosed || !m_bWindowScanOut) return;
  // A blip is walked again while the deadline allows, as a check does.
  constexpr qint64 kWalkMs = 1000;
  const qint64 pause = RetryPauseMs(m_nAttempts);
  if (m_bRetryPending) return;
  if (transient && m_checkDeadline.remainingTime() > pause + kWalkMs) {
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
  // Set last stores what the box shows: a title an earlier scan read, never
  // a progress text.
  SetText(1006, m_pScanner->m_strCurrentTitle);
  GetDlgItem(this, 1002)->setEnabled(true);
  GetDlgItem(this, 1003)->setEnabled(!m_pScanner->m_strCurrentTitle.isEmpty());
  const QString why = m_nAttempts > 1 ? Format(QStringLiteral("%s after %d attempts"), reason, m_nAttempts) : reason;
  AppMessageBox(this,
                Format(QStringLiteral("The scan cannot go on at step %d of %d.\n\n%s\n%s\n\nPress Scan to try again."),
                       step, kStepTotal, ShownUrl(url), why),
                QMessageBox::Warning);
}

QStringList KTomewatchDlg::NewTitleLinks(const QStringList& newTitles) const {
  if (newTitles.isEmpty() || !m_pScanner) return {};
  auto doc = m_pScanner->m_browser.GetDocument();
  return LinksOfTitles(newTitles, ReadMarkedLinks(doc, kTitleStart, kTitleEnd, newTitles));
}

int KTomewatchDlg::LockWaitMs() const {
  // A check may wait only as long as it has left; the window as long as it takes.
  return m_bCheck ? int(qBound<qint64>(0, m_checkDeadline.remainingTime(), 1000LL * kMaxDeadlineSec)) : -1;
}

bool KTomewatchDlg::StoreLastTitle(const QString& text, const QStringList& pageTitles, QString* why) {
  LastTitleStore store(QApplication::applicationName());
  const bool held = m_storeLock != nullptr;
  if (!LockStore(why)) return false;
  const auto release = qScopeGuard([&] {
    if (!held) m_storeLock.reset();
  });
  // What was seen before, as stored now: another window or check of the tag
  // may have written since this one read it.
  if (!held)
    m_seenTitles = SeenTitlesFor(store.GetProfileString(kSection, LastTitleValueName(m_nTag), QString()),
                                 store.GetProfileString(kSection, SeenTitlesValueName(m_nTag), QString()));
  // The page's titles only when they are the page this title heads; the
  // titles seen before stay seen, so a page read short cannot make one it
  // did not show look acknowledged.
  const QStringList seen = MergeSeenTitles(
      !pageTitles.isEmpty() && pageTitles.first() == text ? pageTitles : QStringList{text}, m_seenTitles);
  if (!store.WriteProfileStrings(kSection, {{LastTitleValueName(m_nTag), text},
                                            {SeenTitlesValueName(m_nTag), EncodeSeenTitles(seen)}},
                                 LockWaitMs(), why))
    return false;
  m_seenTitles = seen;
  return true;
}

void KTomewatchDlg::OnSetLastToCurrent() {
  const QString current = Text(1006);
  SetText(1005, current);
  QString why;
  if (!StoreLastTitle(current, m_pScanner ? m_pScanner->m_titles : QStringList(), &why)) {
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
  IEngineControl* engine = owner->m_pScanner ? owner->m_pScanner->m_browser.Engine() : nullptr;
  if (engine && engine->CallWaiting()) {
    QTimer::singleShot(20, owner.data(), [owner] { OpenTestDialog(owner); });
    return;
  }
  KDlgBrowser dlg(owner);
  dlg.m_strUrl = owner->Text(1000);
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
