#include "scanner/engine/ScanWalk.h"

#include "base/Format.h"
#include "browser/core/DocQueries.h"
#include "scanner/core/TitleList.h"

namespace {
const QString kSearchResults = QStringLiteral("SearchResults");
}  // namespace

ScanWalk::ScanWalk() {
  connect(&m_browser, &SimpleBrowser::RendererGone, this, &ScanWalk::OnRendererGone);
}

bool ScanWalk::Create() {
  const bool made = m_browser.CreateWindowless(this);
  if (m_browser.m_pBrowser) m_browser.m_pBrowser->put_Silent(true);
  m_nStep = 0;
  SetShown(false);
  return made;
}

void ScanWalk::SetShown(bool shown) { m_browser.SetLight(!shown && !LoadsEverything()); }

void ScanWalk::Stop() {
  m_bStopped = true;
  StopWatching();
}

bool ScanWalk::LoadsEverything() {
  // For the benchmark's comparison only.
  static const bool everything = qEnvironmentVariableIntValue("TW_BENCH_LOAD_EVERYTHING") == 1;
  return everything;
}

void ScanWalk::Start() {
  // A give-up of the walk before (armed by its failed page, which a retry
  // replaces) would fail this one with that walk's empty reason.
  StopWatching();
  if (IEngineControl* engine = m_browser.Engine()) engine->SetLoadGrace(0);
  m_nStep = 0;
  m_bRead = false;
  m_nRetakes = 0;
  m_strReason.clear();
  m_kind = StuckKind::Other;
  m_browser.Navigate(m_strUrl);
  ReportStep();
}

QString ScanWalk::ScanUrl() {
  const QString url = m_browser.GetLocationURL();
  return url.isEmpty() || url == QLatin1String("about:blank") ? m_strUrl : url;
}

WalkFailure ScanWalk::DeadlineFailure(int deadlineSec, qint64 nowMs) {
  WalkFailure f;
  f.step = m_nStep + 1;
  f.kind = StuckKind::Deadline;
  const QString held = HeldBy();
  if (m_browser.IsLoading()) {
    f.url = m_browser.LoadingUrl();
    const qint64 since = m_nLoadStartMs >= 0 && m_nLoadStartMs <= nowMs ? m_nLoadStartMs : nowMs;
    // The time of day on the session's clock, as a person reads it.
    const QDateTime began = m_giveUp.Clock().WallNow().addMSecs(since - nowMs).toLocalTime();
    f.reason = Format(QStringLiteral("the deadline of %d s passed while the page was still loading, since %s (%d s)"),
                      deadlineSec, began.toString(QStringLiteral("HH:mm:ss")), int((nowMs - since) / 1000));
    if (!held.isEmpty()) f.reason += Format(QStringLiteral(", waiting for %s"), held);
    return f;
  }
  if (!held.isEmpty() && m_strReason.isEmpty()) {
    f.url = ScanUrl();
    f.reason = Format(QStringLiteral("the deadline of %d s passed while the page was waiting for %s"), deadlineSec,
                      held);
    return f;
  }
  f.url = ScanUrl();
  f.reason = m_strReason.isEmpty()
                 ? Format(QStringLiteral("the deadline of %d s passed"), deadlineSec)
                 : Format(QStringLiteral("%s (the deadline of %d s passed)"), m_strReason, deadlineSec);
  if (!m_strReason.isEmpty()) f.kind = m_kind;
  return f;
}

QStringList ScanWalk::NewTitleLinks(const QStringList& newTitles) {
  if (newTitles.isEmpty()) return {};
  auto doc = m_browser.GetDocument();
  return LinksOfTitles(newTitles, ReadMarkedLinks(doc, kTitleStart, kTitleEnd, newTitles));
}

void ScanWalk::ReportStep() { emit Progress(m_nStep + 1); }

bool ScanWalk::event(QEvent* e) {
  if (e->type() == BrowserNotifyEvent::EventType()) {
    auto* ne = static_cast<BrowserNotifyEvent*>(e);
    BrowserNotification* n = ne->m_pNotify;
    if (m_bStopped) {
      ne->m_lResult = 0;
      return true;
    }
    switch (n->hdr.code) {
      case DocumentComplete: OnDocumentComplete(n, &ne->m_lResult); break;
      case DownloadBegin: OnDownloadBegin(n, &ne->m_lResult); break;
      case DownloadComplete: OnDownloadComplete(n, &ne->m_lResult); break;
      case NavigateComplete2: OnNavigateComplete(n, &ne->m_lResult); break;
      case PageChanged:
        m_bQuiet = false;
        m_giveUp.Stop();
        ne->m_lResult = 0;
        break;
      case PageReady:
        OnPageReady();
        ne->m_lResult = 0;
        break;
      default: ne->m_lResult = 0; break;
    }
    return true;
  }
  return QObject::event(e);
}

void ScanWalk::OnDocumentComplete(BrowserNotification* n, long* result) {
  *result = 0;
  if (n->url == QLatin1String("about:blank")) return;  // the host's own first page
  // A page that did not load whole and cleanly is no page to read: what is
  // on it may be the first part only.
  if (!m_browser.LoadError().isEmpty()) {
    m_giveUp.Stop();
    FailLoadedPage(n->url, m_browser.LoadErrorTransient());
    return;
  }
  // The engine's page says when it is ready; a page without one is ready
  // when complete, and its home page's rule runs when it becomes
  // interactive.
  if (!m_browser.Engine() && m_nStep != 0) OnPageReady();
}

void ScanWalk::OnPageReady() {
  if (m_bStopped || m_bRead) return;
  // The give-up armed on the page before is over: its rule's wait for a
  // slow first answer here would have it run this page's rule inside it.
  StopWatching();
  m_bQuiet = true;
  m_nWatchSeq = m_browser.NavigationSequence();
  const int step = m_nStep;
  const int missed = m_browser.MissedAnswers();
  RunStepRule();
  if (m_bStopped || m_bRead) return;
  // A page too busy to answer will not settle soon: it is said so now.
  if (m_browser.MissedAnswers() != missed) {
    GiveUpWatching();
    return;
  }
  // A rule that missed, or one that acted and waits for the page's
  // answer, gives up once the page has stayed quiet for a while; pages write
  // themselves after their load event, from requests and frames of their own.
  if (m_nStep != step || !m_strReason.isEmpty()) m_giveUp.Start(kSettledMs);
}

void ScanWalk::OnGiveUp() {
  if (m_bStopped || m_bRead || !m_bQuiet || m_browser.NavigationSequence() != m_nWatchSeq ||
      m_browser.RendererLost())
    return;
  // A rule waiting for the page's answer decides for itself; a request the
  // page still waits for (a list changed in place by one) is waited for,
  // as long as it holds the page.
  if (IEngineControl* engine = m_browser.Engine(); engine && (engine->CallWaiting() || engine->Holding())) {
    m_giveUp.Start(kSettledMs);
    return;
  }
  // Still loading, with no script it could be stuck on: its completion comes,
  // or the deadline.
  if (m_browser.IsLoading() && HeldBy().isEmpty()) return;
  if (m_nStep == 3 && m_strReason.isEmpty()) {
    RunStepRule();
    if (m_bStopped || m_bRead) return;
  }
  GiveUpWatching();
}

QString ScanWalk::HeldBy() const {
  IEngineControl* engine = m_browser.Engine();
  return engine ? engine->HeldBy() : QString();
}

void ScanWalk::FailLoadedPage(const QString& url, bool transient) {
  if (m_browser.RendererLost()) transient = transient && ++m_nRendererLosses == 1;
  const bool known = !url.isEmpty() && url != QLatin1String("about:blank");
  Report({m_nStep + 1, known ? url : m_strUrl, StuckReason(), transient, StuckKind::Load});
}

void ScanWalk::Report(WalkFailure f) {
  if (m_bStopped) return;
  emit Stuck(f);
}

void ScanWalk::StopWatching() { m_giveUp.Stop(); }

void ScanWalk::RunStepRule() {
  if (m_bRead) return;
  m_bSettling = true;
  if (m_nStep == 0)
    ClickViewMoreLink();
  else if (m_nStep == 1)
    CheckEbooks();
  else if (m_nStep == 3)
    ReadCurrentTitle();
  m_bSettling = false;
}

void ScanWalk::GiveUpWatching() {
  StopWatching();
  const QString url = m_browser.GetLocationURL();
  // A page that stopped loading shows only what came before what it waits for.
  QString reason = m_strReason;
  if (m_browser.IsLoading())
    if (const QString held = HeldBy(); !held.isEmpty())
      reason = reason.isEmpty() ? Format(QStringLiteral("the page stopped loading while waiting for %s"), held)
                                : Format(QStringLiteral("the page stopped loading while waiting for %s: %s"), held,
                                         reason);
  if (m_nStep == 1) {
    const bool loadFailed = !m_browser.LoadError().isEmpty();
    Report({2, url, loadFailed ? StuckReason() : reason, loadFailed && m_browser.LoadErrorTransient(),
            loadFailed ? StuckKind::Load : m_kind});
    return;
  }
  if (m_nStep == 0) {
    if (reason.isEmpty())
      Report({1, url, QStringLiteral("the home page never finished loading"), false, StuckKind::Other});
    else
      Report({1, url, reason, false, m_kind});
  } else if (!reason.isEmpty()) {
    Report({4, url, reason, false, m_kind});
  }
}

void ScanWalk::OnRendererGone() {
  StopWatching();
  if (m_bStopped) return;
  FailLoadedPage(m_browser.RendererStoppedAt(), true);
}

QString ScanWalk::StuckReason(const QString& detail) const {
  // A page that did not load explains whatever a rule then missed on it.
  const QString loadError = m_browser.LoadError();
  if (!loadError.isEmpty()) return loadError;
  return detail.isEmpty() ? m_strReason : Format(QStringLiteral("%s (%s)"), m_strReason, detail);
}

void ScanWalk::OnDownloadBegin(BrowserNotification*, long* result) {
  m_nLoadStartMs = m_giveUp.Clock().NowMs();
  *result = 0;
}

void ScanWalk::OnDownloadComplete(BrowserNotification*, long* result) {
  const int state = m_browser.m_pBrowser ? m_browser.m_pBrowser->get_ReadyState() : 0;
  // A home page on the way to another acts once that one is ready.
  IEngineControl* engine = m_browser.Engine();
  if (state == READYSTATE_INTERACTIVE && m_nStep == 0 && !(engine && engine->RefreshPending())) ClickViewMoreLink();
  *result = 0;
}

void ScanWalk::OnNavigateComplete(BrowserNotification*, long* result) { *result = 0; }

void ScanWalk::ClickViewMoreLink() {
  const int missed = m_browser.MissedAnswers();
  ComPtr<IHTMLDocument2> doc = m_browser.GetDocument();
  if (!doc) {
    m_strReason = QStringLiteral("the home page could not be read");
    m_kind = StuckKind::Other;
    return;
  }
  if (m_bListSections) {
    const QStringList texts = ListSections(doc);
    if (!texts.isEmpty()) {
      m_strReason.clear();
      emit SectionsListed(texts);
      return;
    }
    m_strReason = QStringLiteral("the home page has no section with a heading and a \"View more...\" link: is it "
                                 "the catalogue's home page?");
    m_kind = StuckKind::NoSection;
    NoteMissedAnswers(missed);
    return;
  }
  if (ClickMoreLinkUnder(doc, m_strLinkText)) {
    m_strReason.clear();
    m_nStep = 1;
    ReportStep();
    return;
  }
  m_strReason = NoSectionReason(m_strLinkText, ListSections(doc));
  m_kind = StuckKind::NoSection;
  NoteMissedAnswers(missed);
}

void ScanWalk::NoteMissedAnswers(int before) {
  // "Nothing found" from a page that did not answer, or whose answer was a
  // failure, is no finding.
  if (m_browser.MissedAnswers() != before) {
    m_strReason = m_browser.MissedAnswerReason();
    m_kind = StuckKind::NoAnswer;
  } else if (const QString failed = m_browser.FailedAnswerReason(); !failed.isEmpty()) {
    m_strReason = failed;
    m_kind = StuckKind::NoAnswer;
  }
}

void ScanWalk::CheckEbooks() {
  const int missed = m_browser.MissedAnswers();
  ComPtr<IHTMLDocument2> doc = m_browser.GetDocument();
  if (!doc) return;
  const DropDown found = ChooseFirstOptionOfFirstDropDown(doc);
  if (found == DropDown::None) {
    m_strReason = QStringLiteral("the list page has no drop-down to choose the list with: the catalogue's pages "
                                 "may have changed");
    m_kind = StuckKind::NoDropDown;
    NoteMissedAnswers(missed);
    if (!m_bSettling) Fail(m_kind);
    return;
  }
  m_strReason.clear();
  m_nStep = 3;
  // The result page is read once: a list its load handlers ask for must be
  // seen coming.
  if (IEngineControl* engine = m_browser.Engine()) engine->SetLoadGrace(kResultGraceMs);
  ReportStep();
  if (found == DropDown::AlreadyFirst) ReadCurrentTitle();
}

void ScanWalk::ReadCurrentTitle() {
  const int missed = m_browser.MissedAnswers();
  ComPtr<IHTMLDocument2> doc = m_browser.GetDocument();
  if (!doc) {
    m_strReason = QStringLiteral("the result page could not be read");
    m_kind = StuckKind::Other;
    return;
  }
  const QString url = doc->get_URL();
  if (!url.contains(kSearchResults, Qt::CaseSensitive)) {
    // The page is ready: an address that matches only in other letters will
    // not become one that matches.
    if (url.contains(kSearchResults, Qt::CaseInsensitive)) {
      m_strReason = QStringLiteral("the list led to a page whose address has \"SearchResults\" only in other "
                                   "letters: it is not taken for a result page");
      m_kind = StuckKind::NoResultAddress;
      NoteMissedAnswers(missed);
      if (m_kind == StuckKind::NoResultAddress) GiveUpWatching();
      return;
    }
    m_strReason = QStringLiteral("the list did not lead to a result page (its address has no \"SearchResults\")");
    m_kind = StuckKind::NoResultAddress;
    NoteMissedAnswers(missed);
    return;
  }
  IEngineControl* engine = m_browser.Engine();
  const int changes = engine ? engine->PageChanges() : 0;
  // Only the titles cross over from the page, all of them: a title is new by
  // where it stands against the ones seen, wherever that is on the page.
  const MarkedTexts marked = ReadMarkedTexts(doc, kTitleStart, kTitleEnd);
  if (marked.texts.isEmpty()) {
    m_strReason = QStringLiteral("the result page shows no titles (none is marked as one)");
    m_kind = StuckKind::NoTitles;
    NoteMissedAnswers(missed);
    return;
  }
  // A list that changed while it was read is read again once quiet.
  if (engine && engine->PageChanges() != changes && m_nRetakes < kRetakes) {
    ++m_nRetakes;
    m_strReason = QStringLiteral("the list changed while it was read");
    m_kind = StuckKind::NoTitles;
    return;
  }
  m_titles.clear();
  for (const QString& t : marked.texts) m_titles << CutTitle(t);
  m_strCurrentTitle = m_titles.first();
  m_strReason.clear();
  m_bRead = true;
  StopWatching();
  // What the page stored for itself goes now, not when the disk is full.
  if (engine) engine->ClearSiteStorage();
  emit Finished();
}

void ScanWalk::Fail(StuckKind kind, const QString& detail) {
  const bool loadFailed = !m_browser.LoadError().isEmpty();
  Report({m_nStep + 1, m_browser.GetLocationURL(), StuckReason(detail), loadFailed && m_browser.LoadErrorTransient(),
          loadFailed ? StuckKind::Load : kind});
}

