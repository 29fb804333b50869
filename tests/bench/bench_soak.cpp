// A soak: 1,000 consecutive scans in one process on the sample site, as the
// watch dialog runs them (-NOEXIT-, an unchanged list each time). Prints the
// resident memory of this process and of its whole process tree (the engine
// helpers) after scans 100, 500 and 1,000, and the document-model calls that
// missed their deadline.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <map>
#include <unistd.h>

#include "CatalogueSite.h"
#include "ProcTree.h"
#include "app/widgets/KTomewatchApp.h"
#include "app/widgets/KTomewatchDlg.h"
#include "app/core/LastTitleStore.h"
#include "app/core/SwitchScan.h"
#include "browser/engine/WebDom.h"
#include "layout/widgets/DialogBuilder.h"
#include "scanner/widgets/KDlgScanner.h"

namespace {
bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  // Settings and profile of its own; the first scan finds the list unchanged.
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
  KTomewatchApp app(argc, argv);
  const int scans = argc > 1 ? atoi(argv[1]) : 1000;
  CatalogueSite site;
  site.Listen();
  LastTitleStore(QApplication::applicationName())
      .WriteProfileString("General", LastTitleValueName(0), site.options().firstTitle);
  KTomewatchDlg dlg;
  dlg.m_strUrl = site.Url().toString();
  dlg.m_bExitWhenUnchanged = false;
  dlg.OnInitDialog();
  auto idle = [&] { return GetDlgItem(&dlg, 1002)->isEnabled() && dlg.windowTitle() == "Tomewatch"; };
  if (!WaitFor(idle)) {
    std::printf("the first scan did not finish\n");
    return 1;
  }
  int wrong = 0;
  QElapsedTimer clock;
  clock.start();
  double at100 = 0, at100Tree = 0;
  for (int i = 1; i <= scans; ++i) {
    const QString title = QString("Soak title %1").arg(i);
    site.options().firstTitle = title;
    // Equal: no message, the dialog stays; each scan reads the store anew.
    LastTitleStore(QApplication::applicationName())
        .WriteProfileString("General", LastTitleValueName(dlg.m_nTag), title);
    dlg.OnScan();
    if (!WaitFor(idle)) {
      std::printf("scan %d did not finish\n", i);
      return 1;
    }
    if (dlg.Text(1006) != title) ++wrong;
    if (i == 100 || i == 500 || i == scans) {
      const double self = RssMiB(getpid()), tree = TreeRssMiB(getpid());
      if (i == 100) at100 = self, at100Tree = tree;
      std::printf("after scan %4d: program %.1f MiB, process tree %.1f MiB; %lld s; %d deadline misses; %d wrong titles\n",
                  i, self, tree, clock.elapsed() / 1000, dlg.m_pScanner->m_walk.m_browser.MissedAnswers(), wrong);
      std::fflush(stdout);
    }
  }
  const SimpleBrowser& host = dlg.m_pScanner->m_walk.m_browser;
  std::printf("document-model calls: %.1f a scan\n", double(host.Engine()->Calls()) / (scans + 1));
  std::printf("growth from scan 100 to scan %d: program %+.1f%%, process tree %+.1f%% (goal <= 10%%)\n", scans,
              100.0 * (RssMiB(getpid()) / at100 - 1), 100.0 * (TreeRssMiB(getpid()) / at100Tree - 1));
  return wrong == 0 && dlg.m_pScanner->m_walk.m_browser.MissedAnswers() == 0 ? 0 : 1;
}
