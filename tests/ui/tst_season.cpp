// A season of hourly checks as a scheduler runs them (-CHECK- -SETLAST-
// -TRIES- 3), against a catalogue that changes and breaks as real ones do.
// The promise: every added title printed exactly once, on the first check
// that completes after it appeared; nothing printed that was not added; a
// failure line on the 3rd, 6th, ... consecutive failed check and never for a
// blip that a retry rides out; nothing else on either stream, no engine
// helper left behind, nothing else in the store. Prints the season's figures.
#include <QRandomGenerator>
#include <QSettings>
#include <algorithm>
#include <sys/resource.h>

#include "CatalogueSite.h"
#include "CheckRun.h"
#include "ProcTree.h"
#include "TestSupport.h"

namespace {
enum class State { Normal, Add, Withdraw, Blip, Refuse, Slow, NoMarkers, Special };
struct Day {
  State state = State::Normal;
  int n = 0;  // titles added, or pages answered 503
};
constexpr int kChecks = 200;
constexpr int kTries = 3;
constexpr int kPageTitles = 20;  // what the result page shows of the list

bool Fails(State s) { return s == State::Refuse || s == State::Slow || s == State::NoMarkers; }

// A season planned by a fixed seed: the same one every run.
std::vector<Day> Plan() {
  QRandomGenerator rng(20261216);
  std::vector<Day> days;
  while (int(days.size()) < kChecks) {
    const int r = int(rng.bounded(100));
    auto run = [&](State s, int most) {
      for (int i = int(rng.bounded(most)) + 1; i > 0; --i) days.push_back({s, 0});
    };
    if (r < 45) days.push_back({State::Normal, 0});
    else if (r < 70) days.push_back({State::Add, int(rng.bounded(3)) + 1});
    else if (r < 77) days.push_back({State::Withdraw, 0});
    else if (r < 82) days.push_back({State::Blip, int(rng.bounded(2)) + 1});
    else if (r < 86) run(State::Refuse, 7);
    else if (r < 88) run(State::Slow, 2);
    else if (r < 91) run(State::NoMarkers, 4);
    else if (r < 94) days.push_back({State::Special, 1});
    else days.push_back({State::Normal, 0});
  }
  days.resize(kChecks);
  return days;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ChildCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}  // namespace

class TstSeason : public QObject {
  Q_OBJECT
  CatalogueSite m_site;
  QTemporaryDir m_dir;
  QStringList m_list;  // the whole new-additions list, newest first
  int m_serial = 0;

  QString Conf() const { return m_dir.path() + "/config/Utils/Tomewatch.conf"; }
  void Publish() { m_site.options().newTitles = m_list.mid(0, kPageTitles); }

 private slots:
  void initTestCase() { QVERIFY(m_site.Listen()); }

  void aSeasonKeepsThePromise() {
    const QByteArray marker = "TW_SEASON=" + QByteArray::number(QCoreApplication::applicationPid());
    Surroundings env;
    env.configHome = m_dir.path() + "/config";
    env.dataHome = m_dir.path() + "/data";
    env.set.insert("TW_SEASON", QString::number(QCoreApplication::applicationPid()));
    QStringList args{"-URL-", m_site.Url().toString(), "-TAG-", "7", "-CHECK-", "-SETLAST-",
                     "-TRIES-", QString::number(kTries), "-DEADLINE-", "60"};
    for (int i = 0; i < 25; ++i) m_list << QString("Backlist %1").arg(i);
    Publish();
    // The season starts from an acknowledged list.
    const Outcome first = RunProgram(args, env);
    QCOMPARE(first.status, 1);
    QCOMPARE(first.out.count(u'\n'), kPageTitles);
    // The deadline of the season's checks leaves room for the three walks of
    // a blip ridden out, each counted twice this one, and their pauses (1 s
    // and 2 s), on this machine under its present load; 8 s at the least.
    const int deadline = qMax(8, int((2 * 3 * first.ms + 3000 + 999) / 1000) + 1);
    args.last() = QString::number(deadline);
    qInfo("first check %lld ms: the season's deadline is %d s", first.ms, deadline);

    QStringList pending;  // added, not printed yet, in list order
    int failures = 0, notices = 0, failureLines = 0, expectedLines = 0, invented = 0, blipChecks = 0;
    int withdrawnSeen = 0;  // acknowledged top titles withdrawn
    std::vector<double> wall, cpu;
    double peakMiB = 0;
    m_site.ResetCounts();
    const std::vector<Day> days = Plan();
    for (int d = 0; d < kChecks; ++d) {
      const Day day = days[size_t(d)];
      auto& o = m_site.options();
      switch (day.state) {
        case State::Add:
        case State::Special:
          for (int i = 0; i < day.n; ++i) {
            const QString t = day.state == State::Special
                                  ? QString::fromUtf8("Tom & Jerry's Caf\u00e9 \u66f8 %1").arg(++m_serial)
                                  : QString("Season Title %1").arg(++m_serial);
            m_list.prepend(t);
            pending.prepend(t);
          }
          break;
        case State::Withdraw:
          withdrawnSeen += !pending.contains(m_list.first());
          pending.removeOne(m_list.first());
          m_list.removeFirst();
          break;
        case State::Blip: o.failNext = day.n; ++blipChecks; break;
        case State::Refuse: QVERIFY(m_site.SetRefusing(true)); break;
        case State::Slow: o.neverAnswer = "/"; break;
        case State::NoMarkers: o.noMarkers = true; break;
        case State::Normal: break;
      }
      Publish();
      const double cpuBefore = ChildCpuSeconds();
      const Outcome r = RunProgram(args, env, [&](qint64 pid) { peakMiB = std::max(peakMiB, TreeRssMiB(int(pid))); });
      cpu.push_back(ChildCpuSeconds() - cpuBefore);
      wall.push_back(double(r.ms));
      QVERIFY(m_site.SetRefusing(false));
      o.failNext = 0;
      o.neverAnswer.clear();
      o.noMarkers = false;
      const QString where = QString("check %1 (%2)").arg(d).arg(int(day.state));
      // Whatever the check did, its helpers are gone with it.
      QTRY_VERIFY2_WITH_TIMEOUT(ProcessesWithEnv(marker).empty(), qPrintable(where), 5000);

      if (Fails(day.state)) {
        ++failures;
        QVERIFY2(r.status == 2, qPrintable(where + ": " + r.err));
        QVERIFY2(r.out.isEmpty(), qPrintable(where));
        const bool due = failures % kTries == 0;
        expectedLines += due;
        if (due) {
          QVERIFY2(QRegularExpression("^Tomewatch: \\S+: step \\d of 4: [^\n]+\n$").match(r.err).hasMatch(),
                   qPrintable(where + ": " + r.err));
          ++failureLines;
        } else {
          QVERIFY2(r.err.isEmpty(), qPrintable(where + ": " + r.err));
        }
        continue;
      }
      failures = 0;
      const QStringList printed = r.out.split(u'\n', Qt::SkipEmptyParts);
      for (const QString& t : printed) invented += !pending.contains(t);
      QVERIFY2(r.err.isEmpty(), qPrintable(where + ": " + r.err));
      QVERIFY2(printed == pending, qPrintable(where + ": printed " + printed.join('|') + " expected " +
                                              pending.join('|')));
      QCOMPARE(r.status, pending.isEmpty() ? 0 : 1);
      notices += !pending.isEmpty();
      pending.clear();
    }
    QCOMPARE(invented, 0);
    QCOMPARE(failureLines, expectedLines);
    const QSettings store(Conf(), QSettings::IniFormat);
    QStringList keys = store.allKeys();
    keys.sort();
    QCOMPARE(keys, QStringList({"General/7.Failures", "General/7.LastTitle", "General/7.SeenTitles"}));

    int outageChecks = 0;
    for (const Day& day : days) outageChecks += Fails(day.state);
    std::printf("season: %d checks, %d with a blip ridden out, %d failed (outages and changed pages); "
                "%d notices, %d failure lines, 0 invented titles; %d acknowledged top titles withdrawn "
                "(with only the last title remembered, each would have been a notice of the whole page)\n",
                kChecks, blipChecks, outageChecks, notices, failureLines, withdrawnSeen);
    std::printf("season: wall per check median %.0f ms, worst %.0f ms; CPU per check (process tree) median "
                "%.2f s, total %.1f s; peak memory of the process tree %.0f MiB; %lld bytes fetched\n",
                Median(wall), *std::max_element(wall.begin(), wall.end()), Median(cpu),
                std::accumulate(cpu.begin(), cpu.end(), 0.0), peakMiB, (long long)m_site.BytesSent());
  }
};

TW_TEST_MAIN(TstSeason)
#include "tst_season.moc"
