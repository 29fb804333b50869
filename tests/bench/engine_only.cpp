// The engine alone walking the catalogue path (the same link click and
// drop-down change, by bare scripts) in a view that is never shown, then
// quitting: the floor for the whole-program benchmark.
#include <QApplication>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "BareWalk.h"

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  // The same kind of profile as the program's: named, on disk, keeping cookies.
  QWebEngineProfile profile("EngineOnly");
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Utils/EngineOnly";
  profile.setPersistentStoragePath(base);
  profile.setCachePath(base + "/cache");
  profile.setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  QWidget owner;
  owner.resize(1100, 620);
  QWebEngineView view(&owner);
  QWebEnginePage* page = new QWebEnginePage(&profile, &view);
  view.setPage(page);
  view.setGeometry(0, 0, 1070, 560);
  int stage = 0;
  QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool) {
    if (stage == 0)
      page->runJavaScript(bare_walk::kClickMoreLink,
                          QWebEngineScript::ApplicationWorld);
    else if (stage == 1)
      page->runJavaScript(bare_walk::kChooseFirstOption,
                          QWebEngineScript::ApplicationWorld);
    else
      app.quit();
    ++stage;
  });
  page->load(QUrl(QString::fromLocal8Bit(argv[1])));
  app.exec();
  delete page;
  return stage >= 3 ? 0 : 1;
}
