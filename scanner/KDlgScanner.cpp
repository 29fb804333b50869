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

KDlgScanner::KDlgScanner(QWidget* parent) : KWTDlgGlue(135, parent) {
  m_watchTimer.setSingleShot(true);
  m_watchTimer.setInterval(100);
  connect(&m_watchTimer, &QTimer::timeout, this, &KDlgScanner::OnWatchTick);
  connect(&m_browser, &SimpleBrowser::RendererGone, this, &KDlgScanner::OnRendererGone);
}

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
  StopWatching();
  if (n->url == QLatin1String("about:blank")) return;  // the host's own first page
  const int step = m_nStep;
  // A page that did not load whole and cleanly is no page to read: what is
  // on it may be the first part only.
  if (!m_browser.LoadError().isEmpty()) {
    FailLoadedPage(n->url, m_browser.LoadErrorTransient());
    return;
  }
  const int missed = m_browser.MissedAnswers();
  m_bSettling = true;
  if (m_nStep == 1)
    CheckEbooks();
  else if (m_nStep == 3)
    ReadCurrentTitle();
  m_bSettling = false;
  if (m_bRunOver) return;
  // A page too busy to answer will not settle soon: it is said so now.
  if (m_browser.MissedAnswers() != missed) {
    GiveUpWatching();
    return;
  }
  // Still waiting on this document: the home page's link was not found when
  // it became interactive, or the rule just missed. Pages write themselves
  // after their load event, from requests and frames of their own.
  const bool readInPlace = step == 1 && m_nStep == 3 && !m_strReason.isEmpty();
  if (m_nStep == step ? (step == 0 || !m_strReason.isEmpty()) : readInPlace) WatchPage(readInPlace);
}

void KDlgScanner::FailLoadedPage(const QString& url, bool transient) {
  if (m_browser.RendererLost()) transient = transient && ++m_nRendererLosses == 1;
  const bool known = !url.isEmpty() && url != QLatin1String("about:blank");
  emit Stuck(m_nStep + 1, known ? url : m_strUrl, StuckReason(), transient);
}

void KDlgScanner::WatchPage(bool readInPlace) {
  m_nWatchSeq = m_browser.NavigationSequence();
  m_bWatchReadInPlace = readInPlace;
  m_nLastChanges = -1;
  m_nQuietSinceMs = 0;
  m_watchClock.start();
  m_watchTimer.start();
}

void KDlgScanner::StopWatching() { m_watchTimer.stop(); }

void KDlgScanner::OnWatchTick() {
  // Another document took this one's place: its own completion drives it.
  if (m_bRunOver || m_browser.NavigationSequence() != m_nWatchSeq || m_browser.RendererLost()) return;
  int changes = 0, fetching = 0;
  IEngineControl* engine = m_browser.Engine();
  // No answer within the call's deadline: the page is too busy to settle.
  if (engine && !engine->PageProgress(changes, fetching)) {
    if (m_browser.NavigationSequence() != m_nWatchSeq || m_browser.RendererLost()) return;
    m_strReason = m_browser.MissedAnswerReason();
    GiveUpWatching();
    return;
  }
  const qint64 now = m_watchClock.elapsed();
  if (changes != m_nLastChanges || fetching > 0) m_nQuietSinceMs = now;
  if (changes != m_nLastChanges) {
    m_nLastChanges = changes;
    m_bSettling = true;
    if (m_nStep == 0)
      ClickViewMoreLink();
    else if (m_nStep == 1)
      CheckEbooks();
    else if (m_nStep == 3)
      ReadCurrentTitle();
    m_bSettling = false;
    if (m_bRunOver || m_strReason.isEmpty() || m_browser.NavigationSequence() != m_nWatchSeq) return;
    if (m_strReason == m_browser.MissedAnswerReason()) {
      GiveUpWatching();
      return;
    }
  }
  if (now - m_nQuietSinceMs >= kSettledMs || now >= kWatchMaxMs) {
    GiveUpWatching();
    return;
  }
  m_watchTimer.start();
}

void KDlgScanner::GiveUpWatching() {
  const QString url = m_browser.GetLocationURL();
  if (m_nStep == 1) {
    Message(QStringLiteral("Unable to find element in check ebooks"));
    return;
  }
  if (!m_bUnattended) return;
  if (m_nStep == 0) {
    emit Stuck(1, url,
               m_strReason.isEmpty() ? QStringLiteral("the home page never reported itself interactive") : m_strReason,
               false);
  } else if (m_bWatchReadInPlace || url.contains(kSearchResults, Qt::CaseSensitive)) {
    emit Stuck(4, url, m_strReason, false);
  }
}

void KDlgScanner::OnRendererGone() {
  StopWatching();
  if (m_bRunOver) return;
  FailLoadedPage(m_browser.RendererStoppedAt(), true);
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
  // "Nothing found" from a page that did not answer, or whose answer was a
  // failure, is no finding.
  if (m_browser.MissedAnswers() != before)
    m_strReason = m_browser.MissedAnswerReason();
  else if (const QString failed = m_browser.FailedAnswerReason(); !failed.isEmpty())
    m_strReason = failed;
}

void KDlgScanner::CheckEbooks() {
  const int missed = m_browser.MissedAnswers();
  ComPtr<IHTMLDocument2> doc = m_browser.GetDocument();
  if (!doc) return;
  const DropDown found = ChooseFirstOptionOfFirstDropDown(doc);
  if (found == DropDown::None) {
    m_strReason = QStringLiteral("the list page has no drop-down");
    NoteMissedAnswers(missed);
    if (!m_bSettling) Message(QStringLiteral("Unable to find element in check ebooks"));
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
  m_titles.clear();
  for (const QString& t : marked.texts) m_titles << CutTitle(t);
  m_strCurrentTitle = m_titles.first();
  m_strReason.clear();
  // What the page stored for itself goes now, not when the disk is full.
  if (IEngineControl* engine = m_browser.Engine()) engine->ClearSiteStorage();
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
