// Switch scan, formatting, title store and glue arithmetic.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimeZone>
#include <QtTest>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "MemDom.h"
#include "base/Console.h"
#include "browser/core/DocQueries.h"
#include "base/Format.h"
#include "base/Journal.h"
#include "app/core/LastTitleStore.h"
#include "app/core/SwitchScan.h"
#include "app/core/TitleHistory.h"
#include "browser/core/LoadFailure.h"
#include "browser/core/PageHolds.h"
#include "browser/core/PageReadiness.h"
#include "layout/core/GlueMath.h"
#include "app/core/Notice.h"
#include "scanner/core/TitleList.h"
#include "tools/core/InterfaceList.h"

// A settings file's values, by key.
using Ini = QMap<QString, QString>;

// The manual page's source as its reader sees the words: groff's escapes
// undone ("\-" a hyphen, "\(dq" a character, "\fB" and "\%" nothing),
// comments dropped.
QString ManPageText() {
  QFile file(QStringLiteral(TW_SOURCE_DIR "/res/Tomewatch.1.in"));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  const QString source = QString::fromUtf8(file.readAll());
  QString text;
  for (qsizetype i = 0; i < source.size(); ++i) {
    if (source[i] != u'\\' || i + 1 == source.size()) {
      text += source[i];
      continue;
    }
    const QChar next = source[++i];
    if (next == u'-') {
      text += u'-';
    } else if (next == u'e') {
      text += u'\\';
    } else if (next == u'"') {
      while (i + 1 < source.size() && source[i + 1] != u'\n') ++i;
    } else if (next == u'(') {
      i += 2;
      text += u' ';
    } else if (next == u'f' && i + 1 < source.size()) {
      ++i;
    }
    // Others (\%, \&, \:) print nothing.
  }
  return text;
}

// The switch words of a text: -NAME-, the name in capitals.
QSet<QString> SwitchWords(const QString& text) {
  static const QRegularExpression word("(?<![\\w-])-[A-Z]+-(?![\\w-])");
  QSet<QString> out;
  for (const QRegularExpressionMatch& m : word.globalMatch(text)) out.insert(m.captured());
  return out;
}

class TstCore : public QObject {
  Q_OBJECT
  QTemporaryDir m_config;

 private slots:
  // What holds a page: each event "start <kind> <url> <ms>" or "finish
  // <url>", then the state at `now`.
  void pageHolds_data() {
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("now");
    QTest::addColumn<bool>("holding");
    QTest::addColumn<int>("until");
    QTest::addColumn<QString>("heldBy");
    const QString fetchA = "a request (fetch or XHR) to h:81 (http://h:81/a)";
    QTest::newRow("nothing") << QStringList() << 0 << false << -1 << "";
    QTest::newRow("a fetch holds") << QStringList{"start fetch http://h:81/a 100"} << 200 << true << 5100 << fetchA;
    QTest::newRow("until it finishes") << QStringList{"start fetch http://h:81/a 100", "finish http://h:81/a"} << 200
                                       << false << -1 << "";
    QTest::newRow("or its bound passes") << QStringList{"start fetch http://h:81/a 100"} << 5100 << false << -1
                                         << fetchA;
    QTest::newRow("the last bound counts") << QStringList{"start fetch http://h:81/a 100", "start frame http://h/f 900"}
                                           << 1000 << true << 5900 << fetchA;
    QTest::newRow("a fragment is no other address")
        << QStringList{"start fetch http://h:81/a#top 0", "finish http://h:81/a"} << 10 << false << -1 << "";
    QTest::newRow("one finish for one of two")
        << QStringList{"start fetch http://h:81/a 0", "start fetch http://h:81/a 5", "finish http://h:81/a"} << 10
        << true << 5005 << fetchA;
    QTest::newRow("a script never holds, but is named")
        << QStringList{"start other http://h/i.png 0", "start script http://h/s.js 0"} << 10 << false << -1
        << "a script from h (http://h/s.js)";
    QTest::newRow("one that holds is named first")
        << QStringList{"start script http://h/s.js 0", "start frame http://h/f 5"} << 10 << true << 5005
        << "a frame from h (http://h/f)";
    QTest::newRow("a password is never named")
        << QStringList{"start script http://reader:s3cret@h/s.js 0"} << 10 << false << -1
        << "a script from h (http://h/s.js)";
    QTest::newRow("a declared refresh") << QStringList{"start refresh http://h/next 0"} << 10 << true << 5000
                                        << "the refresh it declares to h (http://h/next)";
  }
  void pageHolds() {
    QFETCH(QStringList, events);
    QFETCH(int, now);
    PageHolds holds;
    const QMap<QString, RequestKind> kinds{{"fetch", RequestKind::Fetch}, {"frame", RequestKind::Frame},
                                           {"script", RequestKind::Script}, {"other", RequestKind::Other},
                                           {"refresh", RequestKind::Refresh}};
    for (const QString& e : events) {
      const QStringList w = e.split(' ');
      if (w[0] == "start")
        holds.Started(QUrl(w[2]), kinds.value(w[1]), w[3].toLongLong());
      else
        holds.Finished(QUrl(w[1]));
    }
    QTEST(holds.Holding(now), "holding");
    QTEST(int(holds.HoldsUntil(now)), "until");
    QTEST(holds.HeldBy(now), "heldBy");
    holds.Clear();
    QVERIFY(holds.HeldBy(now).isEmpty());
  }

  // When a page is ready: each event as the page or the engine says it,
  // with its time; "decide t" notes what the owner is told to do then.
  void pageReadiness_data() {
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("decisions");
    QTest::addColumn<int>("changes");
    QTest::newRow("complete at load: ready at once, told once")
        << QStringList{"quiet interactive 100", "loaded 120", "decide 120", "decide 130"} << QStringList{"ready", "wait"}
        << 0;
    QTest::newRow("the result page's grace after load")
        << QStringList{"grace 25", "quiet interactive 100", "loaded 120", "decide 120", "decide 145"}
        << QStringList{"at 145", "ready"} << 0;
    QTest::newRow("grace cut short: the load handlers ran")
        << QStringList{"grace 25", "quiet interactive 100", "handlers", "loaded 120", "decide 120"}
        << QStringList{"ready"} << 0;
    QTest::newRow("handlers ran, then a fetch of theirs: held")
        << QStringList{"grace 25", "quiet interactive 100", "loaded 120", "decide 120", "start fetch http://h/rows 121",
                       "handlers", "decide 122"}
        << QStringList{"at 145", "held 5122"} << 0;
    QTest::newRow("handlers after the page was told ready: told once")
        << QStringList{"quiet interactive 100", "loaded 120", "decide 120", "handlers", "decide 121"}
        << QStringList{"ready", "wait"} << 0;
    QTest::newRow("handlers of the document before: the grace stands")
        << QStringList{"grace 25", "handlers", "request", "quiet interactive 100", "loaded 120", "decide 120"}
        << QStringList{"at 145"} << 0;
    QTest::newRow("handlers of the document before, said after the next was asked for")
        << QStringList{"grace 25", "quiet interactive 100", "loaded 100", "request", "handlers", "parsed",
                       "quiet interactive 200", "loaded 220", "decide 220"}
        << QStringList{"at 245"} << 0;
    QTest::newRow("quiet before the load event: a second of quiet")
        << QStringList{"quiet interactive 100", "decide 100", "decide 1100"} << QStringList{"at 1100", "ready"} << 0;
    QTest::newRow("still parsing, no script awaited: the page's word")
        << QStringList{"quiet loading 100", "decide 100", "decide 5000"} << QStringList{"wait", "wait"} << 0;
    QTest::newRow("a script that never comes holds the parser, not the step")
        << QStringList{"start script http://h/never.js 50", "quiet loading 100", "decide 100", "decide 1100"}
        << QStringList{"at 1100", "ready"} << 0;
    QTest::newRow("a fetch holds until it answers, then a moment more")
        << QStringList{"quiet interactive 0", "loaded 10", "start fetch http://h/rows 20", "decide 30",
                       "finish http://h/rows 200", "decide 350"}
        << QStringList{"held 5021", "again 350", "ready"} << 0;
    QTest::newRow("a fetch that never answers holds to its bound")
        << QStringList{"start fetch http://h/poll 0", "quiet interactive 10", "loaded 10", "decide 4999",
                       "decide 5000"}
        << QStringList{"held 5001", "ready"} << 0;
    QTest::newRow("a change takes ready back until quiet again")
        << QStringList{"quiet interactive 0", "loaded 0", "decide 0", "changed", "decide 10", "quiet interactive 200",
                       "decide 200"}
        << QStringList{"ready", "wait", "ready"} << 1;
    QTest::newRow("a new document forgets the one before")
        << QStringList{"start fetch http://h/rows 0", "changed", "quiet interactive 0", "loaded 0", "request",
                       "changed", "quiet loading 10", "decide 10", "quiet interactive 20", "decide 20"}
        << QStringList{"wait", "at 1010"} << 1;
    QTest::newRow("a load that replaced nothing: ready as before")
        << QStringList{"grace 25", "request", "stayed 100", "decide 100"} << QStringList{"ready"} << 0;
    // A result page slow to answer: parsed more than a second after the
    // list page was last quiet, it is not ready before its own load.
    QTest::newRow("the quiet of the page before does not count for the next")
        << QStringList{"quiet interactive 100", "loaded 120", "decide 120", "request", "parsed", "decide 1500",
                       "quiet interactive 1500", "decide 1500", "loaded 1510", "decide 1510"}
        << QStringList{"ready", "wait", "at 2500", "ready"} << 0;
    // "refresh <delay> <address> <time>"
    QTest::newRow("a declared refresh holds until its document is asked for")
        << QStringList{"quiet interactive 100", "refresh 0 http://h/next 100", "loaded 120", "decide 120", "request",
                       "parsed", "quiet interactive 300", "loaded 310", "decide 310"}
        << QStringList{"held 5101", "ready"} << 0;
    QTest::newRow("the page a refresh leaves is not ready at its late load")
        << QStringList{"quiet interactive 100", "refresh 0 http://h/next 100", "request", "loaded 120", "decide 120",
                       "parsed", "quiet interactive 300", "loaded 310", "decide 310"}
        << QStringList{"wait", "ready"} << 0;
    QTest::newRow("a refresh that never comes holds for its delay and a bound")
        << QStringList{"refresh 1000 http://h/next 100", "quiet interactive 100", "loaded 120", "decide 6099",
                       "decide 6100"}
        << QStringList{"held 6101", "ready"} << 0;
    QTest::newRow("the parsed word of a new document is said again")
        << QStringList{"quiet interactive 0", "loaded 0", "decide 0", "parsed", "decide 5"}
        << QStringList{"ready", "ready"} << 0;
  }
  void pageReadiness() {
    QFETCH(QStringList, events);
    PageReadiness page;
    QStringList decisions;
    for (const QString& e : events) {
      const QStringList w = e.split(' ');
      const qint64 t = w.last().toLongLong();
      if (w[0] == "request") page.DocumentRequested();
      else if (w[0] == "start") page.Started(QUrl(w[2]), w[1] == "fetch" ? RequestKind::Fetch : RequestKind::Script, t);
      else if (w[0] == "finish") {
        const qint64 again = page.Finished({w[1]}, t);
        if (again >= 0) decisions << QString("again %1").arg(again);
      } else if (w[0] == "changed") page.Changed();
      else if (w[0] == "quiet") page.Quiet(w[1] == "loading", t);
      else if (w[0] == "parsed") page.Parsed();
      else if (w[0] == "loaded") page.Loaded(t);
      else if (w[0] == "stayed") page.Stayed(t);
      else if (w[0] == "handlers") page.HandlersRan();
      else if (w[0] == "refresh") page.RefreshDeclared(QUrl(w[2]), w[1].toInt(), t);
      else if (w[0] == "grace") page.SetLoadGrace(int(t));
      else if (w[0] == "decide") {
        const PageReadiness::Decision d = page.Decide(t);
        decisions << (d.ready ? QString("ready")
                      : d.againAt < 0 ? QString("wait")
                                      : QString("%1 %2").arg(d.held ? "held" : "at").arg(d.againAt));
      } else QFAIL(qPrintable("unknown event " + e));
    }
    QTEST(decisions, "decisions");
    QTEST(page.Changes(), "changes");
  }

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
    QTest::newRow("deadline overflow") << "-DEADLINE- 99999999999" << false << kMaxDeadlineSec << false;
    // Past what int milliseconds hold, and past where they wrap round to 0.7 s.
    QTest::newRow("deadline past int ms") << "-DEADLINE- 2147484" << false << kMaxDeadlineSec << false;
    QTest::newRow("deadline past uint ms") << "-DEADLINE- 4294968" << false << kMaxDeadlineSec << false;
    QTest::newRow("deadline at the limit") << "-DEADLINE- 2073600" << false << 2073600 << false;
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

  void triesSwitch_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("tries");
    QTest::newRow("absent") << "-CHECK-" << 0;
    QTest::newRow("three") << "-CHECK- -TRIES- 3 -SETLAST-" << 3;
    QTest::newRow("zero is one") << "-TRIES- 0" << 1;
    QTest::newRow("letters are one") << "-TRIES- often" << 1;
    QTest::newRow("first occurrence") << "-TRIES- 2 -TRIES- 5" << 2;
    QTest::newRow("without blank") << "-TRIES-4" << 0;
    QTest::newRow("overflow") << "-TRIES- 99999999999" << 2147483647;
  }
  void triesSwitch() {
    QFETCH(QString, line);
    QTEST(ScanCheckSwitches(line).nTries, "tries");
  }

  void notifySwitch_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<bool>("links");
    QTest::newRow("absent") << "-CHECK- -LINKS-" << false << true;
    QTest::newRow("given") << "-URL- u -CHECK- -NOTIFY- -TRIES- 3" << true << false;
    QTest::newRow("both") << "-NOTIFY- -LINKS- -CHECK-" << true << true;
    QTest::newRow("lower case") << "-notify- -links-" << false << false;
    QTest::newRow("glued") << "x-NOTIFY-y" << true << false;
  }
  void notifySwitch() {
    QFETCH(QString, line);
    const CheckSwitches c = ScanCheckSwitches(line);
    QTEST(c.bNotify, "notify");
    QTEST(c.bLinks, "links");
  }

  // What -NOTIFY- shows: the count and the section in the summary, the
  // titles as the server can show them, links only to web pages, and the
  // actions only where the server has buttons.
  void newsNotice_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("actions");
    const QStringList all{"actions", "body", "body-hyperlinks", "body-markup"};
    QTest::newRow("links") << "New eBooks Additions" << QStringList{"One", "Two"}
                           << QStringList{"http://h/b/1", "https://h/b/2?a=1&b=2"} << all
                           << "2 new titles in New eBooks Additions"
                           << "<a href=\"http://h/b/1\">One</a>\n<a href=\"https://h/b/2?a=1&amp;b=2\">Two</a>" << true;
    QTest::newRow("one title") << "Kids" << QStringList{"One"} << QStringList{"http://h/b/1"}
                               << QStringList{"body"} << "1 new title in Kids" << "One" << false;
    QTest::newRow("plain text keeps the title") << "Kids" << QStringList{"Fish & Chips <1>", "\"Q\" 'A'"}
                                                << QStringList{"http://h/1", ""} << QStringList{"actions", "body"}
                                                << "2 new titles in Kids" << "Fish & Chips <1>\n\"Q\" 'A'" << true;
    QTest::newRow("markup escapes") << "Kids" << QStringList{"Fish & Chips <1>", "\"Q\" 'A'"}
                                    << QStringList{"http://h/1", ""} << QStringList{"body", "body-markup"}
                                    << "2 new titles in Kids" << "Fish &amp; Chips &lt;1&gt;\n&quot;Q&quot; &#39;A&#39;"
                                    << false;
    QTest::newRow("only web links") << "Kids" << QStringList{"A", "B", "C", "D", "E"}
                                    << QStringList{"javascript:alert(1)", "file:///etc/passwd", "", "http://",
                                                   "https://h/\"><b>x"} << all
                                    << "5 new titles in Kids" << "A\nB\nC\nD\n<a href=\"https://h/%22%3E%3Cb%3Ex\">E</a>"
                                    << true;
    QTest::newRow("title markup escaped in a link") << "Kids" << QStringList{"<i>x</i>"} << QStringList{"http://h/1"}
                                                    << all << "1 new title in Kids"
                                                    << "<a href=\"http://h/1\">&lt;i&gt;x&lt;/i&gt;</a>" << true;
    // The section text as the page's markup writes it; the summary is plain.
    QTest::newRow("section text decoded") << "Kids &amp; Teens" << QStringList{"A"} << QStringList{""}
                                          << QStringList{"body"} << "1 new title in Kids & Teens" << "A" << false;
    QTest::newRow("control characters") << "Kids" << QStringList{"A\nB"} << QStringList{""} << QStringList{"body"}
                                        << "1 new title in Kids" << "A B" << false;
  }
  void newsNotice() {
    QFETCH(QString, section);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, links);
    QFETCH(QStringList, capabilities);
    const Notice n = NewsNotice(section, titles, links, NoticeServer::FromCapabilities(capabilities));
    QTEST(n.summary, "summary");
    QTEST(n.body, "body");
    QTEST(n.HasActions(), "actions");
    QCOMPARE(int(n.urgency), int(NoticeUrgency::Normal));
    if (n.HasActions())
      QCOMPARE(n.actions, (QStringList{"open", "Open list", "seen", "Mark as seen"}));
  }

  void failureNotice_data() {
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    const QString line = "Tomewatch: http://h/?a=1&b=<2>: step 1 of 4: no such page";
    QTest::newRow("plain") << QStringList{"actions", "body"} << line;
    QTest::newRow("markup") << QStringList{"body-markup"}
                            << "Tomewatch: http://h/?a=1&amp;b=&lt;2&gt;: step 1 of 4: no such page";
  }
  void failureNotice() {
    QFETCH(QStringList, capabilities);
    const Notice n =
        FailureNotice("Tomewatch: http://h/?a=1&b=<2>: step 1 of 4: no such page", NoticeServer::FromCapabilities(capabilities));
    QCOMPARE(n.summary, QString("Tomewatch: the check failed"));
    QTEST(n.body, "body");
    QCOMPARE(int(n.urgency), int(NoticeUrgency::Critical));
    QVERIFY(!n.HasActions());
  }

  // The one reading both faces go by: accepted lines keep the scans'
  // values; refused ones say which word, for a person.
  void runSwitchesAccepted_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("exitFlag");
    QTest::addColumn<bool>("check");
    QTest::addColumn<int>("deadline");
    QTest::addColumn<int>("tries");
    const QString U = DefaultHomeUrl();
    const QString L = DefaultLinkText();
    QTest::newRow("nothing") << QStringList() << 0 << U << L << true << false << 120 << 0;
    QTest::newRow("window") << QStringList{"-URL-", "http://h/", "-TAG-", "3", "-NOEXIT-"} << 3 << "http://h/" << L
                            << false << false << 120 << 0;
    QTest::newRow("every check switch")
        << QStringList{"-URL-", "u", "-CHECK-", "-DEADLINE-", "30", "-SETLAST-", "-TRIES-", "3", "-LINKS-", "-NOTIFY-"}
        << 0 << "u"
        << L << true << true << 30 << 3;
    QTest::newRow("sections") << QStringList{"-URL-", "u", "-SECTIONS-"} << 0 << "u" << L << true << false << 120 << 0;
    QTest::newRow("history") << QStringList{"-TAG-", "7", "-HISTORY-"} << 7 << U << L << true << false << 120 << 0;
    QTest::newRow("section text with a dash") << QStringList{"-NEWEBOOKS-", "Kids - Teens", "-TAG-", "2"} << 2 << U
                                              << "Kids - Teens" << true << false << 120 << 0;
    QTest::newRow("section text like a switch") << QStringList{"-NEWEBOOKS-", "-Featured-", "-CHECK-"} << 0 << U
                                                << "-Featured-" << true << true << 120 << 0;
    QTest::newRow("section text with a quote") << QStringList{"-NEWEBOOKS-", "Kids \"-Corner\"", "-CHECK-"} << 0
                                               << U << "Kids \"-Corner\"" << true << true << 120 << 0;
    QTest::newRow("address with dashes") << QStringList{"-URL-", "http://a-b.example/x-y", "-CHECK-"} << 0
                                         << "http://a-b.example/x-y" << L << true << true << 120 << 0;
    QTest::newRow("negative tag") << QStringList{"-TAG-", "-5"} << -5 << U << L << true << false << 120 << 0;
    QTest::newRow("tag with a plus") << QStringList{"-TAG-", "+7"} << 7 << U << L << true << false << 120 << 0;
    QTest::newRow("tag at the top of the range") << QStringList{"-TAG-", "2147483647"} << 2147483647 << U << L << true
                                                 << false << 120 << 0;
    QTest::newRow("tag at the bottom of the range") << QStringList{"-TAG-", "-2147483648"} << int(-2147483647 - 1)
                                                    << U << L << true << false << 120 << 0;
    QTest::newRow("tag with leading zeros") << QStringList{"-TAG-", "000000000000042"} << 42 << U << L << true << false
                                            << 120 << 0;
    // Their range is brought in as before.
    QTest::newRow("deadline zero is the default") << QStringList{"-CHECK-", "-DEADLINE-", "0"} << 0 << U << L << true
                                                  << true << 120 << 0;
    QTest::newRow("deadline past the limit") << QStringList{"-CHECK-", "-DEADLINE-", "99999999999"} << 0 << U << L
                                             << true << true << kMaxDeadlineSec << 0;
    QTest::newRow("tries negative is one") << QStringList{"-CHECK-", "-TRIES-", "-4"} << 0 << U << L << true << true
                                           << 120 << 1;
    QTest::newRow("first occurrence") << QStringList{"-TAG-", "1", "-TAG-", "2"} << 1 << U << L << true << false << 120
                                      << 0;
    // Qt's own options, with their values, are Qt's.
    QTest::newRow("qt options") << QStringList{"-platform", "offscreen", "-style", "Fusion", "-display", ":1",
                                               "-qwindowgeometry", "640x480", "-reverse", "-TAG-", "4"}
                                << 4 << U << L << true << false << 120 << 0;
    QTest::newRow("qt options, other forms") << QStringList{"--platform", "xcb", "-style=Fusion", "-qwindowtitle",
                                                            "My -Title", "-widgetcount", "-plugin", "evdevmouse"}
                                             << 0 << U << L << true << false << 120 << 0;
    QTest::newRow("a qt option's value that looks like ours") << QStringList{"-qwindowtitle", "-Watch", "-CHECK-"} << 0
                                                              << U << L << true << true << 120 << 0;
    // Words that begin with no letter after the dash are not switches.
    QTest::newRow("double dash and numbers") << QStringList{"--url", "x", "-5", "-"} << 0 << U << L << true << false
                                             << 120 << 0;
    QTest::newRow("a second section text") << QStringList{"-NEWEBOOKS-", "a", "-NEWEBOOKS-", "b", "-CHECK-"} << 0 << U
                                           << "a" << true << true << 120 << 0;
    QTest::newRow("a second section text in quotes")
        << QStringList{"-NEWEBOOKS-", "a", "-NEWEBOOKS-", "b -c", "-CHECK-"} << 0 << U << "a" << true << true << 120
        << 0;
  }
  void runSwitchesAccepted() {
    QFETCH(QStringList, args);
    const RunSwitches r = ParseRunSwitches(JoinCommandLine(args));
    QCOMPARE(r.error, QString());
    QTEST(r.nTag, "tag");
    QTEST(r.strUrl, "url");
    QTEST(r.strLinkText, "link");
    QTEST(r.bExitWhenUnchanged, "exitFlag");
    QTEST(r.check.bCheck, "check");
    QTEST(r.check.nDeadlineSec, "deadline");
    QTEST(r.check.nTries, "tries");
    // The history needs no window, as a check does not.
    QCOMPARE(r.check.bHistory, args.contains("-HISTORY-"));
    QCOMPARE(r.check.Unattended(), r.check.bCheck || args.contains("-SECTIONS-") || args.contains("-HISTORY-"));
  }

  void runSwitchesRefused_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    const QString see = " (Tomewatch --help lists the switches)";
    QTest::newRow("tag two") << QStringList{"-TAG-", "two"} << "-TAG- needs a whole number, not \"two\"" + see;
    QTest::newRow("tag empty") << QStringList{"-TAG-", "", "-CHECK-"} << "-TAG- needs a whole number after it" + see;
    QTest::newRow("tag at the end") << QStringList{"-URL-", "u", "-TAG-"} << "-TAG- needs a whole number after it" + see;
    QTest::newRow("tag half") << QStringList{"-TAG-", "1/2"} << "-TAG- needs a whole number, not \"1/2\"" + see;
    QTest::newRow("tag 3x") << QStringList{"-TAG-", "3x"} << "-TAG- needs a whole number, not \"3x\"" + see;
    QTest::newRow("tag sign alone") << QStringList{"-TAG-", "-"} << "-TAG- needs a whole number, not \"-\"" + see;
    QTest::newRow("tag with a tab") << QStringList{"-TAG-", "4\t5"} << "-TAG- needs a whole number, not \"4 5\"" + see;
    QTest::newRow("tag too large") << QStringList{"-TAG-", "2147483648"}
                                   << "-TAG- needs a whole number from -2147483648 to 2147483647, not \"2147483648\"" +
                                          see;
    QTest::newRow("tag too small") << QStringList{"-TAG-", "-99999999999"}
                                   << "-TAG- needs a whole number from -2147483648 to 2147483647, not "
                                      "\"-99999999999\"" + see;
    QTest::newRow("second tag bad") << QStringList{"-TAG-", "1", "-TAG-", "x"}
                                    << "-TAG- needs a whole number, not \"x\"" + see;
    QTest::newRow("tag value with a newline") << QStringList{"-TAG-", "1\n2"}
                                              << "-TAG- needs a whole number, not \"1 2\"" + see;
    QTest::newRow("url at the end") << QStringList{"-CHECK-", "-URL-"}
                                    << "-URL- needs the catalogue's address after it" + see;
    QTest::newRow("url empty") << QStringList{"-URL-", "", "-CHECK-"}
                               << "-URL- needs the catalogue's address after it" + see;
    QTest::newRow("url is a switch") << QStringList{"-URL-", "-CHECK-"}
                                     << "-URL- needs the catalogue's address after it" + see;
    QTest::newRow("section text at the end") << QStringList{"-CHECK-", "-NEWEBOOKS-"}
                                             << "-NEWEBOOKS- needs a section text after it" + see;
    QTest::newRow("section text empty") << QStringList{"-NEWEBOOKS-", "", "-CHECK-"}
                                        << "-NEWEBOOKS- needs a section text after it" + see;
    QTest::newRow("deadline at the end") << QStringList{"-CHECK-", "-DEADLINE-"}
                                         << "-DEADLINE- needs a number of seconds after it" + see;
    QTest::newRow("deadline letters") << QStringList{"-CHECK-", "-DEADLINE-", "soon"}
                                      << "-DEADLINE- needs a number of seconds, not \"soon\"" + see;
    QTest::newRow("deadline 3x") << QStringList{"-CHECK-", "-DEADLINE-", "3x"}
                                 << "-DEADLINE- needs a number of seconds, not \"3x\"" + see;
    QTest::newRow("deadline 1.5") << QStringList{"-CHECK-", "-DEADLINE-", "1.5"}
                                  << "-DEADLINE- needs a number of seconds, not \"1.5\"" + see;
    QTest::newRow("tries at the end") << QStringList{"-CHECK-", "-TRIES-"}
                                      << "-TRIES- needs a whole number after it" + see;
    QTest::newRow("tries letters") << QStringList{"-CHECK-", "-TRIES-", "often"}
                                   << "-TRIES- needs a whole number, not \"often\"" + see;
    QTest::newRow("history in lower case") << QStringList{"-TAG-", "7", "-history-"}
                                           << "\"-history-\" is not a switch of Tomewatch; -HISTORY- is" + see;
    QTest::newRow("history without its dash") << QStringList{"-HISTORY"}
                                              << "\"-HISTORY\" is not a switch of Tomewatch; -HISTORY- is" + see;
    QTest::newRow("setlast without its dash") << QStringList{"-CHECK-", "-SETLAST"}
                                              << "\"-SETLAST\" is not a switch of Tomewatch; -SETLAST- is" + see;
    QTest::newRow("notify without its dash") << QStringList{"-CHECK-", "-NOTIFY"}
                                             << "\"-NOTIFY\" is not a switch of Tomewatch; -NOTIFY- is" + see;
    QTest::newRow("notify in lower case") << QStringList{"-CHECK-", "-notify-"}
                                          << "\"-notify-\" is not a switch of Tomewatch; -NOTIFY- is" + see;
    QTest::newRow("lower case") << QStringList{"-newebooks-", "Kids"}
                                << "\"-newebooks-\" is not a switch of Tomewatch; -NEWEBOOKS- is" + see;
    QTest::newRow("unknown") << QStringList{"-URL-", "u", "-BOGUS-", "-CHECK-"}
                             << "\"-BOGUS-\" is not a switch of Tomewatch" + see;
    QTest::newRow("value glued on") << QStringList{"-TAG-5"} << "\"-TAG-5\" is not a switch of Tomewatch" + see;
    QTest::newRow("single dash help elsewhere") << QStringList{"-TAG-", "1", "-h"}
                                                << "\"-h\" is not a switch of Tomewatch" + see;
    QTest::newRow("after a section text") << QStringList{"-NEWEBOOKS-", "Kids", "-SETLST-"}
                                          << "\"-SETLST-\" is not a switch of Tomewatch" + see;
    QTest::newRow("the first refused word") << QStringList{"-X", "-TAG-", "y"}
                                            << "\"-X\" is not a switch of Tomewatch" + see;
    // Pasted from a text whose hyphens became dashes.
    QTest::newRow("en dashes") << QStringList{"-URL-", "http://h/", QString::fromUtf8("\u2013CHECK\u2013")}
                               << QString::fromUtf8("\"\u2013CHECK\u2013\" is not a switch of Tomewatch; -CHECK- is") + see;
    QTest::newRow("a minus sign") << QStringList{QString::fromUtf8("\u2212SETLAST-")}
                                  << QString::fromUtf8("\"\u2212SETLAST-\" is not a switch of Tomewatch; -SETLAST- is") + see;
    QTest::newRow("a long word, cut") << QStringList{"-CHECK-", "-" + QString(5000, 'x')}
                                      << "\"-" + QString(79, 'x') + "...\" is not a switch of Tomewatch" + see;
  }
  void runSwitchesRefused() {
    QFETCH(QStringList, args);
    const RunSwitches r = ParseRunSwitches(JoinCommandLine(args));
    QTEST(r.error, "error");
    QVERIFY(!r.error.contains('\n'));
  }

  // Standard error is the journal when JOURNAL_STREAM names its device and
  // inode, systemd's own test.
  void journalStream_data() {
    QTest::addColumn<QString>("variable");  // "<this>": the file's dev:ino, "<other>": another file's
    QTest::addColumn<bool>("journal");
    QTest::newRow("matching") << "<this>" << true;
    QTest::newRow("another file") << "<other>" << false;
    QTest::newRow("unset") << "" << false;
    QTest::newRow("one number") << "12" << false;
    QTest::newRow("no inode") << "<this-device>:" << false;
    QTest::newRow("no device") << ":<this-inode>" << false;
    QTest::newRow("three parts") << "<this>:1" << false;
    QTest::newRow("blank inside") << "<this-device>: <this-inode>" << false;
    QTest::newRow("sign") << "+<this-device>:<this-inode>" << false;
    QTest::newRow("hexadecimal") << "0x1:0x2" << false;
    QTest::newRow("letters") << "journal" << false;
    QTest::newRow("past 64 bits") << "99999999999999999999:1" << false;
  }
  void journalStream() {
    QFETCH(QString, variable);
    QTemporaryFile file, other;
    QVERIFY(file.open());
    QVERIFY(other.open());
    struct stat st {}, ot {};
    QVERIFY(::fstat(file.handle(), &st) == 0);
    QVERIFY(::fstat(other.handle(), &ot) == 0);
    const QString device = QString::number(qulonglong(st.st_dev)), inode = QString::number(qulonglong(st.st_ino));
    variable.replace("<this>", device + ":" + inode)
        .replace("<other>", QString("%1:%2").arg(qulonglong(ot.st_dev)).arg(qulonglong(ot.st_ino)))
        .replace("<this-device>", device)
        .replace("<this-inode>", inode);
    QTEST(IsJournalStream(variable.toLatin1(), file.handle()), "journal");
    // A descriptor that is no file at all is never the journal.
    QVERIFY(!IsJournalStream(variable.toLatin1(), -1));
  }

  void heldBackLine() {
    const QString line = "Tomewatch: http://h/: step 1 of 4: the page could not be loaded";
    QCOMPARE(HeldBackFailureLine(1, 3, line), "1 of 3 failed checks in a row: " + line);
    QCOMPARE(HeldBackFailureLine(2, 3, line), "2 of 3 failed checks in a row: " + line);
    // Counting towards the next report: the 4th is the 1st of the next 3.
    QCOMPARE(HeldBackFailureLine(4, 3, line), "1 of 3 failed checks in a row: " + line);
  }

  void transientFailures_data() {
    QTest::addColumn<int>("http");
    QTest::addColumn<QString>("net");
    QTest::addColumn<bool>("transient");
    for (int s : {408, 429, 500, 502, 503, 504}) QTest::addRow("HTTP %d", s) << s << "" << true;
    for (int s : {400, 401, 403, 404, 410, 501, 505}) QTest::addRow("HTTP %d", s) << s << "" << false;
    for (const char* e : {"net::ERR_CONNECTION_REFUSED", "net::ERR_CONNECTION_RESET", "net::ERR_NAME_NOT_RESOLVED",
                          "net::ERR_TIMED_OUT", "net::ERR_CONNECTION_TIMED_OUT", "net::ERR_EMPTY_RESPONSE",
                          "net::ERR_CONNECTION_CLOSED", "net::ERR_CONTENT_LENGTH_MISMATCH",
                          "net::ERR_INCOMPLETE_CHUNKED_ENCODING"})
      QTest::newRow(e) << 0 << e << true;
    for (const char* e : {"net::ERR_CERT_AUTHORITY_INVALID", "net::ERR_INVALID_URL", "net::ERR_ABORTED", ""})
      QTest::newRow(*e ? e : "no error") << 0 << e << false;
  }
  void transientFailures() {
    QFETCH(int, http);
    QFETCH(QString, net);
    QTEST(IsTransientLoadFailure(http, net), "transient");
  }

  // What a person reads of a failed load: a plain reason, the code kept.
  void loadFailureReasons_data() {
    QTest::addColumn<int>("http");
    QTest::addColumn<QString>("net");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<QString>("reason");
    QTest::newRow("401") << 401 << "" << false << "sign-in required (HTTP status 401)";
    QTest::newRow("407") << 407 << "" << false << "sign-in to the proxy required (HTTP status 407)";
    QTest::newRow("404") << 404 << "" << false << "no such page (HTTP status 404)";
    QTest::newRow("unknown status") << 418 << "" << false << "the server answered with an error (HTTP status 418)";
    QTest::newRow("certificate") << 0 << "net::ERR_CERT_AUTHORITY_INVALID" << false
                                 << "certificate not trusted (net::ERR_CERT_AUTHORITY_INVALID)";
    QTest::newRow("name") << 0 << "net::ERR_NAME_NOT_RESOLVED" << false << "name not resolved (net::ERR_NAME_NOT_RESOLVED)";
    QTest::newRow("refused") << 0 << "net::ERR_CONNECTION_REFUSED" << false
                             << "nothing listening at the address (net::ERR_CONNECTION_REFUSED)";
    QTest::newRow("closed") << 0 << "net::ERR_EMPTY_RESPONSE" << false
                            << "connection closed without an answer (net::ERR_EMPTY_RESPONSE)";
    QTest::newRow("redirects") << 0 << "net::ERR_TOO_MANY_REDIRECTS" << false << "too many redirects (net::ERR_TOO_MANY_REDIRECTS)";
    QTest::newRow("cut") << 0 << "net::ERR_CONTENT_LENGTH_MISMATCH" << false
                         << "cut off mid-page (net::ERR_CONTENT_LENGTH_MISMATCH)";
    QTest::newRow("sign-in not given") << 0 << "net::ERR_TOO_MANY_RETRIES" << false << "sign-in required (net::ERR_TOO_MANY_RETRIES)";
    QTest::newRow("unknown code") << 0 << "net::ERR_BLOCKED_BY_CLIENT" << false << "the browser engine reported an error (net::ERR_BLOCKED_BY_CLIENT)";
    // A plain site closes a secure connection without a word.
    QTest::newRow("https to a plain site") << 0 << "net::ERR_CONNECTION_CLOSED" << true
                                           << "the site did not answer a secure (https://) connection: if it is a "
                                              "plain site, give its address with http:// (net::ERR_CONNECTION_CLOSED)";
    QTest::newRow("https, refused") << 0 << "net::ERR_CONNECTION_REFUSED" << true
                                    << "nothing listening at the address (net::ERR_CONNECTION_REFUSED)";
    QTest::newRow("http, closed") << 0 << "net::ERR_CONNECTION_CLOSED" << false
                                  << "connection closed without an answer (net::ERR_CONNECTION_CLOSED)";
  }
  void loadFailureReasons() {
    QFETCH(int, http);
    QFETCH(QString, net);
    QFETCH(bool, secure);
    QTEST(LoadFailureReason(http, net, secure), "reason");
  }

  void rendererStopReasons_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::newRow("killed") << 3 << 9 << "the page's renderer stopped: was killed (signal 9)";
    QTest::newRow("heap exhausted") << 2 << 5 << "the page's renderer stopped: out of memory (signal 5)";
    QTest::newRow("segfault") << 2 << 11 << "the page's renderer stopped: crashed (signal 11)";
    QTest::newRow("cpu limit") << 0 << 24 << "the page's renderer stopped: out of CPU time (signal 24)";
    QTest::newRow("exit status") << 1 << 3 << "the page's renderer stopped: ended with status 3";
    // With core files on, the signal comes with 128 added.
    QTest::newRow("segfault, core dumped") << 2 << 139 << "the page's renderer stopped: crashed (signal 11)";
    QTest::newRow("heap exhausted, core dumped") << 2 << 133 << "the page's renderer stopped: out of memory (signal 5)";
    QTest::newRow("cpu limit, core dumped") << 0 << 152 << "the page's renderer stopped: out of CPU time (signal 24)";
    QTest::newRow("exit status above 128") << 1 << 139 << "the page's renderer stopped: ended with status 139";
  }
  void rendererStopReasons() {
    QFETCH(int, status);
    QFETCH(int, code);
    QTEST(RendererStopReason(status, code), "reason");
  }

  // What a newly acknowledged page remembers: its titles, then the ones
  // remembered before that it did not show; at most kSeenTitlesMax.
  void seenTitlesMerge_data() {
    QTest::addColumn<QStringList>("page");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("merged");
    QTest::newRow("first page") << QStringList{"A", "B"} << QStringList() << QStringList{"A", "B"};
    QTest::newRow("page read short") << QStringList{"X", "A"} << QStringList{"A", "B", "C"}
                                     << QStringList{"X", "A", "B", "C"};
    QTest::newRow("moved up") << QStringList{"C", "A"} << QStringList{"A", "B", "C"} << QStringList{"C", "A", "B"};
    QTest::newRow("duplicates once") << QStringList{"A", "A", "B"} << QStringList{"B"} << QStringList{"A", "B"};
    QStringList many, before;
    for (int i = 0; i < 90; ++i) many << QString("P%1").arg(i);
    for (int i = 0; i < 30; ++i) before << QString("S%1").arg(i);
    QTest::newRow("bounded") << many << before << many + before.mid(0, 10);
    QStringList huge;
    for (int i = 0; i < 150; ++i) huge << QString("P%1").arg(i);
    QTest::newRow("page alone over the bound") << huge << before << huge.mid(0, kSeenTitlesMax);
  }
  void seenTitlesMerge() {
    QFETCH(QStringList, page);
    QFETCH(QStringList, before);
    QTEST(MergeSeenTitles(page, before), "merged");
    // No partial read can make an unseen title look seen: every title seen
    // before stays seen while room is left.
    const QStringList merged = MergeSeenTitles(page, before);
    QVERIFY(merged.size() <= kSeenTitlesMax);
  }

  void titleCut_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("length");
    QTest::newRow("short") << "A Book" << 6;
    QTest::newRow("at the limit") << QString(kTitleMaxLength, 'a') << kTitleMaxLength;
    QTest::newRow("endless") << QString(1 << 20, 'a') << kTitleMaxLength;
    // A pair that the cut would halve goes whole.
    QTest::newRow("surrogate pair at the edge") << QString(kTitleMaxLength - 1, 'a') + QString::fromUtf8("\xF0\x9F\x93\x9A") + "b"
                                                << kTitleMaxLength - 1;
  }
  void titleCut() {
    QFETCH(QString, title);
    const QString cut = CutTitle(title);
    QTEST(int(cut.size()), "length");
    QVERIFY(title.startsWith(cut));
    QVERIFY(cut.isEmpty() || !cut.back().isHighSurrogate());
  }

  void addresses_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("web");
    QTest::addColumn<QString>("shown");
    QTest::newRow("http") << "http://c.example.org/" << true << "http://c.example.org/";
    QTest::newRow("https") << "https://c.example.org/x?y=1" << true << "https://c.example.org/x?y=1";
    QTest::newRow("no scheme") << "c.example.org" << true << "c.example.org";
    QTest::newRow("typo") << "htp://c.example.org/" << false << "htp://c.example.org/";
    QTest::newRow("ftp") << "ftp://c.example.org/" << false << "ftp://c.example.org/";
    QTest::newRow("about") << "about:blank" << false << "about:blank";
    QTest::newRow("javascript") << "javascript:alert(1)" << false << "javascript:alert(1)";
    QTest::newRow("file") << "/etc/passwd" << false << "/etc/passwd";
    QTest::newRow("credentials") << "https://reader:s3cret@c.example.org/home" << true << "https://c.example.org/home";
    QTest::newRow("user only") << "http://reader@c.example.org/" << true << "http://c.example.org/";
    QTest::newRow("a literal address with a port") << "http://[::1]:8080" << true << "http://[::1]:8080";
    QTest::newRow("credentials, unparsable") << "http://reader:s3cret@c.exa mple.org/" << true << "http://c.exa mple.org/";
    QTest::newRow("credentials, quoted by the joined line")
        << "\"http://reader:s3cret@c.example.org/" << false << "\"http://c.example.org/";
  }
  void addresses() {
    QFETCH(QString, url);
    QTEST(IsWebAddress(url), "web");
    QTEST(ShownUrl(url), "shown");
    QVERIFY(!FailureLine(url, 1, "x").contains("s3cret"));
  }
  // A value cut at a blank keeps the quote the joined line put before it.
  void notWebAddressLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("line");
    const QString scheme = "not a web address: only http:// and https:// addresses can be scanned";
    const QString blank = "not a web address: an address holds no blank or quote, and a value ends at the first "
                          "blank (write a blank in an address as %20)";
    QTest::newRow("another scheme") << QStringList{"-URL-", "ftp://h/"} << "Tomewatch: ftp://h/: " + scheme;
    QTest::newRow("a blank after the address")
        << QStringList{"-URL-", "http://h/ x", "-CHECK-"} << "Tomewatch: \"http://h/: " + blank;
    QTest::newRow("a blank and a password")
        << QStringList{"-URL-", "http://reader:s3cret@h/ x"} << "Tomewatch: \"http://h/: " + blank;
    QTest::newRow("a blank in the password")
        << QStringList{"-URL-", "http://reader:s3cret pw@h/"} << "Tomewatch: \"http://...: " + blank;
    QTest::newRow("a blank before the @")
        << QStringList{"-URL-", "http://reader:s3cret @h/"} << "Tomewatch: \"http://...: " + blank;
    QTest::newRow("a port, then a blank") << QStringList{"-URL-", "http://h:8080 x"} << "Tomewatch: \"http://h:8080: " + blank;
    QTest::newRow("typed with its quotes") << QStringList{"-URL-", "\"http://h/\""} << "Tomewatch: \"http://h/\": " + blank;
  }
  void notWebAddressLine() {
    QFETCH(QStringList, args);
    const RunSwitches s = ParseRunSwitches(JoinCommandLine(args));
    QVERIFY(!IsWebAddress(s.strUrl));
    QTEST(NotWebAddressLine(s.strUrl), "line");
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
    QTest::newRow("a title without its closing quote is none")
        << "<a title=\"'A'\">a</a><a title=\"'B\">b</a>" << "" << QStringList{"A"} << QStringList{"A"} << false;
    QTest::newRow("empty title") << "<a title=\"''\">e</a><a title=\"'B'\">b</a>" << "B" << QStringList{"", "B"}
                                 << QStringList{""} << true;
    QTest::newRow("quotes inside a title")
        << "<a title=\"''x'\">x</a><a title=\"'C'\">c</a>" << "C" << QStringList{"'x", "C"} << QStringList{"'x"}
        << true;
    QTest::newRow("marker in text, comment and a data attribute")
        << "<p>title=\"'T'\"</p><!--title=\"'C'\"--><p data-title=\"'D'\">d</p>" << "" << QStringList()
        << QStringList() << false;
    QTest::newRow("stored titles keep the markup's form")
        << "<a title=\"'Fish &amp; Chips'\">f</a><a title=\"'Tom &quot;T&quot;'\">t</a>" << "Tom &quot;T&quot;"
        << QStringList{"Fish &amp; Chips", "Tom &quot;T&quot;"} << QStringList{"Fish &amp; Chips"} << true;
  }
  void titleList() {
    QFETCH(QString, markup);
    QFETCH(QString, last);
    const QStringList all = ReadMarkedTexts(MemDocument::Parse(markup), kTitleStart, kTitleEnd).texts;
    QTEST(all, "all");
    const NewTitles news = FindNewTitles(all, last);
    QTEST(news.titles, "news");
    QTEST(news.lastFound, "lastFound");
  }

  void newTitles_data() {
    QTest::addColumn<QStringList>("page");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<QStringList>("news");
    QTest::addColumn<bool>("anchored");
    const QStringList seen{"C", "D", "E"};
    QTest::newRow("unchanged") << QStringList{"C", "D", "E"} << "C" << seen << QStringList() << true;
    QTest::newRow("additions on top") << QStringList{"A", "B", "C", "D"} << "C" << seen << QStringList{"A", "B"} << true;
    QTest::newRow("last title withdrawn") << QStringList{"D", "E", "F"} << "C" << seen << QStringList() << true;
    QTest::newRow("withdrawn, and additions") << QStringList{"A", "D", "E"} << "C" << seen << QStringList{"A"} << true;
    QTest::newRow("seen title moved above a new one") << QStringList{"E", "A", "C", "D"} << "C" << seen
                                                     << QStringList{"A"} << true;
    QTest::newRow("new in the middle") << QStringList{"C", "A", "D"} << "C" << seen << QStringList{"A"} << true;
    QTest::newRow("into view at the bottom") << QStringList{"D", "E", "X", "Y"} << "C" << seen << QStringList()
                                             << true;
    QTest::newRow("nothing of S on the page") << QStringList{"X", "Y", "X"} << "C" << seen << QStringList{"X", "Y"}
                                              << false;
    QTest::newRow("duplicates listed once") << QStringList{"A", "B", "A", "C"} << "C" << seen
                                            << QStringList{"A", "B"} << true;
    QTest::newRow("empty page") << QStringList() << "C" << seen << QStringList() << false;
    QTest::newRow("S empty") << QStringList{"A", "B"} << "" << QStringList() << QStringList{"A", "B"} << false;
    QTest::newRow("one title, seen") << QStringList{"C"} << "C" << seen << QStringList() << true;
    QTest::newRow("one title, new") << QStringList{"A"} << "C" << seen << QStringList{"A"} << false;
    // Stores of older versions remember only the last title.
    QTest::newRow("no seen titles stored") << QStringList{"A", "B", "C", "D"} << "C" << QStringList()
                                           << QStringList{"A", "B"} << true;
    QTest::newRow("no seen titles, last withdrawn") << QStringList{"A", "B"} << "C" << QStringList()
                                                    << QStringList{"A", "B"} << false;
    QStringList many, manySeen;
    for (int i = 0; i < 150; ++i) many << QString("T%1").arg(i);
    manySeen = many.mid(2, kSeenTitlesMax);
    QTest::newRow("more than 100 titles") << many << "T2" << manySeen << QStringList{"T0", "T1"} << true;
    QTest::newRow("case and blanks count") << QStringList{"c", "C ", "C"} << "C" << seen << QStringList{"c", "C "}
                                           << true;
  }
  void newTitles() {
    QFETCH(QStringList, page);
    QFETCH(QString, last);
    QFETCH(QStringList, seen);
    const NewTitles news = FindNewTitles(page, last, seen);
    QTEST(news.titles, "news");
    QTEST(news.lastFound, "anchored");
  }

  void seenTitlesRoundTrip() {
    const QStringList titles{"", "a, b", "\"quoted\"", "back\\slash", "tab\tnew\nline", QString::fromUtf8("書 📖"),
                             "@Invalid()", "[\"json\"]"};
    QCOMPARE(DecodeSeenTitles(EncodeSeenTitles(titles)), titles);
    QCOMPARE(DecodeSeenTitles(EncodeSeenTitles({})), QStringList());
    QCOMPARE(DecodeSeenTitles(""), QStringList());
    QCOMPARE(DecodeSeenTitles("not json"), QStringList());
    QCOMPARE(DecodeSeenTitles("{\"a\": 1}"), QStringList());
    // Counted only with the last title they were written with.
    QCOMPARE(SeenTitlesFor("A", EncodeSeenTitles({"A", "B"})), QStringList({"A", "B"}));
    QCOMPARE(SeenTitlesFor("C", EncodeSeenTitles({"A", "B"})), QStringList());
    QCOMPARE(SeenTitlesFor("", EncodeSeenTitles({})), QStringList());
    // Through the store, as a check writes it.
    LastTitleStore store("Seen");
    QString why;
    QVERIFY2(store.WriteProfileStrings("General", {{SeenTitlesValueName(4), EncodeSeenTitles(titles)}}, -1, &why),
             qPrintable(why));
    QCOMPARE(DecodeSeenTitles(LastTitleStore("Seen").GetProfileString("General", SeenTitlesValueName(4), "")), titles);
  }

  void engineFlags_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("flags");
    QTest::newRow("none") << QByteArray() << QByteArray("--no-unsandboxed-zygote");
    QTest::newRow("the user's come last") << QByteArray(" --disable-gpu --lang=de ")
                                          << QByteArray("--no-unsandboxed-zygote --disable-gpu --lang=de");
    QTest::newRow("already there") << QByteArray("--no-unsandboxed-zygote --x") << QByteArray("--no-unsandboxed-zygote --x");
  }
  void engineFlags() {
    QFETCH(QByteArray, user);
    QTEST(EngineFlags(user), "flags");
  }

  void engineStart_data() {
    QTest::addColumn<bool>("root");
    QTest::addColumn<bool>("disabled");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<quint64>("fileSizeLimit");
    QTest::addColumn<QString>("refusal");  // a word of the reason; empty: it may start
    const quint64 none = RLIM_INFINITY, enough = kEngineFileSizeLimitBytes;
    QTest::newRow("user") << false << false << "" << none << "";
    QTest::newRow("root") << true << false << "" << none << "QTWEBENGINE_DISABLE_SANDBOX";
    QTest::newRow("root, variable set") << true << true << "" << none << "";
    QTest::newRow("root, flag") << true << false << "--foo --no-sandbox" << none << "";
    QTest::newRow("root, a longer flag") << true << false << "--no-sandboxing" << none << "QTWEBENGINE_DISABLE_SANDBOX";
    QTest::newRow("file size limit just enough") << false << false << "" << enough << "";
    QTest::newRow("file size limit a byte short") << false << false << "" << enough - 1 << "ulimit -f";
    QTest::newRow("files limited to 4 KiB") << false << false << "" << quint64(4096) << "of 4 KiB";
    QTest::newRow("no file at all, as root too") << true << true << "" << quint64(0) << "ulimit -f";
  }
  void engineStart() {
    QFETCH(bool, root);
    QFETCH(bool, disabled);
    QFETCH(QString, flags);
    QFETCH(quint64, fileSizeLimit);
    QFETCH(QString, refusal);
    const QString problem = EngineStartProblem(root, disabled, flags, fileSizeLimit);
    QCOMPARE(problem.isEmpty(), refusal.isEmpty());
    QVERIFY2(problem.contains(refusal), qPrintable(problem));
  }

  void readableTitle_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("readable");
    QTest::newRow("plain") << "Pride and Prejudice" << "Pride and Prejudice";
    QTest::newRow("amp") << "Pride &amp; Prejudice" << "Pride & Prejudice";
    QTest::newRow("lt gt quot nbsp") << "&lt;b&gt; &quot;x&quot;&nbsp;y" << QString("<b> \"x\"") + QChar(0xa0) + "y";
    QTest::newRow("numeric") << "&#233;t&#xE9; &#128214;" << QString::fromUtf8("été 📖");
    QTest::newRow("named, long table") << "&eacute;&hellip;&rsquo;" << QString::fromUtf8("é…’");
    QTest::newRow("bare ampersand") << "Tom & Jerry" << "Tom & Jerry";
    QTest::newRow("unknown name") << "&nosuch; &" << "&nosuch; &";
    QTest::newRow("attribute rule: no semicolon before =") << "&amp=1&ampx" << "&amp=1&ampx";
    QTest::newRow("a raw quote stays") << "say \"hi\" &amp; go" << "say \"hi\" & go";
    QTest::newRow("markup stays text") << "<b>&amp;</b>" << "<b>&</b>";
  }
  void readableTitle() {
    QFETCH(QString, raw);
    QTEST(ReadableTitle(raw), "readable");
  }

  // A title is cut from the markup the document model writes out: whatever
  // the document holds comes back, however the serializer escaped it.
  void readableTitleUndoesTheSerializer_data() {
    QTest::addColumn<QString>("held");
    QTest::newRow("plain") << "Pride and Prejudice";
    QTest::newRow("ampersand") << "Pride & Prejudice";
    QTest::newRow("references as text") << "&amp; &eacute; &#233; &#x; &";
    QTest::newRow("quotes and angles") << "say \"<hi>\" 'x'";
    QTest::newRow("no-break space") << QString("a") + QChar(0xa0) + "b";
    QTest::newRow("tab, line feed, carriage return") << "a\tb\nc\rd";
    QTest::newRow("beyond the BMP") << QString::fromUtf8("\xF0\x9F\x93\x96 \xC3\xA9");
  }
  void readableTitleUndoesTheSerializer() {
    QFETCH(QString, held);
    // The characters Blink escapes, and how.
    const QList<QPair<QChar, QString>> refs = {{u'&', "&amp;"}, {u'<', "&lt;"},    {u'>', "&gt;"},
                                               {u'"', "&quot;"}, {QChar(0xa0), "&nbsp;"}, {u'\t', "&#9;"},
                                               {u'\n', "&#10;"}, {u'\r', "&#13;"}};
    // Its masks: an HTML attribute (the engine's, and since 2025 with the
    // angles), HTML text, an XML attribute.
    const QStringList masks = {QString("&\"") + QChar(0xa0), QString("&\"<>") + QChar(0xa0),
                               QString("&<>") + QChar(0xa0), "&\"<>\t\n\r"};
    for (const QString& mask : masks) {
      QString markup;
      for (const QChar c : held) {
        QString ref;
        for (const auto& r : refs)
          if (r.first == c && mask.contains(c)) ref = r.second;
        markup += ref.isEmpty() ? QString(c) : ref;
      }
      QCOMPARE(ReadableTitle(markup), held);
    }
  }

  // What ends the process is said once, and the status tells a verdict from
  // a failure (2) and from a crash (the signal's, a core kept where enabled).
  void safetyNet_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("status");     // the exit status, or the signal that ended the process
    QTest::addColumn<bool>("killed");    // ended by that signal
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString prefix = "Tomewatch: http://h/: step 2 of 4: ";
    QTest::newRow("exit from a library") << "exit" << 2 << false << ""
        << prefix + "the process was ended before a verdict (an exit from inside a library)\n";
    QTest::newRow("abort") << "abort" << SIGABRT << true << "" << prefix + "the process crashed: signal 6 (SIGABRT)\n";
    QTest::newRow("fault") << "segv" << SIGSEGV << true << "" << prefix + "the process crashed: signal 11 (SIGSEGV)\n";
    QTest::newRow("stack overflow") << "stack overflow" << SIGSEGV << true << ""
        << prefix + "the process crashed: signal 11 (SIGSEGV)\n";
    QTest::newRow("two threads abort at once") << "two aborts" << SIGABRT << true << ""
        << prefix + "the process crashed: signal 6 (SIGABRT)\n";
    QTest::newRow("terminated before anything listens") << "term" << 2 << false << ""
        << prefix + "the process was ended by signal 15 (SIGTERM)\n";
    QTest::newRow("terminated, the check ends in order") << "term listened" << 2 << false << ""
        << "ended in order: the process was ended by signal 15 (SIGTERM)\n";
    QTest::newRow("a user signal ends the check in order") << "usr1 listened" << 2 << false << ""
        << "ended in order: the process was ended by signal 10 (SIGUSR1)\n";
    QTest::newRow("terminated after the verdict") << "term after the verdict, listened" << 1 << false << "A Title\n"
                                                  << "";
    QTest::newRow("terminated while the loop is held") << "term while the loop is held, listened" << 2 << false << ""
        << prefix + "the process was ended by signal 15 (SIGTERM)\n";
    QTest::newRow("crash after the verdict") << "crash after the verdict" << 1 << false << "A Title\n"
        << "Tomewatch: the process crashed after its verdict, which stands: signal 11 (SIGSEGV)\n";
    QTest::newRow("fatal message") << "fatal" << 2 << false << "" << prefix + "a fatal message\n";
    QTest::newRow("toolkit's fatal message") << "qfatal" << 2 << false << ""
        << prefix + "the toolkit reported: fatal in two lines\n";
    QTest::newRow("toolkit's critical message is no failure") << "qcritical" << 0 << false << "" << "";
    QTest::newRow("main thread held") << "hang" << 2 << false << ""
                                      << prefix + "the check did not end within its deadline\n";
    QTest::newRow("verdict given") << "verdict" << 1 << false << "A Title\n" << "";
    QTest::newRow("signal while the verdict is written") << "signal while writing" << 2 << false << "A Title\n"
        << prefix + "the process was ended by signal 15 (SIGTERM)\n";
    QTest::newRow("an inherited ignore stays") << "hup ignored" << 0 << false << "" << "";
    QTest::newRow("held after the verdict") << "verdict then hang" << 1 << false << "" << "";
    // A check that waits on its notice after the verdict (-NOTIFY-): the
    // guard is set anew for that wait, and a request to end reaches it.
    QTest::newRow("held past the guard set anew") << "verdict, then a bound of its own" << 1 << false << "A Title\n"
                                                  << "";
    QTest::newRow("a request to end after the verdict is heard") << "term after the verdict, heard" << 1 << false
        << "A Title\n" << "heard after the verdict: the process was ended by signal 15 (SIGTERM)\n";
    QTest::newRow("normal end without a verdict") << "none" << 2 << false << ""
        << prefix + "the process was ended before a verdict (an exit from inside a library)\n";
  }
  void safetyNet() {
    QFETCH(QString, how);
    QFETCH(bool, killed);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer takes faults and aborts itself and turns cores off.
    if (killed) QSKIP("under AddressSanitizer a crash is the sanitizer's to report");
#endif
    // A crash keeps its core where the system writes one into the working
    // folder (core_pattern a plain name) and the limit allows.
    QTemporaryDir cwd;
    QFile pattern("/proc/sys/kernel/core_pattern");
    const bool coreHere = pattern.open(QIODevice::ReadOnly) && !pattern.readAll().startsWith('|');
    QProcess p;
    p.setWorkingDirectory(cwd.path());
    p.setChildProcessModifier([] {
      rlimit core{64 << 20, 64 << 20};
      rlimit now{};
      if (::getrlimit(RLIMIT_CORE, &now) == 0 && now.rlim_max != RLIM_INFINITY && now.rlim_max < core.rlim_max)
        core.rlim_cur = core.rlim_max = now.rlim_max;
      ::setrlimit(RLIMIT_CORE, &core);
    });
    p.start(QCoreApplication::applicationDirPath() + "/net_child", {how});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), killed ? QProcess::CrashExit : QProcess::NormalExit);
    QTEST(p.exitCode(), "status");
    QTEST(QString::fromUtf8(p.readAllStandardOutput()), "out");
    QTEST(QString::fromUtf8(p.readAllStandardError()), "err");
    const QStringList cores = QDir(cwd.path()).entryList({"core*"}, QDir::Files);
    rlimit limit{};
    if (killed && coreHere && ::getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_max >= (64 << 20))
      QCOMPARE(cores.size(), 1);
    if (!killed) QCOMPARE(cores, QStringList());
  }

  // Every signal whose default action ends the process is handled or
  // ignored once the net is armed (SIGKILL and SIGSTOP cannot be). Which
  // signals end a process by default is asked of the system: a child raises
  // each one with its default action.
  void everyEndingSignalIsCovered() {
    QProcess p;
    p.start(QCoreApplication::applicationDirPath() + "/net_child", {"dispositions"});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 0);
    QHash<int, QChar> kind;
    for (const QString& item : QString::fromUtf8(p.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts))
      kind.insert(item.section(':', 0, 0).toInt(), item.section(':', 1).trimmed().at(0));
    QVERIFY(kind.size() > 32);
    QStringList uncovered;
    int ending = 0;
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
      if (sig == SIGKILL || sig == SIGSTOP || !kind.contains(sig)) continue;
      const pid_t child = ::fork();
      if (child == 0) {
        ::signal(sig, SIG_DFL);
        sigset_t all;
        sigemptyset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::raise(sig);
        _exit(0);
      }
      int status = 0;
      QCOMPARE(::waitpid(child, &status, WUNTRACED), child);
      if (WIFSTOPPED(status)) {  // a stop signal: not an end
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        continue;
      }
      if (!WIFSIGNALED(status)) continue;
      ++ending;
      if (kind.value(sig) == 'd') uncovered << QString::number(sig);
    }
    QVERIFY2(ending > 20, qPrintable(QString::number(ending)));
    QCOMPARE(uncovered, QStringList());
    QCOMPARE(kind.value(SIGXFSZ), QChar('i'));
    QCOMPARE(kind.value(SIGPIPE), QChar('i'));
  }

  // The deadline counts from the kernel's start of the process, not from when
  // the program got round to asking.
  void startIsTheProcesssStart() {
    QFile stat("/proc/self/stat");
    QVERIFY(stat.open(QIODevice::ReadOnly));
    const QByteArray fields = stat.readAll();
    const QList<QByteArray> after = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
    const qint64 startTicks = after.value(19).toLongLong();
    timespec boot{};
    QCOMPARE(::clock_gettime(CLOCK_BOOTTIME, &boot), 0);
    const qint64 sinceStart = qint64(boot.tv_sec) * 1000 + boot.tv_nsec / 1000000 - startTicks * 1000 / ::sysconf(_SC_CLK_TCK);
    const qint64 reported = Console::SinceStartMs();
    // One clock tick (10 ms) apart at most, and the reading came after.
    QVERIFY2(qAbs(reported - sinceStart) <= 20, qPrintable(QString("%1 %2").arg(reported).arg(sinceStart)));
    const QDeadlineTimer atStart = Console::FromStart(0);
    QCOMPARE(atStart.remainingTime(), 0);
    QVERIFY(!atStart.isForever());
    QVERIFY(Console::FromStart(reported + 60000).remainingTime() > 50000);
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

  // The manual page and --help name the same switches: every -NAME- word
  // of either is in both, and so are --help, -h and --version.
  void manPageAgreesWithHelp_data() {
    QTest::addColumn<QString>("word");
    const QSet<QString> switches = SwitchWords(UsageText()) + SwitchWords(ManPageText());
    QStringList words(switches.begin(), switches.end());
    words.sort();
    words << "--help" << "-h" << "--version";
    for (const QString& word : words) QTest::newRow(qPrintable(word)) << word;
  }
  void manPageAgreesWithHelp() {
    QFETCH(QString, word);
    const QString help = UsageText();
    const QString man = ManPageText();
    QVERIFY2(!man.isEmpty(), "the manual page's source could not be read");
    // Neither reading may come up empty, or the union above proves nothing.
    QVERIFY(!SwitchWords(help).isEmpty());
    QVERIFY(!SwitchWords(man).isEmpty());
    // Whole words: "-h" inside "--help" is not "-h".
    const QRegularExpression whole("(?<![\\w-])" + QRegularExpression::escape(word) + "(?![\\w-])");
    QVERIFY2(whole.match(help).hasMatch(), qPrintable(word + " is not in --help"));
    QVERIFY2(whole.match(man).hasMatch(), qPrintable(word + " is not in the manual page"));
    // A switch word either names is one the program takes.
    if (!word.startsWith("--") && word != "-h")
      QVERIFY2(!ParseRunSwitches(word).error.contains("is not a switch"), qPrintable(word));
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
    QTest::newRow("section text delimited again") << QStringList{"-NEWEBOOKS-", "Kids", "-CHECK-"}
                                                  << "-NEWEBOOKS- \"Kids\" -CHECK-";
    QTest::newRow("section text with a quote") << QStringList{"-NEWEBOOKS-", "Kids \"Corner\""}
                                               << "-NEWEBOOKS- 'Kids \"Corner\"'";
    QTest::newRow("section text already delimited") << QStringList{"-NEWEBOOKS-", "\"Kids\""}
                                                    << "-NEWEBOOKS- \"Kids\"";
    QTest::newRow("empty section text") << QStringList{"-NEWEBOOKS-", "", "-TAG-", "1"} << "-NEWEBOOKS- \"\" -TAG- 1";
    QTest::newRow("only the first section text") << QStringList{"-NEWEBOOKS-", "a", "-NEWEBOOKS-", "b"}
                                                 << "-NEWEBOOKS- \"a\" -NEWEBOOKS- b";
  }
  void joinCommandLine() {
    QFETCH(QStringList, args);
    QTEST(JoinCommandLine(args), "line");
  }

  // The arguments as a shell hands them over for what a person typed: the
  // settings are those of the same text typed at a Windows prompt.
  void joinedLineScansLikeWindows_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("check");
    QTest::newRow("two words") << QStringList{"-NEWEBOOKS-", "Top Picks", "-TAG-", "3"} << "Top Picks" << 3 << false;
    // -NEWEBOOKS- "Kids" -CHECK-
    QTest::newRow("one word, shell quotes, check last") << QStringList{"-NEWEBOOKS-", "Kids", "-CHECK-"} << "Kids" << 0
                                                        << true;
    // -CHECK- -NEWEBOOKS- Kids
    QTest::newRow("one word, no quotes, check first") << QStringList{"-CHECK-", "-NEWEBOOKS-", "Kids"} << "Kids" << 0
                                                      << true;
    // -NEWEBOOKS- '"Kids"' -TAG- 2
    QTest::newRow("one word, typed with its quotes") << QStringList{"-NEWEBOOKS-", "\"Kids\"", "-TAG-", "2"} << "Kids"
                                                     << 2 << false;
    // -NEWEBOOKS- 'Kids "Corner"' -CHECK- -TAG- 4
    QTest::newRow("double quotes in the text") << QStringList{"-NEWEBOOKS-", "Kids \"Corner\"", "-CHECK-", "-TAG-", "4"}
                                               << "Kids \"Corner\"" << 4 << true;
    // -TAG- 5 -NEWEBOOKS- "Children's" -CHECK-
    QTest::newRow("apostrophe in the text") << QStringList{"-TAG-", "5", "-NEWEBOOKS-", "Children's", "-CHECK-"}
                                            << "Children's" << 5 << true;
    QTest::newRow("both quote characters") << QStringList{"-NEWEBOOKS-", "\"A\" & 'B'"} << "\"A\" & 'B'" << 0 << false;
    QTest::newRow("switch text inside the section text") << QStringList{"-NEWEBOOKS-", "Kids -TAG- 7"}
                                                         << "Kids -TAG- 7" << 7 << false;
  }
  void joinedLineScansLikeWindows() {
    QFETCH(QStringList, args);
    int tag = 0;
    QString url = DefaultHomeUrl(), link = DefaultLinkText();
    bool exitFlag = true;
    const QString line = JoinCommandLine(args);
    ScanSwitches(line, tag, url, link, exitFlag);
    QTEST(link, "link");
    QTEST(tag, "tag");
    QTEST(ScanCheckSwitches(line).bCheck, "check");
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

  void storeReadsAroundLinesItDoesNotKnow() {
    // Hand-edited stores: what can be read is read, and a write lands and
    // says so although the read before it found a format error.
    LastTitleStore store("Edited");
    QVERIFY(QDir().mkpath(QFileInfo(store.Location()).path()));
    QFile f(store.Location());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("# my catalogue\n[%General]\njunk\n1.LastTitle=One\n\x01\xff=\n2.LastTitle=Two\n");
    f.close();
    QString why;
    QVERIFY(store.Readable(&why));
    QCOMPARE(store.GetProfileString("General", LastTitleValueName(1), ""), QString("One"));
    QCOMPARE(store.GetProfileString("General", LastTitleValueName(2), ""), QString("Two"));
    QVERIFY2(store.WriteProfileStrings("General", {{LastTitleValueName(3), "Three"}}, -1, &why), qPrintable(why));
    QCOMPARE(LastTitleStore("Edited").GetProfileString("General", LastTitleValueName(3), ""), QString("Three"));
    QCOMPARE(LastTitleStore("Edited").GetProfileString("General", LastTitleValueName(2), ""), QString("Two"));
  }

  void storeLockedByAnotherProcess() {
    LastTitleStore store("Locked");
    QVERIFY(store.WriteProfileString("General", LastTitleValueName(1), "before"));
    // Held by a live process (this one), the lock is not stale.
    QLockFile lock(store.Location() + ".lock");
    QVERIFY(lock.tryLock(0));
    QString why;
    QVERIFY(!store.WriteProfileStrings("General", {{LastTitleValueName(1), "after"}}, 200, &why));
    QVERIFY2(why.contains("another process holds its lock") && why.contains(store.Location()), qPrintable(why));
    lock.unlock();
    QVERIFY(store.WriteProfileStrings("General", {{LastTitleValueName(1), "after"}}, 200, &why));
    QCOMPARE(store.GetProfileString("General", LastTitleValueName(1), ""), QString("after"));
  }

  // The store's lock: had when free, refused in time when another holder
  // keeps it or the settings' own write lock.
  void storeLock_data() {
    QTest::addColumn<QString>("heldBy");  // the lock file another holder keeps, if any
    QTest::addColumn<bool>("had");
    QTest::newRow("free") << "" << true;
    QTest::newRow("kept by another writer") << ".write-lock" << false;
    QTest::newRow("settings being written") << ".lock" << false;
  }
  void storeLock() {
    QFETCH(QString, heldBy);
    LastTitleStore store("Locked");
    std::unique_ptr<QLockFile> other;
    if (!heldBy.isEmpty()) {
      QDir().mkpath(QFileInfo(store.Location()).path());
      other = std::make_unique<QLockFile>(store.Location() + heldBy);
      QVERIFY(other->tryLock(0));
    }
    std::unique_ptr<QLockFile> lock;
    QString why;
    QElapsedTimer clock;
    clock.start();
    QTEST(store.Lock(200, lock, &why), "had");
    QFETCH(bool, had);
    QCOMPARE(lock != nullptr, had);
    QCOMPARE(why.contains("another process holds its lock"), !had);
    QVERIFY(clock.elapsed() < 5000);
    // Held, it keeps a second writer out until let go.
    if (had) {
      std::unique_ptr<QLockFile> second;
      QVERIFY(!store.Lock(0, second, nullptr));
      lock.reset();
      QVERIFY(store.Lock(0, second, nullptr));
    }
  }

  void storeThatIsNoPlainFile_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason");
    QTest::newRow("link to a fifo") << "fifo" << "it is not a plain file";
    QTest::newRow("link to itself") << "loop" << "it is a link that leads to no file";
    QTest::newRow("folder cannot be written") << "rofolder" << "it cannot be written";
  }
  void storeThatIsNoPlainFile() {
    QFETCH(QString, what);
    QFETCH(QString, reason);
    const QString app = "Odd" + what;
    LastTitleStore store(app);
    const QString file = store.Location();
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    const QString fifo = m_config.path() + "/a-fifo-" + what;
    if (what == "fifo") {
      QCOMPARE(QProcess::execute("mkfifo", {fifo}), 0);
      QVERIFY(QFile::link(fifo, file));
    }
    if (what == "loop") QVERIFY(QFile::link(file, file));
    if (what == "rofolder") {
      // Neither the lock nor a new file can be made beside the store; this
      // process's copy of the values must not pass for what was written.
      if (::geteuid() == 0) QSKIP("root writes into any folder");
      QVERIFY(store.WriteProfileString("General", LastTitleValueName(1), "before"));
      QVERIFY(QFile::setPermissions(QFileInfo(file).path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    QString why;
    const bool written = store.WriteProfileStrings("General", {{LastTitleValueName(1), "x"}}, 100, &why);
    if (what == "rofolder")
      QFile::setPermissions(QFileInfo(file).path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(!written);
    QVERIFY2(why.endsWith(reason) && why.contains(file), qPrintable(why));
    if (what != "rofolder") {
      QVERIFY(!store.Readable(&why));
      QVERIFY2(why.endsWith(reason), qPrintable(why));
    }
    // What the link leads to is left as it was.
    if (what == "fifo") QVERIFY(!QFileInfo(fifo).isFile() && QFileInfo(fifo).exists());
    if (what == "loop") QVERIFY(QFileInfo(file).isSymLink());
  }

  // A store that an earlier version kept under the lower-case name joins
  // the one store once, under both files' locks, and goes aside.
  void storeMerge_data() {
    QTest::addColumn<QString>("earlier");  // "absent", or the lower-case file's values as rows below
    QTest::addColumn<Ini>("earlierValues");
    QTest::addColumn<Ini>("storeValues");  // empty: no store
    QTest::addColumn<bool>("earlierLater");
    QTest::addColumn<QString>("held");  // the lock another process keeps: earlier/store + suffix; "folder": the store is one
    QTest::addColumn<int>("result");
    QTest::addColumn<Ini>("expected");  // the store's values after
    const auto E = [](const QStringList& titles) { return EncodeSeenTitles(titles); };
    const int merged = int(StoreMerge::Merged), left = int(StoreMerge::Left), nothing = int(StoreMerge::Nothing);
    const Ini lower{{"General/1.LastTitle", "B"}, {"General/1.SeenTitles", E({"B", "A"})}, {"General/1.Failures", "0"}};
    const Ini upper{{"General/1.LastTitle", "A"}, {"General/1.SeenTitles", E({"A", "Z"})}, {"General/1.Failures", "2"}};
    QTest::newRow("lower-case file written later")
        << "" << lower << upper << true << "" << merged
        << Ini{{"General/1.LastTitle", "B"}, {"General/1.SeenTitles", E({"B", "A", "Z"})}, {"General/1.Failures", "2"}};
    QTest::newRow("capitalised file written later")
        << "" << lower << upper << false << "" << merged
        << Ini{{"General/1.LastTitle", "A"}, {"General/1.SeenTitles", E({"A", "Z", "B"})}, {"General/1.Failures", "2"}};
    QTest::newRow("disjoint tags")
        << "" << Ini{{"General/3.LastTitle", "Three"}, {"General/3.SeenTitles", E({"Three", "Two"})},
                     {"General/3.Failures", "4"}, {"General/Note", "kept"}}
        << Ini{{"General/1.LastTitle", "One"}, {"General/-2.Failures", "1"}} << true << "" << merged
        << Ini{{"General/1.LastTitle", "One"}, {"General/-2.Failures", "1"}, {"General/3.LastTitle", "Three"},
               {"General/3.SeenTitles", E({"Three", "Two"})}, {"General/3.Failures", "4"}, {"General/Note", "kept"}};
    QTest::newRow("only the lower-case file")
        << "" << Ini{{"General/2.LastTitle", "T"}, {"General/2.SeenTitles", E({"T", "S"})}, {"Other", "x"}} << Ini()
        << true << "" << merged
        << Ini{{"General/2.LastTitle", "T"}, {"General/2.SeenTitles", E({"T", "S"})}, {"Other", "x"}};
    // Tag 2's older record has no seen titles (an older version's): its last
    // title alone counts as seen. A value both hold is the later file's.
    QTest::newRow("seen titles overlap")
        << "" << Ini{{"General/1.LastTitle", "C"}, {"General/1.SeenTitles", E({"C", "B", "A"})},
                     {"General/2.LastTitle", "X"}, {"General/Note", "old"}}
        << Ini{{"General/1.LastTitle", "B"}, {"General/1.SeenTitles", E({"B", "A", "D"})}, {"General/2.LastTitle", "Y"},
               {"General/2.SeenTitles", E({"Y"})}, {"General/Note", "new"}}
        << false << "" << merged
        << Ini{{"General/1.LastTitle", "B"}, {"General/1.SeenTitles", E({"B", "A", "D", "C"})},
               {"General/2.LastTitle", "Y"}, {"General/2.SeenTitles", E({"Y", "X"})}, {"General/Note", "new"}};
    QTest::newRow("nothing to merge") << "absent" << Ini() << upper << false << "" << nothing << upper;
    for (const char* held : {"earlier.write-lock", "earlier.lock", "store.write-lock", "store.lock"})
      QTest::newRow(qPrintable(QString("lock %1 held by another process").arg(held)))
          << "" << lower << upper << true << held << left << upper;
    QTest::newRow("the store is a folder") << "" << lower << Ini() << true << "folder" << left << Ini();
  }
  void storeMerge() {
    QFETCH(QString, earlier);
    QFETCH(Ini, earlierValues);
    QFETCH(Ini, storeValues);
    QFETCH(bool, earlierLater);
    QFETCH(QString, held);
    QTemporaryDir dir;
    const QString earlierFile = dir.path() + "/Utils/tomewatch.conf", storeFile = dir.path() + "/Utils/Tomewatch.conf";
    QVERIFY(QDir().mkpath(dir.path() + "/Utils"));
    auto write = [](const QString& file, const Ini& values) {
      QSettings s(file, QSettings::IniFormat);
      for (auto it = values.begin(); it != values.end(); ++it) s.setValue(it.key(), it.value());
      s.sync();
      return s.status() == QSettings::NoError;
    };
    auto read = [](const QString& file) {
      Ini values;
      const QSettings s(file, QSettings::IniFormat);
      for (const QString& key : s.allKeys()) values.insert(key, s.value(key).toString());
      return values;
    };
    auto bytes = [](const QString& file) {
      QFile f(file);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    if (earlier != "absent") QVERIFY(write(earlierFile, earlierValues));
    if (!storeValues.isEmpty()) QVERIFY(write(storeFile, storeValues));
    if (held == "folder") QVERIFY(QDir().mkpath(storeFile));
    // An hour apart: which was written last is plain.
    const auto now = std::filesystem::file_time_type::clock::now();
    const auto setTime = [](const QString& file, std::filesystem::file_time_type t) {
      std::error_code e;
      std::filesystem::last_write_time(QFile::encodeName(file).toStdString(), t, e);
    };
    setTime(earlierFile, earlierLater ? now - std::chrono::minutes(1) : now - std::chrono::hours(1));
    setTime(storeFile, earlierLater ? now - std::chrono::hours(1) : now - std::chrono::minutes(1));
    const QByteArray earlierBefore = bytes(earlierFile), storeBefore = bytes(storeFile);
    const QDateTime earlierTime = QFileInfo(earlierFile).lastModified(), storeTime = QFileInfo(storeFile).lastModified();

    QProcess holder;
    if (!held.isEmpty() && held != "folder") {
      const QString file = (held.startsWith("earlier") ? earlierFile : storeFile) + held.mid(held.indexOf('.'));
      holder.start(QCoreApplication::applicationDirPath() + "/store_writer", {"--hold", file});
      QVERIFY(holder.waitForReadyRead(10000));
      QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    }
    QString why;
    QElapsedTimer clock;
    clock.start();
    const StoreMerge result = MergeStores(earlierFile, storeFile, 300, &why);
    const qint64 took = clock.elapsed();
    if (holder.state() != QProcess::NotRunning) {
      holder.closeWriteChannel();
      QVERIFY(holder.waitForFinished(10000));
      QCOMPARE(holder.exitCode(), 0);
    }
    QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    QTEST(int(result), "result");
    QCOMPARE(why.isEmpty(), result != StoreMerge::Left);
    if (result == StoreMerge::Merged) {
      QVERIFY(!QFile::exists(earlierFile));
      QCOMPARE(bytes(MergedAsideName(earlierFile)), earlierBefore);
      QVERIFY(MergedAsideName(earlierFile).endsWith("/Utils/tomewatch.conf.merged-into-Tomewatch"));
      // Once: nothing is left to merge.
      QCOMPARE(MergeStores(earlierFile, storeFile, 300), StoreMerge::Nothing);
    } else {
      // Both as they were.
      QVERIFY(!QFile::exists(MergedAsideName(earlierFile)));
      QCOMPARE(bytes(earlierFile), earlierBefore);
      QCOMPARE(QFileInfo(earlierFile).lastModified(), earlierTime);
      if (held != "folder") {
        QCOMPARE(bytes(storeFile), storeBefore);
        QCOMPARE(QFileInfo(storeFile).lastModified(), storeTime);
      }
    }
    if (held != "folder") QTEST(read(storeFile), "expected");
    // No lock is left behind.
    for (const QString& file : {earlierFile, storeFile})
      for (const char* suffix : {".lock", ".write-lock"}) QVERIFY(!QFile::exists(file + suffix));
  }

  void storeWriteFailureIsReported() {
    // The settings file's place is taken by a folder: the write cannot land.
    LastTitleStore store("Blocked");
    QVERIFY(QDir().mkpath(store.Location()));
    QVERIFY(!store.WriteProfileString("General", LastTitleValueName(1), "x"));
    QCOMPARE(store.GetProfileString("General", LastTitleValueName(1), ""), QString());
    QString why;
    QVERIFY(!store.Readable(&why));
    QVERIFY2(why.contains(store.Location()) && why.contains("it is a folder"), qPrintable(why));
  }

  // The history: each title once, bottom of the page first so that newest
  // first reads in page order, the oldest dropped past the bound.
  void historyMerge_data() {
    QTest::addColumn<QStringList>("before");  // titles, oldest first
    QTest::addColumn<QStringList>("found");   // in page order
    QTest::addColumn<int>("bound");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("unrecorded");
    QTest::newRow("into nothing") << QStringList() << QStringList{"A", "B", "C"} << 10 << QStringList{"C", "B", "A"}
                                  << QStringList{"A", "B", "C"};
    QTest::newRow("a title already there stays where it is")
        << QStringList{"C", "B"} << QStringList{"A", "B", "C"} << 10 << QStringList{"C", "B", "A"}
        << QStringList{"A"};
    QTest::newRow("nothing new to it") << QStringList{"A", "B"} << QStringList{"B", "A"} << 10 << QStringList{"A", "B"}
                                       << QStringList();
    QTest::newRow("twice on one page, once in the history")
        << QStringList() << QStringList{"A", "B", "A"} << 10 << QStringList{"A", "B"} << QStringList{"A", "B", "A"};
    QTest::newRow("the oldest go past the bound") << QStringList{"1", "2", "3"} << QStringList{"A", "B"} << 4
                                                  << QStringList{"2", "3", "B", "A"} << QStringList{"A", "B"};
    QTest::newRow("a page longer than the bound keeps its top")
        << QStringList{"1"} << QStringList{"A", "B", "C"} << 2 << QStringList{"B", "A"} << QStringList{"A", "B", "C"};
    QTest::newRow("an empty title is none") << QStringList() << QStringList{"", "A"} << 10 << QStringList{"A"}
                                            << QStringList{"", "A"};
    QTest::newRow("titles as read: another spelling is another title")
        << QStringList{"A &amp; B"} << QStringList{"A & B"} << 10 << QStringList{"A &amp; B", "A & B"}
        << QStringList{"A & B"};
  }
  void historyMerge() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, found);
    QFETCH(int, bound);
    const QDateTime then(QDate(2024, 1, 1), QTime(8, 0), QTimeZone::utc());
    const QDateTime now(QDate(2024, 3, 5), QTime(14, 2), QTimeZone::utc());
    History history;
    for (const QString& t : before) history.append({then, t, "https://old/" + t});
    QStringList links;
    for (const QString& t : found) links << "https://new/" + t;
    QTEST(UnrecordedTitles(history, found), "unrecorded");
    const History merged = MergeIntoHistory(history, found, links, now, bound);
    QStringList titles;
    for (const HistoryEntry& e : merged) {
      titles << e.title;
      // What was there keeps its date and link; what came is dated now, with
      // the link beside it on the page.
      const bool old = before.contains(e.title);
      QCOMPARE(e.when, old ? then : now);
      QCOMPARE(e.link, (old ? "https://old/" : "https://new/") + e.title);
    }
    QTEST(titles, "after");
  }

  // Written and read back, whatever a title holds; each entry one line.
  void historyRoundTrip_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("link");
    QTest::newRow("plain") << "The Night Library" << "https://c.example/b/1";
    QTest::newRow("tab") << "A\tB" << "";
    QTest::newRow("line feed and carriage return") << "A\nB\rC\r\n" << "https://c.example/x\ny";
    QTest::newRow("backslashes and escapes as text") << "C:\\new\\table \\t \\\\" << "";
    QTest::newRow("a made-up line in the title") << "X\n2024-01-01T00:00:00Z\tForged\t" << "";
    QTest::newRow("references kept as read") << "Pride &amp; Prejudice" << "";
    QTest::newRow("beyond the basic plane") << QString::fromUtf8("Sm\u00f6rg\u00e5s \U0001F4DA") << "";
  }
  void historyRoundTrip() {
    QFETCH(QString, title);
    QFETCH(QString, link);
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 2, 7), QTimeZone::utc());
    const History h{{when, "first", ""}, {when, title, link}, {when.addDays(1), "last", "https://l/"}};
    const QByteArray data = SerializeHistory(h);
    QCOMPARE(data.count('\n'), 3);
    QVERIFY(data.startsWith("2024-03-05T14:02:07Z\tfirst\t\n"));
    int damaged = -1;
    QCOMPARE(ParseHistory(data, &damaged), h);
    QCOMPARE(damaged, 0);
  }

  // What can be read is read; a damaged line costs only itself.
  void historyDamagedLines_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("damaged");
    const QByteArray good = "2024-03-05T14:02:00Z\tGood\thttps://g/\n";
    QTest::newRow("nothing") << QByteArray() << QStringList() << 0;
    QTest::newRow("blank lines") << "\n\n" + good + "\n" << QStringList{"Good"} << 0;
    QTest::newRow("cut off without its end") << good + "2024-03-05T14:0" << QStringList{"Good"} << 1;
    QTest::newRow("two fields") << "2024-03-05T14:02:00Z\tShort\n" + good << QStringList{"Good"} << 1;
    QTest::newRow("four fields") << "2024-03-05T14:02:00Z\tA\tB\tC\n" + good << QStringList{"Good"} << 1;
    QTest::newRow("no date") << "yesterday\tA\t\n" + good << QStringList{"Good"} << 1;
    QTest::newRow("an escape never written") << "2024-03-05T14:02:00Z\tA\\q\t\n" + good << QStringList{"Good"} << 1;
    QTest::newRow("a lone backslash at the end") << "2024-03-05T14:02:00Z\tA\\\t\n" + good << QStringList{"Good"} << 1;
    QTest::newRow("an empty title") << "2024-03-05T14:02:00Z\t\thttps://x/\n" + good << QStringList{"Good"} << 1;
    QTest::newRow("not UTF-8") << "2024-03-05T14:02:00Z\tA\xff\xfe\t\n" + good << QStringList{"Good"} << 1;
    QTest::newRow("ended by an editor's CR LF") << QByteArray("2024-03-05T14:02:00Z\tA\t\r\n") + good
                                                << QStringList{"A", "Good"} << 0;
    QTest::newRow("a date with an offset reads as UTC") << QByteArray("2024-03-05T15:02:00+01:00\tA\t\n")
                                                        << QStringList{"A"} << 0;
  }
  void historyDamagedLines() {
    QFETCH(QByteArray, data);
    int damaged = -1;
    const History h = ParseHistory(data, &damaged);
    QStringList titles;
    for (const HistoryEntry& e : h) {
      titles << e.title;
      QCOMPARE(e.when.timeSpec(), Qt::UTC);
    }
    QTEST(titles, "titles");
    QTEST(damaged, "damaged");
  }

  // -HISTORY-'s lines: newest first, readable, one line each, the link's
  // field only where there is one.
  void historyLines() {
    const QDateTime t1(QDate(2024, 3, 5), QTime(14, 2), QTimeZone::utc());
    const QDateTime t2 = t1.addSecs(3600);
    const History h{{t1, "Old One", "https://c/1"}, {t2, "Pride &amp; Prejudice", ""}, {t2, "Line\nBreak", "https://c/\t3"}};
    QCOMPARE(HistoryLines(h), (QStringList{"2024-03-05T15:02:00Z\tLine Break\thttps://c/ 3",
                                           "2024-03-05T15:02:00Z\tPride & Prejudice",
                                           "2024-03-05T14:02:00Z\tOld One\thttps://c/1"}));
  }

  void stateHome_data() {
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unset") << "" << "/home/reader/.local/state";
    QTest::newRow("absolute") << "/var/tmp/state" << "/var/tmp/state";
    QTest::newRow("absolute with a trailing slash") << "/var/tmp/state/" << "/var/tmp/state";
    QTest::newRow("relative is ignored") << "state" << "/home/reader/.local/state";
    QTest::newRow("dot-relative is ignored") << "./state" << "/home/reader/.local/state";
  }
  void stateHome() {
    QFETCH(QString, variable);
    QTEST(StateHome(variable, "/home/reader"), "expected");
  }

  // The file: folders the user's alone, each title once across scans, a
  // file that cannot be read said with its name, a lock held elsewhere not
  // waited for past the limit.
  void historyFile() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/state/Tomewatch/history-3.tsv";
    const HistoryFile file(path);
    History h;
    QString why;
    QVERIFY(file.Read(&h, &why));  // missing: empty
    QVERIFY(h.isEmpty());
    const QDateTime t1(QDate(2024, 3, 5), QTime(14, 2), QTimeZone::utc());
    QVERIFY2(file.Record({"A", "B"}, {"https://c/a", ""}, t1, 1000, &why), qPrintable(why));
    for (const QString& folder : {dir.path() + "/state", dir.path() + "/state/Tomewatch"})
      QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions());
    QVERIFY2(file.Record({"C", "A"}, {"", "https://c/a2"}, t1.addSecs(60), 1000, &why), qPrintable(why));
    QVERIFY(file.Read(&h, &why));
    QCOMPARE(h, (History{{t1, "B", ""}, {t1, "A", "https://c/a"}, {t1.addSecs(60), "C", ""}}));
    QVERIFY(!QFile::exists(path + ".lock"));  // let go

    // Held by another process: refused in time, nothing lost.
    QProcess holder;
    holder.start(QCoreApplication::applicationDirPath() + "/store_writer", {"--hold", path + ".lock"});
    QVERIFY(holder.waitForReadyRead(10000));
    QElapsedTimer waited;
    waited.start();
    QVERIFY(!file.Record({"D"}, {""}, t1, 300, &why));
    QVERIFY(waited.elapsed() < 5000);
    QVERIFY2(why.contains(path) && why.contains("another process holds its lock"), qPrintable(why));
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
    QVERIFY(file.Read(&h, &why));
    QCOMPARE(h.size(), 3);

    // A folder where the file should be: unreadable, with its name.
    const HistoryFile folder(dir.path() + "/state");
    QVERIFY(!folder.Read(&h, &why));
    QVERIFY2(why.contains("cannot be read") && why.contains(dir.path() + "/state"), qPrintable(why));
    QVERIFY(!folder.Record({"E"}, {""}, t1, 300, &why));
  }

  // Two processes recording into one tag's history at once lose nothing.
  void historyTwoProcessesAtOnce() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/history-1.tsv";
    const QString writer = QCoreApplication::applicationDirPath() + "/store_writer";
    QProcess a, b;
    a.start(writer, {"--history", path, "a", "30"});
    b.start(writer, {"--history", path, "b", "30"});
    QVERIFY(a.waitForFinished(60000));
    QVERIFY(b.waitForFinished(60000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);
    History h;
    QVERIFY(HistoryFile(path).Read(&h, nullptr));
    QSet<QString> titles;
    for (const HistoryEntry& e : h) titles.insert(e.title);
    QCOMPARE(h.size(), 60);
    QCOMPARE(titles.size(), 60);
  }

  // The window's details: titles escaped, links only to http(s) pages.
  void newTitlesHtml_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("html");
    QTest::newRow("https") << "A Book" << "https://c.example/b?id=1&x=2"
                           << "<p><a href=\"https://c.example/b?id=1&amp;x=2\">A Book</a><br>&nbsp;&nbsp;&nbsp;&nbsp;"
                              "https://c.example/b?id=1&amp;x=2</p>";
    QTest::newRow("http, markup in the title") << "<b>Bold</b> & \"Co\"" << "http://c/1"
                                               << "<p><a href=\"http://c/1\">&lt;b&gt;Bold&lt;/b&gt; &amp; "
                                                  "&quot;Co&quot;</a><br>&nbsp;&nbsp;&nbsp;&nbsp;http://c/1</p>";
    QTest::newRow("an encoded quote stays encoded")
        << "Q" << "https://c/a%22onclick=%22x" << "<p><a href=\"https://c/a%22onclick=%22x\">Q</a><br>&nbsp;&nbsp;"
                                                  "&nbsp;&nbsp;https://c/a%22onclick=%22x</p>";
    // An address no engine hands over: not linked, and shown escaped.
    QTest::newRow("a bare quote in the address is no link")
        << "Q" << "https://c/a\"onclick=\"x" << "<p>Q<br>&nbsp;&nbsp;&nbsp;&nbsp;https://c/a&quot;onclick=&quot;x</p>";
    QTest::newRow("javascript is no link") << "J" << "javascript:alert(1)"
                                           << "<p>J<br>&nbsp;&nbsp;&nbsp;&nbsp;javascript:alert(1)</p>";
    QTest::newRow("file is no link") << "F" << "file:///etc/passwd"
                                     << "<p>F<br>&nbsp;&nbsp;&nbsp;&nbsp;file:///etc/passwd</p>";
    QTest::newRow("https without a host is no link") << "H" << "https:///x"
                                                     << "<p>H<br>&nbsp;&nbsp;&nbsp;&nbsp;https:///x</p>";
    QTest::newRow("no link") << "N" << "" << "<p>N</p>";
  }
  void newTitlesHtml() {
    QFETCH(QString, title);
    QFETCH(QString, link);
    QTEST(NewTitlesHtml({title}, {link}), "html");
  }

  void noNewTitlesText() {
    const QDateTime at(QDate(2024, 3, 5), QTime(14, 2, 59));  // local time
    QCOMPARE(NoNewTitlesText(at.toUTC()), QString::fromUtf8("No new titles \u2014 checked 14:02"));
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
