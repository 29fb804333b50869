// Unattended checks, run as the real program against the sample site.
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QTcpServer>
#include <csignal>

#include "CatalogueSite.h"
#include "CheckRun.h"
#include "ProcTree.h"
#include "TestSupport.h"
#include "app/SwitchScan.h"
#include "scanner/TitleList.h"


class TstCheck : public QObject {
  Q_OBJECT
  CatalogueSite m_site;
  QTemporaryDir m_dir;

  QString Conf() const { return m_dir.path() + "/config/Utils/Tomewatch.conf"; }
  void Store(const QString& title) {
    QSettings s(Conf(), QSettings::IniFormat);
    s.setValue("General/5.LastTitle", title);
  }
  QString Stored() const { return QSettings(Conf(), QSettings::IniFormat).value("General/5.LastTitle").toString(); }

  Outcome Run(const QStringList& args, const QString& configHome = {}) {
    Surroundings s;
    s.configHome = configHome;
    return Run(args, s);
  }
  Outcome Run(const QStringList& args, Surroundings s, const std::function<void(qint64 pid)>& whileRunning = {}) {
    if (s.configHome.isEmpty()) s.configHome = m_dir.path() + "/config";
    s.dataHome = m_dir.path() + "/data";
    return RunProgram(args, s, whileRunning);
  }

  // The figure of "since HH:mm:ss (n s)" is the time from the load's start to
  // the moment the deadline passed, which is what it is checked against. The
  // load began after the site answered the home page (so after the last look
  // that found it not yet asked for) and no later than the site saw the list
  // page asked for; the deadline passed no sooner than `deadlineSec` after the
  // program started and no later than its line came out.
  void CheckLoadingFigure(const Outcome& r, int deadlineSec, qint64 homeNotYetAsked, qint64 listAsked) {
    const QRegularExpressionMatch m =
        QRegularExpression(" since (\\d\\d:\\d\\d:\\d\\d) \\((\\d+) s\\)\n$").match(r.err);
    QVERIFY2(m.hasMatch(), qPrintable(r.err));
    QVERIFY(listAsked > 0 && r.errAt > 0);
    const QDateTime started = QDateTime::fromMSecsSinceEpoch(r.startedAt);
    QDateTime since(started.date(), QTime::fromString(m.captured(1), "HH:mm:ss"));
    if (since < started.addSecs(-12 * 3600)) since = since.addDays(1);  // past midnight
    // The printed second must hold a moment the load could have begun at.
    const qint64 earliest = qMax(homeNotYetAsked, since.toMSecsSinceEpoch());
    const qint64 latest = qMin(listAsked, since.toMSecsSinceEpoch() + 999);
    auto at = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString("HH:mm:ss.zzz"); };
    QVERIFY2(earliest <= latest, qPrintable(QString("since %1, the load began between %2 and %3")
                                                 .arg(m.captured(1), at(homeNotYetAsked), at(listAsked))));
    const qint64 fewest = (r.startedAt + deadlineSec * 1000LL - latest) / 1000;
    const qint64 most = (r.errAt - earliest) / 1000;
    const int figure = m.captured(2).toInt();
    qInfo("loading since %s, %d s: from %lld to %lld s possible", qPrintable(m.captured(1)), figure, fewest, most);
    QVERIFY2(fewest <= figure && figure <= most,
             qPrintable(QString("%1 s, expected %2 to %3 s").arg(figure).arg(fewest).arg(most)));
  }

 private slots:
  void initTestCase() { QVERIFY(m_site.Listen()); }
  void init() {
    m_site.options() = CatalogueSite::Options();
    QFile::remove(Conf());
  }

  void verdicts_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");  // a regular expression over all of standard error
    const QString all = "The Night Library\nA Second Book\nThird Time\n";
    const QString note = "^Tomewatch: \\S+SearchResults\\S*: the last title is not on the first result page; "
                         "the new titles may go on beyond it\n$";
    QTest::newRow("unchanged") << "" << "The Night Library" << QStringList() << 0 << "" << "^$";
    QTest::newRow("stored title third") << "" << "Third Time" << QStringList() << 1
                                        << "The Night Library\nA Second Book\n" << "^$";
    QTest::newRow("stored title absent") << "" << "Gone Book" << QStringList() << 1 << all << note;
    QTest::newRow("nothing stored") << "" << "" << QStringList() << 1 << all
                                    << "^Tomewatch: \\S+SearchResults\\S*: nothing was acknowledged yet for tag 5, "
                                       "so every title on the first result page is new; the list may go on beyond it\n$";
    QTest::newRow("control characters") << "tab" << "Third Time" << QStringList() << 1
                                        << "The Night Library\nA Second Book\n" << "^$";
    QTest::newRow("noexit still ends") << "" << "The Night Library" << QStringList{"-NOEXIT-"} << 0 << "" << "^$";
    QTest::newRow("home 404") << "home404" << "" << QStringList() << 2 << ""
                              << "^Tomewatch: http://127\\.0\\.0\\.1:\\d+/: step 1 of 4: the page could not be "
                                 "loaded: no such page \\(HTTP status 404\\)\n$";
    // Transient failures are walked again while the deadline allows: with
    // 4 s, two or three walks (pauses of 1 s and 2 s, each with a walk after
    // it, must fit in what is left).
    QTest::newRow("list 500, retried") << "list500" << "" << QStringList{"-DEADLINE-", "4"} << 2 << ""
                              << "^Tomewatch: \\S+/list/new: step 2 of 4: the page could not be loaded: "
                                 "the server failed \\(HTTP status 500\\) after [23] attempts\n$";
    QTest::newRow("503 twice, then the page") << "blip" << "Third Time" << QStringList{"-DEADLINE-", "8"} << 1
                                              << "The Night Library\nA Second Book\n" << "^$";
    QTest::newRow("no drop-down") << "nodropdown" << "" << QStringList() << 2 << ""
                                  << "^Tomewatch: \\S+/list/new: step 2 of 4: the list page has no drop-down "
                                     "\\(Unable to find element in check ebooks\\)\n$";
    QTest::newRow("no markers") << "nomarkers" << "" << QStringList() << 2 << ""
                                << "^Tomewatch: \\S+SearchResults\\S*: step 4 of 4: the result page has no title "
                                   "markers\n$";
    QTest::newRow("no such section") << "" << "" << QStringList{"-NEWEBOOKS-", "Poetry"} << 2 << ""
                                     << "^Tomewatch: \\S+/: step 1 of 4: no \"View more\\.\\.\\.\" link under a "
                                        "section holding \"Poetry\"\n$";
    QTest::newRow("server not listening, retried") << "closed" << "" << QStringList{"-DEADLINE-", "4"} << 2 << ""
                                          << "^Tomewatch: \\S+: step 1 of 4: the page could not be loaded: "
                                             "nothing listening at the address \\(net::ERR_CONNECTION_REFUSED\\) after [23] attempts\n$";
    // The figure in brackets is checked against when the load began (below).
    QTest::newRow("never finishes, deadline 3") << "hang" << "" << QStringList{"-DEADLINE-", "3"} << 2 << ""
                                                << "^Tomewatch: \\S+/list/new: step 2 of 4: the deadline of 3 s "
                                                   "passed while the page was still loading, since "
                                                   "\\d\\d:\\d\\d:\\d\\d \\(\\d+ s\\)\n$";
    QTest::newRow("no address") << "nourl" << "" << QStringList() << 2 << ""
                                << "^Tomewatch: no catalogue address: give -URL-\n$";
  }
  void verdicts() {
    QFETCH(QString, setup);
    QFETCH(QString, stored);
    QFETCH(QStringList, extra);
    auto& o = m_site.options();
    QString url = m_site.Url().toString();
    if (setup == "home404") o.homeStatus = 404;
    if (setup == "list500") o.listStatus = 500;
    if (setup == "blip") o.failNext = 2;
    if (setup == "nodropdown") o.noDropDown = true;
    if (setup == "nomarkers") o.noMarkers = true;
    if (setup == "hang") o.neverAnswer = "/list/";
    if (setup == "tab") o.firstTitle = "The Night\tLibrary";
    if (setup == "nourl") {
      if (!DefaultHomeUrl().isEmpty()) QSKIP("this build has a catalogue address of its own");
      url.clear();
    }
    if (setup == "closed") {
      QTcpServer probe;
      QVERIFY(probe.listen(QHostAddress::LocalHost));
      url = QString("http://127.0.0.1:%1/").arg(probe.serverPort());
    }
    if (!stored.isEmpty()) Store(stored);
    const QByteArray before = QFile::exists(Conf()) ? QFileInfo(Conf()).lastModified().toString().toLatin1() : "";

    // Pages the site has been asked for: the home page first, then the list.
    const int pagesBefore = m_site.Requests("page");
    qint64 homeNotYetAsked = 0, listAsked = 0;
    const Outcome r = Run((url.isEmpty() ? QStringList() : QStringList{"-URL-", url}) +
                              QStringList{"-TAG-", "5", "-CHECK-"} + extra,
                          Surroundings(), [&](qint64) {
                            const qint64 now = QDateTime::currentMSecsSinceEpoch();
                            const int pages = m_site.Requests("page") - pagesBefore;
                            if (pages < 1) homeNotYetAsked = now;
                            if (pages >= 2 && !listAsked) listAsked = now;
                          });
    QFETCH(QString, err);
    QVERIFY2(QRegularExpression(err).match(r.err).hasMatch(), qPrintable(r.err));
    QTEST(r.out, "out");
    QTEST(r.status, "status");
    // A check without -SETLAST- never writes the store.
    QCOMPARE(QFile::exists(Conf()) ? QFileInfo(Conf()).lastModified().toString().toLatin1() : "", before);
    QCOMPARE(Stored(), stored);
    if (setup == "hang") {
      qInfo("check with a 3 s deadline ended after %lld ms", r.ms);
      CheckLoadingFigure(r, 3, homeNotYetAsked, listAsked);
    }
    QVERIFY2(r.ms < 3000 + 5000, qPrintable(QString::number(r.ms)));
  }

  // -SECTIONS- lists what -NEWEBOOKS- can follow; -LINKS- gives each new
  // title the address of its link. "@" in the expected output stands for the
  // site's address without the closing slash.
  void sectionsAndLinks_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");  // a regular expression
    QTest::newRow("sections in page order") << "" << QStringList{"-SECTIONS-"} << 0
                                            << "Top Picks\nNew eBooks Additions\nKids\n" << "^$";
    QTest::newRow("sections of a page that fails") << "home404" << QStringList{"-SECTIONS-"} << 2 << ""
                                                   << "^Tomewatch: \\S+/: step 1 of 4: the page could not be loaded: "
                                                      "no such page \\(HTTP status 404\\)\n$";
    QTest::newRow("sections of a page without any") << "list" << QStringList{"-SECTIONS-"} << 2 << ""
                                                    << "^Tomewatch: \\S+/list/new: step 1 of 4: no section with a "
                                                       "heading and a \"View more\\.\\.\\.\" link on the home page\n$";
    QTest::newRow("links: absolute, relative, none, enclosing")
        << "links" << QStringList{"-CHECK-", "-LINKS-"} << 1
        << "Abs\thttp://other.example/abs\nRel\t@/book/2\nNone\t\nInside\t@/book/4\n" << "^$";
    QTest::newRow("without -LINKS-") << "links" << QStringList{"-CHECK-"} << 1 << "Abs\nRel\nNone\nInside\n" << "^$";
  }
  void sectionsAndLinks() {
    QFETCH(QString, setup);
    QFETCH(QStringList, args);
    auto& o = m_site.options();
    QString url = m_site.Url().toString();
    if (setup == "home404") o.homeStatus = 404;
    if (setup == "list") url = m_site.Url("/list/new").toString();
    if (setup == "links") {
      o.newTitles = QStringList{"Abs", "Rel", "None", "Inside", "Old"};
      o.titleLinks = QStringList{"http://other.example/abs", "/book/2", "", "</book/4", "#"};
      Store("Old");
    }
    const Outcome r = Run(QStringList{"-URL-", url, "-TAG-", "5"} + args);
    QFETCH(QString, err);
    QVERIFY2(QRegularExpression(err).match(r.err).hasMatch(), qPrintable(r.err));
    QFETCH(QString, out);
    QString site = m_site.Url().toString();
    site.chop(1);
    QCOMPARE(r.out, QString(out).replace("@", site));
    QTEST(r.status, "status");
  }

  void setLastAcknowledgesOnce() {
    const Outcome first = Run({"-URL-", m_site.Url().toString(), "-TAG-", "5", "-CHECK-", "-SETLAST-"});
    QCOMPARE(first.status, 1);
    QCOMPARE(first.out, QString("The Night Library\nA Second Book\nThird Time\n"));
    QCOMPARE(Stored(), QString("The Night Library"));
    const QDateTime written = QFileInfo(Conf()).lastModified();
    const Outcome second = Run({"-URL-", m_site.Url().toString(), "-TAG-", "5", "-CHECK-", "-SETLAST-"});
    QCOMPARE(second.status, 0);
    QCOMPARE(second.out, QString());
    QCOMPARE(second.err, QString());
    QCOMPARE(QFileInfo(Conf()).lastModified(), written);
  }

  // The browser's files stay in their one folder: no second folder beside it.
  void dataGoesOnlyIntoItsOwnFolder() {
    QTemporaryDir data;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("XDG_CONFIG_HOME", m_dir.path() + "/config");
    env.insert("XDG_DATA_HOME", data.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(TW_BUILD_DIR "/Tomewatch", {"-URL-", m_site.Url().toString(), "-TAG-", "5", "-CHECK-"});
    QVERIFY(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(QDir(data.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"Utils"});
    QCOMPARE(QDir(data.path() + "/Utils").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"Tomewatch"});
    QVERIFY(QFile::exists(data.path() + "/Utils/Tomewatch/Cookies"));
  }

  void setLastThatCannotStoreFails() {
    // A config folder below a plain file cannot be created.
    QFile blocker(m_dir.path() + "/blocker");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Outcome r = Run({"-URL-", m_site.Url().toString(), "-CHECK-", "-SETLAST-"}, blocker.fileName() + "/config");
    QCOMPARE(r.status, 2);
    // Delivered first, then stored: the titles are out although the store
    // failed, and the status says the store did not take them.
    QCOMPARE(r.out, QString("The Night Library\nA Second Book\nThird Time\n"));
    QVERIFY2(QRegularExpression("\nTomewatch: \\S+: step 4 of 4: the last title could not be stored in \\S+: it cannot be "
                                "written\n$")
                 .match(r.err).hasMatch(), qPrintable(r.err));
  }

  // The engine runs without its unsandboxed zygote, which starts nothing for
  // us, and its renderer is still sandboxed: seccomp on, in pid and network
  // namespaces of its own. The sandbox needs an unprivileged user: as root,
  // the check runs as nobody.
  void theRendererStaysSandboxedWithOneProcessFewer() {
    QTemporaryDir shared;
    QVERIFY(QFile::setPermissions(shared.path(), QFileDevice::Permissions(0x7777)));
    Surroundings s;
    s.configHome = shared.path() + "/config";
    s.dataHome = shared.path() + "/data";
    s.unset << "QTWEBENGINE_DISABLE_SANDBOX" << "QTWEBENGINE_CHROMIUM_FLAGS";
    s.set.insert("HOME", shared.path());
    s.set.insert("XDG_RUNTIME_DIR", shared.path());
    if (::geteuid() == 0) {
      s.asUser = "nobody";
      if (QProcess::execute("runuser", {"-u", "nobody", "--", "test", "-x", TW_BUILD_DIR "/Tomewatch"}) != 0)
        QSKIP("an unprivileged user cannot reach the build folder");
    }
    m_site.options().neverAnswer = "/list/";
    struct Seen {
      int helpers = 0;
      bool unsandboxedZygote = false;
      bool sandboxedRenderer = false;
    } most;
    auto readLink = [](const QString& path) { return QFileInfo(path).symLinkTarget(); };
    const QString ownPid = readLink("/proc/self/ns/pid"), ownNet = readLink("/proc/self/ns/net");
    const Outcome r = RunProgram({"-URL-", m_site.Url().toString(), "-TAG-", "5", "-CHECK-", "-DEADLINE-", "3"}, s,
                                 [&](qint64 root) {
      Seen now;
      for (int pid : Descendants(int(root))) {
        QFile cmd(QString("/proc/%1/cmdline").arg(pid)), status(QString("/proc/%1/status").arg(pid));
        if (!cmd.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly)) continue;
        const QByteArray args = cmd.readAll();
        if (!args.contains("QtWebEngineProcess")) continue;
        ++now.helpers;
        now.unsandboxedZygote |= args.contains("--no-zygote-sandbox");
        const QString dir = QString("/proc/%1/ns/").arg(pid);
        if (status.readAll().contains("Seccomp:	2") && readLink(dir + "pid") != ownPid && readLink(dir + "net") != ownNet)
          now.sandboxedRenderer = true;
      }
      if (now.sandboxedRenderer) most = now;
    });
    QCOMPARE(r.status, 2);  // the list page never answers
    QVERIFY2(most.sandboxedRenderer, "no sandboxed renderer was seen");
    QVERIFY(!most.unsandboxedZygote);
    // The zygote, its forked parent of renderers, and the renderer.
    QCOMPARE(most.helpers, 3);
  }

  // A scheduler that gives up (systemd's TimeoutStopSec, a cron wrapper)
  // still gets one line, and status 2, not a silent end.
  void terminatedMidScanStillSaysSo() {
    m_site.options().neverAnswer = "/list/";
    Surroundings s;
    s.configHome = m_dir.path() + "/config";
    s.dataHome = m_dir.path() + "/data";
    QElapsedTimer clock;
    clock.start();
    bool sent = false;
    const Outcome r = RunProgram({"-URL-", m_site.Url().toString(), "-TAG-", "5", "-CHECK-"}, s, [&](qint64 pid) {
      if (!sent && clock.elapsed() > 1500) sent = ::kill(pid_t(pid), SIGTERM) == 0;
    });
    QVERIFY(sent);
    QCOMPARE(r.status, 2);
    QCOMPARE(r.out, QString());
    QVERIFY2(QRegularExpression("^Tomewatch: \\S+: step \\d of 4: the process was ended by signal 15\n$")
                 .match(r.err).hasMatch(), qPrintable(r.err));
  }

  // With -TRIES- 3 an outage is reported on its 3rd, 6th, ... consecutive
  // failed check; the status says the truth every time; a completed check
  // starts the count again.
  void triesReportAtASteadyRate() {
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QString down = QString("http://127.0.0.1:%1/").arg(probe.serverPort());
    probe.close();
    const QStringList tries{"-TAG-", "5", "-CHECK-", "-TRIES-", "3", "-DEADLINE-", "2"};
    QStringList lines;
    for (int i = 1; i <= 7; ++i) {
      const Outcome r = Run(QStringList{"-URL-", down} + tries);
      QCOMPARE(r.status, 2);
      QCOMPARE(r.out, QString());
      lines << (r.err.isEmpty() ? "-" : "line");
      if (!r.err.isEmpty())
        QVERIFY2(r.err.startsWith("Tomewatch: " + down + ": step 1 of 4: the page could not be loaded: "
                                  "nothing listening at the address (net::ERR_CONNECTION_REFUSED)") && r.err.count('\n') == 1, qPrintable(r.err));
      QCOMPARE(QSettings(Conf(), QSettings::IniFormat).value("General/5.Failures").toInt(), i);
    }
    QCOMPARE(lines, QStringList({"-", "-", "line", "-", "-", "line", "-"}));
    Store("The Night Library");
    const Outcome ok = Run(QStringList{"-URL-", m_site.Url().toString()} + tries);
    QCOMPARE(ok.status, 0);
    QCOMPARE(ok.err, QString());
    QCOMPARE(QSettings(Conf(), QSettings::IniFormat).value("General/5.Failures").toInt(), 0);
    QCOMPARE(Run(QStringList{"-URL-", down} + tries).err, QString());
  }

  // A check remembers the acknowledged page: a title that leaves the list is
  // no news, and only what is new is printed.
  void rememberedPage_data() {
    QTest::addColumn<QStringList>("seen");  // empty: a store without remembered titles
    QTest::addColumn<QStringList>("page");
    QTest::addColumn<bool>("setLast");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<bool>("note");
    QTest::addColumn<QString>("lastAfter");
    QTest::addColumn<QStringList>("seenAfter");
    const QStringList seen{"Alpha", "Beta", "Gamma"};
    QTest::newRow("withdrawal") << seen << QStringList{"Beta", "Gamma", "Delta"} << true << 0 << "" << false << "Beta"
                                << QStringList{"Beta", "Gamma", "Delta", "Alpha"};
    QTest::newRow("withdrawal, not acknowledged") << seen << QStringList{"Beta", "Gamma"} << false << 0 << "" << false
                                                  << "Alpha" << seen;
    QTest::newRow("withdrawal and additions") << seen << QStringList{"New One", "New Two", "Gamma", "Delta"} << true
                                              << 1 << "New One\nNew Two\n" << false << "New One"
                                              << QStringList{"New One", "New Two", "Gamma", "Delta", "Alpha", "Beta"};
    QTest::newRow("seen title moved to the top") << seen << QStringList{"Gamma", "New One", "Alpha", "Beta"} << false
                                                 << 1 << "New One\n" << false << "Alpha" << seen;
    QTest::newRow("store without seen titles") << QStringList() << QStringList{"New One", "Beta", "Gamma"} << false
                                               << 1 << "New One\nBeta\nGamma\n" << true << "Alpha" << QStringList();
    QStringList many;
    for (int i = 0; i < 130; ++i) many << QString("Many %1").arg(i);
    QTest::newRow("more new titles than a page is remembered by") << seen << many + seen << true << 1
                                                                  << many.join('\n') + "\n" << false << "Many 0"
                                                                  << (many + seen).mid(0, 100);
    QTest::newRow("seen titles of another last title") << QStringList{"Other", "Beta"}
                                                       << QStringList{"New One", "Beta", "Gamma"} << false << 1
                                                       << "New One\nBeta\nGamma\n" << true << "Alpha"
                                                       << QStringList{"Other", "Beta"};
    QTest::newRow("store without seen titles, unchanged") << QStringList() << QStringList{"Alpha", "Beta"} << true << 0
                                                          << "" << false << "Alpha" << QStringList{"Alpha", "Beta"};
  }
  void rememberedPage() {
    QFETCH(QStringList, seen);
    QFETCH(QStringList, page);
    QFETCH(bool, setLast);
    Store("Alpha");
    if (!seen.isEmpty()) QSettings(Conf(), QSettings::IniFormat).setValue("General/5.SeenTitles", EncodeSeenTitles(seen));
    m_site.options().newTitles = page;
    QStringList args{"-URL-", m_site.Url().toString(), "-TAG-", "5", "-CHECK-"};
    if (setLast) args << "-SETLAST-";
    const Outcome r = Run(args);
    QFETCH(bool, note);
    QCOMPARE(r.err.contains("the last title is not on the first result page"), note);
    if (!note) QCOMPARE(r.err, QString());
    QTEST(r.out, "out");
    QTEST(r.status, "status");
    QTEST(Stored(), "lastAfter");
    const QSettings s(Conf(), QSettings::IniFormat);
    QTEST(DecodeSeenTitles(s.value("General/5.SeenTitles").toString()), "seenAfter");
  }

  // The verdict stays true where the caller's surroundings are not a plain
  // shell's: what cannot be delivered is not acknowledged, and the process
  // ends with a line within its deadline.
  void harshSurroundings_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");  // a regular expression over all of standard error
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<int>("maxMs");
    const QString two = "The Night Library\nA Second Book\n";
    const QStringList setLast{"-SETLAST-"};
    QTest::newRow("titles to a full device") << "devfull" << setLast << 2 << ""
        << "^Tomewatch: \\S+SearchResults\\S*: step 4 of 4: the new titles could not be written to standard "
           "output: No space left on device\n$" << "Third Time" << 8000;
    QTest::newRow("titles to a closed stdout") << "closedout" << setLast << 2 << ""
        << "^Tomewatch: \\S+: step 4 of 4: the new titles could not be written to standard output: Bad file "
           "descriptor\n$" << "Third Time" << 8000;
    QTest::newRow("unchanged with stdout closed") << "closedout unchanged" << setLast << 0 << "" << "^$"
                                                  << "The Night Library" << 8000;
    QTest::newRow("store with a comment and junk") << "comment" << setLast << 1 << two << "^$"
                                                   << "The Night Library" << 8000;
    QTest::newRow("store is a folder") << "storedir" << setLast << 2 << ""
        << "^Tomewatch: http://127\\.0\\.0\\.1:\\d+/: step 1 of 4: the stored last titles in \\S+ cannot be "
           "read: it is a folder\n$" << "" << 8000;
    QTest::newRow("store unreadable") << "store000" << setLast << 2 << ""
        << "^Tomewatch: \\S+: step 1 of 4: the stored last titles in \\S+ cannot be read: .+\n$"
        << "Third Time" << 8000;
    // A lock not had in time fails the check before anything is printed:
    // the store's own, or the settings' write lock of a process not ours.
    for (const char* locked : {"locked", "settings locked"})
      QTest::newRow(locked) << locked << QStringList{"-SETLAST-", "-DEADLINE-", "4"} << 2 << ""
          << "^Tomewatch: \\S+: step 4 of 4: the last title could not be stored in \\S+: another process holds "
             "its lock\n$" << "Third Time" << 4000 + 2000;
    QTest::newRow("inherited xcb without a display") << "xcb" << QStringList() << 1 << two << "^$" << "Third Time"
                                                     << 8000;
    // A page too busy to answer is said to be so, not to lack its titles.
    QTest::newRow("page never yields, deadline 20") << "spin" << QStringList{"-DEADLINE-", "20"} << 2 << ""
        << "^Tomewatch: \\S+SearchResults\\S*: step 4 of 4: the page did not answer within 10 s\n$" << "Third Time"
        << 10000 + 5000;
    QTest::newRow("drop-down already on its first option") << "firstoption" << QStringList{"-DEADLINE-", "60"} << 2
        << "" << "^Tomewatch: \\S+/list/new: step 4 of 4: the result page's address has no \"SearchResults\"\n$"
        << "Third Time" << 8000;
    QTest::newRow("escaped title printed decoded, stored raw") << "amp" << setLast << 1
                                                               << "Pride & Prejudice\nA Second Book\n" << "^$"
                                                               << "Pride &amp; Prejudice" << 8000;
    QTest::newRow("root without the sandbox switch") << "nosandbox" << setLast << 2 << ""
        << "^Tomewatch: http://127\\.0\\.0\\.1:\\d+/: step 1 of 4: the engine's sandbox cannot start as root: "
           "set QTWEBENGINE_DISABLE_SANDBOX=1 or run the check as another user\n$" << "Third Time" << 8000;
  }
  void harshSurroundings() {
    QFETCH(QString, setup);
    QFETCH(QStringList, extra);
    auto& o = m_site.options();
    Surroundings env;
    QString stored = setup.endsWith("unchanged") ? "The Night Library" : "Third Time";
    Store(stored);
    std::unique_ptr<QLockFile> lock;
    if (setup == "devfull") env.stdoutFile = "/dev/full";
    if (setup.startsWith("closedout")) env.closeStdout = true;
    if (setup == "comment") {
      QFile f(Conf());
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write("# my catalogue\n[%General]\njunk line\n5.LastTitle=Third Time\n=\n");
    }
    if (setup == "storedir") {
      QFile::remove(Conf());
      QVERIFY(QDir().mkpath(Conf()));
    }
    if (setup == "store000") {
      if (::geteuid() == 0) QSKIP("root reads any file");
      QVERIFY(QFile::setPermissions(Conf(), QFileDevice::Permissions()));
    }
    if (setup.endsWith("locked")) {
      lock = std::make_unique<QLockFile>(Conf() + (setup == "locked" ? ".write-lock" : ".lock"));
      QVERIFY(lock->tryLock(0));
    }
    if (setup == "xcb") env.set.insert("QT_QPA_PLATFORM", "xcb");
    if (setup == "spin") o.spinResults = true;
    if (setup == "firstoption") o.listSelected = 0;
    if (setup == "amp") o.firstTitle = "Pride & Prejudice";
    if (setup == "nosandbox") {
      if (::geteuid() != 0) QSKIP("only root cannot start the engine's sandbox");
      env.unset << "QTWEBENGINE_DISABLE_SANDBOX" << "QTWEBENGINE_CHROMIUM_FLAGS";
    }

    const Outcome r = Run(QStringList{"-URL-", m_site.Url().toString(), "-TAG-", "5", "-CHECK-"} + extra, env);
    lock.reset();
    if (setup == "store000") QFile::setPermissions(Conf(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFETCH(QString, err);
    QVERIFY2(QRegularExpression(err).match(r.err).hasMatch(), qPrintable(r.err));
    QTEST(r.out, "out");
    QTEST(r.status, "status");
    if (setup == "storedir") {
      QVERIFY(QFileInfo(Conf()).isDir());
      QVERIFY(QDir(Conf()).removeRecursively());
    } else {
      QTEST(Stored(), "storedAfter");
    }
    QFETCH(int, maxMs);
    qInfo("%s: ended after %lld ms", QTest::currentDataTag(), r.ms);
    QVERIFY2(r.ms < maxMs, qPrintable(QString::number(r.ms)));
  }

  // A rule waiting on a page that never yields holds the check no longer than
  // its deadline. That deadline has to pass while the rule waits, after a walk
  // that takes what the machine takes: a check whose deadline passed before
  // the page was reached must still end on time with its one line, and the
  // next one gets a longer deadline, up to one that still passes before the
  // rule's own wait (10 s) could end it.
  void theDeadlineEndsARuleWaitingOnAPageThatNeverYields() {
    m_site.options().spinResults = true;
    for (int deadline = 3; deadline < 10; deadline += 3) {
      Store("Third Time");
      const Outcome r = Run({"-URL-", m_site.Url().toString(), "-TAG-", "5", "-CHECK-", "-DEADLINE-",
                             QString::number(deadline)});
      qInfo("deadline %d s: ended after %lld ms", deadline, r.ms);
      QCOMPARE(r.status, 2);
      QCOMPARE(r.out, QString());
      QCOMPARE(Stored(), QString("Third Time"));
      QVERIFY2(r.ms < deadline * 1000 + 2000, qPrintable(QString::number(r.ms)));
      const QString passed = QString("the deadline of %1 s passed").arg(deadline);
      const QRegularExpression waited("^Tomewatch: \\S+SearchResults\\S*: step 4 of 4: " + passed + "\n$");
      if (waited.match(r.err).hasMatch()) return;
      const QRegularExpression earlier("^Tomewatch: \\S+: step [1-4] of 4: [^\n]*" + passed + "[^\n]*\n$");
      QVERIFY2(earlier.match(r.err).hasMatch(), qPrintable(r.err));
      qInfo("the deadline passed before the page was reached: %s", qPrintable(r.err.trimmed()));
    }
    QFAIL("no check reached the result page before its deadline");
  }
};

TW_TEST_MAIN(TstCheck)
#include "tst_check.moc"
