#include <QAuthenticator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "browser/core/LoadFailure.h"
#include "browser/core/PageReadiness.h"
#include "browser/engine/LightLoad.h"
#include "browser/engine/WebDom.h"

using webdom::Library;
using webdom::LibraryKey;
using webdom::Nonce;

namespace {
class TwPage : public QWebEnginePage {
 public:
  TwPage(SimpleBrowser* host, QObject* parent)
      : QWebEnginePage(webdom::Profile(), parent), m_host(host) {
    m_clock.start();
    m_readyTimer.setSingleShot(true);
    QObject::connect(&m_readyTimer, &QTimer::timeout, this, [this] { MaybeReady(); });
  }
  bool m_bSilent = false;
  QPointer<SimpleBrowser> m_host;
  // A question a dead renderer never answered is answered, empty, by the
  // engine's own destructor: after this part of the page is gone and
  // before a QPointer to it is cleared (seen: the heap damaged at exit).
  const std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
  bool m_bCommitSeen = false;  // the load in progress has a document of its own
  // The documents last reported committed and complete, by the token the
  // library gives each document.
  QString m_strReportedDoc;
  QString m_strReportedUrl;  // the reported document's own address
  QString m_strCompletedDoc;
  QString m_strInteractiveDoc;
  // A refresh a document declared (its word: refresh:<document>:<ms>:<address>),
  // kept until that document is known to be the one in place.
  struct DeclaredRefresh {
    QString doc;
    int delayMs = 0;
    QUrl url;
  };
  std::optional<DeclaredRefresh> m_pendingRefresh;

  // A new document is in place: it gets the next number, and what is still
  // queued for the one before is dropped. Its address is its own, as the
  // document said it; url() may still be the previous document's (Qt 6.8).
  void ReportCommit(const QString& doc, const QString& docUrl) {
    // A document that speaks has a renderer, also when no load was seen to
    // start after the last one died (a navigation under way then goes on in
    // a new one).
    m_ctx->m_bRendererGone = false;
    m_host->SetRendererLost(false);
    m_host->CommitTopLevelNavigation();
    m_strReportedDoc = doc;
    m_strReportedUrl = docUrl;
    m_host->QueueEvent({NavigateComplete2, m_strReportedUrl, {}, 0, 0, READYSTATE_LOADING,
                        m_host->NavigationSequence(), {}});
  }
  void ReportComplete(const QString& error, bool transient) {
    const quint64 seq = m_host->NavigationSequence();
    m_host->QueueEvent({DownloadComplete, {}, {}, 0, 0, READYSTATE_COMPLETE, seq, {}});
    m_host->QueueEvent({DocumentComplete, m_strReportedUrl, {}, 0, 0, READYSTATE_COMPLETE, seq, error, transient});
    m_ready.Loaded(m_clock.elapsed());
    if (error.isEmpty()) MaybeReady();
  }

  // Readiness, from the page's word and the requests it made.
  PageReadiness m_ready;
  QElapsedTimer m_clock;
  QTimer m_readyTimer;

  void OnRequest(const QUrl& url, std::optional<RequestKind> kind) {
    if (!kind) {
      m_ready.DocumentRequested();
      m_readyTimer.stop();
      return;
    }
    m_ready.Started(url, *kind, m_clock.elapsed());
  }
  void ArmAt(qint64 at) { m_readyTimer.start(int(qMax<qint64>(at - m_clock.elapsed(), 0))); }
  // Tells the walk once the page is ready.
  void MaybeReady() {
    if (!m_host) return;
    const PageReadiness::Decision d = m_ready.Decide(m_clock.elapsed());
    if (d.ready)
      m_host->QueueEvent({PageReady, {}, {}, 0, 0, -1, m_host->NavigationSequence(), {}});
    else if (d.againAt >= 0 && !(d.held && m_readyTimer.isActive()))
      ArmAt(d.againAt);
  }
  // The refresh of `doc`, if it was the last one declared.
  void TakeRefresh(const QString& doc) {
    const std::optional<DeclaredRefresh> r = std::exchange(m_pendingRefresh, std::nullopt);
    if (!r || r->doc != doc) return;
    m_ready.RefreshDeclared(r->url, r->delayMs, m_clock.elapsed());
    MaybeReady();
  }
  void OnPageWord(const QString& what) {
    if (what.startsWith(QLatin1String("changed:"))) {
      m_ready.Changed();
      m_host->QueueEvent({PageChanged, {}, {}, 0, 0, -1, m_host->NavigationSequence(), {}});
    } else if (what.startsWith(QLatin1String("loaded:"))) {
      // A document before this one may still speak.
      if (what.mid(7) != m_strReportedDoc) return;
      m_ready.HandlersRan();
      MaybeReady();
    } else if (what.startsWith(QLatin1String("refresh:"))) {
      // Said before the document's parsed word or after it; of another
      // document, forgotten then.
      m_pendingRefresh = DeclaredRefresh{what.section(u':', 1, 1), what.section(u':', 2, 2).toInt(),
                                         QUrl(what.section(u':', 3))};
      if (m_pendingRefresh->doc == m_strReportedDoc) TakeRefresh(m_strReportedDoc);
    } else if (what.startsWith(QLatin1String("quiet:"))) {
      m_ready.Quiet(what.mid(6) == QLatin1String("loading"), m_clock.elapsed());
      MaybeReady();
    } else if (what.startsWith(QLatin1String("done:")) || what.startsWith(QLatin1String("frame:"))) {
      // done: a list of addresses; frame: one.
      QByteArray payload = what.mid(what.indexOf(u':') + 1).toUtf8();
      if (!payload.startsWith('[')) payload = '[' + payload + ']';
      QStringList urls;
      for (const QJsonValue& v : QJsonDocument::fromJson(payload).array()) urls << v.toString();
      const qint64 again = m_ready.Finished(urls, m_clock.elapsed());
      if (again >= 0) ArmAt(again);
    }
  }
  // The address to report for a document that gave `docUrl`: an error page
  // or a page without our script stands for the address asked for.
  QString AddressOf(const QString& docUrl) const {
    if (docUrl.isEmpty() || docUrl.startsWith(QLatin1String("chrome-error:"))) return url().toString();
    return docUrl;
  }
  // Asks the page which document is in place and its address; the answer
  // comes later.
  void AskDocument(std::function<void(const QString&, const QString&)> then) {
    runJavaScript(Library() + QStringLiteral("\n[window['") + LibraryKey() + QStringLiteral("'].doc, document.URL];"),
                  QWebEngineScript::ApplicationWorld,
                  [this, alive = std::weak_ptr<const bool>(m_alive), then](const QVariant& v) {
                    if (alive.expired() || !m_host) return;
                    const QVariantList answer = v.toList();
                    then(answer.value(0).toString(), AddressOf(answer.value(1).toString()));
                  });
  }
  // A load ended without reporting a document of its own (204, a download,
  // a stop): the DOMContentLoaded line cannot tell whether one committed
  // (window.stop() while parsing never sends it), so the page is asked.
  void SettleAbortedLoad() {
    AskDocument([this](const QString& doc, const QString& docUrl) {
      if (doc.isEmpty() || doc == m_strCompletedDoc) {
        m_host->StayOnTopLevelDocument();
        m_host->QueueEvent({DownloadComplete, {}, {}, 0, 0, READYSTATE_COMPLETE, m_host->NavigationSequence(), {}});
        // The document stays, loaded, and is as ready as before the
        // navigation that did not replace it.
        if (!doc.isEmpty()) {
          m_ready.Stayed(m_clock.elapsed());
          MaybeReady();
        }
        return;
      }
      // A document that was never reported complete: committed by this load,
      // or a committed one whose own load this one cut short.
      if (doc != m_strReportedDoc) ReportCommit(doc, docUrl);
      m_strCompletedDoc = doc;
      ReportComplete({}, false);
    });
  }
  // A load starts or ends; its end comes with why it failed, which
  // loadFinished (emitted just before) does not carry.
  void OnLoadingChanged(const QWebEngineLoadingInfo& info) {
    if (!m_host) return;
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
      // A new load brings a renderer again.
      m_ctx->m_bRendererGone = false;
      m_host->SetRendererLost(false);
      m_host->SetLoading(true, info.url().toString());
      return;
    }
    m_host->SetLoading(false);
    // A load that committed no document of its own (204 No Content, a
    // download, a cancelled or stopped navigation) may leave the old one in
    // place.
    const bool aborted = info.status() == QWebEngineLoadingInfo::LoadStoppedStatus ||
                         (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && !info.isErrorPage() &&
                          info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain &&
                          info.errorCode() == -3 /* net::ERR_ABORTED */);
    if (aborted && !m_bCommitSeen) {
      SettleAbortedLoad();
      return;
    }
    bool transient = false;
    const QString error = LoadErrorOf(info, transient);
    SettleLoad(error, transient);
  }
  // Why a finished load is not the page asked for; empty when it is. A load
  // that did not end cleanly (cut short, reset mid-page) is a failure even
  // with part of a document in place.
  QString LoadErrorOf(const QWebEngineLoadingInfo& info, bool& transient) {
    transient = false;
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return {};
    if (info.errorDomain() == QWebEngineLoadingInfo::NoErrorDomain && renderProcessPid() == 0) {
      // Measured: a renderer that cannot start fails every load so.
      transient = true;
      m_host->SetRendererLost(true);
      return QStringLiteral("the page's renderer could not start");
    }
    const bool http = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    const int status = http ? info.errorCode() : 0;
    const QString netError = http ? QString() : info.errorString();
    transient = IsTransientLoadFailure(status, netError);
    const bool secure = info.url().scheme() == QLatin1String("https");
    return QStringLiteral("the page could not be loaded: %1").arg(LoadFailureReason(status, netError, secure));
  }
  // The renderer is gone: every wait on it ends now, and the scan hears why.
  void OnRendererTerminated(RenderProcessTerminationStatus status, int exitCode) {
    m_ctx->m_bRendererGone = true;
    if (m_host) m_host->RendererStopped(RendererStopReason(int(status), exitCode));
    // A navigation still waiting for its answer would go on in a new
    // renderer and put its document in place while the scan, told of the
    // loss, walks again.
    QTimer::singleShot(0, this, [this] { triggerAction(QWebEnginePage::Stop); });
  }
  std::shared_ptr<WebContext> m_ctx;
  // The end of a load that committed: its document said so, or it has no
  // script of ours (about:blank, error pages) and the page is asked.
  void SettleLoad(const QString& error, bool transient) {
    if (m_bCommitSeen) {
      m_bCommitSeen = false;
      m_strCompletedDoc = m_strInteractiveDoc;
      ReportComplete(error, transient);
      return;
    }
    AskDocument([this, error, transient](const QString& doc, const QString& docUrl) {
      if (doc.isEmpty() || doc != m_strReportedDoc) ReportCommit(doc, docUrl);
      m_strCompletedDoc = doc;
      ReportComplete(error, transient);
    });
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    if (!isMainFrame || !m_host) return true;
    const bool byOwner = type == NavigationTypeTyped || m_host->IsOwnerActing();
    if (byOwner) m_host->LeaveTopLevelDocument();
    // The answer decides the navigation, so this one notification goes out
    // at once; document calls made meanwhile are refused (see Call).
    ++WebContext::s_nInEngineCallback;
    const bool cancel = m_host->OnBeforeNavigate2(url.toString());
    --WebContext::s_nInEngineCallback;
    if (cancel) m_host->StayOnTopLevelDocument();
    return !cancel;
  }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                const QString&) override {
    if (!m_host || !message.startsWith(Nonce() + u':')) return;
    const QString what = message.mid(Nonce().size() + 1);
    if (what.startsWith(QLatin1String("interactive:"))) {
      // The first word from a new document: it has been committed.
      const QString doc = what.section(u':', 1, 1);
      if (doc != m_strReportedDoc) ReportCommit(doc, AddressOf(what.section(u':', 2)));
      m_bCommitSeen = true;
      m_strInteractiveDoc = doc;
      TakeRefresh(doc);
      m_host->QueueEvent({DownloadComplete, {}, {}, 0, 0, READYSTATE_INTERACTIVE, m_host->NavigationSequence(), {}});
      // A word on readiness queued before the commit was counted against
      // the document before: said again under this one's number.
      m_ready.Parsed();
      MaybeReady();
      return;
    }
    OnPageWord(what);
  }
  void javaScriptAlert(const QUrl& origin, const QString& msg) override {
    if (!m_bSilent) QWebEnginePage::javaScriptAlert(origin, msg);
  }
  bool javaScriptConfirm(const QUrl& origin, const QString& msg) override {
    return m_bSilent ? false : QWebEnginePage::javaScriptConfirm(origin, msg);
  }
  bool javaScriptPrompt(const QUrl& origin, const QString& msg, const QString& def, QString* result) override {
    return m_bSilent ? false : QWebEnginePage::javaScriptPrompt(origin, msg, def, result);
  }
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& old, const QStringList& types) override {
    return m_bSilent ? QStringList() : QWebEnginePage::chooseFiles(mode, old, types);
  }
};

class WebBrowserControl : public IWebBrowser2, public IEngineControl {
 public:
  explicit WebBrowserControl(TwPage* page) : m_page(page), m_ctx(std::make_shared<WebContext>(page)) {
    m_ctx->m_self = m_ctx;
    m_ctx->m_host = page->m_host;
    m_interceptor = new webdom::LightInterceptor(page);
    QPointer<TwPage> p(page);
    m_interceptor->m_onRequest = [p](const QUrl& url, std::optional<RequestKind> kind) {
      if (p) p->OnRequest(url, kind);
    };
    page->setUrlRequestInterceptor(m_interceptor);
  }
  void SetLight(bool light) override {
    if (!m_page) return;
    m_interceptor->m_bLight = light;
    m_page->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, !light);
  }
  ComPtr<IUnknown> get_Document() override {
    if (!m_page || m_nReadyState == READYSTATE_UNINITIALIZED) return nullptr;
    return m_ctx->Document();
  }
  int get_ReadyState() override { return m_nReadyState; }
  void put_Silent(bool silent) override {
    if (m_page) m_page->m_bSilent = silent;
  }
  void Navigate(const QString& url) override {
    if (m_page) m_page->load(QUrl::fromUserInput(url));
  }
  QString get_LocationURL() override { return m_page ? m_page->url().toString() : QString(); }
  void SetReportedReadyState(int state) override { m_nReadyState = state; }
  void EndWaits() override { m_ctx->m_bWaitsEnded = true; }
  int MissedAnswers() const override { return m_ctx->m_nMissed; }
  QString MissedAnswerReason() const override {
    return QStringLiteral("the page did not answer within %1 s").arg(m_ctx->m_nDeadlineMs / 1000.0);
  }
  int FailedAnswers() const override { return m_ctx->m_nFailed; }
  QString FailedAnswerReason() const override { return m_ctx->m_strFailure; }
  bool CallWaiting() const override { return WebContext::s_nWaitingCalls > 0; }
  bool Holding() const override { return m_page && m_page->m_ready.Holding(m_page->m_clock.elapsed()); }
  bool RefreshPending() const override {
    return m_page && m_page->m_ready.RefreshPending(m_page->m_clock.elapsed());
  }
  QString HeldBy() const override { return m_page ? m_page->m_ready.HeldBy(m_page->m_clock.elapsed()) : QString(); }
  int PageChanges() const override { return m_page ? m_page->m_ready.Changes() : 0; }
  void SetLoadGrace(int ms) override {
    if (m_page) m_page->m_ready.SetLoadGrace(ms);
  }
  // Sent, not waited for: the deletions finish after any answer, and a
  // later call waits behind it in the page.
  void ClearSiteStorage() override { m_ctx->Post(QStringLiteral("clearSite")); }
  int Calls() const override { return m_ctx->m_nCalls; }
  int RefusedCalls() const override { return m_ctx->m_nRefused; }
  void SetCallDeadline(int ms) override { m_ctx->m_nDeadlineMs = ms; }
  int CallDeadline() const override { return m_ctx->m_nDeadlineMs; }

  QPointer<TwPage> m_page;
  std::shared_ptr<WebContext> m_ctx;
  int m_nReadyState = READYSTATE_UNINITIALIZED;
  QPointer<webdom::LightInterceptor> m_interceptor;
};
}  // namespace

QWebEnginePage* PageOf(SimpleBrowser* host) {
  auto* control = host ? dynamic_cast<WebBrowserControl*>(host->m_pBrowser.get()) : nullptr;
  return control ? control->m_page.data() : nullptr;
}

ComPtr<IWebBrowser2> CreateEngineControl(SimpleBrowser* host) {
  auto* page = new TwPage(host, host);
  if (qEnvironmentVariableIntValue("TW_BENCH_HIDDEN_TAB") != 1) {  // the knob: for the benchmark only
    // A page without a view is a hidden tab to its scripts (no animation
    // frames) until shown, and showing it takes a renderer's frame in
    // place: each load that brings one shows it.
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [page] {
      if (!page->isVisible()) page->setVisible(true);
    });
  }
  auto control = std::make_shared<WebBrowserControl>(page);
  page->m_ctx = control->m_ctx;

  // The readiness watch, in every frame, from the document's start, so that
  // it sees the parser's work and the requests of frames. The top frame's
  // tells when its document is parsed (DOMContentLoaded), as a console line
  // carrying a nonce that page scripts cannot read.
  QWebEngineScript watch;
  watch.setName(QStringLiteral("tw-watch"));
  watch.setWorldId(QWebEngineScript::ApplicationWorld);
  watch.setInjectionPoint(QWebEngineScript::DocumentCreation);
  watch.setRunsOnSubFrames(true);
  watch.setSourceCode(Library());
  page->scripts().insert(watch);

  QPointer<SimpleBrowser> h(host);
  QObject::connect(page, &QWebEnginePage::loadStarted, host, [h, page] {
    page->m_bCommitSeen = false;
    h->QueueEvent({DownloadBegin, {}, {}, 0, 0, READYSTATE_LOADING, h->NavigationSequence(), {}});
  });
  QObject::connect(page, &QWebEnginePage::loadProgress, host, [h](int p) {
    h->QueueEvent({ProgressChange, {}, {}, p, 100, -1, h->NavigationSequence(), {}});
  });
  QObject::connect(page, &QWebEnginePage::loadingChanged, host,
                   [page](const QWebEngineLoadingInfo& info) { page->OnLoadingChanged(info); });
  QObject::connect(page, &QWebEnginePage::linkHovered, host, [h](const QString& url) {
    h->QueueEvent({StatusTextChange, {}, url, 0, 0, -1, h->NavigationSequence(), {}});
  });
  QObject::connect(page, &QWebEnginePage::titleChanged, host, [h](const QString& title) {
    h->QueueEvent({TitleChange, {}, title, 0, 0, -1, h->NavigationSequence(), {}});
  });
  // A certificate error is refused, never accepted silently.
  QObject::connect(page, &QWebEnginePage::certificateError, host,
                   [](QWebEngineCertificateError e) { e.rejectCertificate(); });

  QObject::connect(page, &QWebEnginePage::renderProcessTerminated, host,
                   [page](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                     page->OnRendererTerminated(status, exitCode);
                   });
  // A sign-in the program cannot give is refused, so the load ends with the
  // server's own status.
  QObject::connect(page, &QWebEnginePage::authenticationRequired, host,
                   [](const QUrl&, QAuthenticator* auth) { *auth = QAuthenticator(); });
  QObject::connect(page, &QWebEnginePage::proxyAuthenticationRequired, host,
                   [](const QUrl&, QAuthenticator* auth, const QString&) { *auth = QAuthenticator(); });

  return control;
}
