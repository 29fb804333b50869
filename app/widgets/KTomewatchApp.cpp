#include "app/widgets/KTomewatchApp.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

#include "base/Console.h"
#include "app/core/HomeFolder.h"
#include "app/engine/KCheckRunner.h"
#include "app/widgets/KTomewatchDlg.h"
#include "app/core/LastTitleStore.h"
#include "app/core/SwitchScan.h"
#include "app/core/TitleHistory.h"
#include "base/Format.h"
#include "app/widgets/WatchHandover.h"
#include "base/Clock.h"
#include "browser/widgets/BrowserWindow.h"
#include "browser/engine/WebDom.h"
#include "layout/widgets/DialogBuilder.h"
#include "app/dbus/DesktopNotifier.h"
#include "scanner/core/TitleList.h"

namespace {
int& PrepareEngine(int& argc) {
  // The engine shares GL contexts with the widgets; must precede the app.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  webdom::RegisterSchemes();
  return argc;
}
// -NOTIFY- for a check that fails before the engine starts: these failures
// are never held back (-TRIES- counts the scans' own).
void AnnounceEarlyFailure(int& argc, char** argv, const QString& line) {
  const QCoreApplication app(argc, argv);
  QString why;
  if (!ShowFailureNotice(line, &why)) Console::Err(NoNoticeLine(why));
}
// How long past its deadline a check's process may take to end.
constexpr qint64 kGuardGraceMs = 1500;
// The command line as Preflight read it, once, for both faces.
std::optional<RunSwitches> g_switches;

// -HISTORY-: what the tag's scans found new, newest first; no engine, no
// display. Status 2 when the history or the lines cannot be had.
int PrintHistory(int tag) {
  const HistoryFile file(kAppName, tag);
  History history;
  QString why;
  if (!file.Read(&history, &why)) {
    Console::Err(QStringLiteral("Tomewatch: ") + why);
    return 2;
  }
  if (history.isEmpty()) {
    Console::Err(Format(QStringLiteral("Tomewatch: no new titles recorded yet for tag %d (%s)"), tag, file.Location()));
    return 0;
  }
  bool written = true;
  for (const QString& line : HistoryLines(history))
    if (!(written = Console::Out(line, &why))) break;
  if (written && Console::FlushOut(&why)) return 0;
  Console::Err(QStringLiteral("Tomewatch: the history could not be written to standard output: ") + why);
  return 2;
}
}  // namespace

KTomewatchApp::KTomewatchApp(int& argc, char** argv) : QApplication(PrepareEngine(argc), argv) {
  // Every browser host of the program drives the engine.
  SimpleBrowser::s_controlFactory = CreateEngineControl;
  PageViews() = CreateEngineView;
  // One name whatever the program was started as (Debian's lower-case
  // link too), so one store, one engine profile and one window class
  // (WM_CLASS's class, which the desktop entry's StartupWMClass names).
  setApplicationName(kAppName);
  // The desktop entry gives the window its icon and name in the desktop.
  setDesktopFileName(QStringLiteral("tomewatch"));
}

KTomewatchApp::~KTomewatchApp() = default;

const RunSwitches& KTomewatchApp::Switches() {
  // Without Preflight (a test's application object): its own arguments.
  if (!g_switches) g_switches = ParseRunSwitches(JoinCommandLine(QCoreApplication::arguments().mid(1)));
  return *g_switches;
}

bool KTomewatchApp::Preflight(int argc, char** argv, int& status) {
  Console::GuardStandardFds();
  SetHomeWhenUnset();
  // What runs before the application object goes by the same name.
  QCoreApplication::setApplicationName(kAppName);
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const QString first = args.value(0);
  // What was asked for is all that is printed: one that did not get out
  // whole is a failure, as for a check's titles.
  const auto print = [&status](const char* what, const QByteArray& text) {
    if (std::fputs(text.constData(), stdout) >= 0 && std::fflush(stdout) == 0) {
      status = 0;
      return;
    }
    const int error = errno;
    std::fprintf(stderr, "Tomewatch: the %s could not be written to standard output: %s\n", what,
                 std::strerror(error));
    status = 2;
  };
  if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
    print("usage", UsageText().toLocal8Bit());
    return true;
  }
  if (first == QLatin1String("--version")) {
    print("version", QByteArrayLiteral("Tomewatch " TW_VERSION "\n"));
    return true;
  }
  // The engine's graphics report would reach a journal every hour; the
  // usual logging rules turn it on again.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", EngineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
  const QString line = JoinCommandLine(args);
  g_switches = ParseRunSwitches(line);
  const CheckSwitches& check = g_switches->check;
  const QString& refused = g_switches->error;
  // A check says a refused word at once; so does a window that could not
  // open to say it.
  const QString problem =
      check.Unattended() || args.contains(QLatin1String("-platform"))
          ? QString()
          // Without a display the toolkit would abort with a message about
          // reinstalling; say what is wrong instead.
          : NoDisplayProblem(qEnvironmentVariable("QT_QPA_PLATFORM"), qEnvironmentVariable("DISPLAY"),
                             qEnvironmentVariable("WAYLAND_DISPLAY"));
  if (!problem.isEmpty() || (!refused.isEmpty() && check.Unattended())) {
    std::fputs(qPrintable(QStringLiteral("Tomewatch: ") + (refused.isEmpty() ? problem : refused) + u'\n'), stderr);
    status = 2;
    return true;
  }
  if (check.bHistory) {
    status = PrintHistory(g_switches->nTag);
    return true;
  }
  // A store an earlier version kept under the lower-case name joins ours,
  // once (not on a refused line, which stores nothing); one that cannot be
  // merged now stays as it is for the next run.
  if (refused.isEmpty()) {
    constexpr int kMergeWaitMs = 500;
    const QString store = LastTitleStore(kAppName).Location();
    MergeStores(QFileInfo(store).path() + u'/' + QString(kAppName).toLower() + QStringLiteral(".conf"), store,
                kMergeWaitMs);
  }
  if (check.Unattended()) {
    // A check never shows anything: an inherited platform (xcb without a
    // display) could only abort it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Console::Silence();
    const QString& url = g_switches->strUrl;
    Console::SetNetPrefix(FailureLine(url, 1, QString()));
    if (!url.trimmed().isEmpty() && !IsWebAddress(url) && Console::Claim()) {
      // Before the engine starts: nothing of it is needed to say no.
      Console::Err(NotWebAddressLine(url));
      Console::Settle(2);
      if (check.bNotify) AnnounceEarlyFailure(argc, argv, NotWebAddressLine(url));
      status = 2;
      return true;
    }
    // Whatever happens, the process is gone soon after the deadline, counted
    // from its start.
    Console::ArmNet(qint64(check.nDeadlineSec) * 1000 + kGuardGraceMs);
    struct rlimit fsize {};
    if (::getrlimit(RLIMIT_FSIZE, &fsize) != 0) fsize.rlim_cur = RLIM_INFINITY;
    const QString problem = EngineStartProblem(::geteuid() == 0, qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"),
                                               qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS"),
                                               quint64(fsize.rlim_cur));
    if (!problem.isEmpty() && Console::Claim()) {
      Console::Err(FailureLine(url, 1, problem));
      Console::Settle(2);
      if (check.bNotify) AnnounceEarlyFailure(argc, argv, FailureLine(url, 1, problem));
      status = 2;
      return true;
    }
    Console::CatchMessages();
  }
  return false;
}

bool KTomewatchApp::InitInstance() {
  const RunSwitches& switches = Switches();
  if (!switches.error.isEmpty()) {
    // Nothing is scanned, loaded or stored on a line not understood.
    if (switches.check.Unattended())
      std::fputs(qPrintable(QStringLiteral("Tomewatch: ") + switches.error + u'\n'), stderr);
    else
      // Started by a timer too: the box waits without taking the focus.
      AppMessageBox(nullptr, switches.error, QMessageBox::Warning, QString(), false);
    m_nExitStatus = 2;
    return false;
  }
  const int tag = switches.nTag;
  const bool exitWhenUnchanged = switches.bExitWhenUnchanged;
  const QString url = switches.strUrl, linkText = switches.strLinkText;
  const CheckSwitches check = switches.check;
  if (check.Unattended()) {
    // No window: nothing of the widgets is made.
    KCheckRunner runner({tag, url, linkText, check}, ProcessClock());
    // TERM, INT, HUP and their kin end the check in order, with its line.
    Console::OnEndRequest(&runner, [&runner](const QString& reason) { runner.FailCheck(reason); });
    // "Mark as seen": the open window of the same watch shows it.
    connect(&runner, &KCheckRunner::MarkedSeen, &runner,
            [&] { WatchHandover(tag, url, linkText).TellStoreChanged(); });
    m_nExitStatus = runner.Run();
    return false;
  }
  // The dialog font is matched, loaded and measured on a thread of its own
  // while this one starts the engine: the controls then find it at hand.
  const auto fonts = std::async(std::launch::async, [font = DialogFont()] { MapDialogRect(font, QRect()); });
  // A window of this watch is open already: it scans again, this run ends.
  WatchHandover handover(tag, url, linkText);
  switch (handover.HandOverOrListen()) {
    case WatchHandover::Outcome::HandedOver:
      m_nExitStatus = 0;
      return false;
    case WatchHandover::Outcome::NoAnswer:
      std::fputs("Tomewatch: a window of this watch is open but does not answer; this run ends\n", stderr);
      m_nExitStatus = 2;
      return false;
    case WatchHandover::Outcome::Listening: break;
  }
  setWindowIcon(AppIcon());
  KTomewatchDlg dlg;
  dlg.m_nTag = tag;
  dlg.m_strUrl = url;
  dlg.m_strLinkText = linkText;
  dlg.m_bExitWhenUnchanged = exitWhenUnchanged;
  dlg.m_nDeadlineSec = check.nDeadlineSec;
  dlg.m_nTries = check.nTries;
  connect(&handover, &WatchHandover::RunHandedOver, &dlg, &KTomewatchDlg::OnRunHandedOver);
  connect(&handover, &WatchHandover::StoreChanged, &dlg, &KTomewatchDlg::OnStoreChanged);
  dlg.DoModal();
  m_nExitStatus = dlg.m_nExitStatus;
  return false;
}

int KTomewatchApp::Run() {
  // What the pages of this run store goes with it.
  webdom::ForgetSiteStorageAtExit();
  InitInstance();
  return m_nExitStatus;
}
