#include "scanner/KDlgScanner.h"

#include <QApplication>
#include <QKeyEvent>

#include "app/Format.h"
#include "app/KTomewatchApp.h"
#include "app/KTomewatchDlg.h"
#include "browser/DocQueries.h"
#include "layout/DialogBuilder.h"

namespace {
constexpr int kStepTotal = 4;
const QString kSearchResults = QStringLiteral("SearchResults");
const QString kTitleStart = QStringLiteral("title=\"'");
const QString kTitleEnd = QStringLiteral("'\"");

KTomewatchDlg* WatchDlg() {
  KTomewatchApp* app = KTomewatchApp::Instance();
  return app ? app->m_pWatchDlg : nullptr;
}
}  // namespace

KDlgScanner::KDlgScanner(QWidget* parent) : KWTDlgGlue(135, parent) {}

void KDlgScanner::Create() {
  DoDataExchange();
  OnInitDialog();
}

void KDlgScanner::DoDataExchange() { m_wndStatus = qobject_cast<QLabel*>(GetDlgItem(this, 1029)); }

bool KDlgScanner::OnInitDialog() {
  m_browser.CreateInPlaceOf(this, 1007);
  if (m_browser.m_pBrowser) m_browser.m_pBrowser->put_Silent(true);
  m_glue.AddGrow(&m_browser);
  m_glue.AddGrip();
  m_nStep = 0;
  return true;
}

void KDlgScanner::ReportStep() {
  if (m_wndStatus)
    m_wndStatus->setText(Format(QStringLiteral("Performing step %d of %d."), m_nStep + 1, kStepTotal));
  if (KTomewatchDlg* watch = WatchDlg()) watch->ScanProgress(m_nStep + 1);
}

bool KDlgScanner::event(QEvent* e) {
  if (e->type() == BrowserNotifyEvent::EventType()) {
    auto* ne = static_cast<BrowserNotifyEvent*>(e);
    BrowserNotification* n = ne->m_pNotify;
    if (n->hdr.idFrom != 1007) return true;
    switch (n->hdr.code) {
      case DocumentComplete: OnDocumentComplete(n, &ne->m_lResult); break;
      case DownloadBegin: OnDownloadBegin(n, &ne->m_lResult); break;
      case DownloadComplete: OnDownloadComplete(n, &ne->m_lResult); break;
      case NavigateComplete2: OnNavigateComplete(n, &ne->m_lResult); break;
      default: ne->m_lResult = 0; break;
    }
    return true;
  }
  return KWTDlgGlue::event(e);
}

void KDlgScanner::OnDocumentComplete(BrowserNotification*, long* result) {
  if (m_nStep == 1)
    CheckEbooks();
  else if (m_nStep == 3)
    ReadCurrentTitle();
  *result = 0;
}

void KDlgScanner::OnDownloadBegin(BrowserNotification*, long* result) { *result = 0; }

void KDlgScanner::OnDownloadComplete(BrowserNotification*, long* result) {
  const int state = m_browser.m_pBrowser ? m_browser.m_pBrowser->get_ReadyState() : 0;
  if (state == READYSTATE_INTERACTIVE && m_nStep == 0) ClickViewMoreLink();
  *result = 0;
}

void KDlgScanner::OnNavigateComplete(BrowserNotification*, long* result) { *result = 0; }

void KDlgScanner::ClickViewMoreLink() {
  ComPtr<IHTMLDocument2> doc = m_browser.GetDocument();
  if (!doc) return;
  ElementFinder finder(doc->get_links());
  ComPtr<IHTMLElement> link;
  while (finder.NextMatch(link)) {
    ComPtr<IHTMLElement> parent = link->get_parentElement();
    if (!parent) continue;
    ComPtr<IHTMLElement> grandparent = parent->get_parentElement();
    if (!grandparent) continue;
    if (grandparent->get_innerHTML().contains(m_strLinkText, Qt::CaseSensitive)) {
      link->click();
      m_nStep = 1;
      ReportStep();
      return;
    }
  }
}

void KDlgScanner::CheckEbooks() {
  ComPtr<IHTMLDocument2> doc = m_browser.GetDocument();
  if (!doc) return;
  ElementFinder finder(doc->get_all(), QStringLiteral("<select "));
  ComPtr<IHTMLElement> select;
  if (!finder.NextMatch(select)) {
    AppMessageBox(this, QStringLiteral("Unable to find element in check ebooks"));
    return;
  }
  auto dropDown = QueryInterface<IHTMLSelectElement>(select);
  const int index = dropDown ? dropDown->get_selectedIndex() : -1;
  if (index != 0) {
    ChooseOption(select, 0);
    m_nStep = 3;
    ReportStep();
  } else {
    m_nStep = 3;
    ReportStep();
    ReadCurrentTitle();
  }
}

void KDlgScanner::ReadCurrentTitle() {
  ComPtr<IHTMLDocument2> doc = m_browser.GetDocument();
  if (!doc) return;
  const QString markup = GetDocumentMarkup(doc);
  const QString url = doc->get_URL();
  if (!url.contains(kSearchResults, Qt::CaseSensitive)) return;
  const qsizetype start = markup.indexOf(kTitleStart, 0, Qt::CaseSensitive);
  if (start < 0) return;
  const qsizetype from = start + kTitleStart.size();
  const qsizetype end = markup.indexOf(kTitleEnd, from, Qt::CaseSensitive);
  if (end < 0) return;
  m_strCurrentTitle = markup.mid(from, end - from);
  if (KTomewatchDlg* watch = WatchDlg()) watch->ScanFinished();
}

void KDlgScanner::OnOK() {
  if (KTomewatchDlg* watch = WatchDlg()) watch->m_bScannerShown = false;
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
