// Whole-process figures: wall time, CPU time and the peak memory of the whole
// process tree (the program and every engine helper), for Tomewatch starting
// and closing itself on an unchanged list, next to the engine alone walking
// the same three pages.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <map>
#include <unistd.h>

#include "CatalogueSite.h"
#include "ProcTree.h"

namespace {
struct Figures {
  double wallMs = 0, cpuMs = 0, peakMiB = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

Figures Measure(const QString& program, const QStringList& args, const QString& home) {
  const QByteArray marker = "TW_BENCH_RUN=" + home.toLocal8Bit();
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TW_BENCH_RUN", home);
  env.insert("XDG_CONFIG_HOME", home + "/config");
  env.insert("XDG_DATA_HOME", home + "/data");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  p.setStandardErrorFile(QProcess::nullDevice());
  p.setStandardOutputFile(QProcess::nullDevice());
  const long tick = sysconf(_SC_CLK_TCK);
  const long page = sysconf(_SC_PAGESIZE);
  std::map<int, double> cpu;  // last seen per process
  double peak = 0;
  QElapsedTimer wall;
  wall.start();
  p.start(program, args);
  while (p.state() != QProcess::NotRunning) {
    double rss = 0;
    for (int pid : ProcessesWithEnv(marker)) {
      QFile stat(QString("/proc/%1/stat").arg(pid));
      if (!stat.open(QIODevice::ReadOnly)) continue;
      const QList<QByteArray> f = stat.readAll().split(')').last().trimmed().split(' ');
      if (f.size() < 22) continue;
      cpu[pid] = (f[11].toDouble() + f[12].toDouble()) * 1000.0 / tick;
      rss += f[21].toDouble() * page;
    }
    peak = std::max(peak, rss);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(5);
  }
  Figures r;
  r.wallMs = wall.nsecsElapsed() / 1e6;
  for (auto& [pid, ms] : cpu) r.cpuMs += ms;
  r.peakMiB = peak / (1024.0 * 1024.0);
  return r;
}

void Report(const char* name, const std::vector<Figures>& runs) {
  std::vector<double> w, c, m;
  for (const auto& f : runs) w.push_back(f.wallMs), c.push_back(f.cpuMs), m.push_back(f.peakMiB);
  std::printf("%-34s wall %7.0f ms   cpu %7.0f ms   peak tree memory %6.1f MiB   (median of %zu)\n", name,
              Median(w), Median(c), Median(m), runs.size());
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString dir = QCoreApplication::applicationDirPath();
  const int runs = argc > 1 ? atoi(argv[1]) : 7;
  CatalogueSite site;
  site.Listen();
  std::vector<Figures> program, engine;
  for (int i = 0; i < runs; ++i) {
    QTemporaryDir home;
    QSettings(home.path() + "/config/Utils/Tomewatch.conf", QSettings::IniFormat)
        .setValue("General/1.LastTitle", site.options().firstTitle);
    program.push_back(Measure(dir + "/../../Tomewatch", {"-URL-", site.Url().toString(), "-TAG-", "1"}, home.path()));
    QTemporaryDir home2;
    engine.push_back(Measure(dir + "/engine_only", {site.Url().toString()}, home2.path()));
  }
  Report("Tomewatch, unchanged list", program);
  Report("engine alone, same three pages", engine);
  std::vector<double> pw, ew;
  for (auto& f : program) pw.push_back(f.wallMs);
  for (auto& f : engine) ew.push_back(f.wallMs);
  std::vector<double> pc, ec, pm, em;
  for (auto& f : program) pc.push_back(f.cpuMs), pm.push_back(f.peakMiB);
  for (auto& f : engine) ec.push_back(f.cpuMs), em.push_back(f.peakMiB);
  std::printf("ratios (goal <= 1.3): wall %.2f, cpu %.2f, memory %.2f\n", Median(pw) / Median(ew),
              Median(pc) / Median(ec), Median(pm) / Median(em));
  return 0;
}
