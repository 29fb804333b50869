#pragma once
#include <QApplication>

class KTomewatchDlg;

// The application object: prepares the platform, runs the watch dialog
// modally, and ends when it closes.
class KTomewatchApp : public QApplication {
  Q_OBJECT
 public:
  KTomewatchApp(int& argc, char** argv);
  ~KTomewatchApp() override;
  static KTomewatchApp* Instance();

  // Runs the whole program; always false (no message loop of its own).
  bool InitInstance();
  int Run();
  // The command-line text after the program path, as one string.
  QString CommandLine() const;

  KTomewatchDlg* m_pWatchDlg = nullptr;
};
