// Switch scan, formatting, title store and glue arithmetic.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <pwd.h>
#include <unistd.h>

#include "app/Format.h"
#include "app/LastTitleStore.h"
#include "app/SwitchScan.h"
#include "layout/GlueMath.h"
#include "scanner/TitleList.h"
#include "tools/InterfaceList.h"

class TstCore : public QObject {
  Q_OBJECT
  QTemporaryDir m_config;

 private slots:
  void initTestCase() {
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", (m_config.path() + "/system").toLocal8Bit());
  }

  void switchScan_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("exitFlag");
    const QString U = DefaultHomeUrl();
    const QString L = DefaultLinkText();
    QTest::newRow("empty") << "" << 0 << U << L << true;
    QTest::newRow("tag then more") << "-TAG- 12 -NOEXIT-" << 12 << U << L << false;
    QTest::newRow("tag at end") << "-URL- x -TAG- 7" << 7 << "x" << L << true;
    QTest::newRow("tag without blank at end") << "abc -TAG-" << 0 << U << L << true;
    QTest::newRow("tag glued") << "-TAG-5" << 0 << U << L << true;
    QTest::newRow("tag lower case") << "-tag- 5" << 0 << U << L << true;
    QTest::newRow("tag 3x") << "-TAG- 3x" << 3 << U << L << true;
    QTest::newRow("tag letters") << "-TAG- abc" << 0 << U << L << true;
    QTest::newRow("tag negative") << "-TAG- -2" << -2 << U << L << true;
    QTest::newRow("tag overflow") << "-TAG- 99999999999" << 2147483647 << U << L << true;
    QTest::newRow("tag underflow") << "-TAG- -99999999999" << int(-2147483647 - 1) << U << L << true;
    QTest::newRow("tag empty value") << "-TAG-  5" << 0 << U << L << true;
    QTest::newRow("tag tab is not a delimiter") << "-TAG- 4\t5" << 4 << U << L << true;
    QTest::newRow("url empty value") << "-URL-  http://a" << 0 << "" << L << true;
    QTest::newRow("url keeps quotes") << "-URL- \"http://a/b\" -TAG- 1" << 1 << "\"http://a/b\"" << L << true;
    QTest::newRow("url cut at blank") << "-URL- \"http://a b\"" << 0 << "\"http://a" << L << true;
    QTest::newRow("link quoted") << "-NEWEBOOKS- \"Top Picks\" -TAG- 3" << 3 << U << "Top Picks" << true;
    QTest::newRow("link no closing quote") << "-NEWEBOOKS- \"Top Picks" << 0 << U << L << true;
    QTest::newRow("link two chars at end") << "-NEWEBOOKS- \"\"" << 0 << U << L << true;
    QTest::newRow("link empty") << "-NEWEBOOKS- \"\" " << 0 << U << "" << true;
    QTest::newRow("link blank delimiter") << "-NEWEBOOKS-  Top Picks" << 0 << U << "Top" << true;
    QTest::newRow("link other delimiter") << "-NEWEBOOKS- #a b#" << 0 << U << "a b" << true;
    QTest::newRow("noexit inside link") << "-NEWEBOOKS- \"x -NOEXIT- y\"" << 0 << U << "x -NOEXIT- y" << false;
    QTest::newRow("tag inside link") << "-NEWEBOOKS- \"x -TAG- 9\"" << 9 << U << "x -TAG- 9" << true;
    QTest::newRow("repeated switch") << "-TAG- 1 -TAG- 2 -URL- a -URL- b" << 1 << "a" << L << true;
    QTest::newRow("noexit glued") << "abc-NOEXIT-def" << 0 << U << L << false;
    QTest::newRow("order free") << "-NOEXIT- -URL- u -NEWEBOOKS- 'Kids' -TAG- 8" << 8 << "u" << "Kids" << false;
  }
  void switchScan() {
    QFETCH(QString, line);
    int tag = 0;
    QString url = DefaultHomeUrl(), link = DefaultLinkText();
    bool exitFlag = true;
    ScanSwitches(line, tag, url, link, exitFlag);
    QTEST(tag, "tag");
    QTEST(url, "url");
    QTEST(link, "link");
    QTEST(exitFlag, "exitFlag");
  }

  void checkSwitches_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("check");
    QTest::addColumn<int>("deadline");
    QTest::addColumn<bool>("setLast");
    QTest::newRow("none") << "-TAG- 3" << false << 120 << false;
    QTest::newRow("check") << "-URL- u -CHECK-" << true << 120 << false;
    QTest::newRow("all three") << "-CHECK- -DEADLINE- 30 -SETLAST-" << true << 30 << true;
    QTest::newRow("deadline at end") << "-CHECK- -DEADLINE- 7" << true << 7 << false;
    QTest::newRow("deadline zero is default") << "-DEADLINE- 0 -CHECK-" << true << 120 << false;
    QTest::newRow("deadline negative is default") << "-DEADLINE- -5" << false << 120 << false;
    QTest::newRow("deadline letters") << "-DEADLINE- soon" << false << 120 << false;
    QTest::newRow("deadline 3x") << "-DEADLINE- 3x" << false << 3 << false;
    QTest::newRow("deadline without blank") << "-DEADLINE-5" << false << 120 << false;
    QTest::newRow("deadline overflow") << "-DEADLINE- 99999999999" << false << 2147483647 << false;
    QTest::newRow("first occurrence") << "-DEADLINE- 9 -DEADLINE- 4" << false << 9 << false;
    QTest::newRow("lower case") << "-check- -setlast-" << false << 120 << false;
    QTest::newRow("glued") << "x-CHECK-y-SETLAST-z" << true << 120 << true;
    QTest::newRow("inside link text") << "-NEWEBOOKS- \"a -CHECK- b\"" << true << 120 << false;
  }
  void checkSwitches() {
    QFETCH(QString, line);
    const CheckSwitches c = ScanCheckSwitches(line);
    QTEST(c.bCheck, "check");
    QTEST(c.nDeadlineSec, "deadline");
    QTEST(c.bSetLast, "setLast");
  }

  void titleList_data() {
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QStringList>("all");
    QTest::addColumn<QStringList>("news");
    QTest::addColumn<bool>("lastFound");
    const QString page = "<a title=\"'One'\">1</a><a title=\"'Two'\">2</a><a title=\"'Three'\">3</a>";
    const QStringList three{"One", "Two", "Three"};
    QTest::newRow("unchanged") << page << "One" << three << QStringList() << true;
    QTest::newRow("last third") << page << "Three" << three << QStringList{"One", "Two"} << true;
    QTest::newRow("last absent") << page << "Zero" << three << three << false;
    QTest::newRow("last empty") << page << "" << three << three << false;
    QTest::newRow("case differs") << page << "two" << three << three << false;
    QTest::newRow("no markers") << "<p>none</p>" << "x" << QStringList() << QStringList() << false;
    QTest::newRow("start without end ends the list")
        << "title=\"'A'\" title=\"'B" << "" << QStringList{"A"} << QStringList{"A"} << false;
    QTest::newRow("empty title") << "title=\"''\" title=\"'B'\"" << "B" << QStringList{"", "B"}
                                 << QStringList{""} << true;
    QTest::newRow("end search starts after start")
        << "title=\"''\"x'\" title=\"'C'\"" << "C" << QStringList{"", "C"} << QStringList{""} << true;
    QTest::newRow("marker in text and comment")
        << "<p>title=\"'T'\"</p><!--title=\"'C'\"-->" << "" << QStringList{"T", "C"} << QStringList{"T", "C"} << false;
  }
  void titleList() {
    QFETCH(QString, markup);
    QFETCH(QString, last);
    const QStringList all = ExtractTitles(markup);
    QTEST(all, "all");
    const NewTitles news = FindNewTitles(all, last);
    QTEST(news.titles, "news");
    QTEST(news.lastFound, "lastFound");
  }

  void verdictTexts() {
    QCOMPARE(PrintableTitle(QString("a\tb\nc\rd") + QChar(0x7f) + QChar(0x85) + QChar(0x2028) + "e"),
             QString("a b c d   e"));
    QCOMPARE(FailureLine("http://h/", 2, "the list page has no drop-down"),
             QString("Tomewatch: http://h/: step 2 of 4: the list page has no drop-down"));
    QVERIFY(!FailureLine("http://h/\n", 1, "x\ny").contains('\n'));
    QCOMPARE(NoAddressLine(), QString("Tomewatch: no catalogue address: give -URL-"));
  }

  void usageText_data() {
    QTest::addColumn<QString>("homeUrl");
    QTest::addColumn<QString>("urlLine");
    QTest::newRow("nothing built in") << "" << "  -URL- address      the catalogue's home page (no default)\n";
    QTest::newRow("built in") << "https://catalogue.example.org/"
                              << "  -URL- address      the catalogue's home page (default "
                                 "https://catalogue.example.org/)\n";
    QTest::newRow("percent signs stay") << "http://h/a%2Fb?q=%1%3%%"
                                        << "  -URL- address      the catalogue's home page (default "
                                           "http://h/a%2Fb?q=%1%3%%)\n";
  }
  void usageText() {
    QFETCH(QString, homeUrl);
    QFETCH(QString, urlLine);
    const QString text = UsageText(homeUrl);
    QVERIFY2(text.contains(urlLine), qPrintable(text));
    QVERIFY(text.contains("(default \"" + DefaultLinkText() + "\")"));
    QVERIFY(text.contains(QString("(default %1)\n").arg(kDefaultDeadlineSec)));
    QVERIFY(text.contains("[%General]"));
    // Every line fits 80 columns, but for a built-in address's own length.
    for (const QString& line : text.split('\n')) {
      if (homeUrl.isEmpty() || !line.contains(homeUrl)) QVERIFY2(line.size() <= 80, qPrintable(line));
    }
  }

  // The store's place as a process without HOME finds it: the password
  // database's home folder, as a shell would take it, not the root folder.
  void storeLocationWithoutHome_data() {
    QTest::addColumn<QString>("home");  // "<unset>" removes it
    QTest::addColumn<QString>("expected");
    const QString own = QString::fromLocal8Bit(getpwuid(getuid())->pw_dir);
    QTest::newRow("unset") << "<unset>" << own + "/.config/Utils/Tomewatch.conf";
    QTest::newRow("empty") << "" << own + "/.config/Utils/Tomewatch.conf";
    QTest::newRow("set") << m_config.path() << m_config.path() + "/.config/Utils/Tomewatch.conf";
  }
  void storeLocationWithoutHome() {
    QFETCH(QString, home);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_CONFIG_HOME");
    if (home == "<unset>")
      env.remove("HOME");
    else
      env.insert("HOME", home);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationDirPath() + "/store_writer", {"--location", "Tomewatch"});
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 0);
    QTEST(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed(), "expected");
  }

  void joinCommandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("line");
    QTest::newRow("none") << QStringList() << "";
    QTest::newRow("plain") << QStringList{"-TAG-", "3"} << "-TAG- 3";
    QTest::newRow("blank quoted") << QStringList{"-NEWEBOOKS-", "Top Picks", "-TAG-", "3"}
                                  << "-NEWEBOOKS- \"Top Picks\" -TAG- 3";
    QTest::newRow("empty quoted") << QStringList{"-URL-", ""} << "-URL- \"\"";
    QTest::newRow("tab quoted") << QStringList{"a\tb"} << "\"a\tb\"";
  }
  void joinCommandLine() {
    QFETCH(QStringList, args);
    QTEST(JoinCommandLine(args), "line");
  }

  void joinedLineScansLikeWindows() {
    int tag = 0;
    QString url = DefaultHomeUrl(), link = DefaultLinkText();
    bool exitFlag = true;
    ScanSwitches(JoinCommandLine({"-NEWEBOOKS-", "Top Picks", "-TAG-", "3"}), tag, url, link, exitFlag);
    QCOMPARE(link, QString("Top Picks"));
    QCOMPARE(tag, 3);
  }

  void formatting() {
    QCOMPARE(LastTitleValueName(0), QString("0.LastTitle"));
    QCOMPARE(LastTitleValueName(-2), QString("-2.LastTitle"));
    QCOMPARE(Format("%d/%d Tomewatch", 2, 4), QString("2/4 Tomewatch"));
    QCOMPARE(Format("%s - %d", QString("Tracker"), 3), QString("Tracker - 3"));
    QCOMPARE(Format("100%% %s", "x"), QString("100% x"));
  }

  void titleComparison_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same") << "Book" << "Book" << true;
    QTest::newRow("both empty") << "" << "" << true;
    QTest::newRow("null and empty") << QString() << "" << true;
    QTest::newRow("case") << "Book" << "book" << false;
    QTest::newRow("trailing blank") << "Book" << "Book " << false;
  }
  void titleComparison() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QTEST(TitlesEqual(a, b), "equal");
  }

  void storeRoundTrip_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("title");
    QTest::newRow("tag 3") << 3 << "The Book";
    QTest::newRow("negative tag") << -2 << "Minus";
    QTest::newRow("empty title") << 5 << "";
    QTest::newRow("blanks and case kept") << 6 << "  the BOOK ";
    QTest::newRow("non-latin") << 7 << QString::fromUtf8("Ünïcødé 書");
  }
  void storeRoundTrip() {
    QFETCH(int, tag);
    QFETCH(QString, title);
    LastTitleStore store("Tomewatch");
    QVERIFY(store.WriteProfileString("General", LastTitleValueName(tag), title));
    LastTitleStore again("Tomewatch");
    QCOMPARE(again.GetProfileString("General", LastTitleValueName(tag), "absent"), title);
  }

  void storeKeepsTagsApart() {
    LastTitleStore store("Tomewatch");
    QVERIFY(store.WriteProfileString("General", LastTitleValueName(3), "three"));
    QCOMPARE(store.GetProfileString("General", LastTitleValueName(4), ""), QString());
    QCOMPARE(store.GetProfileString("General", LastTitleValueName(3), ""), QString("three"));
    QVERIFY(store.Location().endsWith("Utils/Tomewatch.conf"));
  }

  void storeReadsOnlyTheUsersOwnValue() {
    // The organisation-wide file and the system's file hold values for tags
    // the user never stored; they must read as absent.
    QSettings(m_config.path() + "/Utils.conf", QSettings::IniFormat).setValue("General/8.LastTitle", "org-wide");
    QSettings(m_config.path() + "/system/Utils/Tomewatch.conf", QSettings::IniFormat)
        .setValue("General/9.LastTitle", "system");
    LastTitleStore store("Tomewatch");
    QCOMPARE(store.GetProfileString("General", LastTitleValueName(8), "<absent>"), QString("<absent>"));
    QCOMPARE(store.GetProfileString("General", LastTitleValueName(9), "<absent>"), QString("<absent>"));
  }

  void storeTwoProcessesAtOnce() {
    const QString writer = QCoreApplication::applicationDirPath() + "/store_writer";
    QVERIFY(QFile::exists(writer));
    QProcess a, b;
    a.start(writer, {"Concurrent", "1", "40"});
    b.start(writer, {"Concurrent", "2", "40"});
    QVERIFY(a.waitForFinished(60000));
    QVERIFY(b.waitForFinished(60000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);
    LastTitleStore store("Concurrent");
    for (int tag = 1; tag <= 2; ++tag)
      for (int i = 0; i < 40; ++i)
        QCOMPARE(store.GetProfileString("General", QString("%1.Title%2").arg(tag).arg(i), ""),
                 QString("value %1/%2").arg(tag).arg(i));
  }

  void storeWriteFailureIsReported() {
    // The settings file's place is taken by a folder: the write cannot land.
    LastTitleStore store("Blocked");
    QVERIFY(QDir().mkpath(store.Location()));
    QVERIFY(!store.WriteProfileString("General", LastTitleValueName(1), "x"));
    QCOMPARE(store.GetProfileString("General", LastTitleValueName(1), ""), QString());
  }

  void glueRules() {
    // Template: client 400x300; grow control at (10,20) 300x200; right control at (50,5) 200x20.
    const int growRight = 400 - 310, growBottom = 300 - 220, rightLeft = 50, rightRight = 400 - 250;
    QCOMPARE(glue::GrowRect(QRect(10, 20, 300, 200), 500, 350, growRight, growBottom),
             QRect(10, 20, 400, 250));
    QCOMPARE(glue::RightRect(QRect(50, 5, 200, 20), 500, rightLeft, rightRight), QRect(50, 5, 300, 20));
    // Back to template size gives the template rectangles.
    QCOMPARE(glue::GrowRect(QRect(10, 20, 400, 250), 400, 300, growRight, growBottom),
             QRect(10, 20, 300, 200));
    // A right control moved sideways jumps back; a grow control keeps its corner.
    QCOMPARE(glue::RightRect(QRect(80, 5, 200, 20), 400, rightLeft, rightRight), QRect(50, 5, 200, 20));
    QCOMPARE(glue::GrowRect(QRect(30, 40, 300, 200), 400, 300, growRight, growBottom).topLeft(),
             QPoint(30, 40));
    // Smaller than the template: sizes pass through at zero or below.
    QVERIFY(glue::GrowRect(QRect(10, 20, 300, 200), 50, 50, growRight, growBottom).width() <= 0);
  }

  void gripRows() {
    const auto rows = glue::GripRows(17, 17);
    QCOMPARE(rows.size(), 17);
    QCOMPARE(rows.first(), qMakePair(17, 17));  // top row empty
    QCOMPARE(rows.last().second - rows.last().first, 16);  // bottom row one pixel short
    for (int y = 0; y < rows.size(); ++y) QCOMPARE(rows[y].second - rows[y].first, y);
  }

  void interfaceFilter() {
    const QList<InterfaceEntry> catalogue = {
        {"{1}", "IHTMLElement"}, {"{2}", "DispHTMLElement"}, {"{3}", "IDispatch"},
        {"{4}", "Disp"},         {"{5}", "Dis"},            {"{6}", ""},
        {"{7}", "IHTMLElement"}, {"{8}", "dispLower"},      {"{9}", "Unsupported"},
        {"{10}", QString(1024, 'x')}};
    const QStringList names =
        FilterInterfaceNames(catalogue, [](const QString& iid) { return iid != "{9}"; });
    QCOMPARE(names, (QStringList{"IHTMLElement", "IDispatch", "Dis", "", "IHTMLElement", "dispLower"}));
  }
};

QTEST_GUILESS_MAIN(TstCore)
#include "tst_core.moc"
