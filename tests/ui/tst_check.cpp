// Unattended checks, run as the real program against the sample site.
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryFile>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "CatalogueSite.h"
#include "CheckRun.h"
#include "ProcTree.h"
#include "TestSupport.h"
#include "app/core/SwitchScan.h"
#include "scanner/core/TitleList.h"


class TstCheck : public QObject {
  Q_OBJECT
  CatalogueSite m_site;
  QTemporaryDir m_dir;
  // Measured at the start, on this machine under its present load: a whole
  // check that finds new titles, and a start of the program that ends at
  // once. Deadlines and bounds are taken from these, not fixed.
  qint64 m_walkMs = 0;
  qint64 m_launchMs = 0;

  // Seconds of deadline that leave room for `walks` walks (each counted
  // twice the measured one) and `pausesMs` of pauses between them.
  int RoomFor(int walks, int pausesMs = 0) const {
    return int((walks * 2 * m_walkMs + pausesMs + 999) / 1000) + 1;
  }
  // A check with this deadline is gone by then: the guard ends the process
  // 1.5 s past the deadline, counted from its start; the launch measured
  // covers starting it and seeing it end.
  qint64 EndBoundMs(int deadlineSec) const { return deadlineSec * 1000LL + 1500 + m_launchMs; }
  static int DeadlineOf(const QStringList& args) {
    const int i = args.indexOf("-DEADLINE-");
    return i >= 0 ? args.value(i + 1).toInt() : 0;
  }

  // The process's state letter: Z a zombie, X one being reaped (or gone).
  static char State(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 'X';
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : 'X';
  }
  // Sends `sig` to the program once its verdict is settled: the moment it
  // lets go of the store's lock, which it takes for the verdict. Stopped
  // then, it cannot end between the look and the signal (polled, the store
  // was seen only after the program had ended: the engine goes down within
  // a poll here). Nothing is sent to a program already gone.
  class SignalAfterTheVerdict {
   public:
    SignalAfterTheVerdict(const QString& conf, const QString& title, int sig)
        : m_conf(conf), m_title(title), m_sig(sig), m_fd(::inotify_init1(IN_CLOEXEC)) {
      if (m_fd >= 0) ::inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(conf).path()).constData(), IN_DELETE);
    }
    ~SignalAfterTheVerdict() {
      Sent();
      for (int fd : {m_fd, m_stop[0]})
        if (fd >= 0) ::close(fd);
    }
    void Watch(qint64 pid) {
      if (m_thread.joinable() || m_fd < 0 || ::pipe2(m_stop, O_CLOEXEC) != 0) return;
      m_thread = std::thread([this, pid] {
        const QByteArray lock = QFileInfo(m_conf).fileName().toUtf8() + ".write-lock";
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        alignas(inotify_event) char buf[4096];
        // The other end of the stop pipe closed: POLLHUP, not POLLIN.
        while (::poll(fds, 2, -1) > 0 && fds[1].revents == 0) {
          const ssize_t n = ::read(m_fd, buf, sizeof buf);
          if (n <= 0) return;
          bool released = false;
          for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            released = released || (e->len > 0 && lock == e->name);
            at += ssize_t(sizeof(inotify_event) + e->len);
          }
          if (!released ||
              QSettings(m_conf, QSettings::IniFormat).value("General/5.LastTitle").toString() != m_title)
            continue;
          if (::kill(pid_t(pid), SIGSTOP) != 0) return;
          m_sent = Settled(pid) == 'T' && ::kill(pid_t(pid), m_sig) == 0;
          ::kill(pid_t(pid), SIGCONT);
          return;
        }
      });
    }
    bool Sent() {
      if (m_stop[1] >= 0) ::close(std::exchange(m_stop[1], -1));
      if (m_thread.joinable()) m_thread.join();
      return m_sent;
    }

   private:
    // Stopped ('T'), or gone.
    static char Settled(qint64 pid) {
      QElapsedTimer waited;
      waited.start();
      char state = State(pid);
      while (state != 'T' && state != 'Z' && state != 'X' && waited.elapsed() < 2000) state = State(pid);
      return state;
    }
    const QString m_conf, m_title;
    const int m_sig;
    const int m_fd;
    int m_stop[2] = {-1, -1};
    std::atomic<bool> m_sent = false;
    std::thread m_thread;
  };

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
    if (s.dataHome.isEmpty()) s.dataHome = m_dir.path() + "/data";
    if (s.stateHome.isEmpty()) s.stateHome = m_dir.path() + "/state";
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
  void initTestCase() {
    QVERIFY(m_site.Listen());
    QElapsedTimer launch;
    launch.start();
    QCOMPARE(QProcess::execute(TW_BUILD_DIR "/Tomewatch", {"--version"}), 0);
    m_launchMs = launch.elapsed();
    const Outcome r = Run({"-URL-", m_site.Url().toString(), "-TAG-", "5", "-CHECK-"});
    QCOMPARE(r.status, 1);
    m_walkMs = r.ms;
    qInfo("a whole check takes %lld ms here, a start that ends at once %lld ms", m_walkMs, m_launchMs);
  }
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
    // The list in an open shadow root, after a featured title outside it.
    QTest::newRow("list in a shadow root") << "shadow" << "Third Time" << QStringList() << 1
                                           << CatalogueSite::kFeaturedTitle + "\nThe Night Library\nA Second Book\n"
                                           << "^$";
    QTest::newRow("control characters") << "tab" << "Third Time" << QStringList() << 1
                                        << "The Night Library\nA Second Book\n" << "^$";
    QTest::newRow("noexit still ends") << "" << "The Night Library" << QStringList{"-NOEXIT-"} << 0 << "" << "^$";
    QTest::newRow("home 404") << "home404" << "" << QStringList() << 2 << ""
                              << "^Tomewatch: http://127\\.0\\.0\\.1:\\d+/: step 1 of 4: the page could not be "
                                 "loaded: no such page \\(HTTP status 404\\)\n$";
    // The figure in brackets is checked against when the load began (below).
    const QString hang = QString::number(RoomFor(1));
    QTest::newRow("never finishes") << "hang" << "" << QStringList{"-DEADLINE-", hang} << 2 << ""
                                    << "^Tomewatch: \\S+/list/new: step 2 of 4: the deadline of " + hang +
                                           " s passed while the page was still loading, since "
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
    if (setup == "shadow") o.shadowList = true;
    if (setup == "hang") o.neverAnswer = "/list/";
    if (setup == "tab") o.firstTitle = "The Night\tLibrary";
    if (setup == "nourl") {
      if (!DefaultHomeUrl().isEmpty()) QSKIP("this build has a catalogue address of its own");
      url.clear();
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
    const QRegularExpressionMatch line = QRegularExpression(err).match(r.err);
    QVERIFY2(line.hasMatch(), qPrintable(r.err));
    QTEST(r.out, "out");
    QTEST(r.status, "status");
    const int deadline = DeadlineOf(extra);
    // A check without -SETLAST- never writes the store.
    QCOMPARE(QFile::exists(Conf()) ? QFileInfo(Conf()).lastModified().toString().toLatin1() : "", before);
    QCOMPARE(Stored(), stored);
    if (setup == "hang") {
      qInfo("check with a %d s deadline ended after %lld ms", deadline, r.ms);
      CheckLoadingFigure(r, deadline, homeNotYetAsked, listAsked);
    }
    // Without a deadline of its own a row's line says it did not wait for
    // the default one.
    if (deadline > 0) QVERIFY2(r.ms < EndBoundMs(deadline), qPrintable(QString::number(r.ms)));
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
    QTest::newRow("links: absolute, relative, none, enclosing")
        << "links" << QStringList{"-CHECK-", "-LINKS-"} << 1
        << "Abs\thttp://other.example/abs\nRel\t@/book/2\nNone\t\nInside\t@/book/4\n" << "^$";
    QTest::newRow("without -LINKS-") << "links" << QStringList{"-CHECK-"} << 1 << "Abs\nRel\nNone\nInside\n" << "^$";
    // Links resolve against the address, password and all.
    QTest::newRow("links of an address with a password")
        << "links, password" << QStringList{"-CHECK-", "-LINKS-"} << 1
        << "Abs\thttp://other.example/abs\nRel\t@/book/2\nNone\t\nInside\t@/book/4\n" << "^$";
  }
  void sectionsAndLinks() {
    QFETCH(QString, setup);
    QFETCH(QStringList, args);
    auto& o = m_site.options();
    QString url = m_site.Url().toString();
    if (setup == "home404") o.homeStatus = 404;
    Surroundings s;
    if (setup.startsWith("links")) {
      o.newTitles = QStringList{"Abs", "Rel", "None", "Inside", "Old"};
      o.titleLinks = QStringList{"http://other.example/abs", "/book/2", "", "</book/4", "#"};
      Store("Old");
    }
    if (setup == "links, password") {
      QUrl withPassword = m_site.Url();
      withPassword.setUserInfo("reader:s3cret");
      url = withPassword.toString();
      s.stateHome = m_dir.path() + "/password-state";
    }
    const Outcome r = Run(QStringList{"-URL-", url, "-TAG-", "5"} + args, s);
    if (!s.stateHome.isEmpty()) {
      QFile history(s.stateHome + "/Tomewatch/history-5.tsv");
      QVERIFY(history.open(QIODevice::ReadOnly));
      const QByteArray kept = history.readAll();
      QVERIFY(kept.contains("/book/2"));
      QVERIFY2(!kept.contains("s3cret"), kept.constData());
    }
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

  // Each title enters the history once, dated when a check first found it
  // new; -HISTORY- prints it newest first, without a display or the engine.
  void historyOfTwoChecks() {
    Surroundings s;
    s.stateHome = m_dir.path() + "/history-state";
    auto& o = m_site.options();
    o.newTitles = QStringList{"The Night Library", "A Second Book", "Third Time"};
    o.titleLinks = QStringList{"/book/1", "/book/2", "/book/3"};
    const QStringList check{"-URL-", m_site.Url().toString(), "-TAG-", "61", "-CHECK-"};
    const Outcome first = Run(check, s);
    QCOMPARE(first.status, 1);
    const qint64 firstEnded = QDateTime::currentMSecsSinceEpoch();
    // A title comes in on top; nothing was acknowledged, so the check finds
    // all four new again.
    o.newTitles.prepend("Fourth Light & Shade");
    o.titleLinks.prepend("/book/4");
    const Outcome second = Run(check, s);
    QCOMPARE(second.status, 1);
    QCOMPARE(second.out.count('\n'), 4);

    Surroundings bare = s;
    // A platform that would need a display, as a desktop session leaves it.
    bare.set["QT_QPA_PLATFORM"] = "xcb";
    const Outcome history = Run({"-TAG-", "61", "-HISTORY-"}, bare);
    QCOMPARE(history.err, QString());
    QCOMPARE(history.status, 0);
    QStringList lines = history.out.split('\n');
    QCOMPARE(lines.takeLast(), QString());
    QStringList titles, links;
    QList<QDateTime> dates;
    for (const QString& line : lines) {
      const QStringList f = line.split('\t');
      QCOMPARE(f.size(), 3);
      dates << QDateTime::fromString(f[0], Qt::ISODate);
      QVERIFY2(f[0].endsWith('Z') && dates.last().isValid(), qPrintable(f[0]));
      titles << f[1];
      links << f[2];
    }
    QCOMPARE(titles, (QStringList{"Fourth Light & Shade", "The Night Library", "A Second Book", "Third Time"}));
    QCOMPARE(links, (QStringList{m_site.Url("/book/4").toString(), m_site.Url("/book/1").toString(),
                                 m_site.Url("/book/2").toString(), m_site.Url("/book/3").toString()}));
    // Dated by the check that first found each (to the second).
    const auto Sec = [](qint64 ms) { return ms / 1000; };
    QVERIFY(dates[0].toSecsSinceEpoch() >= Sec(second.startedAt));
    for (int i = 1; i < 4; ++i) {
      QVERIFY(dates[i].toSecsSinceEpoch() >= Sec(first.startedAt));
      QVERIFY(dates[i].toSecsSinceEpoch() <= Sec(firstEnded));
    }
    QVERIFY(QFileInfo(s.stateHome + "/Tomewatch/history-61.tsv").isFile());
  }

  // -HISTORY- of a tag without one, and of one that cannot be read.
  void historyEmptyAndUnreadable_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");
    QTest::newRow("none yet") << "" << 0 << "Tomewatch: no new titles recorded yet for tag 62 (@)";
    QTest::newRow("a folder") << "folder" << 2 << "Tomewatch: the history in @ cannot be read: it is not a plain file";
    QTest::newRow("a pipe") << "fifo" << 2 << "Tomewatch: the history in @ cannot be read: it is not a plain file";
  }
  void historyEmptyAndUnreadable() {
    QFETCH(QString, setup);
    QTemporaryDir state;
    Surroundings s;
    s.stateHome = state.path();
    const QString file = state.path() + "/Tomewatch/history-62.tsv";
    QVERIFY(QDir().mkpath(state.path() + "/Tomewatch"));
    if (setup == "folder") QVERIFY(QDir().mkdir(file));
    if (setup == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    const Outcome r = Run({"-TAG-", "62", "-HISTORY-"}, s);
    QCOMPARE(r.out, QString());
    QFETCH(QString, err);
    QCOMPARE(r.err, err.replace("@", file) + "\n");
    QTEST(r.status, "status");
  }

  // A history that cannot be written is said after the verdict's own lines
  // and changes nothing of it.
  void aHistoryThatCannotBeWrittenChangesNoVerdict() {
    QTemporaryFile notAFolder;
    QVERIFY(notAFolder.open());
    Surroundings s;
    s.stateHome = notAFolder.fileName();
    const Outcome r = Run({"-URL-", m_site.Url().toString(), "-TAG-", "63", "-CHECK-"}, s);
    QCOMPARE(r.status, 1);
    QCOMPARE(r.out, QString("The Night Library\nA Second Book\nThird Time\n"));
    const QStringList err = r.err.split('\n');
    QCOMPARE(err.size(), 3);
    QVERIFY2(err[0].contains("nothing was acknowledged yet for tag 63"), qPrintable(err[0]));
    QCOMPARE(err[1], "Tomewatch: the history could not be written in " + notAFolder.fileName() +
                         "/Tomewatch/history-63.tsv: " + notAFolder.fileName() + " is not a folder");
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
    QVERIFY(WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(QDir(data.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"Utils"});
    QCOMPARE(QDir(data.path() + "/Utils").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"Tomewatch"});
    QVERIFY(QFile::exists(data.path() + "/Utils/Tomewatch/Cookies"));
  }

  // Started as Debian's lower-case link it is the same program: one store
  // (an earlier version's lower-case store joins it once and goes aside)
  // and one engine profile.
  void theLowerCaseNameKeepsTheOneStore() {
    QTemporaryDir home;
    Surroundings s;
    s.configHome = home.path() + "/config";
    s.dataHome = home.path() + "/data";
    s.program = "tomewatch";
    QVERIFY(QFileInfo(TW_BUILD_DIR "/tomewatch").isSymLink());
    const QString utils = s.configHome + "/Utils";
    QVERIFY(QDir().mkpath(utils));
    {
      QSettings earlier(utils + "/tomewatch.conf", QSettings::IniFormat);
      earlier.setValue("General/5.LastTitle", "Third Time");
      earlier.setValue("General/5.SeenTitles", EncodeSeenTitles({"Third Time"}));
    }
    const Outcome r = Run({"-URL-", m_site.Url().toString(), "-TAG-", "5", "-CHECK-", "-SETLAST-"}, s);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.out, QString("The Night Library\nA Second Book\n"));
    QCOMPARE(r.status, 1);
    QCOMPARE(QDir(utils).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({"Tomewatch.conf", "tomewatch.conf.merged-into-Tomewatch"}));
    const QSettings store(utils + "/Tomewatch.conf", QSettings::IniFormat);
    QCOMPARE(store.value("General/5.LastTitle").toString(), QString("The Night Library"));
    QCOMPARE(QDir(s.dataHome + "/Utils").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Tomewatch"});
    // The next run under either name reads the same store: nothing new.
    s.program = "Tomewatch";
    const Outcome again = Run({"-URL-", m_site.Url().toString(), "-TAG-", "5", "-CHECK-"}, s);
    QCOMPARE(again.status, 0);
    QCOMPARE(again.out, QString());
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
    // A namespace is the inode its link points to; the link texts ("pid:[n]")
    // are resolved as paths by QFileInfo, which makes them never equal.
    auto nsOf = [](const QString& path) {
      struct stat st {};
      return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? std::pair(quint64(st.st_dev), quint64(st.st_ino))
                                                                  : std::pair(quint64(0), quint64(0));
    };
    const auto ownPid = nsOf("/proc/self/ns/pid"), ownNet = nsOf("/proc/self/ns/net");
    QVERIFY(ownPid.second != 0 && ownNet.second != 0);
    const Outcome r = RunProgram({"-URL-", m_site.Url().toString(), "-TAG-", "5", "-CHECK-", "-DEADLINE-",
                                  QString::number(RoomFor(1))}, s,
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
        const auto pidNs = nsOf(dir + "pid"), netNs = nsOf(dir + "net");
        if (status.readAll().contains("Seccomp:	2") && pidNs.second != 0 && pidNs != ownPid && netNs.second != 0 &&
            netNs != ownNet)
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
    // Sent once the scan has asked for the home page: the net listens by then.
    const int pagesBefore = m_site.Requests("page");
    bool sent = false;
    const Outcome r = RunProgram({"-URL-", m_site.Url().toString(), "-TAG-", "5", "-CHECK-"}, s, [&](qint64 pid) {
      if (!sent && m_site.Requests("page") > pagesBefore) sent = ::kill(pid_t(pid), SIGTERM) == 0;
    });
    QVERIFY(sent);
    QCOMPARE(r.status, 2);
    QCOMPARE(r.out, QString());
    QVERIFY2(QRegularExpression("^Tomewatch: \\S+: step \\d of 4: the process was ended by signal 15 \\(SIGTERM\\)\n$")
                 .match(r.err).hasMatch(), qPrintable(r.err));
  }

  // Every signal whose default would end the process, sent while the check
  // waits on a page: a request ends it in order (its line, status 2), a crash
  // signal ends it by that signal after one line, an ignored one leaves the
  // check to its end (here its deadline). Never a silent end, never 0 or 1.
  void endingSignalsMidCheck_data() {
    QTest::addColumn<int>("sig");
    QTest::addColumn<QString>("kind");
    const QList<QPair<int, QString>> sigs{
        {SIGHUP, "request"},   {SIGINT, "request"},   {SIGQUIT, "crash"},     {SIGILL, "crash"},
        {SIGTRAP, "crash"},    {SIGABRT, "crash"},    {SIGBUS, "crash"},      {SIGFPE, "crash"},
        {SIGUSR1, "request"},  {SIGSEGV, "crash"},    {SIGUSR2, "request"},   {SIGPIPE, "ignored"},
        {SIGALRM, "request"},  {SIGTERM, "request"},  {SIGSTKFLT, "request"}, {SIGXCPU, "crash"},
        {SIGXFSZ, "ignored"},  {SIGVTALRM, "request"}, {SIGPROF, "request"},  {SIGIO, "request"},
        {SIGPWR, "request"},   {SIGSYS, "crash"},     {SIGRTMIN, "request"},  {SIGRTMAX, "request"}};
    for (const auto& [sig, kind] : sigs) {
      const char* name = sigabbrev_np(sig);
      QTest::addRow("%d %s", sig, name ? name : "RT") << sig << kind;
    }
  }
  void endingSignalsMidCheck() {
    QFETCH(int, sig);
    QFETCH(QString, kind);
    m_site.options().neverAnswer = "/list/";
    const int pagesBefore = m_site.Requests("page");
    const int deadline = RoomFor(1);
    bool sent = false;
    // Sent once the list page has been asked for: the check is waiting on it.
    const Outcome r = Run({"-URL-", m_site.Url().toString(), "-TAG-", "5", "-CHECK-", "-DEADLINE-",
                           QString::number(deadline)},
                          Surroundings(), [&](qint64 pid) {
                            if (!sent && m_site.Requests("page") - pagesBefore >= 2) sent = ::kill(pid_t(pid), sig) == 0;
                          });
    QVERIFY(sent);
    QCOMPARE(r.out, QString());
    // The list page may be asked for just before the scan counts its step.
    const QString prefix = "^Tomewatch: \\S+: step [12] of 4: ";
    const QString name = QString("%1 \\(SIG[A-Z0-9+]+\\)").arg(sig);
    if (kind == "request") {
      QCOMPARE(r.status, 2);
      QVERIFY2(QRegularExpression(prefix + "the process was ended by signal " + name + "\n$").match(r.err).hasMatch(),
               qPrintable(r.err));
    } else if (kind == "crash") {
      QCOMPARE(r.status, -1);
      QCOMPARE(r.signal, sig);
      QVERIFY2(QRegularExpression(prefix + "the process crashed: signal " + name + "\n$").match(r.err).hasMatch(),
               qPrintable(r.err));
    } else {
      QCOMPARE(r.status, 2);
      QVERIFY2(QRegularExpression(prefix + "the deadline of \\d+ s passed while the page was still loading")
                   .match(r.err).hasMatch(), qPrintable(r.err));
    }
    QVERIFY2(r.ms < EndBoundMs(deadline), qPrintable(QString::number(r.ms)));
  }

  // Once the titles are written and stored, the verdict's status stands:
  // a request to end arriving then is no failure, and a crash then is said
  // but changes nothing.
  void signalsAfterTheVerdict_data() {
    QTest::addColumn<int>("sig");
    QTest::newRow("terminated") << int(SIGTERM);
    QTest::newRow("crashed") << int(SIGSEGV);
  }
  void signalsAfterTheVerdict() {
    QFETCH(int, sig);
    // Sent once the verdict is settled, while the program takes the engine
    // down; a program already ended gets no signal, and the run is tried
    // again.
    bool sent = false;
    Outcome r;
    for (int attempt = 1; attempt <= 5 && !sent; ++attempt) {
      Store("Third Time");
      SignalAfterTheVerdict signal(Conf(), "The Night Library", sig);
      r = Run({"-URL-", m_site.Url().toString(), "-TAG-", "5", "-CHECK-", "-SETLAST-"}, Surroundings(),
              [&](qint64 pid) { signal.Watch(pid); });
      sent = signal.Sent();
      if (!sent) qInfo("attempt %d: the program ended before its verdict was seen settled", attempt);
    }
    QVERIFY2(sent, "the program was gone before its verdict could be seen settled, 5 times");
    QCOMPARE(r.out, QString("The Night Library\nA Second Book\n"));
    QCOMPARE(Stored(), QString("The Night Library"));
    if (sig == SIGTERM) {
      // Taken up by the event loop, after the verdict whenever it came.
      QCOMPARE(r.status, 1);
      QCOMPARE(r.err, QString());
      return;
    }
    // A crash is handled where it strikes: the file can show the title a
    // moment before the store call has returned and the verdict is settled,
    // and a loaded machine can hold the program in that moment. Either way it
    // is said once, and only a settled verdict gives 0 or 1.
    if (r.signal == SIGSEGV) {
      qInfo("the crash came between the file's write and the verdict's settling");
      QVERIFY2(QRegularExpression("^Tomewatch: \\S+: step 4 of 4: the process crashed: signal 11 \\(SIGSEGV\\)\n$")
                   .match(r.err).hasMatch(), qPrintable(r.err));
      return;
    }
    QCOMPARE(r.status, 1);
    QCOMPARE(r.err, QString("Tomewatch: the process crashed after its verdict, which stands: signal 11 (SIGSEGV)\n"));
  }

  // A command line that is not understood ends the run before anything is
  // loaded or stored: one line on standard error, status 2, the site never
  // asked, the store untouched.
  void refusedCommandLines_data() {
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("err");
    const QString see = " (Tomewatch --help lists the switches)\n";
    QTest::newRow("misspelt") << QStringList{"-CHECK-", "-SETLAST"}
                              << "Tomewatch: \"-SETLAST\" is not a switch of Tomewatch; -SETLAST- is" + see;
    QTest::newRow("wrong case") << QStringList{"-CHECK-", "-SETLAST-", "-newebooks-", "Kids"}
                                << "Tomewatch: \"-newebooks-\" is not a switch of Tomewatch; -NEWEBOOKS- is" + see;
    QTest::newRow("unknown") << QStringList{"-BOGUS-", "-CHECK-", "-SETLAST-"}
                             << "Tomewatch: \"-BOGUS-\" is not a switch of Tomewatch" + see;
    QTest::newRow("tag not a number") << QStringList{"-CHECK-", "-SETLAST-", "-TAG-", "two"}
                                      << "Tomewatch: -TAG- needs a whole number, not \"two\"" + see;
    QTest::newRow("tag without its value") << QStringList{"-CHECK-", "-SETLAST-", "-TAG-"}
                                           << "Tomewatch: -TAG- needs a whole number after it" + see;
    QTest::newRow("deadline not a number") << QStringList{"-CHECK-", "-SETLAST-", "-DEADLINE-", "soon"}
                                           << "Tomewatch: -DEADLINE- needs a number of seconds, not \"soon\"" + see;
    QTest::newRow("tries 3x") << QStringList{"-CHECK-", "-TRIES-", "3x"}
                              << "Tomewatch: -TRIES- needs a whole number, not \"3x\"" + see;
    QTest::newRow("sections") << QStringList{"-SECTIONS-", "-LINK-"}
                              << "Tomewatch: \"-LINK-\" is not a switch of Tomewatch" + see;
    // The window cannot open without a display: it says the word too.
    QTest::newRow("window without a display") << QStringList{"-NOEXIT-", "-TAG-", "1/2"}
                                              << "Tomewatch: -TAG- needs a whole number, not \"1/2\"" + see;
  }
  void refusedCommandLines() {
    QFETCH(QStringList, extra);
    Store("Third Time");
    const QDateTime written = QFileInfo(Conf()).lastModified();
    QFile conf(Conf());
    QVERIFY(conf.open(QIODevice::ReadOnly));
    const QByteArray before = conf.readAll();
    conf.close();
    const int requests = m_site.RequestCount();
    // A crash row before may have left a lock behind: what counts is that
    // this run made no file.
    const QDir folder(QFileInfo(Conf()).path());
    const QStringList files = folder.entryList(QDir::Files | QDir::Hidden);
    QVERIFY(files.contains("Tomewatch.conf"));
    const Outcome r = Run(QStringList{"-URL-", m_site.Url().toString()} + extra);
    QCOMPARE(r.status, 2);
    QCOMPARE(r.out, QString());
    QTEST(r.err, "err");
    QCOMPARE(m_site.RequestCount(), requests);
    QVERIFY(conf.open(QIODevice::ReadOnly));
    QCOMPARE(conf.readAll(), before);
    QCOMPARE(QFileInfo(Conf()).lastModified(), written);
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), files);
  }

  // Where standard error is the journal (JOURNAL_STREAM names it), a
  // failure that -TRIES- holds back is printed all the same, with its place
  // in the run of failures; elsewhere (cron) it stays quiet.
  void heldBackFailuresReachTheJournal() {
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QString down = QString("http://127.0.0.1:%1/").arg(probe.serverPort());
    probe.close();
    const QStringList args{"-URL-", down, "-TAG-", "5", "-CHECK-", "-TRIES-", "3", "-DEADLINE-",
                           QString::number(m_walkMs / 1000 + 2)};
    const QString journal = m_dir.path() + "/journal", other = m_dir.path() + "/other";
    for (const QString& f : {journal, other}) {
      QFile file(f);
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    auto devIno = [](const QString& f) {
      struct stat st {};
      return ::stat(QFile::encodeName(f).constData(), &st) == 0
                 ? QString("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino))
                 : QString();
    };
    // Standard error to the file; JOURNAL_STREAM naming it, another file, or unset.
    auto run = [&](const QString& named) {
      Surroundings s;
      s.stderrFile = journal;
      if (named.isEmpty())
        s.unset << "JOURNAL_STREAM";
      else
        s.set.insert("JOURNAL_STREAM", devIno(named));
      const Outcome r = Run(args, s);
      QFile f(journal);
      return std::make_pair(r, f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<unread>"));
    };
    const QString reason = "Tomewatch: " + QRegularExpression::escape(down) +
                           ": step 1 of 4: (the page could not be loaded: nothing listening at the address "
                           "\\(net::ERR_CONNECTION_REFUSED\\)|the deadline of \\d+ s passed while the page was "
                           "still loading, since )[^\n]*\n$";
    const auto [first, firstErr] = run(journal);
    QCOMPARE(first.status, 2);
    QCOMPARE(first.out, QString());
    QVERIFY2(QRegularExpression("^1 of 3 failed checks in a row: " + reason).match(firstErr).hasMatch(),
             qPrintable(firstErr));
    // A variable that names another file is not the journal.
    const auto [second, secondErr] = run(other);
    QCOMPARE(second.status, 2);
    QCOMPARE(secondErr, QString());
    // The third is printed as on every third failure, without the count.
    const auto [third, thirdErr] = run(journal);
    QCOMPARE(third.status, 2);
    QVERIFY2(QRegularExpression("^" + reason).match(thirdErr).hasMatch(), qPrintable(thirdErr));
    // Without the variable (cron) the held-back failure stays quiet.
    const auto [fourth, fourthErr] = run(QString());
    QCOMPARE(fourth.status, 2);
    QCOMPARE(fourthErr, QString());
    const auto [fifth, fifthErr] = run(journal);
    QCOMPARE(fifth.status, 2);
    QVERIFY2(QRegularExpression("^2 of 3 failed checks in a row: " + reason).match(fifthErr).hasMatch(),
             qPrintable(fifthErr));
    QCOMPARE(QSettings(Conf(), QSettings::IniFormat).value("General/5.Failures").toInt(), 5);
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
    const QString two = "The Night Library\nA Second Book\n";
    const QStringList setLast{"-SETLAST-"};
    QTest::newRow("titles to a full device") << "devfull" << setLast << 2 << ""
        << "^Tomewatch: \\S+SearchResults\\S*: step 4 of 4: the new titles could not be written to standard "
           "output: No space left on device\n$" << "Third Time";
    QTest::newRow("sections to a full device") << "devfull" << QStringList{"-SECTIONS-"} << 2 << ""
        << "^Tomewatch: http://127\\.0\\.0\\.1:\\d+/: step 1 of 4: the sections could not be written to "
           "standard output: No space left on device\n$" << "Third Time";
    QTest::newRow("titles to a closed stdout") << "closedout" << setLast << 2 << ""
        << "^Tomewatch: \\S+: step 4 of 4: the new titles could not be written to standard output: Bad file "
           "descriptor\n$" << "Third Time";
    // The note goes first, as with the titles; one that cannot be written
    // leaves the verdict, the titles being out.
    QTest::newRow("titles with a note to a full device") << "devfull note" << setLast << 2 << ""
        << "^Tomewatch: \\S+: the last title is not on the first result page; the new titles may go on beyond it\n"
           "Tomewatch: \\S+SearchResults\\S*: step 4 of 4: the new titles could not be written to standard "
           "output: No space left on device\n$" << "Withdrawn Title";
    QTest::newRow("a note to a closed stderr") << "closederr note" << setLast << 1 << two + "Third Time\n"
        << "^$" << "The Night Library";
    // Where the engine's store cannot be made, the check keeps nothing of
    // the engine's and is not held up: the engine would retry that store
    // for seconds on every page.
    QTest::newRow("data folder cannot be made") << "data file" << QStringList{"-DEADLINE-", QString::number(RoomFor(1))}
        << 1 << two << "^$" << "Third Time";
    QTest::newRow("unchanged with stdout closed") << "closedout unchanged" << setLast << 0 << "" << "^$"
                                                  << "The Night Library";
    QTest::newRow("store with a comment and junk") << "comment" << setLast << 1 << two << "^$"
                                                   << "The Night Library";
    QTest::newRow("store is a folder") << "storedir" << setLast << 2 << ""
        << "^Tomewatch: http://127\\.0\\.0\\.1:\\d+/: step 1 of 4: the stored last titles in \\S+ cannot be "
           "read: it is a folder\n$" << "";
    QTest::newRow("store unreadable") << "store000" << setLast << 2 << ""
        << "^Tomewatch: \\S+: step 1 of 4: the stored last titles in \\S+ cannot be read: .+\n$"
        << "Third Time";
    // A lock not had in time fails the check before anything is printed:
    // the store's own, or the settings' write lock of a process not ours.
    QTest::newRow("locked") << "locked" << QStringList{"-SETLAST-", "-DEADLINE-", QString::number(RoomFor(1))} << 2
        << "" << "^Tomewatch: \\S+: step 4 of 4: the last title could not be stored in \\S+: another process "
                 "holds its lock\n$" << "Third Time";
    QTest::newRow("inherited xcb without a display") << "xcb" << QStringList() << 1 << two << "^$" << "Third Time";
    // Qt warns (at the critical level) that it cannot make the runtime
    // folder, and carries on: so does the check.
    QTest::newRow("stale XDG_RUNTIME_DIR") << "stale runtime" << QStringList() << 1 << two << "^$" << "Third Time";
    // The engine's shared memory is a file that the limit holds too: under a
    // limit too small for it, the check says so before the engine starts
    // (Qt 6.8's engine would trap, 6.4's fail every load).
    for (const int kib : {4, 1000, int(kEngineFileSizeLimitBytes / 1024) - 1})
      QTest::newRow(qPrintable(QString("files limited to %1 KiB").arg(kib)))
          << QString("ulimit %1").arg(kib) << setLast << 2 << ""
          << QString("^Tomewatch: http://127\\.0\\.0\\.1:\\d+/: step 1 of 4: the file size limit of %1 KiB is "
                     "too small for the engine, which needs %2 KiB: raise it \\(ulimit -f\\)\n$")
                 .arg(kib)
                 .arg(kEngineFileSizeLimitBytes / 1024)
          << "Third Time";
    // Just enough: the walk ends as without a limit.
    QTest::newRow("files limited to what the engine needs") << "ulimit enough" << QStringList() << 1 << two << "^$"
                                                            << "Third Time";
    QTest::newRow("escaped title printed decoded, stored raw") << "amp" << setLast << 1
                                                               << "Pride & Prejudice\nA Second Book\n" << "^$"
                                                               << "Pride &amp; Prejudice";
    QTest::newRow("root without the sandbox switch") << "nosandbox" << setLast << 2 << ""
        << "^Tomewatch: http://127\\.0\\.0\\.1:\\d+/: step 1 of 4: the engine's sandbox cannot start as root: "
           "set QTWEBENGINE_DISABLE_SANDBOX=1 or run the check as another user\n$" << "Third Time";
  }
  void harshSurroundings() {
    QFETCH(QString, setup);
    QFETCH(QStringList, extra);
    auto& o = m_site.options();
    Surroundings env;
    QString stored = setup.endsWith("unchanged") ? "The Night Library"
                     : setup.endsWith("note")    ? "Withdrawn Title"
                                                 : "Third Time";
    Store(stored);
    std::unique_ptr<QLockFile> lock;
    if (setup.startsWith("devfull")) env.stdoutFile = "/dev/full";
    if (setup.startsWith("closedout")) env.closeStdout = true;
    if (setup.startsWith("closederr")) env.closeStderr = true;
    if (setup == "data file") {
      env.dataHome = m_dir.path() + "/data-is-a-file";
      QFile f(env.dataHome);
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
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
    if (setup == "locked") {
      lock = std::make_unique<QLockFile>(Conf() + ".write-lock");
      QVERIFY(lock->tryLock(0));
    }
    if (setup == "xcb") env.set.insert("QT_QPA_PLATFORM", "xcb");
    // Left behind by a session that ended: its folder is gone, and a new
    // one cannot be made where its parent was.
    if (setup == "stale runtime") env.set.insert("XDG_RUNTIME_DIR", m_dir.path() + "/gone/run/user/1000");
    if (setup == "ulimit enough") env.fileSizeLimit = qint64(kEngineFileSizeLimitBytes);
    else if (setup.startsWith("ulimit ")) env.fileSizeLimit = setup.section(' ', 1).toLongLong() * 1024;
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
    qInfo("%s: ended after %lld ms", QTest::currentDataTag(), r.ms);
    if (const int deadline = DeadlineOf(extra))
      QVERIFY2(r.ms < EndBoundMs(deadline), qPrintable(QString::number(r.ms)));
  }

  // What the engine needs of the file size limit depends on the page: a
  // limit that let it start may still be too small later. The check then ends
  // with one line, its crash line or the failed load, and never a verdict.
  // The limit drops once the home page has been asked for.
  void aFileSizeLimitHitLaterEndsWithALine() {
    Store("Third Time");
    m_site.options().slowMs = 300;  // room to lower the limit mid-walk
    const int pagesBefore = m_site.Requests("page");
    bool lowered = false;
    Surroundings env;
    env.fileSizeLimit = qint64(kEngineFileSizeLimitBytes);
    const Outcome r = Run({"-URL-", m_site.Url().toString(), "-TAG-", "5", "-CHECK-", "-SETLAST-"}, env,
                          [&](qint64 pid) {
                            if (lowered || m_site.Requests("page") == pagesBefore) return;
                            const rlimit tiny{4096, 4096};
                            lowered = ::prlimit(pid_t(pid), RLIMIT_FSIZE, &tiny, nullptr) == 0;
                          });
    m_site.options().slowMs = 0;
    QVERIFY(lowered);
    qInfo("status %d, signal %d: %s", r.status, r.signal, qPrintable(r.err));
    QVERIFY2(r.status != 0 && r.status != 1, qPrintable(QString::number(r.status)));
    QVERIFY2(QRegularExpression("^Tomewatch: http://127\\.0\\.0\\.1:\\d+/\\S*: step \\d of 4: (the process crashed: "
                                "signal \\d+ \\(SIG[A-Z]+\\)|the page could not be loaded: out of system resources "
                                "\\(net::ERR_INSUFFICIENT_RESOURCES\\)|the page's renderer stopped: .+)( after \\d+ "
                                "attempts)?\n$")
                 .match(r.err)
                 .hasMatch(),
             qPrintable(r.err));
    QCOMPARE(r.out, QString());
    QCOMPARE(Stored(), QString("Third Time"));
  }

  // A rule waiting on a page that never yields holds the check no longer than
  // its deadline. That deadline has to pass while the rule waits, after a walk
  // that takes what the machine takes: a check whose deadline passed before
  // the page was reached must still end on time with its one line, and the
  // next one gets a longer deadline, up to one that still passes before the
  // rule's own wait (10 s) could end it.
  void theDeadlineEndsARuleWaitingOnAPageThatNeverYields() {
    m_site.options().spinResults = true;
    // From a deadline that only just lets a walk finish, to one that still
    // ends while the rule waits, on this machine under its present load.
    const int walk = int(m_walkMs / 1000);
    for (int deadline = walk + 1; deadline < walk + 10; deadline += 2) {
      Store("Third Time");
      const Outcome r = Run({"-URL-", m_site.Url().toString(), "-TAG-", "5", "-CHECK-", "-DEADLINE-",
                             QString::number(deadline)});
      qInfo("deadline %d s: ended after %lld ms", deadline, r.ms);
      QCOMPARE(r.status, 2);
      QCOMPARE(r.out, QString());
      QCOMPARE(Stored(), QString("Third Time"));
      QVERIFY2(r.ms < EndBoundMs(deadline), qPrintable(QString::number(r.ms)));
      const QString passed = QString("the deadline of %1 s passed").arg(deadline);
      const QRegularExpression waited("^Tomewatch: \\S+SearchResults\\S*: step 4 of 4: " + passed + "\n$");
      if (waited.match(r.err).hasMatch()) return;
      // The deadline passed before the page was reached; with the main
      // thread too busy to notice, the guard said so 1.5 s later.
      const QRegularExpression earlier("^Tomewatch: \\S+: step [1-4] of 4: [^\n]*(" + passed +
                                       "|the check did not end within its deadline)[^\n]*\n$");
      QVERIFY2(earlier.match(r.err).hasMatch(), qPrintable(r.err));
      qInfo("the deadline passed before the page was reached: %s", qPrintable(r.err.trimmed()));
    }
    QFAIL("no check reached the result page before its deadline");
  }
};

TW_TEST_MAIN(TstCheck)
#include "tst_check.moc"
