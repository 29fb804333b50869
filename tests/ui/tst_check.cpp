// Unattended checks, run as the real program against the sample site: no
// display, no platform chosen, a config folder of its own; the verdict is in
// the exit status and the two output streams.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>

#include "CatalogueSite.h"
#include "TestSupport.h"
#include "app/SwitchScan.h"

namespace {
struct Outcome {
  int status = -1;
  QString out;
  QString err;
  qint64 ms = 0;
};
}  // namespace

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
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("XDG_CONFIG_HOME", configHome.isEmpty() ? m_dir.path() + "/config" : configHome);
    env.insert("XDG_DATA_HOME", m_dir.path() + "/data");
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(TW_BUILD_DIR "/Tomewatch", args);
    if (!p.waitForStarted()) return {};
    // The site answers from this process's event loop: wait with it running.
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000)) return {};
    Outcome o;
    o.ms = clock.elapsed();
    o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    return o;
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
    QTest::newRow("nothing stored") << "" << "" << QStringList() << 1 << all << note;
    QTest::newRow("control characters") << "tab" << "Third Time" << QStringList() << 1
                                        << "The Night Library\nA Second Book\n" << "^$";
    QTest::newRow("noexit still ends") << "" << "The Night Library" << QStringList{"-NOEXIT-"} << 0 << "" << "^$";
    QTest::newRow("home 404") << "home404" << "" << QStringList() << 2 << ""
                              << "^Tomewatch: http://127\\.0\\.0\\.1:\\d+/: step 1 of 4: the page could not be "
                                 "loaded: HTTP status 404\n$";
    QTest::newRow("list 500") << "list500" << "" << QStringList() << 2 << ""
                              << "^Tomewatch: \\S+/list/new: step 2 of 4: the page could not be loaded: "
                                 "HTTP status 500\n$";
    QTest::newRow("no drop-down") << "nodropdown" << "" << QStringList() << 2 << ""
                                  << "^Tomewatch: \\S+/list/new: step 2 of 4: the list page has no drop-down "
                                     "\\(Unable to find element in check ebooks\\)\n$";
    QTest::newRow("no markers") << "nomarkers" << "" << QStringList() << 2 << ""
                                << "^Tomewatch: \\S+SearchResults\\S*: step 4 of 4: the result page has no title "
                                   "markers\n$";
    QTest::newRow("no such section") << "" << "" << QStringList{"-NEWEBOOKS-", "'Poetry'"} << 2 << ""
                                     << "^Tomewatch: \\S+/: step 1 of 4: no \"View more\\.\\.\\.\" link under a "
                                        "section holding \"Poetry\"\n$";
    QTest::newRow("server not listening") << "closed" << "" << QStringList() << 2 << ""
                                          << "^Tomewatch: \\S+: step 1 of 4: the page could not be loaded: "
                                             "net::ERR_CONNECTION_REFUSED\n$";
    QTest::newRow("never finishes, deadline 3") << "hang" << "" << QStringList{"-DEADLINE-", "3"} << 2 << ""
                                                << "^Tomewatch: \\S+/list/new: step 2 of 4: the deadline of 3 s "
                                                   "passed while the page was still loading, since "
                                                   "\\d\\d:\\d\\d:\\d\\d \\([23] s\\)\n$";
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

    const Outcome r = Run((url.isEmpty() ? QStringList() : QStringList{"-URL-", url}) +
                          QStringList{"-TAG-", "5", "-CHECK-"} + extra);
    QFETCH(QString, err);
    QVERIFY2(QRegularExpression(err).match(r.err).hasMatch(), qPrintable(r.err));
    QTEST(r.out, "out");
    QTEST(r.status, "status");
    // A check without -SETLAST- never writes the store.
    QCOMPARE(QFile::exists(Conf()) ? QFileInfo(Conf()).lastModified().toString().toLatin1() : "", before);
    QCOMPARE(Stored(), stored);
    if (setup == "hang") qInfo("check with a 3 s deadline ended after %lld ms", r.ms);
    QVERIFY2(r.ms < 3000 + 5000, qPrintable(QString::number(r.ms)));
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
    QCOMPARE(r.out, QString());
    QVERIFY2(QRegularExpression("^Tomewatch: \\S+: step 4 of 4: the last title could not be stored in \\S+\n$")
                 .match(r.err).hasMatch(), qPrintable(r.err));
  }
};

TW_TEST_MAIN(TstCheck)
#include "tst_check.moc"
