// The engine alone walking the catalogue path (the same link click and
// drop-down change, by bare scripts), then quitting: the floor for the
// whole-program benchmark. It gets what the program gives the engine and
// nothing of the program's own: a named profile on disk keeping cookies with
// the program's cache bound, the program's light load (its own interceptor
// and stand-in images, no favicons), and a page with no view that each load
// shows, as the program's hidden scan does. The engine's switches come from
// the environment, as the benchmark sets them.
#include <QApplication>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

#include "BareWalk.h"
#include "browser/engine/LightLoad.h"
#include "browser/engine/WebDom.h"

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
  auto* page = new QWebEnginePage(&profile);
  webdom::LightInterceptor interceptor;
  // The program's benchmark knob that loads everything turns it off here too.
  interceptor.m_bLight = qEnvironmentVariableIntValue("TW_BENCH_LOAD_EVERYTHING") != 1;
  page->setUrlRequestInterceptor(&interceptor);
  page->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, !interceptor.m_bLight);
  // The program's benchmark knob that leaves its page a hidden tab does here too.
  const bool show = qEnvironmentVariableIntValue("TW_BENCH_HIDDEN_TAB") != 1;
  int stage = 0;
  QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool) {
    if (show && !page->isVisible()) page->setVisible(true);
    if (stage == 0)
      page->runJavaScript(bare_walk::kClickMoreLink, QWebEngineScript::ApplicationWorld);
    else if (stage == 1)
      page->runJavaScript(bare_walk::kChooseFirstOption, QWebEngineScript::ApplicationWorld);
    else
      app.quit();
    ++stage;
  });
  page->load(QUrl(QString::fromLocal8Bit(argv[1])));
  app.exec();
  delete page;
  return stage >= 3 ? 0 : 1;
}
