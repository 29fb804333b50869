#pragma once
#include <QObject>
#include <memory>

#include "app/engine/ScanSession.h"

class QEventLoop;
class ScanClock;

// The unattended check's face of a scan session: no widget is made; the
// verdict goes to standard output and error, and the exit status says it.
class KCheckRunner : public QObject {
  Q_OBJECT
 public:
  KCheckRunner(const ScanRequest& request, ScanClock& clock);
  ~KCheckRunner() override;

  // Runs the check to its verdict; answers the exit status (0 nothing new,
  // 1 new titles, 2 failed).
  int Run();
  // The check ends with this failure where the walk stands now.
  void FailCheck(const QString& reason);
  ScanSession& Session() { return m_session; }

 private:
  void Verdict();
  // The one end of a check: writes the verdict (the lines to standard output
  // first, then the line to standard error), and only once the lines are out
  // acknowledges them when asked; settles the exit status.
  void EndCheck(int status, const QStringList& out = {}, const QString& err = {}, bool acknowledge = false);

  ScanSession m_session;
  bool m_bDone = false;
  int m_nExitStatus = 2;
  QEventLoop* m_pLoop = nullptr;
};
