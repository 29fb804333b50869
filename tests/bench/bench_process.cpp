// Whole-process figures against the floor: wall time, CPU time and the peak
// proportional memory (PSS) of the whole process tree (the program and every
// engine helper), for Tomewatch starting and closing itself on an unchanged
// list, next to a bare engine program walking the same pages with the same
// kind of profile and a hidden view, with the same engine switches and with
// the engine's defaults; optionally next to another build of Tomewatch.
//
//   bench_process [runs] [plain|realistic|large] [--baseline /path/to/Tomewatch]
//
// Runs are paired: every variant runs once per round, in an order that turns
// each round, so drift in the machine's load falls on all of them alike. Run
// it unprivileged, or the engine's sandbox (and what the switches change in
// it) is not what users get.
#include <QCoreApplication>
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
// What the program adds to the engine's switches before it starts.
constexpr const char* kProgramSwitches = "--no-unsandboxed-zygote";

struct Figures {
  double wallMs = 0, cpuMs = 0, pssMiB = 0;
};

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[size_t(q * double(v.size() - 1) + 0.5)];
}
double Median(const std::vector<double>& v) { return Quantile(v, 0.5); }

double PssMiB(int pid) {
  QFile f(QString("/proc/%1/smaps_rollup").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("Pss:")) return line.mid(4).trimmed().split(' ').first().toDouble() / 1024.0;
  return 0;
}

Figures Measure(const QString& program, const QStringList& args, const QString& home,
                const std::map<QString, QString>& extraEnv) {
  const QByteArray marker = "TW_BENCH_RUN=" + home.toLocal8Bit();
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TW_BENCH_RUN", home);
  env.insert("XDG_CONFIG_HOME", home + "/config");
  env.insert("XDG_DATA_HOME", home + "/data");
  env.insert("XDG_CACHE_HOME", home + "/cache");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  for (const auto& [name, value] : extraEnv) env.insert(name, value);
  p.setProcessEnvironment(env);
  p.setStandardErrorFile(QProcess::nullDevice());
  p.setStandardOutputFile(QProcess::nullDevice());
  const long tick = sysconf(_SC_CLK_TCK);
  std::map<int, double> cpu;  // last seen per process
  double peakPss = 0;
  int round = 0;
  QElapsedTimer wall;
  wall.start();
  p.start(program, args);
  while (p.state() != QProcess::NotRunning) {
    // CPU often, so a helper's last figure is close to its end; PSS (the
    // kernel walks every mapping for it) less often, to disturb less.
    const bool pss = round++ % 5 == 0;
    double treePss = 0;
    for (int pid : ProcessesWithEnv(marker)) {
      QFile stat(QString("/proc/%1/stat").arg(pid));
      if (!stat.open(QIODevice::ReadOnly)) continue;
      const QList<QByteArray> f = stat.readAll().split(')').last().trimmed().split(' ');
      if (f.size() < 22) continue;
      cpu[pid] = (f[11].toDouble() + f[12].toDouble()) * 1000.0 / tick;
      if (pss) treePss += PssMiB(pid);
    }
    peakPss = std::max(peakPss, treePss);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(5);
  }
  Figures r;
  r.wallMs = double(wall.nsecsElapsed()) / 1e6;
  for (auto& [pid, ms] : cpu) r.cpuMs += ms;
  r.pssMiB = peakPss;
  return r;
}

struct Variant {
  QString name;
  QString program;
  bool tomewatch;  // takes the program's switches and a store
  std::map<QString, QString> env;
  std::vector<Figures> runs;
  std::vector<double> bytes;
};

std::vector<double> Pick(const std::vector<Figures>& runs, double Figures::*field) {
  std::vector<double> v;
  for (const auto& f : runs) v.push_back(f.*field);
  return v;
}

void Report(const Variant& v) {
  auto cell = [&](double Figures::*field, const char* unit) {
    const std::vector<double> x = Pick(v.runs, field);
    std::printf("  %7.1f %-3s [%6.1f-%6.1f]", Median(x), unit, Quantile(x, 0), Quantile(x, 1));
  };
  std::printf("%-40s", qPrintable(v.name));
  cell(&Figures::wallMs, "ms");
  cell(&Figures::cpuMs, "ms");
  cell(&Figures::pssMiB, "MiB");
  if (!v.bytes.empty()) std::printf("  %.0f KiB", Median(v.bytes) / 1024.0);
  std::printf("\n");
}

// Round by round a / b, then the median and spread of those ratios.
void Ratio(const char* label, const Variant& a, const Variant& b, const char* goal) {
  std::printf("%-40s", label);
  for (double Figures::*field : {&Figures::wallMs, &Figures::cpuMs, &Figures::pssMiB}) {
    std::vector<double> r;
    for (size_t i = 0; i < std::min(a.runs.size(), b.runs.size()); ++i)
      if (b.runs[i].*field > 0) r.push_back(a.runs[i].*field / (b.runs[i].*field));
    std::printf("  %5.3f [%.3f-%.3f]        ", Median(r), Quantile(r, 0.25), Quantile(r, 0.75));
  }
  std::printf("   %s\n", goal);
}

struct Mode {
  const char* name;
  int covers;
  int largeRows;
  const char* goal;  // program against the bare engine with the same switches
};
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString dir = QCoreApplication::applicationDirPath();
  int runs = 7;
  QString only, baseline;
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == "--baseline" && i + 1 < args.size())
      baseline = args[++i];
    else if (args[i].toInt() > 0)
      runs = args[i].toInt();
    else
      only = args[i];
  }
  if (geteuid() == 0)
    std::printf("note: running as root; the engine's sandbox is off, unlike for users\n");
  CatalogueSite site;
  site.Listen();
  const QString userSwitches = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
  const QString sameSwitches = QString(kProgramSwitches) + (userSwitches.isEmpty() ? "" : " " + userSwitches);
  const Mode modes[] = {{"plain", 0, 0, "goal <= 1.02"},
                        {"realistic", 60, 0, ""},
                        {"large", 0, 100000, "goal <= 1.0"}};
  for (const Mode& mode : modes) {
    if (!only.isEmpty() && only != QLatin1String(mode.name)) continue;
    site.options().covers = mode.covers;
    site.options().largeRows = mode.largeRows;
    std::vector<Variant> variants;
    variants.push_back({"Tomewatch (hidden scan, light)", dir + "/../../Tomewatch", true, {}, {}, {}});
    variants.push_back({"Tomewatch, the page a hidden tab", dir + "/../../Tomewatch", true,
                        {{"TW_BENCH_HIDDEN_TAB", "1"}}, {}, {}});
    if (mode.covers > 0)
      variants.push_back({"Tomewatch loading everything", dir + "/../../Tomewatch", true,
                          {{"TW_BENCH_LOAD_EVERYTHING", "1"}}, {}, {}});
    variants.push_back({"bare engine, the program's switches", dir + "/engine_only", false,
                        {{"QTWEBENGINE_CHROMIUM_FLAGS", sameSwitches}}, {}, {}});
    variants.push_back({"bare engine, the engine's switches", dir + "/engine_only", false, {}, {}, {}});
    if (!baseline.isEmpty()) variants.push_back({"baseline build (" + baseline + ")", baseline, true, {}, {}, {}});
    for (int round = 0; round < runs; ++round) {
      for (size_t k = 0; k < variants.size(); ++k) {
        Variant& v = variants[(k + size_t(round)) % variants.size()];
        QTemporaryDir home;
        QStringList programArgs{site.Url().toString()};
        if (v.tomewatch) {
          QSettings(home.path() + "/config/Utils/Tomewatch.conf", QSettings::IniFormat)
              .setValue("General/1.LastTitle", site.options().firstTitle);
          programArgs = QStringList{"-URL-", site.Url().toString(), "-TAG-", "1"};
        }
        site.ResetCounts();
        v.runs.push_back(Measure(v.program, programArgs, home.path(), v.env));
        if (v.tomewatch) v.bytes.push_back(double(site.BytesSent()));
      }
    }
    std::printf("== %s pages, %d paired runs; medians [min-max]\n", mode.name, runs);
    std::printf("%-40s  %-28s  %-28s  %-28s\n", "", "wall", "tree CPU", "tree PSS (peak)");
    for (const Variant& v : variants) Report(v);
    std::printf("ratios, medians of the rounds [quartiles]:\n");
    const Variant& program = variants.front();
    auto find = [&](const char* prefix) -> const Variant* {
      for (const Variant& v : variants)
        if (v.name.startsWith(prefix)) return &v;
      return nullptr;
    };
    Ratio("program / bare, the program's switches", program, *find("bare engine, the program's"), mode.goal);
    Ratio("program / bare, the engine's switches", program, *find("bare engine, the engine's"), "");
    if (const Variant* everything = find("Tomewatch loading")) {
      Ratio("light / loading everything", program, *everything, "");
      std::printf("%-40s  bytes %.3f\n", "", Median(program.bytes) / Median(everything->bytes));
    }
    // What a visible tab costs the scan, and the rest of the change against
    // the baseline without it.
    if (const Variant* hidden = find("Tomewatch, the page a hidden tab")) {
      Ratio("visible tab / hidden tab", program, *hidden, "");
      if (const Variant* base = find("baseline")) Ratio("hidden tab / baseline build", *hidden, *base, "");
    }
    if (const Variant* base = find("baseline"))
      Ratio("program / baseline build", program, *base,
            mode.covers == 0 && mode.largeRows == 0 ? "goal wall <= 0.9, CPU <= 0.85" : "goal <= 1.0");
    std::fflush(stdout);
  }
  return 0;
}
