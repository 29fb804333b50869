#pragma once
#include <QApplication>

#include "app/core/SwitchScan.h"

// The application object: prepares the platform, then runs the watch
// dialog modally and ends when it closes, or runs an unattended check to
// its verdict.
class KTomewatchApp : public QApplication {
  Q_OBJECT
 public:
  KTomewatchApp(int& argc, char** argv);
  ~KTomewatchApp() override;

  // Decisions taken before the application exists: --help and --version end
  // here (true, with `status`); an unattended check gets the offscreen
  // platform when none is set and a silenced console.
  static bool Preflight(int argc, char** argv, int& status);
  // The command line as read once for the whole run (by Preflight; without
  // it, this application's arguments): a refused line has `error` set.
  static const RunSwitches& Switches();

  // Runs the whole program; always false (no message loop of its own).
  bool InitInstance();
  int Run();

  // The watch dialog's or the check's verdict once it is over.
  int m_nExitStatus = 2;
};
