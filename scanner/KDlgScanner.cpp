#include "scanner/KDlgScanner.h"

#include <QApplication>
#include <QKeyEvent>

#include "base/Format.h"
#include "browser/DocQueries.h"
#include "layout/DialogBuilder.h"
#include "scanner/TitleList.h"

namespace {
const QString kSearchResults = QStringLiteral("SearchResults");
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
  m_browser.SetLight(!isVisible() && !LoadsEverything());
  return true;
}

bool KDlgScanner::LoadsEverything() {
  // For the benchmark's comparison only.
  static const bool everything = qEnvironmentVariableIntValue("TW_BENCH_LOAD_EVERYTHING") == 1;
  return everything;
}

void KDlgScanner::showEvent(QShowEvent* e) {
  // What the user sees is the real page, from the next request on.
  m_browser.SetLight(false);
  KWTDlgGlue::showEvent(e);
}

void KDlgScanner::hideEvent(QHideEvent* e) {
  m_browser.SetLight(!LoadsEverything());
  KWTDlgGlue::hideEvent(e);
}

void KDlgScanner::ReportStep() {
  if (m_wndStatus)
    m_wndStatus->setText(Format(QStringLiteral("Performing step %d of %d."), m_nStep + 1, kStepTotal));
  emit Progress(m_nStep + 1);
}

bool KDlgScanner::event(QEvent* e) {
  if (e->type() == BrowserNotifyEvent::EventType()) {
    auto* ne = static_cast<BrowserNotifyEvent*>(e);
    BrowserNotification* n = ne->m_pNotify;
    if (n->hdr.idFrom != 1007) return true;
    if (m_bRunOver) {
      ne->m_lResult = 0;
      return true;
    }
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

void KDlgScanner::OnDocumentComplete(BrowserNotification* n, long* result) {
  *result = 0;
  const int step = m_nStep;
  if (m_nStep == 1)
    CheckEbooks();
  else if (m_nStep == 3)
    ReadCurrentTitle();

  // A completed page that left the scan where it was: nothing later will move
  // it on (for the home page, no download of it completes again; for a result
  // page, its markers will not appear). Only an unattended check gives up;
  // the window only on a page that failed to load.
  if (n->url == QLatin1String("about:blank")) return;  // the host's own first page
  if (!m_bUnattended) {
    if (m_nStep == step && !m_browser.LoadError().isEmpty())
      emit Stuck(m_nStep + 1, n->url, StuckReason(), m_browser.LoadErrorTransient());
    return;
  }
  // A list page whose drop-down already stood on its first option was read
  // as the result page, and is the page that stays.
  const bool readInPlace = step == 1 && m_nStep == 3 && !m_strReason.isEmpty();
  if (m_nStep != step && !readInPlace) return;
  if (!m_browser.LoadError().isEmpty() || readInPlace) {
    emit Stuck(m_nStep + 1, n->url, StuckReason(), m_browser.LoadErrorTransient());
  } else if (step == 0) {
    emit Stuck(1, n->url,
               m_strReason.isEmpty() ? QStringLiteral("the home page never reported itself interactive") : m_strReason,
               false);
  } else if (step == 3 && !m_strReason.isEmpty() && n->url.contains(kSearchResults, Qt::CaseSensitive)) {
    emit Stuck(4, n->url, m_strReason, false);
  }
}

QString KDlgScanner::StuckReason(const QString& detail) const {
  // A page that did not load explains whatever a rule then missed on it.
  const QString loadError = m_browser.LoadError();
  if (!loadError.isEmpty()) return loadError;
  return detail.isEmpty() ? m_strReason : Format(QStringLiteral("%s (%s)"), m_strReason, detail);
}

void KDlgScanner::OnDownloadBegin(BrowserNotification*, long* result) { *result = 0; }

void KDlgScanner::OnDownloadComplete(BrowserNotification*, long* result) {
  const int state = m_browser.m_pBrowser ? m_browser.m_pBrowser->get_ReadyState() : 0;
  if (state == READYSTATE_INTERACTIVE && m_nStep == 0) ClickViewMoreLink();
  *result = 0;
}

void KDlgScanner::OnNavigateComplete(BrowserNotification*, long* result) { *result = 0; }

void KDlgScanner::ClickViewMoreLink() {
  const int missed = m_browser.MissedAnswers();
  ComPtr<IHTMLDocument2> doc = m_browser.GetDocument();
  if (!doc) {
    m_strReason = QStringLiteral("the home page has no document");
    return;
  }
  if (m_bListSections) {
    const QStringList texts = ListSections(doc);
    if (!texts.isEmpty()) {
      m_strReason.clear();
      emit SectionsListed(texts);
      return;
    }
    m_strReason = QStringLiteral("no section with a heading and a \"View more...\" link on the home page");
    NoteMissedAnswers(missed);
    return;
  }
  if (ClickMoreLinkUnder(doc, m_strLinkText)) {
    m_strReason.clear();
    m_nStep = 1;
    ReportStep();
    return;
  }
  m_strReason = Format(QStringLiteral("no \"View more...\" link under a section holding \"%s\""), m_strLinkText);
  NoteMissedAnswers(missed);
}

void KDlgScanner::NoteMissedAnswers(int before) {
  // "Nothing found" from a page that did not answer is no finding.
  if (m_browser.MissedAnswers() != before) m_strReason = m_browser.MissedAnswerReason();
}

void KDlgScanner::CheckEbooks() {
  const int missed = m_browser.MissedAnswers();
  ComPtr<IHTMLDocument2> doc = m_browser.GetDocument();
  if (!doc) return;
  const DropDown found = ChooseFirstOptionOfFirstDropDown(doc);
  if (found == DropDown::None) {
    m_strReason = QStringLiteral("the list page has no drop-down");
    NoteMissedAnswers(missed);
    Message(QStringLiteral("Unable to find element in check ebooks"));
    return;
  }
  m_strReason.clear();
  m_nStep = 3;
  ReportStep();
  if (found == DropDown::AlreadyFirst) ReadCurrentTitle();
}

void KDlgScanner::ReadCurrentTitle() {
  const int missed = m_browser.MissedAnswers();
  ComPtr<IHTMLDocument2> doc = m_browser.GetDocument();
  if (!doc) {
    m_strReason = QStringLiteral("the result page has no document");
    return;
  }
  const QString url = doc->get_URL();
  if (!url.contains(kSearchResults, Qt::CaseSensitive)) {
    m_strReason = QStringLiteral("the result page's address has no \"SearchResults\"");
    NoteMissedAnswers(missed);
    return;
  }
  // Only the titles cross over from the page, all of them: a title is new by
  // where it stands against the ones seen, wherever that is on the page.
  const MarkedTexts marked = ReadMarkedTexts(doc, kTitleStart, kTitleEnd);
  if (marked.texts.isEmpty()) {
    m_strReason = marked.open ? QStringLiteral("the result page's first title marker has no end")
                              : QStringLiteral("the result page has no title markers");
    NoteMissedAnswers(missed);
    return;
  }
  m_strCurrentTitle = marked.texts.first();
  m_titles = marked.texts;
  m_strReason.clear();
  emit Finished();
}

void KDlgScanner::Message(const QString& text) {
  if (m_bUnattended) {
    emit Stuck(m_nStep + 1, m_browser.GetLocationURL(), StuckReason(text),
               !m_browser.LoadError().isEmpty() && m_browser.LoadErrorTransient());
    return;
  }
  if (m_bRunOver) return;
  AppMessageBox(this, text);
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
