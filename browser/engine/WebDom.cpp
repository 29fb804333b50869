#include "browser/engine/WebDom.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>
#include <QWebEngineScript>

#include "base/Console.h"

// The resources live in a static library: they must be pulled in by hand.
static void InitEngineResources() { Q_INIT_RESOURCE(engine); }

namespace webdom {
const QString& Nonce() {
  static const QString nonce = QString::number(QRandomGenerator::system()->generate64(), 36) +
                               QString::number(QRandomGenerator::system()->generate64(), 36);
  return nonce;
}

// The isolated world's global the library lives in: named after the nonce,
// so no page element's id can take its place.
const QString& LibraryKey() {
  static const QString key = QStringLiteral("__tw_") + Nonce();
  return key;
}

QString ReadLibrary(const QString& path, QString& problem) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    problem = QStringLiteral("the engine's page library %1 cannot be read: %2").arg(path, f.errorString());
    return {};
  }
  const QString text = QString::fromUtf8(f.readAll());
  if (text.isEmpty()) {
    problem = QStringLiteral("the engine's page library %1 is empty").arg(path);
    return {};
  }
  return QString(text).replace(QStringLiteral("@NONCE@"), Nonce());
}

const QString& Library() {
  static const QString lib = [] {
    InitEngineResources();
    QString problem;
    QString text = ReadLibrary(QStringLiteral(":/browser/engine.js"), problem);
    // Every page call would answer nothing, and read as "not found".
    if (text.isEmpty()) Console::FailNow(problem);
    return text;
  }();
  return lib;
}
}  // namespace webdom

using webdom::Library;
using webdom::LibraryKey;

// ---------------------------------------------------------------------------
// Calls

QVariant WebContext::RunAndWait(const QString& script) {
  // A page without a renderer never answers: its callback waits for a
  // later load.
  if (m_bWaitsEnded || m_bRendererGone) {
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
  ++s_nWaitingCalls;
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
      if (m_bWaitsEnded || m_bRendererGone) loop.quit();
    });
    wake.start(5);
    // Keys and clicks wait until the call is over: a handler they would run
    // here could act on the page, or close the window, in the middle of a
    // step that is still reading it.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  state->loop = nullptr;
  --s_nWaitingCalls;
  if (!state->done) {
    // Ended by the renderer's death (or the run's end), not by the deadline:
    // no answer missed, and the renderer's loss is what the scan hears.
    if (m_bWaitsEnded || m_bRendererGone)
      ++m_nRefused;
    else
      ++m_nMissed;
    return {};
  }
  return state->result;
}

QString WebContext::Guarded(const QString& call, const QString& otherwise) {
  return QStringLiteral("Object.prototype.hasOwnProperty.call(window, '") + LibraryKey() + QStringLiteral("') ? window['") +
         LibraryKey() + QStringLiteral("'].run(") + call + QStringLiteral(") : ") + otherwise;
}

void WebContext::Post(const QString& op) {
  if (!m_page || m_bRendererGone) return;
  QJsonObject req;
  req.insert(QStringLiteral("op"), op);
  m_page->runJavaScript(Guarded(QString::fromUtf8(QJsonDocument(req).toJson(QJsonDocument::Compact)),
                                QStringLiteral("0")),
                        QWebEngineScript::ApplicationWorld);
}

QVariant WebContext::Call(const QString& op, const QVariant& target, const QVariantList& args) {
  // Only the last call's failure explains what a rule then did not find.
  m_strFailure.clear();
  if (!m_page) return {};
  if (s_nInEngineCallback > 0) {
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
  QVariant result = RunAndWait(Guarded(call, QStringLiteral("{i: 1}")));
  if (result.toMap().contains(QStringLiteral("i")))
    result = RunAndWait(Library() + u'\n' + QStringLiteral("window['") + LibraryKey() + QStringLiteral("'].run(") +
                        call + QStringLiteral(");"));
  const QVariantMap answer = result.toMap();
  if (answer.contains(QStringLiteral("v"))) return answer.value(QStringLiteral("v"));
  // Answered, but with no value: the op threw, or its element is gone.
  if (answer.contains(QStringLiteral("e"))) {
    ++m_nFailed;
    m_strFailure = QStringLiteral("the page's script failed: ") + answer.value(QStringLiteral("e")).toString();
  } else if (answer.contains(QStringLiteral("x"))) {
    ++m_nFailed;
    m_strFailure = QStringLiteral("the element the scan held is gone");
  }
  return {};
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
                       QStringList& texts) override {
    // No answer: no text, as a document without a body gives.
    texts = Call(QStringLiteral("marked"),
                 {start, end, stopAt.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(stopAt), firstOnly})
                .toStringList();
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


ComPtr<IUnknown> WebContext::Document() { return std::make_shared<WebDocument>(m_self.lock()); }
