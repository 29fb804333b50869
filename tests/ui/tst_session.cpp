// The scan session behind both faces, on the real engine and the sample
// site, with a clock that stands still until the test moves it: retries,
// their pauses, the deadline and -TRIES- give exact lines.
#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QLockFile>
#include <QTcpServer>
#include <QTimer>
#include <sys/stat.h>

#include "CatalogueSite.h"
#include "ManualClock.h"
#include "TestSupport.h"
#include "app/core/LastTitleStore.h"
#include "app/core/TagRecord.h"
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

enum class GiveUps { Wait, Advance };

// Runs a scan to its end, moving the clock on to each pause the session
// asks for before its deadline, and with GiveUps::Advance to each give-up
// after quiet the walk asks for (which can come before the engine has said
// all it will of a page: only rows whose page is done with use it); never
// to the deadline: a row that needs it moves the clock itself. Between waits
// it runs the event loop until the session ends or asks for another.
Ending Drive(ScanSession& session, ManualClock& clock, bool rescan = false, GiveUps giveUps = GiveUps::Wait) {
  Ending e;
  QEventLoop loop;
  QObject::connect(&session, &ScanSession::Finished, &loop, [&] {
    e.finished = true;
    e.status = session.Verdict().CheckStatus();
    loop.quit();
  });
  QObject::connect(&session, &ScanSession::Failed, &loop, [&](const ScanFailure& f) {
    e.failed = true;
    e.failure = f;
    e.status = 2;
    loop.quit();
  });
  bool late = false;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
    late = true;
    loop.quit();
  });
  limit.start(60000);
  clock.m_onAsk = [&loop] { loop.quit(); };
  // The scan's first wait asked for is its deadline.
  const size_t first = clock.m_asked.size();
  rescan ? session.Rescan() : session.Start();
  const qint64 deadlineAt = clock.m_asked.size() > first ? clock.NowMs() + clock.m_asked[first] : clock.NowMs();
  while (!e.finished && !e.failed && !late) {
    const QObject* of = giveUps == GiveUps::Advance ? nullptr : &session;
    if (const qint64 next = clock.NextDueBefore(deadlineAt, of); next >= 0) {
      clock.Advance(next);
      continue;
    }
    loop.exec();
  }
  clock.m_onAsk = nullptr;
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
    // The deadline first, then each pause; the walk's own waits (its
    // give-up after quiet) are not the session's.
    QStringList asked;
    for (size_t i = 1; i < clock.m_asked.size(); ++i)
      if (clock.m_askedBy[i] == &session) asked << QString::number(clock.m_asked[i]);
    QCOMPARE(asked.join(' '), pauses);
    QCOMPARE(clock.m_asked.front(), deadlineSec * 1000LL - (rescan ? 0 : processAgeMs));
  }

  // One that will not pass is said at once, however far the deadline is:
  // without a retry's pause; the clock moves only by the walk's give-ups
  // after quiet.
  void failuresThatWillNotPassAreSaidAtOnce_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("linkText");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("kind");
    const QString noTitles = "the result page shows no titles (none is marked as one)";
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
    QTest::newRow("no markers") << "nomarkers" << DefaultLinkText() << 4 << "/SearchResults" << noTitles
                                << int(StuckKind::NoTitles);
    // A page of no results may still name titles in other attributes.
    for (const char* attribute : {"data-title", "data-tooltip-title"})
      QTest::newRow(qPrintable(QString("titles only in %1").arg(attribute)))
          << QString("marker:") + attribute << DefaultLinkText() << 4 << "/SearchResults" << noTitles
          << int(StuckKind::NoTitles);
    QTest::newRow("drop-down already on its first option")
        << "firstoption" << DefaultLinkText() << 4 << "/list/new"
        << "the list did not lead to a result page (its address has no \"SearchResults\")"
        << int(StuckKind::NoResultAddress);
    // A page too busy to answer is said to be so, not to lack its titles;
    // the page call's deadline is short here.
    QTest::newRow("page never yields") << "spin" << DefaultLinkText() << 4 << "/SearchResults"
                                       << "the page did not answer within 0.5 s" << int(StuckKind::NoAnswer);
    QTest::newRow("sections of a page without any")
        << "sections of the list" << DefaultLinkText() << 1 << "/list/new"
        << "the home page has no section with a heading and a \"View more...\" link: is it the catalogue's home page?"
        << int(StuckKind::NoSection);
  }
  void failuresThatWillNotPassAreSaidAtOnce() {
    QFETCH(QString, setup);
    QFETCH(QString, linkText);
    QFETCH(int, step);
    QFETCH(QString, path);
    QFETCH(QString, reason);
    QFETCH(int, kind);
    auto& o = m_site.options();
    if (setup == "nodropdown") o.noDropDown = true;
    if (setup == "home404") o.homeStatus = 404;
    if (setup == "nomarkers") o.noMarkers = true;
    if (setup.startsWith("marker:")) o.markerAttribute = setup.section(':', 1);
    if (setup == "firstoption") o.listSelected = 0;
    if (setup == "spin") o.spinResults = true;
    ManualClock clock;
    const bool sections = setup == "sections of the list";
    ScanRequest request = Request(m_site.Url(sections ? "/list/new" : "/").toString(), 41, 600, 0, linkText);
    request.check.bSections = sections;
    ScanSession session(request, clock);
    session.Prepare();
    if (setup == "spin") session.Walk().m_browser.Engine()->SetCallDeadline(500);
    const Ending e = Drive(session, clock, false, GiveUps::Advance);
    QVERIFY(e.failed);
    QCOMPARE(e.status, 2);
    QCOMPARE(QUrl(e.failure.url).path(), path);
    QCOMPARE(e.failure.line, FailureLine(e.failure.url, step, reason));
    QCOMPARE(int(e.failure.kind), kind);
    for (size_t i = 1; i < clock.m_asked.size(); ++i) QVERIFY(clock.m_askedBy[i] != &session);
    QCOMPARE(clock.NowMs() % ScanWalk::kSettledMs, qint64(0));
  }

  // Answers that may pass are walked again: a list page that fails each
  // time until the deadline, and a site that answers 503 twice.
  void transientFailuresAreWalkedAgain_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("ending");  // empty: the titles are read
    QTest::addColumn<QString>("pauses");
    QTest::newRow("list 500") << "list500"
                              << "the page could not be loaded: the server failed (HTTP status 500) after 4 attempts"
                              << "1000 2000 4000";
    QTest::newRow("503 twice, then the page") << "blip" << "" << "1000 2000";
  }
  void transientFailuresAreWalkedAgain() {
    QFETCH(QString, setup);
    QFETCH(QString, ending);
    if (setup == "list500") m_site.options().listStatus = 500;
    if (setup == "blip") m_site.options().failNext = 2;
    QVERIFY(LastTitleStore(QApplication::applicationName()).WriteProfileString("General", LastTitleValueName(54),
                                                                              "Third Time"));
    ManualClock clock;
    ScanSession session(Request(m_site.Url().toString(), 54, 10), clock);
    const Ending e = Drive(session, clock);
    if (ending.isEmpty()) {
      QVERIFY(e.finished);
      QCOMPARE(session.Verdict().readable, QStringList({"The Night Library", "A Second Book"}));
    } else {
      QVERIFY(e.failed);
      QCOMPARE(e.failure.line, FailureLine(m_site.Url("/list/new").toString(), 2, ending));
    }
    QStringList asked;
    for (size_t i = 1; i < clock.m_asked.size(); ++i)
      if (clock.m_askedBy[i] == &session) asked << QString::number(clock.m_asked[i]);
    QTEST(asked.join(' '), "pauses");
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
                             clock.m_wallAtStart.toLocalTime().toString("HH:mm:ss") + " (28 s)"));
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

  // A store's lock another process holds (ours, or the one the settings
  // take as they write) is waited for on the session's clock: by a
  // -SETLAST- check for what is left of its deadline, and by "Mark as seen"
  // for the bound it is given.
  void lockWaitsReadTheSessionsClock_data() {
    QTest::addColumn<QString>("lock");
    QTest::addColumn<int>("tag");
    QTest::newRow("the store's own lock") << ".write-lock" << 55;
    QTest::newRow("the settings' lock") << ".lock" << 57;
  }
  void lockWaitsReadTheSessionsClock() {
    QFETCH(QString, lock);
    QFETCH(int, tag);
    const LastTitleStore store(QApplication::applicationName());
    QVERIFY(QDir().mkpath(QFileInfo(store.Location()).path()));
    QLockFile held(store.Location() + lock);
    QVERIFY(held.tryLock(0));
    ManualClock clock;
    ScanRequest request = Request(m_site.Url().toString(), tag, 60);
    request.check.bSetLast = true;
    {
      ScanSession session(request, clock);
      const Ending e = Drive(session, clock);
      QVERIFY(e.failed);
      QCOMPARE(e.failure.line, FailureLine(e.failure.url, kStepTotal,
                                           "the last title could not be stored in " + store.Location() +
                                               ": another process holds its lock"));
      QCOMPARE(clock.NowMs(), qint64(60000));
      QVERIFY(!clock.m_held.empty());
    }
    request.check.bSetLast = false;
    ScanSession session(request, clock);
    held.unlock();
    QVERIFY(Drive(session, clock, true).finished);
    QVERIFY(held.tryLock(0));
    const qint64 before = clock.NowMs();
    QString why;
    QVERIFY(!session.AcknowledgeVerdict(5000, &why));
    QCOMPARE(clock.NowMs(), before + 5000);
    QCOMPARE(why, "the last title could not be stored in " + store.Location() + ": another process holds its lock");
    held.unlock();
    QVERIFY2(session.AcknowledgeVerdict(5000, &why), qPrintable(why));
    QCOMPARE(clock.NowMs(), before + 5000);
    QCOMPARE(store.GetProfileString("General", LastTitleValueName(tag), {}), QString("The Night Library"));
  }

  // With -TRIES- 3 an outage is said on its 3rd, 6th, ... failure in a row,
  // each one a failure all the same; a scan that completes, once its face
  // concludes it, starts the count again.
  void triesSayAnOutageAtASteadyRate() {
    const int tag = 56;
    const QString down = ClosedAddress();
    QStringList said;
    auto scan = [&](const QString& url) {
      ManualClock clock;
      ScanSession session(Request(url, tag, 10, 3), clock);
      const Ending e = Drive(session, clock);
      session.Conclude(e.status);
      return e;
    };
    for (int i = 1; i <= 7; ++i) {
      const Ending e = scan(down);
      QCOMPARE(e.status, 2);
      said << (e.failure.line.isEmpty() ? "-" : "said");
      QCOMPARE(TagRecord(tag).StoredFailures(), i);
    }
    QCOMPARE(said, QStringList({"-", "-", "said", "-", "-", "said", "-"}));
    QVERIFY(LastTitleStore(QApplication::applicationName()).WriteProfileString("General", LastTitleValueName(tag),
                                                                              "The Night Library"));
    QCOMPARE(scan(m_site.Url().toString()).status, 0);
    QCOMPARE(TagRecord(tag).StoredFailures(), 0);
    QVERIFY(scan(down).failure.heldBack);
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
