// Watch dialog, hot keys, About, title store failures and the glue, with the
// in-memory browser standing in for the engine.
#include <QAccessible>
#include <QComboBox>
#include <QDesktopServices>
#include <QHelpEvent>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolTip>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QPushButton>
#include <QSizeGrip>

#include "OpenWatch.h"
#include "StandIn.h"
#include "TestSupport.h"
#include "app/widgets/KTomewatchDlg.h"
#include "app/widgets/WatchHandover.h"
#include "app/core/LastTitleStore.h"
#include "app/core/SwitchScan.h"
#include "scanner/core/TitleList.h"
#include "layout/widgets/DialogBuilder.h"
#include "scanner/widgets/KDlgScanner.h"
#include "tools/widgets/KDlgBrowser.h"

// The patron's browser, as QDesktopServices reaches it: records what it
// was asked to open.
class BrowserStandIn : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened << url; }
};

namespace {
QString Stored(int tag) {
  return LastTitleStore(QApplication::applicationName())
      .GetProfileString("General", LastTitleValueName(tag), "<absent>");
}
}  // namespace

class TstWatch : public QObject {
  Q_OBJECT
 private slots:
  // A window of the watch that listens but never answers holds a later run
  // (or a check's "Mark as seen") for the answer's bound, on the clock the
  // run was handed, and no longer; the later run then leaves it alone
  // rather than listening beside it.
  void aWindowThatDoesNotAnswerHoldsALaterRunForItsBound() {
    ManualClock clock;
    WatchHandover later(61, "http://c/", DefaultLinkText(), clock);
    QLocalServer hung;
    QLocalServer::removeServer(later.Path());
    QVERIFY(hung.listen(later.Path()));
    QCOMPARE(later.HandOverOrListen(), WatchHandover::Outcome::NoAnswer);
    QCOMPARE(clock.NowMs(), qint64(WatchHandover::kAnswerMs));
    QVERIFY(!later.TellStoreChanged());
    QCOMPARE(clock.NowMs(), qint64(2 * WatchHandover::kAnswerMs));
    // Nobody there: the run listens at once.
    hung.close();
    QCOMPARE(later.HandOverOrListen(), WatchHandover::Outcome::Listening);
    QCOMPARE(clock.NowMs(), qint64(2 * WatchHandover::kAnswerMs));
  }

  void initTestCase() { UseStandInBrowser(); }

  void opensAndScans() {
    QVERIFY(LastTitleStore(QApplication::applicationName()).WriteProfileString("General", "4.LastTitle", "Stored"));
    OpenWatch w({.tag = 4});
    QCOMPARE(w.dlg.Text(1005), QString("Stored"));
    QCOMPARE(w.dlg.Text(1000), QString("http://catalogue.invalid/home"));
    QCOMPARE(w.dlg.windowTitle(), QString("1/4 Tomewatch"));
    QCOMPARE(w.dlg.Text(1006), QString("Scanning... Step 1 of 4."));
    QVERIFY(!w.Enabled(1002) && !w.Enabled(1003));
    QVERIFY(LastStandIn()->navigations.contains("http://catalogue.invalid/home"));
    QVERIFY(!w.dlg.m_pScanner->isVisible());
    QCOMPARE(w.dlg.size(), MapDialogRect(DialogFont(), QRect(0, 0, 323, 115)).size());
    emit w.dlg.Session().Walk().Progress(2);
    QCOMPARE(w.dlg.windowTitle(), QString("2/4 Tomewatch"));
    QCOMPARE(w.dlg.Text(1006), QString("Scanning... Step 2 of 4."));
  }

  void withoutAnAddressItSaysSoAndStaysOpen() {
    BoxCatcher boxes;
    OpenWatch w({.tag = 13, .url = QString()});
    QCOMPARE(boxes.texts, QStringList{NoAddressMessage()});
    QVERIFY(!NoAddressMessage().contains("give -URL-"));
    QCOMPARE(boxes.icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
    QVERIFY(w.dlg.isVisible());
    // Scan can ask again; nothing was read, so there is nothing to set.
    QVERIFY(w.Enabled(1002) && !w.Enabled(1003));
    QVERIFY(!w.dlg.Session().Walk().m_browser.m_pBrowser);  // no engine was started for nothing
    QCOMPARE(w.dlg.m_nExitStatus, 2);
    qobject_cast<QPushButton*>(GetDlgItem(&w.dlg, 1002))->click();
    QCOMPARE(boxes.texts, QStringList(2, NoAddressMessage()));
  }

  void equalTitlesEndTheDialog() {
    OpenWatch w({.tag = 11});
    QCOMPARE(w.dlg.Text(1005), QString());
    BoxCatcher boxes;
    w.Finish("");  // no stored value and an empty title: equal
    QCOMPARE(w.dlg.result(), int(QDialog::Accepted));
    QVERIFY(!w.dlg.isVisible());
    QVERIFY(boxes.texts.isEmpty());
  }

  void titlesLongerThanAnEditCompareWhole() {
    const QString title = QString(40000, u'x') + "end";
    QVERIFY(LastTitleStore(QApplication::applicationName()).WriteProfileString("General", "14.LastTitle", title));
    OpenWatch w({.tag = 14});
    QCOMPARE(w.dlg.Session().Record().m_strLastTitle, title);
    BoxCatcher boxes;
    w.Finish(title);
    QVERIFY(title.startsWith(w.dlg.Text(1006)));
    QCOMPARE(w.dlg.result(), int(QDialog::Accepted));
    QVERIFY(boxes.texts.isEmpty());
  }

  void newTitlesInTheDetailsAreDecoded() {
    QVERIFY(LastTitleStore(QApplication::applicationName()).WriteProfileString("General", "15.LastTitle", "Old"));
    OpenWatch w({.tag = 15});
    w.dlg.m_pScanner->m_walk.m_titles = QStringList{"Pride &amp; Prejudice", "&quot;Q&quot;", "Old"};
    BoxCatcher boxes;
    w.Finish("Pride &amp; Prejudice");
    QCOMPARE(boxes.details, QStringList{"Pride & Prejudice\n\"Q\""});
    // The boxes show titles readable; what is compared and stored stays as read.
    QCOMPARE(w.dlg.Text(1006), QString("Pride & Prejudice"));
    QTest::mouseClick(GetDlgItem(&w.dlg, 1003), Qt::LeftButton);
    QCOMPARE(w.dlg.Text(1005), QString("Pride & Prejudice"));
    QCOMPARE(LastTitleStore(QApplication::applicationName()).GetProfileString("General", "15.LastTitle", QString()),
             QString("Pride &amp; Prejudice"));
    QTest::mouseClick(GetDlgItem(&w.dlg, 1002), Qt::LeftButton);
    w.Finish("Pride &amp; Prejudice");
    QCOMPARE(w.dlg.result(), int(QDialog::Accepted));
  }

  void withdrawnLastTitleIsSaidInTheDetails() {
    LastTitleStore store(QApplication::applicationName());
    QVERIFY(store.WriteProfileString("General", LastTitleValueName(16), "Gone"));
    QVERIFY(store.WriteProfileString("General", SeenTitlesValueName(16), EncodeSeenTitles({"Gone", "Kept"})));
    OpenWatch w({.tag = 16});
    w.dlg.m_pScanner->m_walk.m_titles = QStringList{"Kept", "Older"};
    BoxCatcher boxes;
    w.Finish("Kept");
    // The window keeps its comparison: the first title differs.
    QCOMPARE(boxes.texts, QStringList{"There are new titles available."});
    QCOMPARE(boxes.details, QStringList{"The last title is no longer on the list; nothing above it is new."});
    // Acknowledging remembers the page it saw, and keeps what was seen
    // before below it.
    QTest::mouseClick(GetDlgItem(&w.dlg, 1003), Qt::LeftButton);
    QCOMPARE(Stored(16), QString("Kept"));
    QCOMPARE(DecodeSeenTitles(store.GetProfileString("General", SeenTitlesValueName(16), "")),
             QStringList({"Kept", "Older", "Gone"}));
  }

  void noExitStaysIdle() {
    OpenWatch w({.tag = 12, .exitWhenUnchanged = false});
    BoxCatcher boxes;
    w.Finish("");
    QVERIFY(w.dlg.isVisible());
    QCOMPARE(w.dlg.windowTitle(), QString("Tomewatch"));
    QVERIFY(w.Enabled(1002) && w.Enabled(1003));
    QVERIFY(boxes.texts.isEmpty());
  }

  // "Show Details..." of the news box: each new title a link to its page
  // where that is an http(s) page, opened in the patron's browser; the
  // box's text and plain details as before.
  void detailsLinkEachNewTitle() {
    OpenWatch w({.tag = 40, .lastTitle = "Old"});
    LastStandIn()->document = MemDocument::Parse(
        "<a href='https://c.example/b/1?a=1&amp;b=2'><span title=\"'Pride &amp; Prejudice'\"></span></a>"
        "<a href='/b/2' title=\"'Second'\">2</a>"
        "<a href='javascript:alert(1)' title=\"'Scripted'\">3</a>"
        "<a href='file:///etc/passwd' title=\"'Filed'\">4</a>"
        "<span title=\"'Unlinked'\"></span><span title=\"'Old'\"></span>",
        "http://c.example/SearchResults?list=new");
    w.dlg.m_pScanner->m_walk.m_titles =
        QStringList{"Pride &amp; Prejudice", "Second", "Scripted", "Filed", "Unlinked", "Old"};
    BrowserStandIn browser;
    QDesktopServices::setUrlHandler("http", &browser, "open");
    QDesktopServices::setUrlHandler("https", &browser, "open");
    QDesktopServices::setUrlHandler("javascript", &browser, "open");
    QDesktopServices::setUrlHandler("file", &browser, "open");
    QString text, plain, shown;
    QStringList anchors;
    bool hiddenFirst = false, shownAfter = false;
    QPointer<QMessageBox> box;
    QPointer<QTextBrowser> links;
    // The box waits in a loop of its own: it is looked at from there, once
    // as it shows, then once its details are laid out.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (!box) {
        for (QWidget* t : QApplication::topLevelWidgets())
          if (qobject_cast<QMessageBox*>(t) && t->isVisible()) box = static_cast<QMessageBox*>(t);
        if (!box) return;
        text = box->text();
        plain = box->detailedText();
        links = box->findChild<QTextBrowser*>("detailLinks");
        if (!links) {
          box->done(QMessageBox::Ok);
          return;
        }
        hiddenFirst = !links->isVisible();
        for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
          if (b->text().contains("Details")) b->click();
        return;
      }
      look.stop();
      shownAfter = links->isVisible();
      shown = links->toPlainText();
      QTextBlock::iterator first;
      for (QTextBlock block = links->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
          if (it.fragment().charFormat().isAnchor()) {
            if (anchors.isEmpty()) first = it;
            anchors << it.fragment().charFormat().anchorHref();
          }
      // A click on the first title, as the patron clicks it.
      if (!anchors.isEmpty()) {
        QTextCursor at(links->document());
        at.setPosition(first.fragment().position() + first.fragment().length() / 2);
        QTest::mouseClick(links->viewport(), Qt::LeftButton, {}, links->cursorRect(at).center());
      }
      box->done(QMessageBox::Ok);
    });
    look.start(10);
    w.Finish("Pride &amp; Prejudice");
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("javascript");
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(text, QString("There are new titles available."));
    QCOMPARE(plain, QString("Pride & Prejudice\n    https://c.example/b/1?a=1&b=2\nSecond\n    http://c.example/b/2\n"
                            "Scripted\n    javascript:alert(1)\nFiled\n    file:///etc/passwd\nUnlinked"));
    QVERIFY(hiddenFirst);
    QVERIFY(shownAfter);
    QCOMPARE(anchors, (QStringList{"https://c.example/b/1?a=1&b=2", "http://c.example/b/2"}));
    // Every title is there, the decoded text and no markup of its own.
    for (const char* t : {"Pride & Prejudice", "Second", "Scripted", "javascript:alert(1)", "Filed", "Unlinked"})
      QVERIFY2(shown.contains(t), qPrintable(shown));
    QCOMPARE(browser.opened, QList<QUrl>{QUrl("https://c.example/b/1?a=1&b=2")});
  }

  // News whose history cannot be written still shows; a second box says
  // what was not kept, and where.
  void aHistoryThatCannotBeWrittenIsSaid() {
    QTemporaryFile notAFolder;
    QVERIFY(notAFolder.open());
    const QByteArray before = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", notAFolder.fileName().toLocal8Bit());
    OpenWatch w({.tag = 42, .lastTitle = "Old"});
    w.dlg.m_pScanner->m_walk.m_titles = QStringList{"New", "Old"};
    BoxCatcher boxes;
    w.Finish("New");
    qputenv("XDG_STATE_HOME", before);
    QCOMPARE(boxes.texts,
             (QStringList{"There are new titles available.", "The new titles could not be kept in the history."}));
    QCOMPARE(boxes.icons, (QList<QMessageBox::Icon>{QMessageBox::Information, QMessageBox::Warning}));
    QVERIFY2(boxes.details.value(1).contains(notAFolder.fileName() + "/Tomewatch/history-42.tsv"),
             qPrintable(boxes.details.value(1)));
    QCOMPARE(w.dlg.m_nExitStatus, 1);
  }

  // With -NOEXIT- and nothing new, the window says when it last looked, by
  // the session's clock in local time, without changing its own texts.
  void noExitSaysWhenItLastChecked() {
    OpenWatch w({.tag = 41, .exitWhenUnchanged = false, .lastTitle = "Same"});
    w.clock.m_wallAtStart = QDateTime(QDate(2024, 3, 5), QTime(14, 2, 30)).toUTC();  // from local time
    w.dlg.m_pScanner->m_walk.m_titles = QStringList{"Same"};
    QCOMPARE(w.dlg.toolTip(), QString());
    w.Finish("Same");
    const QString at1402 = QString::fromUtf8("No new titles \u2014 checked 14:02");
    QCOMPARE(w.dlg.toolTip(), at1402);
    QCOMPARE(w.dlg.windowTitle(), QString("Tomewatch"));
    QCOMPARE(w.dlg.Text(1005), QString("Same"));
    QCOMPARE(w.dlg.Text(1006), QString("Same"));
    // Where the patron points, over a box of the window.
    QWidget* current = GetDlgItem(&w.dlg, 1006);
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), current->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(current, &help);
    QTRY_COMPARE(QToolTip::text(), at1402);
    QToolTip::hideText();
    w.clock.Advance(3 * 60 * 1000);
    QTest::mouseClick(GetDlgItem(&w.dlg, 1002), Qt::LeftButton);
    w.Finish("Same");
    QCOMPARE(w.dlg.toolTip(), QString::fromUtf8("No new titles \u2014 checked 14:05"));
    // News says itself in its box; the time of a quiet check is gone.
    BoxCatcher boxes;
    w.dlg.m_pScanner->m_walk.m_titles = QStringList{"Newer", "Same"};
    QTest::mouseClick(GetDlgItem(&w.dlg, 1002), Qt::LeftButton);
    w.Finish("Newer");
    QCOMPARE(boxes.texts, QStringList{"There are new titles available."});
    QCOMPARE(w.dlg.toolTip(), QString());
  }

  void differentTitlesShowTheMessage_data() {
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("current");
    QTest::newRow("first run") << "" << "A Book";
    QTest::newRow("case") << "A Book" << "A book";
    QTest::newRow("trailing blank") << "A Book" << "A Book ";
  }
  void differentTitlesShowTheMessage() {
    QFETCH(QString, last);
    QFETCH(QString, current);
    QVERIFY(LastTitleStore(QApplication::applicationName()).WriteProfileString("General", "13.LastTitle", last));
    OpenWatch w({.tag = 13});
    w.dlg.showMinimized();
    BoxCatcher boxes;
    w.Finish(current);
    QCOMPARE(boxes.texts, QStringList{"There are new titles available."});
    QCOMPARE(boxes.captions, QStringList{QApplication::applicationName()});
    QCOMPARE(boxes.icons, QList<QMessageBox::Icon>{QMessageBox::Information});
    QVERIFY(!(w.dlg.windowState() & Qt::WindowMinimized));
    QVERIFY(w.dlg.isVisible());
    QCOMPARE(w.dlg.Text(1006), current);
  }

  // Shown by a timer while a person types elsewhere, the window asks the
  // platform not to activate it (the request the desktop platforms read; the
  // offscreen one activates every window it shows), and so does its news:
  // it comes forward, and a stray Enter meant for another window cannot
  // dismiss it. The desktop leg sees what a window manager makes of it.
  void neverAsksForTheFocus() {
    OpenWatch w({.tag = 17, .shown = false});
    w.dlg.show();
    QVERIFY(w.dlg.windowHandle());
    QVERIFY(w.dlg.windowHandle()->property("_q_showWithoutActivating").toBool());
    BoxCatcher boxes;
    w.Finish("A New Book");
    QCOMPARE(boxes.texts, QStringList{"There are new titles available."});
    QCOMPARE(boxes.activating, QList<bool>{false});
    QVERIFY(w.dlg.testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(w.dlg.isVisible());
  }

  // A scan that cannot go on: at the deadline, one box with the reason, in
  // words for a person, Scan enabled; Scan then scans again, with a deadline
  // of its own.
  void stuckScanSaysWhyAtTheDeadline() {
    BoxCatcher boxes;
    OpenWatch w({.tag = 18, .url = "http://catalogue.invalid/home", .deadlineSec = 1});
    QVERIFY(!w.Enabled(1002));
    w.clock.Advance(999);
    QVERIFY(boxes.texts.isEmpty());
    w.clock.Advance(1);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, 5000);
    QCOMPARE(boxes.texts[0], QString("Tomewatch could not read the list of new titles.\n\nThe deadline of 1 s passed.\n"
                                     "http://catalogue.invalid/home\n\nPress Scan to try again."));
    QCOMPARE(boxes.icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
    QCOMPARE(boxes.activating, QList<bool>{false});
    QVERIFY(w.Idle());
    // No title was read: nothing to store.
    QVERIFY(!w.Enabled(1003));
    QCOMPARE(w.dlg.Text(1006), QString());
    LastStandIn()->navigations.clear();
    QTest::mouseClick(GetDlgItem(&w.dlg, 1002), Qt::LeftButton);
    QCOMPARE(LastStandIn()->navigations, QStringList{"http://catalogue.invalid/home"});
    QVERIFY(!w.Enabled(1002) && !w.Enabled(1003));
    // The second scan's deadline counts from its own start.
    w.clock.Advance(999);
    w.Finish("A Book");
    QCOMPARE(boxes.texts.size(), 2);
    QCOMPARE(boxes.texts[1], QString("There are new titles available."));
    QVERIFY(w.Idle() && w.Enabled(1003));
    QCOMPARE(w.dlg.m_nExitStatus, 1);
  }

  // -TRIES- holds a failure back in the window as in a check: the window
  // started by the timer closes without a box (status 2) until the n-th
  // failure in a row, which is shown; a scan that completes starts the
  // count again. A person who pressed Scan always hears why.
  void triesHoldFailuresBack() {
    const int tag = 19;
    auto failOnce = [&](bool exitWhenUnchanged) -> std::pair<qsizetype, bool> {
      auto w = std::make_unique<OpenWatch>(WatchOptions{.tag = tag, .exitWhenUnchanged = exitWhenUnchanged,
                                                        .deadlineSec = 1, .tries = 2});
      BoxCatcher boxes;
      w->clock.Advance(1000);
      if (!WaitUntil([&] { return w->Idle() || !w->dlg.isVisible(); })) return {-1, false};
      return std::make_pair(boxes.texts.size(), w->dlg.isVisible());
    };
    QCOMPARE(failOnce(true), std::make_pair(qsizetype(0), false));
    QCOMPARE(failOnce(true), std::make_pair(qsizetype(1), true));
    QCOMPARE(failOnce(true), std::make_pair(qsizetype(0), false));
    OpenWatch w({.tag = tag, .exitWhenUnchanged = false, .catchBoxes = true, .tries = 2});
    w.Finish("Read");
    QCOMPARE(LastTitleStore(QApplication::applicationName()).GetProfileString("General", FailuresValueName(tag), ""),
             QString("0"));
  }

  void setLastToCurrentThenEqualScanCloses() {
    OpenWatch w({.tag = -3});
    BoxCatcher boxes;
    w.Finish(" The  Title ");
    QCOMPARE(boxes.texts.size(), 1);
    QTest::mouseClick(GetDlgItem(&w.dlg, 1003), Qt::LeftButton);
    QCOMPARE(w.dlg.Text(1005), QString(" The  Title "));
    QCOMPARE(Stored(-3), QString(" The  Title "));
    QTest::mouseClick(GetDlgItem(&w.dlg, 1002), Qt::LeftButton);
    QCOMPARE(w.dlg.m_pScanner->m_walk.m_nStep, 0);
    QVERIFY(!w.Enabled(1003));
    w.Finish(" The  Title ");
    QCOMPARE(w.dlg.result(), int(QDialog::Accepted));
    QCOMPARE(boxes.texts.size(), 1);
  }

  void failedWriteIsReported() {
    const QString location = LastTitleStore(QApplication::applicationName()).Location();
    const QString saved = location + ".saved";
    OpenWatch w({.tag = 21, .exitWhenUnchanged = false});
    QFile::rename(location, saved);
    QVERIFY(QDir().mkpath(location));  // the file's place is taken
    BoxCatcher boxes;
    w.Finish("New One");
    QTest::mouseClick(GetDlgItem(&w.dlg, 1003), Qt::LeftButton);
    QVERIFY(QDir(location).removeRecursively());
    QFile::rename(saved, location);
    QCOMPARE(boxes.texts.size(), 2);
    QVERIFY(boxes.texts[1].contains("could not be stored"));
    QVERIFY(boxes.texts[1].contains(location));
    QCOMPARE(boxes.icons[1], QMessageBox::Warning);
    QCOMPARE(w.dlg.Text(1005), QString("New One"));
  }

  void hotKeys() {
    OpenWatch w({.tag = 30, .exitWhenUnchanged = false});
    QWidget* edit = GetDlgItem(&w.dlg, 1000);
    edit->setFocus();
    QVERIFY(Activate(&w.dlg));
    QTRY_COMPARE(QApplication::focusWidget(), edit);
    int reached = 0;
    struct Counter : QObject {
      int* n;
      explicit Counter(int* c) : n(c) {}
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_S) ++*n;
        return false;
      }
    } counter(&reached);
    edit->installEventFilter(&counter);

    QTest::keyClick(edit, Qt::Key_S);
    QVERIFY(w.dlg.m_bScannerShown);
    QVERIFY(w.dlg.m_pScanner->isVisible());
    QVERIFY(Activate(&w.dlg));
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!w.dlg.m_pScanner->isVisible());
    QTest::keyClick(edit, Qt::Key_S, Qt::ShiftModifier);
    QVERIFY(w.dlg.m_pScanner->isVisible());
    // Closing the scanner hides it; the next S shows it again.
    QTest::keyClick(w.dlg.m_pScanner, Qt::Key_Escape);
    QVERIFY(!w.dlg.m_pScanner->isVisible());
    QVERIFY(!w.dlg.m_bScannerShown);
    QTest::keyClick(edit, Qt::Key_S);
    QVERIFY(w.dlg.m_pScanner->isVisible());
    QCOMPARE(reached, 4);  // every key still reached the edit

    // Ctrl+D and Shift+D alone open nothing; Ctrl+Shift+D opens the test dialog.
    QString openedWith;
    int opened = 0;
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, [&] {
      if (auto* b = qobject_cast<KDlgBrowser*>(QApplication::activeModalWidget())) {
        ++opened;
        openedWith = b->m_strUrl;
        b->reject();
      }
    });
    closer.start();
    QTest::keyClick(edit, Qt::Key_D, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_D, Qt::ShiftModifier);
    QCOMPARE(opened, 0);
    QTest::keyClick(edit, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(opened, 1);
    QCOMPARE(openedWith, QString("http://catalogue.invalid/home"));
  }

  // Each edit is named by the label before it, as assistive technology
  // reads it; the buttons by their texts, which show as before.
  void controlsAreNamed_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("address") << 1000 << "URL:";
    QTest::newRow("last title") << 1005 << "Last title:";
    QTest::newRow("current title") << 1006 << "Current title:";
    QTest::newRow("scan") << 1002 << "Scan";
    QTest::newRow("set last") << 1003 << "Set last to current";
  }
  void controlsAreNamed() {
    QFETCH(int, id);
    QFETCH(QString, name);
    OpenWatch w({.tag = 35, .exitWhenUnchanged = false});
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(GetDlgItem(&w.dlg, id));
    QVERIFY(control);
    QCOMPARE(control->text(QAccessible::Name), name);
    if (!qobject_cast<QLineEdit*>(control->object())) return;
    // The name comes from the label that labels the edit.
    const auto labels = control->relations(QAccessible::Label);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels[0].first->role(), QAccessible::StaticText);
    QCOMPARE(labels[0].first->text(QAccessible::Name), name);
  }

  // Alt and a label's letter moves the focus to its edit; the button's
  // letter presses it.
  void mnemonics_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("id");
    QTest::newRow("address") << int(Qt::Key_U) << 1000;
    QTest::newRow("last title") << int(Qt::Key_L) << 1005;
    QTest::newRow("current title") << int(Qt::Key_C) << 1006;
    QTest::newRow("set last") << int(Qt::Key_E) << 1003;
  }
  void mnemonics() {
    QFETCH(int, key);
    QFETCH(int, id);
    OpenWatch w({.tag = 36, .exitWhenUnchanged = false, .lastTitle = "Old", .catchBoxes = true});
    w.Finish("New");
    QCOMPARE(w.boxes.texts, QStringList{"There are new titles available."});
    QVERIFY(w.Idle() && w.Enabled(1003));
    QWidget* start = GetDlgItem(&w.dlg, 1002);
    QVERIFY(Activate(&w.dlg));
    start->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), start);
    QWidget* target = GetDlgItem(&w.dlg, id);
    auto* button = qobject_cast<QPushButton*>(target);
    std::optional<QSignalSpy> clicked;
    if (button) clicked.emplace(button, &QPushButton::clicked);
    QTest::keyClick(start, Qt::Key(key), Qt::AltModifier);
    if (button) {
      QTRY_COMPARE(clicked->size(), 1);
      QCOMPARE(Stored(36), QString("New"));
    } else {
      QCOMPARE(QApplication::focusWidget(), target);
      QCOMPARE(Stored(36), QString("Old"));
    }
    QVERIFY(!w.dlg.m_pScanner->isVisible());
  }

  // S and D are the window's own keys: no mnemonic takes them, and none
  // is taken twice.
  void mnemonicsLeaveTheHotKeysAlone() {
    OpenWatch w({.tag = 37, .exitWhenUnchanged = false});
    QList<QKeySequence> taken;
    for (QWidget* c : w.dlg.findChildren<QWidget*>()) {
      QString text;
      if (auto* l = qobject_cast<QLabel*>(c)) text = l->text();
      if (auto* b = qobject_cast<QAbstractButton*>(c)) text = b->text();
      const QKeySequence letter = QKeySequence::mnemonic(text);
      if (letter.isEmpty()) continue;
      QVERIFY2(letter != QKeySequence(Qt::ALT | Qt::Key_S) && letter != QKeySequence(Qt::ALT | Qt::Key_D),
               qPrintable(text));
      QVERIFY2(!taken.contains(letter), qPrintable(text));
      taken << letter;
    }
    QVERIFY(!taken.isEmpty());
  }

  // Tab goes through the controls in the template's order.
  void tabOrderIsTheTemplates() {
    OpenWatch w({.tag = 38, .exitWhenUnchanged = false, .catchBoxes = true});
    w.Finish("New");
    QVERIFY(w.Idle());
    QList<QWidget*> expected;
    for (const ControlTemplate& c : GetDialogTemplate(102).controls)
      if (c.kind == CtlKind::Edit || c.kind == CtlKind::PushButton || c.kind == CtlKind::DefPushButton)
        expected << GetDlgItem(&w.dlg, c.id);
    QVERIFY(Activate(&w.dlg));
    expected[0]->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), expected[0]);
    QList<QWidget*> seen{expected[0]};
    for (qsizetype i = 1; i <= expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      seen << QApplication::focusWidget();
    }
    QCOMPARE(seen, expected + QList<QWidget*>{expected[0]});
  }

  void onlyTheTemplatesDefaultButtonIsDefault_data() {
    QTest::addColumn<int>("templateId");
    QTest::addColumn<QStringList>("defaults");
    QTest::newRow("about") << 100 << QStringList{"1"};
    QTest::newRow("watch") << 102 << QStringList();
    QTest::newRow("test dialog") << 131 << QStringList();
    QTest::newRow("inspector") << 133 << QStringList();
  }
  void onlyTheTemplatesDefaultButtonIsDefault() {
    QFETCH(int, templateId);
    QDialog d;
    BuildDialog(&d, templateId);
    d.show();
    QVERIFY(Activate(&d));
    QStringList defaults;
    QPushButton* plain = nullptr;
    for (auto* b : d.findChildren<QPushButton*>()) {
      if (b->isDefault()) defaults << b->objectName();
      if (!b->isDefault() && !plain) plain = b;
    }
    QTEST(defaults, "defaults");
    // A plain button with the focus still takes Enter, without becoming the default.
    if (!plain) return;
    QSignalSpy clicked(plain, &QPushButton::clicked);
    plain->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), plain);
    QTest::keyClick(plain, Qt::Key_Return);
    QCOMPARE(clicked.size(), 1);
    QVERIFY(!plain->isDefault());
  }

  void sShowsAMinimisedScannerRestored() {
    OpenWatch w({.tag = 33, .exitWhenUnchanged = false});
    QWidget* edit = GetDlgItem(&w.dlg, 1000);
    QVERIFY(Activate(&w.dlg));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_S);
    w.dlg.m_pScanner->showMinimized();
    QTest::keyClick(edit, Qt::Key_S);  // hides it
    QVERIFY(!w.dlg.m_pScanner->isVisible());
    QTest::keyClick(edit, Qt::Key_S);
    QVERIFY(w.dlg.m_pScanner->isVisible());
    QVERIFY(!(w.dlg.m_pScanner->windowState() & Qt::WindowMinimized));
  }

  void escapeAndEnterClose() {
    {
      OpenWatch w({.tag = 31});
      QTest::keyClick(&w.dlg, Qt::Key_Escape);  // in the middle of a scan
      QCOMPARE(w.dlg.result(), int(QDialog::Rejected));
      QVERIFY(!w.dlg.isVisible());
    }
    {
      OpenWatch w({.tag = 32});
      QWidget* edit = GetDlgItem(&w.dlg, 1005);
      edit->setFocus();
      QVERIFY(Activate(&w.dlg));
      QTRY_COMPARE(QApplication::focusWidget(), edit);
      QTest::keyClick(edit, Qt::Key_Return);
      QCOMPARE(w.dlg.result(), int(QDialog::Accepted));
    }
  }

  void aboutBox() {
    OpenWatch w({.tag = 33, .exitWhenUnchanged = false});
    QString title, text;
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, [&] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        title = d->windowTitle();
        if (auto* ok = qobject_cast<QPushButton*>(GetDlgItem(d, 1))) {
          text = ok->text();
          ok->click();
        }
      }
    });
    closer.start();
    w.dlg.OnSysCommand(0x0010 | 0x3);  // low four bits are ignored
    QCOMPARE(title, QString("About Tomewatch"));
    QCOMPARE(text, QString("OK"));
    QCOMPARE(LoadStringResource(101), QString("&About Tomewatch..."));
  }

  void scannerGlueAndGrip() {
    OpenWatch w({.tag = 40, .exitWhenUnchanged = false});
    KDlgScanner* s = w.dlg.m_pScanner;
    s->show();
    QCOMPARE(s->PageArea()->objectName(), QString("1007"));
    QVERIFY(!GetDlgItem(s, 1007) || GetDlgItem(s, 1007) == s->PageArea());
    const QRect browser0 = s->PageArea()->geometry();
    const QRect label0 = s->m_wndStatus->geometry();
    const QSize size0 = s->size();
    s->resize(size0 + QSize(100, 50));
    QTRY_COMPARE(s->PageArea()->geometry(), browser0.adjusted(0, 0, 100, 50));
    QCOMPARE(s->m_wndStatus->geometry(), label0);
    KWTGrip* grip = s->m_glue.Grip();
    QVERIFY(grip && grip->m_wndBar->isVisible());
    QCOMPARE(grip->m_wndBar->geometry().bottomRight(), s->rect().bottomRight());
    // Its mask: nothing in the top row, bottom row one short of the width.
    const QRegion mask = grip->m_wndBar->mask();
    QVERIFY(!mask.contains(QPoint(0, 0)) && !mask.contains(QPoint(grip->m_cx - 2, 0)));
    QVERIFY(mask.contains(QPoint(grip->m_cx - 1, grip->m_cy - 1)));
    QVERIFY(!mask.contains(QPoint(0, grip->m_cy - 1)) && mask.contains(QPoint(1, grip->m_cy - 1)));
    // It stays below every other control.
    QCOMPARE(s->children().indexOf(grip->m_wndBar), 0);
    s->showMaximized();
    QTRY_VERIFY(!grip->m_wndBar->isVisible());
    s->showNormal();
    s->resize(size0);
    QTRY_VERIFY(grip->m_wndBar->isVisible());
    QTRY_COMPARE(s->PageArea()->geometry(), browser0);
  }
};

TW_TEST_MAIN(TstWatch)
#include "tst_watch.moc"
