// The engine alone walking the catalogue path (the same link click and
// drop-down change, by bare scripts), then quitting: the floor for the
// whole-program benchmark. It gets what the program gives the engine and
// nothing of the program's own: a named profile on disk keeping cookies with
// the program's cache bound, the program's light load (its own interceptor
// and stand-in images, no favicons), and a page with no view that each load
// shows, as the program's hidden scan does. The engine's switches come from
// the environment, as the benchmark sets them.
//
// With TW_BENCH_BARE_WATCH=1 it also does the least a scan of the present
// page must: the program's page library watches every frame from its
// document's creation, and the result page's titles are read once, with the
// program's own read, after the page said its load handlers ran.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <functional>

#include "BareWalk.h"
#include "browser/engine/LightLoad.h"
#include "browser/engine/WebDom.h"
#include "scanner/core/TitleList.h"

namespace {
struct BarePage : QWebEnginePage {
  using QWebEnginePage::QWebEnginePage;
  std::function<void(const QString&)> onWord;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override {
    if (onWord && message.startsWith(webdom::Nonce() + u':')) onWord(message.mid(webdom::Nonce().size() + 1));
  }
};
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  webdom::RegisterSchemes();
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  QWebEngineProfile profile("EngineOnly");
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Utils/EngineOnly";
  profile.setPersistentStoragePath(base);
  profile.setCachePath(base + "/cache");
  profile.setHttpCacheMaximumSize(webdom::kHttpCacheBytes);
  profile.setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  profile.installUrlSchemeHandler(webdom::kLightScheme, new webdom::LightAnswers(&profile));
  auto* page = new BarePage(&profile);
  const bool watch = qEnvironmentVariableIntValue("TW_BENCH_BARE_WATCH") == 1;
  if (watch) {
    QWebEngineScript library;
    library.setWorldId(QWebEngineScript::ApplicationWorld);
    library.setInjectionPoint(QWebEngineScript::DocumentCreation);
    library.setRunsOnSubFrames(true);
    library.setSourceCode(webdom::Library());
    page->scripts().insert(library);
  }
  webdom::LightInterceptor interceptor;
  // The program's benchmark knob that loads everything turns it off here too.
  interceptor.m_bLight = qEnvironmentVariableIntValue("TW_BENCH_LOAD_EVERYTHING") != 1;
  page->setUrlRequestInterceptor(&interceptor);
  page->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, !interceptor.m_bLight);
  // The program's benchmark knob that leaves its page a hidden tab does here too.
  const bool show = qEnvironmentVariableIntValue("TW_BENCH_HIDDEN_TAB") != 1;
  int stage = 0;
  bool titlesRead = false;
  QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool) {
    if (show && !page->isVisible()) page->setVisible(true);
    if (stage == 0)
      page->runJavaScript(bare_walk::kClickMoreLink, QWebEngineScript::ApplicationWorld);
    else if (stage == 1)
      page->runJavaScript(bare_walk::kChooseFirstOption, QWebEngineScript::ApplicationWorld);
    else if (!watch)
      app.quit();
    ++stage;
  });
  // The result page's word that its load handlers ran (the library's
  // "loaded:" line), then one read of every marked title.
  page->onWord = [&](const QString& what) {
    if (stage < 3 || !what.startsWith(QLatin1String("loaded:"))) return;
    page->onWord = nullptr;
    const QJsonArray args{kTitleStart, kTitleEnd, QJsonValue::Null, false};
    const QString read = QStringLiteral("window['%1'].run({op: 'marked', a: %2})")
                             .arg(webdom::LibraryKey(),
                                  QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact)));
    page->runJavaScript(read, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
      titlesRead = !v.toMap().value(QStringLiteral("v")).toList().isEmpty();
      app.quit();
    });
  };
  page->load(QUrl(QString::fromLocal8Bit(argv[1])));
  app.exec();
  delete page;
  return stage >= 3 && (!watch || titlesRead) ? 0 : 1;
}
