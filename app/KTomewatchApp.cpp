#include "app/KTomewatchApp.h"

#include <cstdio>

#include "app/Console.h"
#include "app/KTomewatchDlg.h"
#include "app/SwitchScan.h"
#include "browser/WebDom.h"
#include "layout/DialogBuilder.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
int& PrepareEngine(int& argc) {
  // The engine shares GL contexts with the widgets; must precede the app.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  webdom::RegisterSchemes();
  return argc;
}
KTomewatchApp* g_app = nullptr;
}  // namespace

KTomewatchApp::KTomewatchApp(int& argc, char** argv) : QApplication(PrepareEngine(argc), argv) {
  g_app = this;
  // No name of our own: the executable's name without extension, as Qt does.
  // The desktop entry gives the window its icon and name in the desktop.
  setDesktopFileName(QStringLiteral("tomewatch"));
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

bool KTomewatchApp::Preflight(int argc, char** argv, int& status) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const QString first = args.value(0);
  if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
    std::fputs(UsageText().toLocal8Bit().constData(), stdout);
    status = 0;
    return true;
  }
  if (first == QLatin1String("--version")) {
    std::printf("Tomewatch %s\n", TW_VERSION);
    status = 0;
    return true;
  }
  if (ScanCheckSwitches(JoinCommandLine(args)).bCheck) {
    // No display needed; an explicit platform choice is the caller's.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Console::Silence();
  }
  return false;
}

bool KTomewatchApp::InitInstance() {
  setWindowIcon(AppIcon());
  KTomewatchDlg dlg;
  m_pWatchDlg = &dlg;
  const QString line = CommandLine();
  ScanSwitches(line, dlg.m_nTag, dlg.m_strUrl, dlg.m_strLinkText, dlg.m_bExitWhenUnchanged);
  const CheckSwitches check = ScanCheckSwitches(line);
  if (check.bCheck) {
    dlg.m_nDeadlineSec = check.nDeadlineSec;
    dlg.m_bSetLast = check.bSetLast;
    dlg.RunCheck();
  } else {
    dlg.DoModal();
  }
  m_nExitStatus = dlg.m_nExitStatus;
  m_pWatchDlg = nullptr;
  return false;
}

int KTomewatchApp::Run() {
  InitInstance();
  return m_nExitStatus;
}
