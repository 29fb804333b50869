// Whole-process figures against the floor: wall time, CPU time and the peak
// proportional memory (PSS) of the whole process tree (the program and every
// engine helper), next to a bare engine program walking the same pages with
// the same engine switches, profile and light load.
//
//   bench_process [runs] [tiny|covers|large|frame ...]
//   bench_process --detail [runs] [plain|realistic|large] [--baseline /path/to/Tomewatch]
//
// By default one table: per kind of page, the bare engine, the floor (the
// bare engine plus the least a scan of the present page does: the program's
// page watch in every frame and one title read after the result page's
// load handlers ran), a window run (it closes itself on an unchanged list)
// and an unattended check, medians of alternated runs and the ratios of
// each round. --detail gives, per kind of
// page, the program's knobs (hidden tab, loading everything), the engine's
// own switches and optionally another build.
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
  int status = 0;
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
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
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
// The engine switches the program runs with, the user's after its own.
QString SameSwitches() {
  const QString user = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
  return QString(kProgramSwitches) + (user.isEmpty() ? "" : " " + user);
}

// The program on an unchanged list: the window closes itself, a check finds
// nothing new.
QStringList ProgramArgs(CatalogueSite& site, const QString& home, bool check) {
  QSettings(home + "/config/Utils/Tomewatch.conf", QSettings::IniFormat)
      .setValue("General/1.LastTitle", site.options().firstTitle);
  QStringList args{"-URL-", site.Url().toString(), "-TAG-", "1"};
  if (check) args << "-CHECK-";
  return args;
}

struct Row {
  const char* name;
  const char* label;
  int covers;
  int largeRows;
  bool frames;
};

// Round by round a / b (or a - b), then the median and quartiles.
struct Spread {
  double median, low, high;
};
Spread PerRound(const std::vector<Figures>& a, const std::vector<Figures>& b, bool difference) {
  std::vector<double> r;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (difference)
      r.push_back(a[i].wallMs - b[i].wallMs);
    else if (b[i].wallMs > 0)
      r.push_back(a[i].wallMs / b[i].wallMs);
  return {Median(r), Quantile(r, 0.25), Quantile(r, 0.75)};
}

int Table(const QStringList& args, CatalogueSite& site) {
  const QString dir = QCoreApplication::applicationDirPath();
  int runs = 7;
  QStringList only;
  for (const QString& a : args) {
    if (a.toInt() > 0)
      runs = a.toInt();
    else
      only << a;
  }
  const Row rows[] = {{"tiny", "tiny site (3 pages)", 0, 0, false},
                      {"covers", "60 covers, 40 ms a request", 60, 0, false},
                      {"large", "12 MB result page", 0, 100000, false},
                      {"frame", "pages with an iframe", 0, 0, true}};
  struct Kind {
    QString program;
    bool tomewatch;
    bool check;
    std::map<QString, QString> env;
  };
  const Kind kinds[] = {{dir + "/engine_only", false, false, {{"QTWEBENGINE_CHROMIUM_FLAGS", SameSwitches()}}},
                        {dir + "/engine_only", false, false,
                         {{"QTWEBENGINE_CHROMIUM_FLAGS", SameSwitches()}, {"TW_BENCH_BARE_WATCH", "1"}}},
                        {dir + "/../../Tomewatch", true, false, {}},
                        {dir + "/../../Tomewatch", true, true, {}}};
  constexpr size_t kBare = 0, kFloor = 1, kWindow = 2, kCheck = 3, kKinds = 4;
  struct Result {
    const Row* row;
    std::vector<Figures> runs[kKinds];
    int failed = 0;
  };
  std::vector<Result> results;
  for (const Row& row : rows) {
    if (!only.isEmpty() && !only.contains(QLatin1String(row.name))) continue;
    site.options().covers = row.covers;
    site.options().largeRows = row.largeRows;
    site.options().frames = row.frames;
    Result result{&row, {}, 0};
    for (int round = 0; round < runs; ++round) {
      for (size_t k = 0; k < kKinds; ++k) {
        const size_t which = (k + size_t(round)) % kKinds;
        const Kind& kind = kinds[which];
        QTemporaryDir home;
        const QStringList programArgs = kind.tomewatch ? ProgramArgs(site, home.path(), kind.check)
                                                       : QStringList{site.Url().toString()};
        const Figures f = Measure(kind.program, programArgs, home.path(), kind.env);
        // A run that did not end as it should measured something else.
        if (f.status != 0) ++result.failed;
        result.runs[which].push_back(f);
      }
      std::fprintf(stderr, "%s: round %d of %d\n", row.name, round + 1, runs);
    }
    results.push_back(std::move(result));
  }
  std::printf("Wall time, medians of %d alternated runs; ratios and differences are the medians of the rounds' "
              "[quartiles]\n", runs);
  std::printf("%-28s %10s %10s %10s %10s  %-21s %-21s %-21s %-21s %-24s\n", "pages", "bare", "floor", "window",
              "check", "floor/bare", "window/bare", "check/bare", "check/window", "window-bare (ms)");
  for (const Result& r : results) {
    auto wall = [&](size_t k) { return Median(Pick(r.runs[k], &Figures::wallMs)); };
    auto ratio = [&](size_t a, size_t b) {
      const Spread x = PerRound(r.runs[a], r.runs[b], false);
      std::printf("  %5.3f [%5.3f-%5.3f]", x.median, x.low, x.high);
    };
    std::printf("%-28s %7.0f ms %7.0f ms %7.0f ms %7.0f ms", r.row->label, wall(kBare), wall(kFloor), wall(kWindow),
                wall(kCheck));
    ratio(kFloor, kBare);
    ratio(kWindow, kBare);
    ratio(kCheck, kBare);
    ratio(kCheck, kWindow);
    const Spread d = PerRound(r.runs[kWindow], r.runs[kBare], true);
    std::printf("  %+6.0f [%+.0f..%+.0f]", d.median, d.low, d.high);
    if (r.failed) std::printf("  (%d runs did not end with status 0)", r.failed);
    std::printf("\n");
  }
  std::printf("goal: window/bare and check/bare <= 1.02, check/window <= 1.0, window-bare <= 30 ms on the tiny "
              "site\n");
  std::fflush(stdout);
  return 0;
}

int DetailedModes(const QStringList& args, CatalogueSite& site) {
  const QString dir = QCoreApplication::applicationDirPath();
  int runs = 7;
  QString only, baseline;
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == "--baseline" && i + 1 < args.size())
      baseline = args[++i];
    else if (args[i].toInt() > 0)
      runs = args[i].toInt();
    else
      only = args[i];
  }
  const QString sameSwitches = SameSwitches();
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
        const QStringList programArgs = v.tomewatch ? ProgramArgs(site, home.path(), false)
                                                    : QStringList{site.Url().toString()};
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (geteuid() == 0)
    std::printf("note: running as root; the engine's sandbox is off, unlike for users\n");
  CatalogueSite site;
  site.Listen();
  if (args.value(0) == QLatin1String("--detail")) return DetailedModes(args.mid(1), site);
  return Table(args, site);
}
