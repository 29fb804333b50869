#include "browser/WebDom.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <cstdlib>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <QAuthenticator>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "browser/LoadFailure.h"
#include <functional>
#include <vector>

// The resources live in a static library: they must be pulled in by hand.
static void InitEngineResources() { Q_INIT_RESOURCE(engine); }

namespace {
// True while the engine is inside one of its own callbacks into us; a nested
// wait started there never returns, so calls are refused instead.
int g_inEngineCallback = 0;
// Set once the run has ended: no wait may hold the process any longer.
bool g_waitsEnded = false;
// Document calls waiting right now, of every control: each waits in a
// nested loop of its own.
int g_waitingCalls = 0;

const QString& Nonce() {
  static const QString nonce = QString::number(QRandomGenerator::system()->generate64(), 36) +
                               QString::number(QRandomGenerator::system()->generate64(), 36);
  return nonce;
}

const QByteArray kLightScheme = QByteArrayLiteral("tw-light");

// Tiny valid images, one per type a light load answers with. 64 pixels
// square, so that a natural size scaled down by a srcset's density (200w
// shown at 100px) stays above zero, as the real image's does.
struct Stand {
  const char* path;
  const char* type;
  QByteArray bytes;
};
const std::vector<Stand>& Stands() {
  static const std::vector<Stand> stands = {
      {"png", "image/png",
       QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAQAAAAAYLlVAAAAHklEQVR42u3BAQEAAACCIP+vbkhAAQAAAAAAAADvBiBAAAGYAb79AAAAAElFTkSuQmCC")},
      {"svg", "image/svg+xml",
       QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"/>")},
  };
  return stands;
}

// Answers a left-out request as a successful load of a tiny resource would.
class LightAnswers : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QString path = job->requestUrl().path();
    for (const Stand& s : Stands()) {
      if (path != QLatin1String(s.path)) continue;
      auto* body = new QBuffer(job);
      body->setData(s.bytes);
      body->open(QIODevice::ReadOnly);
      job->reply(s.type, body);
      return;
    }
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
  }
};

// The isolated world's global the library lives in: named after the nonce,
// so no page element's id can take its place.
const QString& Key() {
  static const QString key = QStringLiteral("__tw_") + Nonce();
  return key;
}

const QString& Library() {
  static const QString lib = [] {
    InitEngineResources();
    QFile f(QStringLiteral(":/browser/engine.js"));
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll()).replace(QStringLiteral("@NONCE@"), Nonce());
  }();
  return lib;
}
}  // namespace

namespace webdom {
namespace {
QString StoragePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Utils/") +
         QCoreApplication::applicationName();
}
}  // namespace

void RemoveSiteStorage(const QString& base) {
  // What pages keep for themselves; the cookies and the HTTP cache stay.
  static const char* const kSiteStorage[] = {"IndexedDB",       "Service Worker", "Local Storage", "Session Storage",
                                             "databases",       "WebStorage",     "blob_storage",  "File System",
                                             "shared_proto_db", "Storage"};
  for (const char* folder : kSiteStorage) QDir(base + u'/' + QLatin1String(folder)).removeRecursively();
}

void ForgetSiteStorage() { RemoveSiteStorage(StoragePath()); }

void ForgetSiteStorageAtExit() {
  // The engine's storage threads write until the engine shuts down, which
  // is when the application object goes; only after that is it for good.
  static QString base;
  static bool registered = false;
  base = StoragePath();
  if (!registered) registered = std::atexit([] { RemoveSiteStorage(base); }) == 0;
}

QWebEngineProfile* Profile() {
  static QPointer<QWebEngineProfile> profile;
  if (!profile) {
    // A page's worker must never answer from its own cache, and nothing a
    // page stored may outlive the run that stored it. Removed while no
    // profile has them open.
    ForgetSiteStorage();
    const QString name = QCoreApplication::applicationName();
    // Qt 6.4 opens a named profile's store at <data>/<organisation>/<name>/
    // QtWebEngine/<name> before any path can be set; under the settings'
    // organisation that is inside the folder below, not a folder beside it.
    const QString organisation = QCoreApplication::organizationName();
    QCoreApplication::setOrganizationName(QStringLiteral("Utils"));
    profile = new QWebEngineProfile(name, QCoreApplication::instance());
    QCoreApplication::setOrganizationName(organisation);
    // A persistent profile, so a catalogue's cookies survive between runs.
    const QString base = StoragePath();
    profile->setPersistentStoragePath(base);
    profile->setCachePath(base + QStringLiteral("/cache"));
    profile->setHttpCacheMaximumSize(kHttpCacheBytes);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    profile->installUrlSchemeHandler(kLightScheme, new LightAnswers(profile));
  }
  return profile;
}

void RegisterSchemes() {
  if (QWebEngineUrlScheme::schemeByName(kLightScheme).name() == kLightScheme) return;
  QWebEngineUrlScheme scheme(kLightScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  // Loadable wherever the image it stands in for was: from secure pages,
  // under any content policy, and by requests made in CORS mode.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                  QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
  QWebEngineUrlScheme::registerScheme(scheme);
}
}  // namespace webdom

// ---------------------------------------------------------------------------
// Calls

QVariant WebContext::RunAndWait(const QString& script) {
  // A page without a renderer never answers: its callback waits for a
  // later load.
  if (g_waitsEnded || m_bRendererGone) {
    ++m_nRefused;
    return {};
  }
  // The callback may come after we gave up: its state lives on the heap.
  struct State {
    QVariant result;
    bool done = false;
    QEventLoop* loop = nullptr;
  };
  auto state = std::make_shared<State>();
  QEventLoop loop;
  state->loop = &loop;
  ++m_nCalls;
  ++g_waitingCalls;
  m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [state](const QVariant& v) {
    state->result = v;
    state->done = true;
    if (state->loop) state->loop->quit();
  });
  if (!state->done) {
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(m_nDeadlineMs);
    // A real timer keeps waking the loop; without one the script was seen to
    // sit unsent until other work arrived.
    QTimer wake;
    QObject::connect(&wake, &QTimer::timeout, &loop, [this, &loop] {
      if (g_waitsEnded || m_bRendererGone) loop.quit();
    });
    wake.start(5);
    loop.exec();
  }
  state->loop = nullptr;
  --g_waitingCalls;
  if (!state->done) {
    ++m_nMissed;
    return {};
  }
  return state->result;
}

QVariant WebContext::Call(const QString& op, const QVariant& target, const QVariantList& args) {
  if (!m_page) return {};
  if (g_inEngineCallback > 0) {
    ++m_nRefused;
    return {};
  }
  QJsonObject req;
  req.insert(QStringLiteral("op"), op);
  if (target.isValid()) req.insert(QStringLiteral("t"), QJsonValue::fromVariant(target));
  req.insert(QStringLiteral("a"), QJsonValue::fromVariant(args));
  const QString call = QString::fromUtf8(QJsonDocument(req).toJson(QJsonDocument::Compact));
  // The page side is normally there already (injected at DOMContentLoaded);
  // only when it is not does the call carry the whole library.
  // Only these ops can make the page navigate.
  const bool acts = op == QLatin1String("click") || op == QLatin1String("fire") || op == QLatin1String("putIndex") ||
                    op == QLatin1String("moreLink") || op == QLatin1String("firstDropDown");
  QPointer<SimpleBrowser> host = m_host;
  if (acts && host) host->BeginOwnerAction();
  const auto done = qScopeGuard([&] {
    if (acts && host) host->EndOwnerAction();
  });
  const QString lib = QStringLiteral("window['") + Key() + QStringLiteral("']");
  QVariant result = RunAndWait(QStringLiteral("Object.prototype.hasOwnProperty.call(window, '") + Key() +
                               QStringLiteral("') ? ") + lib + QStringLiteral(".run(") + call +
                               QStringLiteral(") : {i: 1}"));
  if (result.toMap().contains(QStringLiteral("i")))
    result = RunAndWait(Library() + u'\n' + lib + QStringLiteral(".run(") + call + QStringLiteral(");"));
  const QVariantMap answer = result.toMap();
  if (!answer.contains(QStringLiteral("v"))) return {};
  return answer.value(QStringLiteral("v"));
}

// ---------------------------------------------------------------------------
// Objects

namespace {
class WebObject : public virtual IUnknown {
 public:
  WebObject(std::shared_ptr<WebContext> ctx, QVariant ref) : m_ctx(std::move(ctx)), m_ref(std::move(ref)) {}
  QVariant Call(const QString& op, const QVariantList& args = {}) { return m_ctx->Call(op, m_ref, args); }
  QString Text(const QString& op, const QVariantList& args = {}) {
    const QVariant v = Call(op, args);
    return v.isValid() && !v.isNull() ? v.toString() : QString();
  }
  bool SupportsInterface(const QString& iid) override {
    return Call(QStringLiteral("supports"), {iid}).toBool();
  }
  QStringList SupportedInterfaces(const QStringList& iids) override {
    return Call(QStringLiteral("supportsAll"), {iids}).toStringList();
  }
  // One page object has one handle in its document's table.
  bool SameObject(IUnknown* other) override {
    auto* o = dynamic_cast<WebObject*>(other);
    return o && o->m_ref.isValid() && o->m_ref.toMap() == m_ref.toMap();
  }
  QList<QPair<QString, QString>> InterfaceCatalogue() override {
    QList<QPair<QString, QString>> out;
    // The page's own DOM interface objects; the identifier is the name.
    for (const QString& name : Call(QStringLiteral("catalogue")).toStringList()) out.append({name, name});
    return out;
  }
  std::shared_ptr<WebContext> m_ctx;
  QVariant m_ref;
};

template <class T>
ComPtr<T> As(const ComPtr<IUnknown>& p) {
  return std::dynamic_pointer_cast<T>(p);
}

class WebElement : public WebObject, public IHTMLElement, public IHTMLElement3 {
 public:
  using WebObject::WebObject;
  ComPtr<IHTMLElement> get_parentElement() override {
    return As<IHTMLElement>(m_ctx->Wrap(Call(QStringLiteral("parent"))));
  }
  ComPtr<IUnknown> get_children() override { return m_ctx->Wrap(Call(QStringLiteral("children"))); }
  QString Prop(const char* name) { return Text(QStringLiteral("prop"), {QString::fromLatin1(name)}); }
  QString get_innerHTML() override { return Prop("innerHTML"); }
  QString get_outerHTML() override { return Prop("outerHTML"); }
  QString get_innerText() override { return Prop("innerText"); }
  QString get_outerText() override { return Prop("outerText"); }
  QString get_className() override { return Prop("className"); }
  QString get_id() override { return Prop("id"); }
  QString get_tagName() override { return Prop("tagName"); }
  QString get_title() override { return Prop("title"); }
  void click() override { Call(QStringLiteral("click")); }
  bool fireEvent(const QString& name, IUnknown*) override {
    return Call(QStringLiteral("fire"), {name}).toBool();
  }
};

class WebSelectElement : public WebElement, public IHTMLSelectElement {
 public:
  using WebElement::WebElement;
  int get_selectedIndex() override {
    const QVariant v = Call(QStringLiteral("getIndex"));
    return v.isValid() ? v.toInt() : -1;
  }
  void put_selectedIndex(int index) override { Call(QStringLiteral("putIndex"), {index}); }
};

class WebOther : public WebObject {
 public:
  using WebObject::WebObject;
};

class WebCollection : public WebObject, public IHTMLElementCollection {
 public:
  using WebObject::WebObject;
  bool get_length(int& count) override {
    const QVariant v = Call(QStringLiteral("length"));
    if (!v.isValid() || v.isNull()) return false;
    count = v.toInt();
    return true;
  }
  ComPtr<IUnknown> item(int, int index) override {
    return m_ctx->Wrap(Call(QStringLiteral("item"), {index}));
  }
  int FindMatch(int from, int count, const QString& text, bool inner, ComPtr<IHTMLElement>& out,
                int& next) override {
    const QVariant v = Call(QStringLiteral("find"), {from, count, text, inner});
    if (!v.isValid()) {
      // No answer: the walk ends where it stands, as a missing item would.
      next = from;
      return 0;
    }
    const QVariantMap m = v.toMap();
    next = m.value(QStringLiteral("next")).toInt();
    if (m.value(QStringLiteral("r")).toInt() != 1) return 0;
    out = As<IHTMLElement>(m_ctx->Wrap(m.value(QStringLiteral("e"))));
    return out ? 1 : 0;
  }
};

class WebDocument : public WebObject, public IHTMLDocument2 {
 public:
  WebDocument(std::shared_ptr<WebContext> ctx) : WebObject(std::move(ctx), QVariant()) {}
  ComPtr<IHTMLElementCollection> get_all() override {
    return As<IHTMLElementCollection>(m_ctx->Wrap(Call(QStringLiteral("all"))));
  }
  ComPtr<IHTMLElementCollection> get_links() override {
    return As<IHTMLElementCollection>(m_ctx->Wrap(Call(QStringLiteral("links"))));
  }
  ComPtr<IHTMLElement> get_body() override {
    return As<IHTMLElement>(m_ctx->Wrap(Call(QStringLiteral("body"))));
  }
  QString get_URL() override { return Text(QStringLiteral("url")); }
  bool FindMarkedTexts(const QString& start, const QString& end, const QString& stopAt, bool firstOnly,
                       QStringList& texts, bool& open) override {
    const QVariant v = Call(QStringLiteral("marked"),
                            {start, end, stopAt.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(stopAt), firstOnly});
    // No answer: as a document without markup would give.
    const QVariantMap m = v.toMap();
    texts = m.value(QStringLiteral("texts")).toStringList();
    open = m.value(QStringLiteral("open")).toBool();
    return true;
  }
  ComPtr<IHTMLElement> elementFromPoint(int x, int y) override {
    return As<IHTMLElement>(m_ctx->Wrap(Call(QStringLiteral("fromPoint"), {x, y})));
  }
  // No answer: nothing found, as a walk whose calls went unanswered ends.
  int ClickMoreLinkUnder(const QString& sectionText) override {
    return Call(QStringLiteral("moreLink"), {sectionText}).toInt();
  }
  int ChooseFirstOptionOfFirstDropDown() override { return Call(QStringLiteral("firstDropDown")).toInt(); }
  bool FindMarkedLinks(const QString& start, const QString& end, const QStringList& wanted,
                       QList<QPair<QString, QString>>& links) override {
    for (const QVariant& pair : Call(QStringLiteral("markedLinks"), {start, end, wanted}).toList()) {
      const QVariantList p = pair.toList();
      links.append({p.value(0).toString(), p.value(1).toString()});
    }
    return true;
  }
  // No answer: no section, as a page without more-links gives.
  bool ListSections(QStringList& texts) override {
    texts = Call(QStringLiteral("sections")).toStringList();
    return true;
  }
};
}  // namespace

ComPtr<IUnknown> WebContext::Wrap(const QVariant& ref) {
  const QVariantMap m = ref.toMap();
  if (m.isEmpty()) return nullptr;
  auto self = m_self.lock();
  const QString kind = m.value(QStringLiteral("k")).toString();
  if (kind == QLatin1String("select")) return std::make_shared<WebSelectElement>(self, ref);
  if (kind == QLatin1String("element")) return std::make_shared<WebElement>(self, ref);
  if (kind == QLatin1String("collection")) return std::make_shared<WebCollection>(self, ref);
  return std::make_shared<WebOther>(self, ref);
}

// ---------------------------------------------------------------------------
// The page and the control

class TwPage : public QWebEnginePage {
 public:
  TwPage(SimpleBrowser* host, QObject* parent)
      : QWebEnginePage(webdom::Profile(), parent), m_host(host) {}
  bool m_bSilent = false;
  QPointer<SimpleBrowser> m_host;
  bool m_bCommitSeen = false;  // the load in progress has a document of its own
  // The documents last reported committed and complete, by the token the
  // library gives each document.
  QString m_strReportedDoc;
  QString m_strCompletedDoc;
  QString m_strInteractiveDoc;

  // A new document is in place: it gets the next number, and what is still
  // queued for the one before is dropped.
  void ReportCommit(const QString& doc) {
    m_host->CommitTopLevelNavigation();
    m_strReportedDoc = doc;
    m_host->QueueEvent({NavigateComplete2, url().toString(), {}, 0, 0, READYSTATE_LOADING,
                        m_host->NavigationSequence(), {}});
  }
  void ReportComplete(const QString& error, bool transient) {
    const quint64 seq = m_host->NavigationSequence();
    m_host->QueueEvent({DownloadComplete, {}, {}, 0, 0, READYSTATE_COMPLETE, seq, {}});
    m_host->QueueEvent({DocumentComplete, url().toString(), {}, 0, 0, READYSTATE_COMPLETE, seq, error, transient});
  }
  // Asks the page which document is in place; the answer comes later.
  void AskDocument(std::function<void(const QString&)> then) {
    QPointer<TwPage> self(this);
    runJavaScript(Library() + QStringLiteral("\nwindow['") + Key() + QStringLiteral("'].doc;"),
                  QWebEngineScript::ApplicationWorld, [self, then](const QVariant& v) {
                    if (self && self->m_host) then(v.toString());
                  });
  }
  // A load ended without reporting a document of its own (204, a download,
  // a stop): the DOMContentLoaded line cannot tell whether one committed
  // (window.stop() while parsing never sends it), so the page is asked.
  void SettleAbortedLoad() {
    AskDocument([this](const QString& doc) {
      if (doc.isEmpty() || doc == m_strCompletedDoc) {
        m_host->StayOnTopLevelDocument();
        m_host->QueueEvent({DownloadComplete, {}, {}, 0, 0, READYSTATE_COMPLETE, m_host->NavigationSequence(), {}});
        return;
      }
      // A document that was never reported complete: committed by this load,
      // or a committed one whose own load this one cut short.
      if (doc != m_strReportedDoc) ReportCommit(doc);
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
    return QStringLiteral("the page could not be loaded: %1").arg(LoadFailureReason(status, netError));
  }
  // The renderer is gone: every wait on it ends now, and the scan hears why.
  void OnRendererTerminated(RenderProcessTerminationStatus status, int exitCode) {
    m_ctx->m_bRendererGone = true;
    if (m_host) m_host->RendererStopped(RendererStopReason(int(status), exitCode));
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
    AskDocument([this, error, transient](const QString& doc) {
      if (doc.isEmpty() || doc != m_strReportedDoc) ReportCommit(doc);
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
    ++g_inEngineCallback;
    const bool cancel = m_host->OnBeforeNavigate2(url.toString());
    --g_inEngineCallback;
    if (cancel) m_host->StayOnTopLevelDocument();
    return !cancel;
  }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                const QString&) override {
    if (!m_host || !message.startsWith(Nonce() + u':')) return;
    const QString what = message.mid(Nonce().size() + 1);
    if (what.startsWith(QLatin1String("interactive:"))) {
      // The first word from a new document: it has been committed.
      const QString doc = what.section(u':', 1);
      if (doc != m_strReportedDoc) ReportCommit(doc);
      m_bCommitSeen = true;
      m_strInteractiveDoc = doc;
      m_host->QueueEvent({DownloadComplete, {}, {}, 0, 0, READYSTATE_INTERACTIVE, m_host->NavigationSequence(), {}});
    }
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

namespace {
// While light, images are answered with a tiny valid image of our own instead
// of being fetched: page scripts see a load as in a full one (load event,
// complete, a natural size, decode()). Kinds that cannot be stood in for
// without the page noticing (fonts change text metrics, media report
// durations, prefetch links fire their own events) are fetched as usual; what
// no page can observe (favicons, pings) is left out.
//
// Every document of the walk is validated with the server, whatever its
// caching headers said (a 304 may answer; sub-resources keep their cache).
// And the fetches a document starts are counted, so that a rule waiting for
// the page can tell whether it is still fetching.
class LightInterceptor : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  bool m_bLight = false;
  // Web fetches since the last top-level document was asked for.
  int m_nStarted = 0;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QString scheme = info.requestUrl().scheme();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame) {
      if (web) info.setHttpHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("max-age=0"));
      m_nStarted = 0;
      return;
    }
    const bool leftOut = m_bLight && (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeFavicon ||
                                      info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypePing);
    if (web && !leftOut) ++m_nStarted;
    if (!m_bLight) return;
    switch (info.resourceType()) {
      case QWebEngineUrlRequestInfo::ResourceTypeImage:
        if (info.requestUrl().scheme() == QLatin1String("http") || info.requestUrl().scheme() == QLatin1String("https"))
          info.redirect(QUrl(QString::fromLatin1(kLightScheme) + u':' + StandFor(info.requestUrl())));
        break;
      case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
      case QWebEngineUrlRequestInfo::ResourceTypePing:
        info.block(true);
        break;
      default:
        break;
    }
  }
  // The type the address asks for, when it names one we have; PNG otherwise.
  static QString StandFor(const QUrl& url) {
    const QString path = url.path().toLower();
    if (path.endsWith(QLatin1String(".svg"))) return QStringLiteral("svg");
    return QStringLiteral("png");
  }
};

class WebBrowserControl : public IWebBrowser2, public IEngineControl {
 public:
  explicit WebBrowserControl(TwPage* page) : m_page(page), m_ctx(std::make_shared<WebContext>(page)) {
    m_ctx->m_self = m_ctx;
    m_ctx->m_host = page->m_host;
    m_interceptor = new LightInterceptor(page);
    page->setUrlRequestInterceptor(m_interceptor);
  }
  void SetLight(bool light) override {
    if (!m_page) return;
    m_interceptor->m_bLight = light;
    m_page->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, !light);
  }
  ComPtr<IUnknown> get_Document() override {
    if (!m_page || m_nReadyState == READYSTATE_UNINITIALIZED) return nullptr;
    return std::make_shared<WebDocument>(m_ctx);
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
  void EndWaits() override { g_waitsEnded = true; }
  int MissedAnswers() const override { return m_ctx->m_nMissed; }
  QString MissedAnswerReason() const override {
    return QStringLiteral("the page did not answer within %1 s").arg(m_ctx->m_nDeadlineMs / 1000.0);
  }
  bool CallWaiting() const override { return g_waitingCalls > 0; }
  bool PageProgress(int& changes, int& fetching) override {
    const QVariantMap m = m_ctx->Call(QStringLiteral("progress"), {}, {}).toMap();
    if (m.isEmpty()) return false;
    changes = m.value(QStringLiteral("m")).toInt();
    // Fetches the page's timeline has not seen finish. One that failed
    // never shows there: such a count only makes the wait longer.
    fetching = qMax(0, m_interceptor->m_nStarted - m.value(QStringLiteral("f")).toInt());
    return true;
  }
  void ClearSiteStorage() override { m_ctx->Call(QStringLiteral("clearSite"), {}, {}); }
  int Calls() const override { return m_ctx->m_nCalls; }
  int RefusedCalls() const override { return m_ctx->m_nRefused; }
  void SetCallDeadline(int ms) override { m_ctx->m_nDeadlineMs = ms; }
  int CallDeadline() const override { return m_ctx->m_nDeadlineMs; }

  QPointer<TwPage> m_page;
  std::shared_ptr<WebContext> m_ctx;
  int m_nReadyState = READYSTATE_UNINITIALIZED;
  QPointer<LightInterceptor> m_interceptor;
};
}  // namespace

ComPtr<IWebBrowser2> CreateEngineControl(SimpleBrowser* host, QWidget** viewOut) {
  auto* view = new QWebEngineView(host);
  auto* page = new TwPage(host, view);
  view->setPage(page);
  auto control = std::make_shared<WebBrowserControl>(page);
  page->m_ctx = control->m_ctx;
  view->setObjectName(QStringLiteral("59648"));

  // DOMContentLoaded reaches us as a console line carrying a nonce that page
  // scripts cannot read. (A line sent at document creation was seen to be
  // lost, so the commit is inferred from this one.)
  QWebEngineScript ready;
  ready.setName(QStringLiteral("tw-ready"));
  ready.setWorldId(QWebEngineScript::ApplicationWorld);
  ready.setInjectionPoint(QWebEngineScript::DocumentReady);
  ready.setRunsOnSubFrames(false);
  ready.setSourceCode(Library() + QStringLiteral("\nwindow['") + Key() + QStringLiteral("'].signal('interactive');"));
  page->scripts().insert(ready);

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

  *viewOut = view;
  return control;
}
