// The scan session behind both faces, on the real engine and the sample
// site, with a clock that stands still until the test moves it: retries,
// their pauses, the deadline and -TRIES- give exact lines.
#include <QTcpServer>
#include <sys/stat.h>

#include "CatalogueSite.h"
#include "ManualClock.h"
#include "TestSupport.h"
#include "app/core/LastTitleStore.h"
#include "app/core/TitleHistory.h"
#include "app/engine/ScanSession.h"
#include "base/Console.h"
#include "scanner/core/TitleList.h"

namespace {
// What a session said at its end.
struct Ending {
  bool finished = false;
  bool failed = false;
  ScanFailure failure;
  // The check's status: 2 failed, else the verdict's.
  int status = -1;
};

// Runs a scan to its end, moving the clock on by each pause the session
// asks for (never by the deadline: a row that needs it moves it itself).
Ending Drive(ScanSession& session, ManualClock& clock, bool rescan = false) {
  Ending e;
  QObject ctx;
  QObject::connect(&session, &ScanSession::Finished, &ctx, [&] {
    e.finished = true;
    e.status = session.Verdict().CheckStatus();
  });
  QObject::connect(&session, &ScanSession::Failed, &ctx, [&](const ScanFailure& f) {
    e.failed = true;
    e.failure = f;
    e.status = 2;
  });
  // The scan's first wait asked for is its deadline; those after it, pauses.
  size_t seen = clock.m_asked.size() + 1;
  rescan ? session.Rescan() : session.Start();
  while (!e.finished && !e.failed) {
    if (clock.m_asked.size() > seen) {
      clock.Advance(clock.m_asked[seen++]);
      continue;
    }
    if (!QTest::qWaitFor([&] { return e.finished || e.failed || clock.m_asked.size() > seen; }, 60000)) break;
  }
  return e;
}

QString ClosedAddress() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost);
  return QString("http://127.0.0.1:%1/").arg(probe.serverPort());
}
}  // namespace

class TstSession : public QObject {
  Q_OBJECT
  CatalogueSite m_site;

  ScanRequest Request(const QString& url, int tag, int deadlineSec, int tries = 0,
                      const QString& linkText = DefaultLinkText()) {
    ScanRequest r;
    r.nTag = tag;
    r.strUrl = url;
    r.strLinkText = linkText;
    r.check.bCheck = true;
    r.check.nDeadlineSec = deadlineSec;
    r.check.nTries = tries;
    return r;
  }

 private slots:
  void initTestCase() { QVERIFY(m_site.Listen()); }
  void init() { m_site.options() = CatalogueSite::Options(); }

  // A failure that may pass is walked again after 1, 2, 4 ... s while a
  // pause and a walk still fit in what is left of the deadline, which the
  // run's first scan counts from the process's start and a later scan from
  // its own.
  void retriesWithinTheDeadline_data() {
    QTest::addColumn<qint64>("processAgeMs");
    QTest::addColumn<int>("deadlineSec");
    QTest::addColumn<bool>("rescan");
    QTest::addColumn<QString>("pauses");
    QTest::addColumn<QString>("ending");
    const QString refused = "the page could not be loaded: nothing listening at the address (net::ERR_CONNECTION_REFUSED)";
    QTest::newRow("10 s") << qint64(0) << 10 << false << "1000 2000 4000" << refused + " after 4 attempts";
    QTest::newRow("1 s: no room for a pause") << qint64(0) << 1 << false << "" << refused;
    QTest::newRow("10 s, the process 5 s old") << qint64(5000) << 10 << false << "1000 2000"
                                               << refused + " after 3 attempts";
    QTest::newRow("a later scan: a deadline of its own")
        << qint64(60000) << 10 << true << "1000 2000 4000" << refused + " after 4 attempts";
  }
  void retriesWithinTheDeadline() {
    QFETCH(qint64, processAgeMs);
    QFETCH(int, deadlineSec);
    QFETCH(bool, rescan);
    QFETCH(QString, pauses);
    QFETCH(QString, ending);
    ManualClock clock(processAgeMs);
    const QString url = ClosedAddress();
    ScanSession session(Request(url, 40, deadlineSec), clock);
    const Ending e = Drive(session, clock, rescan);
    QVERIFY(e.failed);
    QCOMPARE(e.status, 2);
    QCOMPARE(e.failure.line, FailureLine(url, 1, ending));
    QCOMPARE(int(e.failure.kind), int(StuckKind::Load));
    // The deadline first, then each pause.
    QStringList asked;
    for (size_t i = 1; i < clock.m_asked.size(); ++i) asked << QString::number(clock.m_asked[i]);
    QCOMPARE(asked.join(' '), pauses);
    QCOMPARE(clock.m_asked.front(), deadlineSec * 1000LL - (rescan ? 0 : processAgeMs));
  }

  // One that will not pass is said at once, however far the deadline is:
  // the clock never moves.
  void failuresThatWillNotPassAreSaidAtOnce_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("linkText");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("kind");
    QTest::newRow("misspelt section")
        << "" << "Kidz" << 1 << "/"
        << "the home page has no section \"Kidz\" with a \"View more...\" link; it has \"Top Picks\", \"New eBooks "
           "Additions\", \"Kids\" (-SECTIONS- lists them all, for -NEWEBOOKS-)"
        << int(StuckKind::NoSection);
    QTest::newRow("no drop-down") << "nodropdown" << DefaultLinkText() << 2 << "/list/new"
                                  << "the list page has no drop-down to choose the list with: the catalogue's pages "
                                     "may have changed"
                                  << int(StuckKind::NoDropDown);
    QTest::newRow("no such page") << "home404" << DefaultLinkText() << 1 << "/"
                                  << "the page could not be loaded: no such page (HTTP status 404)" << int(StuckKind::Load);
  }
  void failuresThatWillNotPassAreSaidAtOnce() {
    QFETCH(QString, setup);
    QFETCH(QString, linkText);
    QFETCH(int, step);
    QFETCH(QString, path);
    QFETCH(QString, reason);
    QFETCH(int, kind);
    if (setup == "nodropdown") m_site.options().noDropDown = true;
    if (setup == "home404") m_site.options().homeStatus = 404;
    ManualClock clock;
    ScanSession session(Request(m_site.Url().toString(), 41, 600, 0, linkText), clock);
    const Ending e = Drive(session, clock);
    QVERIFY(e.failed);
    QCOMPARE(e.failure.line, FailureLine(m_site.Url(path).toString(), step, reason));
    QCOMPARE(int(e.failure.kind), kind);
    QCOMPARE(clock.NowMs(), qint64(0));
    QCOMPARE(clock.m_asked.size(), size_t(1));  // the deadline alone
  }

  // A page that never finishes: the deadline names where and how long.
  void theDeadlineWhileAPageLoads() {
    m_site.options().neverAnswer = "/list/";
    ManualClock clock(2000);
    ScanSession session(Request(m_site.Url().toString(), 42, 30), clock);
    Ending e;
    connect(&session, &ScanSession::Failed, this, [&](const ScanFailure& f) {
      e.failed = true;
      e.failure = f;
    });
    session.Start();
    QTRY_VERIFY_WITH_TIMEOUT(session.Walk().m_nStep == 1 && session.Walk().m_browser.IsLoading(), 30000);
    clock.Advance(27999);
    QVERIFY(!e.failed);
    clock.Advance(1);
    QVERIFY(e.failed);
    QCOMPARE(e.failure.line,
             FailureLine(m_site.Url("/list/new").toString(), 2,
                         "the deadline of 30 s passed while the page was still loading, since " +
                             session.Walk().m_browser.LoadingSince().toString("HH:mm:ss") + " (28 s)"));
    QCOMPARE(int(e.failure.kind), int(StuckKind::Deadline));
  }

  // -TRIES- 3: failures 1 and 2 of a run are held back, the third is said;
  // where standard error is the journal, the held-back ones reach it marked.
  void triesHoldBackAndTheJournalKeeps_data() {
    QTest::addColumn<bool>("journal");
    QTest::newRow("cron") << false;
    QTest::newRow("journal") << true;
  }
  void triesHoldBackAndTheJournalKeeps() {
    QFETCH(bool, journal);
    struct stat st {};
    QVERIFY(::fstat(Console::ErrFd(), &st) == 0);
    if (journal)
      qputenv("JOURNAL_STREAM", QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)));
    else
      qunsetenv("JOURNAL_STREAM");
    const int tag = journal ? 44 : 43;
    const QString url = ClosedAddress();
    const QString line = FailureLine(
        url, 1, "the page could not be loaded: nothing listening at the address (net::ERR_CONNECTION_REFUSED)");
    QStringList lines;
    for (int i = 0; i < 4; ++i) {
      ManualClock clock;
      ScanSession session(Request(url, tag, 1, 3), clock);
      const Ending e = Drive(session, clock);
      QCOMPARE(e.status, 2);
      QCOMPARE(e.failure.heldBack, i != 2);
      lines << e.failure.line;
    }
    qunsetenv("JOURNAL_STREAM");
    if (journal)
      QCOMPARE(lines, QStringList({"1 of 3 failed checks in a row: " + line, "2 of 3 failed checks in a row: " + line,
                                   line, "1 of 3 failed checks in a row: " + line}));
    else
      QCOMPARE(lines, QStringList({"", "", line, ""}));
  }

  // One session gives both verdicts: the window's (the first title against
  // the last one) and the check's (the titles above the last seen one).
  void bothVerdictsFromOneScan_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("last");
    QTest::addColumn<bool>("firstChanged");
    QTest::addColumn<QStringList>("newTitles");
    QTest::newRow("unchanged") << 46 << "The Night Library" << false << QStringList();
    QTest::newRow("two new") << 47 << "Third Time" << true << QStringList{"The Night Library", "A Second Book"};
    QTest::newRow("nothing acknowledged") << 48 << "" << true
                                          << QStringList{"The Night Library", "A Second Book", "Third Time"};
  }
  void bothVerdictsFromOneScan() {
    QFETCH(int, tag);
    QFETCH(QString, last);
    QVERIFY(LastTitleStore(QApplication::applicationName()).WriteProfileString("General", LastTitleValueName(tag), last));
    ManualClock clock;
    ScanSession session(Request(m_site.Url().toString(), tag, 60), clock);
    const Ending e = Drive(session, clock);
    QVERIFY(e.finished);
    QTEST(session.Verdict().firstTitleChanged, "firstChanged");
    QTEST(session.Verdict().readable, "newTitles");
    QCOMPARE(e.status, session.Verdict().readable.isEmpty() ? 0 : 1);
    QCOMPARE(session.CurrentTitle(), QString("The Night Library"));
  }

  // The new titles' links cost a call over the whole result page: read for
  // the window's details, a check with -LINKS- or -NOTIFY-, and titles the
  // history does not hold yet; not for a plain check of titles it holds.
  void linksOnlyWhereShown_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("check");
    QTest::addColumn<bool>("links");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<bool>("read");
    QTest::newRow("window") << 49 << false << false << false << true << true;
    QTest::newRow("check") << 50 << true << false << false << true << false;
    QTest::newRow("check with -LINKS-") << 51 << true << true << false << true << true;
    QTest::newRow("check of titles new to the history") << 52 << true << false << false << false << true;
    QTest::newRow("check with -NOTIFY-") << 53 << true << false << true << true << true;
  }
  void linksOnlyWhereShown() {
    QFETCH(int, tag);
    QFETCH(bool, check);
    QFETCH(bool, links);
    QFETCH(bool, notify);
    QFETCH(bool, recorded);
    QFETCH(bool, read);
    m_site.options().titleLinks = QStringList{"/book/1", "/book/2", "/book/3"};
    QVERIFY(LastTitleStore(QApplication::applicationName()).WriteProfileString("General", LastTitleValueName(tag), ""));
    const HistoryFile history(QApplication::applicationName(), tag);
    if (recorded)
      QVERIFY(history.Record({"The Night Library", "A Second Book", "Third Time"}, {"", "", ""},
                             QDateTime::currentDateTimeUtc(), -1, nullptr));
    ManualClock clock;
    ScanRequest request = Request(m_site.Url().toString(), tag, 60);
    request.check.bCheck = check;
    request.check.bLinks = links;
    request.check.bNotify = notify;
    ScanSession session(request, clock);
    const Ending e = Drive(session, clock);
    QVERIFY(e.finished);
    const ScanVerdict& v = session.Verdict();
    QCOMPARE(v.readable.size(), m_site.options().titleLinks.size());
    QStringList expected;
    if (read)
      for (const QString& path : m_site.options().titleLinks) expected << m_site.Url(path).toString();
    QCOMPARE(v.links, expected);
    // The window's details carry what was read, and only that.
    QCOMPARE(v.detail.contains(m_site.Url("/book/1").toString()), read);
    // The history holds each title once, with its link where it was read
    // for it.
    History h;
    QVERIFY(history.Read(&h, nullptr));
    QCOMPARE(h.size(), 3);
    QCOMPARE(h.first().link, recorded ? QString() : m_site.Url("/book/3").toString());
    QVERIFY(v.historyProblem.isEmpty());
  }
};

TW_TEST_MAIN(TstSession)
#include "tst_session.moc"
