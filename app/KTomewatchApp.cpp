#include "app/KTomewatchApp.h"

#include "app/KTomewatchDlg.h"
#include "app/SwitchScan.h"
#include "layout/DialogBuilder.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
int& PrepareEngine(int& argc) {
  // The engine shares GL contexts with the widgets; must precede the app.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  return argc;
}
KTomewatchApp* g_app = nullptr;
}  // namespace

KTomewatchApp::KTomewatchApp(int& argc, char** argv) : QApplication(PrepareEngine(argc), argv) {
  g_app = this;
  // No name of our own: the executable's name without extension, as Qt does.
}

KTomewatchApp::~KTomewatchApp() { g_app = nullptr; }

KTomewatchApp* KTomewatchApp::Instance() { return g_app; }

QString KTomewatchApp::CommandLine() const {
#ifdef Q_OS_WIN
  // The raw text after the program path, quotes kept.
  const QString raw = QString::fromWCharArray(GetCommandLineW());
  qsizetype i = 0;
  if (raw.startsWith(u'"')) {
    i = raw.indexOf(u'"', 1);
    i = i < 0 ? raw.size() : i + 1;
  } else {
    while (i < raw.size() && raw[i] != u' ' && raw[i] != u'\t') ++i;
  }
  while (i < raw.size() && (raw[i] == u' ' || raw[i] == u'\t')) ++i;
  return raw.mid(i);
#else
  return JoinCommandLine(arguments().mid(1));
#endif
}

bool KTomewatchApp::InitInstance() {
  setWindowIcon(AppIcon());
  KTomewatchDlg dlg;
  m_pWatchDlg = &dlg;
  ScanSwitches(CommandLine(), dlg.m_nTag, dlg.m_strUrl, dlg.m_strLinkText, dlg.m_bExitWhenUnchanged);
  dlg.DoModal();
  m_pWatchDlg = nullptr;
  return false;
}

int KTomewatchApp::Run() {
  InitInstance();
  return 0;
}
