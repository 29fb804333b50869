#pragma once
#include <QDeadlineTimer>
#include <QObject>
#include <memory>

#include "app/SwitchScan.h"
#include "app/TagRecord.h"

class QEventLoop;
class ScanWalk;
struct NewTitles;

// One unattended check, from the command line to its verdict: the walk
// (with a browser that has no window), the store, the deadline, the
// retries, the -TRIES- count, and the verdict's writing. No widget is made.
class KCheckRunner : public QObject {
  Q_OBJECT
 public:
  KCheckRunner(const CheckSwitches& check, int tag, const QString& url, const QString& linkText);
  ~KCheckRunner() override;

  // Runs the check to its verdict; answers the exit status (0 nothing new,
  // 1 new titles, 2 failed).
  int Run();
  // The check ends with this failure where the walk stands now.
  void FailCheck(const QString& reason);
  // The walk, once the engine has started; null before.
  ScanWalk* Walk() const { return m_pWalk.get(); }

 private:
  void ScanProgress(int step);
  void ScanFinished();
  // The walk cannot move on from a completed page. A failure that may pass
  // (`transient`) walks the path again from the home page, after a growing
  // pause, while the deadline allows.
  void ScanStuck(int step, const QString& url, const QString& reason, bool transient);
  void Verdict(const NewTitles& news, const QStringList& readable);
  // The one end of a check: writes the verdict (the lines to standard output
  // first, then the line to standard error), and only once the lines are out
  // acknowledges them when asked; settles the exit status.
  void EndCheck(int status, const QStringList& out = {}, const QString& err = {}, bool acknowledge = false);
  void DeadlinePassed();
  // Counts a failed check of the tag (the count, when kept, in `counted`);
  // true when its line is to be printed.
  bool CountFailure(int* counted = nullptr);
  // How long a store write may wait for another process's lock: what is left.
  int LockWaitMs() const;
  QString ScanUrl() const;

  const CheckSwitches m_check;
  const QString m_strUrl;
  const QString m_strLinkText;
  TagRecord m_record;
  std::unique_ptr<ScanWalk> m_pWalk;
  int m_nAttempts = 1;
  bool m_bRetryPending = false;
  bool m_bDone = false;
  int m_nExitStatus = 2;
  QEventLoop* m_pLoop = nullptr;
  QDeadlineTimer m_deadline;
};
