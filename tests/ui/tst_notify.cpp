// -NOTIFY-: the real program as a check, on a session bus of the test's own
// (dbus-daemon) with the tests' notification server (notice_server), which
// records what it was sent and presses the notice's buttons when told, and
// a browser stand-in (xdg-open earlier on PATH) that records what it was
// asked to open.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <csignal>
#include <sys/stat.h>

#include "CatalogueSite.h"
#include "CheckRun.h"
#include "OpenWatch.h"
#include "TestSupport.h"
#include "app/core/SwitchScan.h"
#include "app/widgets/WatchHandover.h"
#include "scanner/core/TitleList.h"

namespace {
// One notification server on the bus, for one test.
struct NoticeServer {
  QProcess process;
  QString record;
  QList<QJsonObject> Calls(const QString& name = {}) const {
    QList<QJsonObject> calls;
    QFile f(record);
    if (!f.open(QIODevice::ReadOnly)) return calls;
    for (const QByteArray& line : f.readAll().split('\n')) {
      const QJsonObject call = QJsonDocument::fromJson(line).object();
      if (!call.isEmpty() && (name.isEmpty() || call["call"].toString() == name)) calls << call;
    }
    return calls;
  }
  void Tell(const QString& command) {
    process.write(command.toUtf8() + '\n');
    process.waitForBytesWritten(1000);
  }
};
}  // namespace

class TstNotify : public QObject {
  Q_OBJECT
  CatalogueSite m_site;
  QTemporaryDir m_dir;
  QProcess m_bus;
  QString m_strBus;
  std::unique_ptr<NoticeServer> m_server;

  QString Path(const QString& name) const { return m_dir.path() + '/' + name; }
  QString ResultPage() const { return m_site.Url("/SearchResults?list=new&facet=0").toString(); }
  // The check and the window of the test process share one store.
  static QString ConfigHome() { return qEnvironmentVariable("XDG_CONFIG_HOME"); }
  static QString Conf() { return ConfigHome() + "/Utils/Tomewatch.conf"; }

  // Starts the tests' notification server with these capabilities; false
  // when it did not come up.
  bool StartServer(const QString& capabilities, bool portal = false) {
    m_server = std::make_unique<NoticeServer>();
    m_server->record = Path("calls-" + QString::number(++m_nServers) + ".jsonl");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", m_strBus);
    m_server->process.setProcessEnvironment(env);
    m_server->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{"--record", m_server->record, "--capabilities", capabilities};
    if (portal) args << "--portal";
    m_server->process.start(TW_BUILD_DIR "/tests/notice_server", args);
    return WaitUntil([this] { return m_server->process.canReadLine() ||
                                           m_server->process.state() == QProcess::NotRunning; }, 10000) &&
           m_server->process.readLine() == "ready\n";
  }
  int m_nServers = 0;

  // The check as a scheduler runs it, on the test's bus (or `bus`), with
  // the browser stand-in first on PATH and XDG_RUNTIME_DIR the test's.
  Outcome Check(const QStringList& extra, const std::function<void()>& whileRunning = {}, const QString& bus = {},
                Surroundings s = {}, qint64* pid = nullptr) {
    s.configHome = ConfigHome();
    s.dataHome = Path("data");
    if (!s.unset.contains("DBUS_SESSION_BUS_ADDRESS")) s.set["DBUS_SESSION_BUS_ADDRESS"] = bus.isEmpty() ? m_strBus : bus;
    s.set["PATH"] = Path("bin") + ':' + qEnvironmentVariable("PATH");
    s.set["TW_OPENED"] = Path("opened");
    s.set["XDG_RUNTIME_DIR"] = Path("run");
    return RunProgram(QStringList{"-URL-", m_site.Url().toString(), "-TAG-", "4", "-CHECK-"} + extra, s,
                      [&](qint64 running) {
                        if (pid) *pid = running;
                        if (whileRunning) whileRunning();
                      });
  }
  // While the check runs: once its notice is there, `act` on it (with its id).
  std::function<void()> OnNotice(const std::function<void(int id)>& act) {
    return [this, act, done = std::make_shared<bool>(false)] {
      if (*done) return;
      const QList<QJsonObject> notices = m_server->Calls("Notify");
      if (notices.isEmpty()) return;
      *done = true;
      act(notices.first()["id"].toInt());
    };
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(m_site.Listen());
    QVERIFY(QDir().mkpath(Path("bin")) && QDir().mkpath(Path("run")));
    QFile::setPermissions(Path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The browser stand-in: how many arguments, then each on a line.
    QFile opener(Path("bin/xdg-open"));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\n{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >>\"$TW_OPENED\"\n");
    opener.close();
    QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // A bus of the test's own: no activation of anything installed here.
    QFile config(Path("bus.conf"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QString("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                         "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                     .arg(m_dir.path())
                     .toUtf8());
    config.close();
    m_bus.setProcessChannelMode(QProcess::SeparateChannels);
    m_bus.start("dbus-daemon", {"--config-file=" + Path("bus.conf"), "--print-address=1", "--nofork"});
    QVERIFY2(m_bus.waitForStarted(), "dbus-daemon (package dbus-daemon) could not be started");
    QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 10000);
    m_strBus = QString::fromUtf8(m_bus.readLine()).trimmed();
    QVERIFY(m_strBus.startsWith("unix:"));
  }
  void cleanupTestCase() {
    m_bus.terminate();
    m_bus.waitForFinished(5000);
  }
  void init() {
    m_site.options() = CatalogueSite::Options();
    QFile::remove(Conf());
    QFile::remove(Path("opened"));
  }
  void cleanup() {
    if (!m_server) return;
    m_server->process.closeWriteChannel();  // it ends when its input does
    if (!m_server->process.waitForFinished(5000)) m_server->process.kill();
    m_server.reset();
  }

  // The news as the server can show it: links where it shows links (and
  // only to web pages), escaped where it reads markup, the text as it is
  // otherwise; the buttons where it has them. The check's own lines and
  // status are those of a check without -NOTIFY-.
  void news_data() {
    QTest::addColumn<QString>("capabilities");
    QTest::addColumn<QString>("body");  // "<site>" stands for the site's address
    QTest::addColumn<bool>("actions");
    QTest::newRow("links") << "actions,body,body-hyperlinks,body-markup"
                           << "<a href=\"<site>book/1?a=1&amp;b=2\">Fish &amp; Chips &lt;1&gt;</a>\n"
                              "A Second Book\nThird Time"
                           << true;
    QTest::newRow("markup without links") << "actions,body,body-markup"
                                          << "Fish &amp; Chips &lt;1&gt;\nA Second Book\nThird Time" << true;
    QTest::newRow("plain text") << "actions,body" << "Fish & Chips <1>\nA Second Book\nThird Time" << true;
    QTest::newRow("no buttons") << "body" << "Fish & Chips <1>\nA Second Book\nThird Time" << false;
  }
  void news() {
    QFETCH(QString, capabilities);
    QFETCH(QString, body);
    QFETCH(bool, actions);
    body.replace("<site>", m_site.Url().toString());
    m_site.options().newTitles = QStringList{"Fish & Chips <1>", "A Second Book", "Third Time"};
    // A script's address on the second title: never a link in a notice.
    m_site.options().titleLinks = QStringList{"/book/1?a=1&b=2", "javascript:alert(1)", ""};
    const Outcome plain = Check({});
    QVERIFY(StartServer(capabilities));
    // The notice goes when its server closes it.
    const Outcome r = Check({"-NOTIFY-"}, OnNotice([this](int id) { m_server->Tell(QString("close %1").arg(id)); }));
    QCOMPARE(r.status, 1);
    QCOMPARE(r.out, QString("Fish & Chips <1>\nA Second Book\nThird Time\n"));
    QCOMPARE(r.out, plain.out);
    QCOMPARE(r.err, plain.err);
    const QList<QJsonObject> notices = m_server->Calls("Notify");
    QCOMPARE(notices.size(), 1);
    const QJsonObject n = notices.first();
    QCOMPARE(n["app_name"].toString(), QString("Tomewatch"));
    QCOMPARE(n["app_icon"].toString(), QString("tomewatch"));
    QCOMPARE(n["summary"].toString(), QString("3 new titles in New eBooks Additions"));
    QCOMPARE(n["body"].toString(), body);
    QCOMPARE(n["hints"].toObject()["urgency"].toInt(), 1);
    const QVariantList buttons{"open", "Open list", "seen", "Mark as seen"};
    QCOMPARE(n["actions"].toArray().toVariantList(), actions ? buttons : QVariantList());
    // Nothing was marked as seen.
    QVERIFY(!QFile::exists(Conf()) || QSettings(Conf(), QSettings::IniFormat).value("General/4.LastTitle").isNull());
  }

  // "Mark as seen" stores the page as the check read it, under the store's
  // lock: a title that came since stays new, and an open window of the
  // same watch hears of it.
  void markAsSeenKeepsALaterTitleNew() {
    m_site.options().newTitles = QStringList{"Alpha", "Beta", "Gamma"};
    qputenv("XDG_RUNTIME_DIR", Path("run").toUtf8());
    WatchHandover window(4, m_site.Url().toString(), DefaultLinkText());
    QCOMPARE(window.HandOverOrListen(), WatchHandover::Outcome::Listening);
    QSignalSpy told(&window, &WatchHandover::StoreChanged);
    // The window of that watch, open as the application opens it.
    OpenWatch w({.tag = 4, .url = m_site.Url().toString(), .exitWhenUnchanged = false, .shown = false,
                 .catchBoxes = true});
    QObject::connect(&window, &WatchHandover::StoreChanged, &w.dlg, &KTomewatchDlg::OnStoreChanged);
    QCOMPARE(w.dlg.Text(1005), QString());
    QVERIFY(StartServer("actions,body"));
    const Outcome r = Check({"-NOTIFY-"}, OnNotice([this](int id) {
                              m_site.options().newTitles.prepend("Late Arrival");
                              m_server->Tell(QString("invoke %1 seen").arg(id));
                            }));
    QCOMPARE(r.status, 1);
    QCOMPARE(r.out, QString("Alpha\nBeta\nGamma\n"));
    QVERIFY2(!r.err.contains("could not"), qPrintable(r.err));
    const int id = m_server->Calls("Notify").value(0)["id"].toInt();
    QVERIFY(id > 0);
    // No dead buttons stay behind.
    QCOMPARE(m_server->Calls("CloseNotification").value(0)["id"].toInt(), id);
    QSettings stored(Conf(), QSettings::IniFormat);
    QCOMPARE(stored.value("General/4.LastTitle").toString(), QString("Alpha"));
    QCOMPARE(DecodeSeenTitles(stored.value("General/4.SeenTitles").toString()),
             (QStringList{"Alpha", "Beta", "Gamma"}));
    QTRY_COMPARE(told.size(), 1);
    QCOMPARE(w.dlg.Text(1005), QString("Alpha"));
    // The next check reports the title that came after the notice.
    const Outcome next = Check({});
    QCOMPARE(next.status, 1);
    QCOMPARE(next.out, QString("Late Arrival\n"));
  }

  // "Open list" opens the result page in the person's browser: through the
  // desktop's portal where there is one, else xdg-open with the address as
  // its one argument.
  void openList_data() {
    QTest::addColumn<bool>("portal");
    QTest::newRow("portal") << true;
    QTest::newRow("xdg-open") << false;
  }
  void openList() {
    QFETCH(bool, portal);
    QVERIFY(StartServer("actions,body", portal));
    const Outcome r =
        Check({"-NOTIFY-"}, OnNotice([this](int id) { m_server->Tell(QString("invoke %1 open").arg(id)); }));
    QCOMPARE(r.status, 1);
    QCOMPARE(r.out, QString("The Night Library\nA Second Book\nThird Time\n"));
    QCOMPARE(m_server->Calls("CloseNotification").size(), 1);
    const QList<QJsonObject> portalCalls = m_server->Calls("OpenURI");
    if (portal) {
      QCOMPARE(portalCalls.size(), 1);
      QCOMPARE(portalCalls.first()["uri"].toString(), ResultPage());
      QVERIFY(!QFile::exists(Path("opened")));
    } else {
      QVERIFY(portalCalls.isEmpty());
      // Started on its own: it may write after the check ended.
      const auto opened = [this] {
        QFile f(Path("opened"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
      };
      QTRY_COMPARE(opened(), ("1\n" + ResultPage() + "\n").toUtf8());
    }
    // Opening the list acknowledges nothing.
    QVERIFY(!QFile::exists(Conf()) || QSettings(Conf(), QSettings::IniFormat).value("General/4.LastTitle").isNull());
  }

  // A request to end while the check waits on its notice ends the wait at
  // once: the notice goes, the verdict's status stands.
  void aRequestToEndTakesTheNoticeAway() {
    QVERIFY(StartServer("actions,body"));
    qint64 pid = 0;
    Surroundings s;
    const Outcome r = Check({"-NOTIFY-"}, OnNotice([&pid](int) { ::kill(pid_t(pid), SIGTERM); }), {}, s, &pid);
    QCOMPARE(r.status, 1);
    QCOMPARE(r.out, QString("The Night Library\nA Second Book\nThird Time\n"));
    QCOMPARE(m_server->Calls("CloseNotification").size(), 1);
  }

  // Without a bus or a server the check is what it is without -NOTIFY-,
  // plus one line that says why nobody was told.
  void noNotification_data() {
    QTest::addColumn<QString>("bus");  // "test": the test's bus, without a server
    QTest::addColumn<QString>("why");
    QTest::newRow("no bus there") << "missing" << "no session bus (";
    QTest::newRow("no bus named") << "unset" << "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
    QTest::newRow("no server") << "test" << "no notification server answered on the session bus (";
  }
  void noNotification() {
    QFETCH(QString, bus);
    QFETCH(QString, why);
    const Outcome plain = Check({});
    QCOMPARE(plain.status, 1);
    Surroundings s;
    // Without the variable, and no bus in the runtime folder either.
    if (bus == "unset") s.unset << "DBUS_SESSION_BUS_ADDRESS";
    const Outcome r = Check({"-NOTIFY-"}, {}, bus == "missing" ? "unix:path=" + Path("no-bus") : QString(), s);
    QCOMPARE(r.status, plain.status);
    QCOMPARE(r.out, plain.out);
    QVERIFY2(r.err.startsWith(plain.err), qPrintable(r.err));
    const QString added = r.err.mid(plain.err.size());
    QVERIFY2(QRegularExpression("^Tomewatch: no notification was shown: [^\n]+\n$").match(added).hasMatch(),
             qPrintable(added));
    QVERIFY2(added.contains(why), qPrintable(added));
  }

  // A check that fails before its engine starts notifies too, as these
  // failures are never held back.
  void failureBeforeTheEngine_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("unset");
    QTest::addColumn<QString>("line");
    QTest::newRow("not a web address") << "ftp://h/" << ""
                                       << "Tomewatch: ftp://h/: not a web address: only http:// and https:// addresses "
                                          "can be scanned";
    QTest::newRow("the engine cannot start") << "" << "QTWEBENGINE_DISABLE_SANDBOX"
                                             << "Tomewatch: <site>: step 1 of 4: ";
  }
  void failureBeforeTheEngine() {
    QFETCH(QString, url);
    QFETCH(QString, unset);
    QFETCH(QString, line);
    if (!unset.isEmpty() && ::geteuid() != 0) QSKIP("the engine refuses to start without its sandbox only as root");
    line.replace("<site>", m_site.Url().toString());
    QVERIFY(StartServer("actions,body"));
    Surroundings s;
    if (!unset.isEmpty()) s.unset << unset;
    s.configHome = ConfigHome();
    s.dataHome = Path("data");
    s.set["DBUS_SESSION_BUS_ADDRESS"] = m_strBus;
    const Outcome r = RunProgram({"-URL-", url.isEmpty() ? m_site.Url().toString() : url, "-TAG-", "4", "-CHECK-",
                                  "-TRIES-", "3", "-NOTIFY-"},
                                 s);
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.startsWith(line) && r.err.count('\n') == 1, qPrintable(r.err));
    const QList<QJsonObject> notices = m_server->Calls("Notify");
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first()["body"].toString() + '\n', r.err);
    QCOMPARE(notices.first()["hints"].toObject()["urgency"].toInt(), 2);
  }

  // News whose lines cannot be written is a failed check, and so is its
  // notice: urgent, with the line standard error shows, no buttons.
  void newsThatCannotBeWritten() {
    QVERIFY(StartServer("actions,body"));
    Surroundings s;
    s.stdoutFile = "/dev/full";
    const Outcome r = Check({"-NOTIFY-", "-SETLAST-"}, {}, {}, s);
    QCOMPARE(r.status, 2);
    const QString line = "Tomewatch: " + ResultPage() +
                         ": step 4 of 4: the new titles could not be written to standard output: ";
    QVERIFY2(r.err.contains('\n' + line), qPrintable(r.err));
    const QList<QJsonObject> notices = m_server->Calls("Notify");
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first()["summary"].toString(), QString("Tomewatch: the check failed"));
    QVERIFY2(notices.first()["body"].toString().startsWith(line), qPrintable(notices.first()["body"].toString()));
    QCOMPARE(notices.first()["hints"].toObject()["urgency"].toInt(), 2);
    QVERIFY(notices.first()["actions"].toArray().isEmpty());
    QVERIFY(!QFile::exists(Conf()) || QSettings(Conf(), QSettings::IniFormat).value("General/4.LastTitle").isNull());
  }

  // A failed check notifies as -TRIES- decides: only the n-th failure in a
  // row, with the line standard error shows, urgent and without buttons;
  // under the journal the failures held back are printed and still not
  // announced.
  void failureUnderTries_data() {
    QTest::addColumn<bool>("journal");
    QTest::newRow("cron") << false;
    QTest::newRow("journal") << true;
  }
  void failureUnderTries() {
    QFETCH(bool, journal);
    m_site.options().homeStatus = 404;
    QVERIFY(StartServer("actions,body"));
    const QString errFile = Path("stderr");
    // Standard error to a file, which JOURNAL_STREAM names for the journal.
    const auto check = [&] {
      QFile file(errFile);
      file.open(QIODevice::WriteOnly | QIODevice::Truncate);
      file.close();
      struct stat st {};
      ::stat(QFile::encodeName(errFile).constData(), &st);
      Surroundings s;
      s.stderrFile = errFile;
      if (journal)
        s.set["JOURNAL_STREAM"] = QString("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
      else
        s.unset << "JOURNAL_STREAM";
      const Outcome r = Check({"-NOTIFY-", "-TRIES-", "2"}, {}, {}, s);
      file.open(QIODevice::ReadOnly);
      return std::make_pair(r.status, QString::fromUtf8(file.readAll()));
    };
    const QString line = "Tomewatch: " + m_site.Url().toString() + ": step 1 of 4: ";
    const auto [firstStatus, firstErr] = check();
    QCOMPARE(firstStatus, 2);
    if (journal)
      QVERIFY2(firstErr.startsWith("1 of 2 failed checks in a row: " + line) && firstErr.count('\n') == 1,
               qPrintable(firstErr));
    else
      QCOMPARE(firstErr, QString());
    QVERIFY(m_server->Calls("Notify").isEmpty());
    const auto [secondStatus, secondErr] = check();
    QCOMPARE(secondStatus, 2);
    QVERIFY2(secondErr.startsWith(line) && secondErr.count('\n') == 1, qPrintable(secondErr));
    const QList<QJsonObject> notices = m_server->Calls("Notify");
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first()["summary"].toString(), QString("Tomewatch: the check failed"));
    QCOMPARE(notices.first()["body"].toString() + '\n', secondErr);
    QCOMPARE(notices.first()["hints"].toObject()["urgency"].toInt(), 2);
    QVERIFY(notices.first()["actions"].toArray().isEmpty());
    // Nothing to press, so nothing to take away: the notice stays.
    QVERIFY(m_server->Calls("CloseNotification").isEmpty());
  }
};

TW_TEST_MAIN(TstNotify)
#include "tst_notify.moc"
