#pragma once
// The real program run as a scheduler runs it: no display, no platform
// chosen, config and data folders of the test's own; the verdict is in the
// exit status and the two output streams.
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

struct Outcome {
  int status = -1;  // -1: killed by a signal, or not ended in time
  int signal = 0;   // the signal that ended it
  QString out;
  QString err;
  qint64 ms = 0;
  // Wall-clock milliseconds since the epoch: just before the start, and when
  // something on standard error was first seen (0: never). What the program
  // did and dated lies between the two.
  qint64 startedAt = 0;
  qint64 errAt = 0;
};

// How the caller's surroundings differ from a plain shell's.
struct Surroundings {
  QString configHome;
  QString dataHome;
  QString stateHome;           // the history's; empty: the caller's
  QString stdoutFile;          // standard output goes to this file
  QString stderrFile;          // standard error goes to this file (Outcome::err stays empty)
  bool closeStdout = false;    // standard output is closed at start
  bool closeStderr = false;    // standard error is closed at start
  QStringList unset;           // variables removed
  QMap<QString, QString> set;  // variables set
  QString asUser;              // run as this user (through runuser: the caller is root)
  qint64 fileSizeLimit = 0;    // bytes a file may grow to (ulimit -f); 0 no limit of ours
  QString program = QStringLiteral("Tomewatch");  // the name in the build folder it is started as
};

// `whileRunning` is called now and then with the program's process id.
inline Outcome RunProgram(const QStringList& args, const Surroundings& s,
                          const std::function<void(qint64 pid)>& whileRunning = {}) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  env.insert("XDG_CONFIG_HOME", s.configHome);
  env.insert("XDG_DATA_HOME", s.dataHome);
  if (!s.stateHome.isEmpty()) env.insert("XDG_STATE_HOME", s.stateHome);
  for (const QString& name : s.unset) env.remove(name);
  for (auto it = s.set.begin(); it != s.set.end(); ++it) env.insert(it.key(), it.value());
  p.setProcessEnvironment(env);
  if (!s.stdoutFile.isEmpty()) p.setStandardOutputFile(s.stdoutFile);
  if (!s.stderrFile.isEmpty()) p.setStandardErrorFile(s.stderrFile);
  p.setChildProcessModifier([closeStdout = s.closeStdout, closeStderr = s.closeStderr, limit = s.fileSizeLimit] {
    if (closeStdout) ::close(1);
    if (closeStderr) ::close(2);
    if (limit > 0) {
      const rlimit fsize{rlim_t(limit), rlim_t(limit)};
      ::setrlimit(RLIMIT_FSIZE, &fsize);
    }
  });
  qint64 errAt = 0;
  QObject::connect(&p, &QProcess::readyReadStandardError, [&errAt] {
    if (!errAt) errAt = QDateTime::currentMSecsSinceEpoch();
  });
  const qint64 startedAt = QDateTime::currentMSecsSinceEpoch();
  QElapsedTimer clock;
  clock.start();
  const QString program = QStringLiteral(TW_BUILD_DIR "/") + s.program;
  if (s.asUser.isEmpty())
    p.start(program, args);
  else
    p.start("runuser", QStringList{"-u", s.asUser, "--", program} + args);
  if (!p.waitForStarted()) return {};
  // The site answers from this process's event loop: it runs until the
  // program ends (no sleeping poll, which would hold each answer back), at
  // least as long as the check's own deadline and guard allow it to run.
  const int deadline = args.indexOf("-DEADLINE-") >= 0 ? args.value(args.indexOf("-DEADLINE-") + 1).toInt() : 0;
  QEventLoop loop;
  QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  limit.start(qMax(60000, deadline * 1000 + 30000));
  QTimer watch;
  if (whileRunning) {
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (p.state() == QProcess::Running) whileRunning(p.processId());
    });
    watch.start(10);
  }
  if (p.state() != QProcess::NotRunning) loop.exec();
  if (p.state() != QProcess::NotRunning) return {};
  Outcome o;
  o.ms = clock.elapsed();
  o.startedAt = startedAt;
  o.errAt = errAt;
  o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  o.signal = p.exitStatus() == QProcess::CrashExit ? p.exitCode() : 0;
  o.out = QString::fromUtf8(p.readAllStandardOutput());
  o.err = QString::fromUtf8(p.readAllStandardError());
  return o;
}
