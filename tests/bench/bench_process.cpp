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

struct Mode {
  const char* name;
  int covers;
  int largeRows;
};

std::vector<double> Pick(const std::vector<Figures>& runs, double Figures::*field) {
  std::vector<double> v;
  for (const auto& f : runs) v.push_back(f.*field);
  return v;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString dir = QCoreApplication::applicationDirPath();
  const int runs = argc > 1 ? atoi(argv[1]) : 7;
  const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  CatalogueSite site;
  site.Listen();
  const Mode modes[] = {{"plain", 0, 0}, {"realistic", 60, 0}, {"large", 0, 100000}};
  for (const Mode& mode : modes) {
    if (!only.isEmpty() && only != QLatin1String(mode.name)) continue;
    site.options().covers = mode.covers;
    site.options().largeRows = mode.largeRows;
    std::vector<Figures> light, everything, engine;
    std::vector<double> lightBytes, everythingBytes;
    for (int i = 0; i < runs; ++i) {
      for (const bool all : {false, true}) {
        QTemporaryDir home;
        QSettings(home.path() + "/config/Utils/Tomewatch.conf", QSettings::IniFormat)
            .setValue("General/1.LastTitle", site.options().firstTitle);
        site.ResetCounts();
        qputenv("TW_BENCH_LOAD_EVERYTHING", all ? "1" : "");
        const Figures f =
            Measure(dir + "/../../Tomewatch", {"-URL-", site.Url().toString(), "-TAG-", "1"}, home.path());
        (all ? everything : light).push_back(f);
        (all ? everythingBytes : lightBytes).push_back(double(site.BytesSent()));
      }
      if (mode.covers == 0 && mode.largeRows == 0) {
        QTemporaryDir home2;
        engine.push_back(Measure(dir + "/engine_only", {site.Url().toString()}, home2.path()));
      }
    }
    qunsetenv("TW_BENCH_LOAD_EVERYTHING");
    std::printf("== %s pages\n", mode.name);
    Report("Tomewatch (hidden scan, light)", light);
    std::printf("%-34s fetched %.0f KiB\n", "", Median(lightBytes) / 1024.0);
    Report("Tomewatch loading everything", everything);
    std::printf("%-34s fetched %.0f KiB\n", "", Median(everythingBytes) / 1024.0);
    std::printf("light / everything: wall %.2f, cpu %.2f, memory %.2f, bytes %.3f\n",
                Median(Pick(light, &Figures::wallMs)) / Median(Pick(everything, &Figures::wallMs)),
                Median(Pick(light, &Figures::cpuMs)) / Median(Pick(everything, &Figures::cpuMs)),
                Median(Pick(light, &Figures::peakMiB)) / Median(Pick(everything, &Figures::peakMiB)),
                Median(lightBytes) / Median(everythingBytes));
    if (!engine.empty()) {
      Report("engine alone, same three pages", engine);
      std::printf("light / engine alone (goal <= 1.3): wall %.2f, cpu %.2f, memory %.2f\n",
                  Median(Pick(light, &Figures::wallMs)) / Median(Pick(engine, &Figures::wallMs)),
                  Median(Pick(light, &Figures::cpuMs)) / Median(Pick(engine, &Figures::cpuMs)),
                  Median(Pick(light, &Figures::peakMiB)) / Median(Pick(engine, &Figures::peakMiB)));
    }
    std::fflush(stdout);
  }
  return 0;
}
