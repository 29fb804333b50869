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

 signals:
  // "Mark as seen" on the check's notice stored the page of its verdict.
  void MarkedSeen();

 private:
  // -NOTIFY-: after the verdict, tells the desktop, and waits a while for
  // a person to act on the notice.
  void Announce();
  void Verdict();
  // The one end of a check: writes the verdict (the lines to standard output
  // first, then the line to standard error), and only once the lines are out
  // acknowledges them when asked; settles the exit status.
  void EndCheck(int status, const QStringList& out = {}, const QString& err = {}, bool acknowledge = false);

  ScanSession m_session;
  ScanClock& m_clock;
  bool m_bDone = false;
  // What the notice will say: the news of the verdict, or this failure.
  bool m_bNews = false;
  QString m_strFailure;
  QEventLoop* m_pWait = nullptr;
  int m_nExitStatus = 2;
  QEventLoop* m_pLoop = nullptr;
};
