// Whole scans on the real engine against the sample catalogue site: in this
// process where the dialog must be watched, as the real program where the
// outcome is the process's.
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QWebEnginePage>
#include <csignal>

#include "CatalogueSite.h"
#include "OpenWatch.h"
#include "ProcTree.h"
#include "TestSupport.h"
#include "app/engine/KCheckRunner.h"
#include "base/Clock.h"
#include "app/widgets/KTomewatchDlg.h"
#include "app/core/LastTitleStore.h"
#include "app/core/SwitchScan.h"
#include "browser/engine/WebDom.h"
#include "layout/widgets/DialogBuilder.h"
#include "scanner/widgets/KDlgScanner.h"
#include "scanner/engine/ScanWalk.h"
#include "tools/widgets/KDlgBrowser.h"

namespace {
// Every scan here runs on tag 9 with `last` stored, its boxes caught.
WatchOptions Live(const QUrl& url, const QString& last, bool exitFlag, const QString& linkText = DefaultLinkText()) {
  return {.tag = 9, .url = url.toString(), .exitWhenUnchanged = exitFlag, .linkText = linkText, .lastTitle = last,
          .catchBoxes = true};
}
}  // namespace

class TstScan : public QObject {
  Q_OBJECT
  CatalogueSite m_site;
  const int kTimeout = 20000;

 private slots:
  // The box's details: each new title with the address of its link, on the
  // sample's result pages a "#" link on the result page itself.
  QString Details(const QStringList& titles) const {
    QStringList lines;
    for (const QString& t : titles) lines << t + "\n    " + m_site.Url().toString() + "SearchResults?list=new&facet=0#";
    return lines.join('\n');
  }

  void initTestCase() { QVERIFY(m_site.Listen()); }
  void init() { m_site.options() = CatalogueSite::Options(); }
  void cleanupTestCase() { QCOMPARE(MissedAnswersOfClosedHosts(), 0); }

  // A check shows nothing and makes nothing that could be shown: no widget
  // exists at any moment of its walk. First here, before any window.
  void aCheckMakesNoWidget() {
    QVERIFY(QApplication::allWidgets().isEmpty());
    const QString first = m_site.options().firstTitle;
    QVERIFY(LastTitleStore(QApplication::applicationName()).WriteProfileString("General", "19.LastTitle", first));
    CheckSwitches check;
    check.bCheck = true;
    check.nDeadlineSec = 3600;
    KCheckRunner runner({19, m_site.Url().toString(), DefaultLinkText(), check}, ProcessClock());
    qsizetype most = -1;
    QTimer probe;
    connect(&probe, &QTimer::timeout, this, [&] { most = qMax(most, QApplication::allWidgets().size()); });
    probe.start(5);
    QCOMPARE(runner.Run(), 0);
    QCOMPARE(most, qsizetype(0));
    QCOMPARE(runner.Session().Walk().m_nStep, 3);
    QCOMPARE(runner.Session().Walk().m_strCurrentTitle, first);
  }

  void unchangedListClosesTheDialog() {
    OpenWatch w(Live(m_site.Url(), m_site.options().firstTitle, true));
    QTRY_COMPARE_WITH_TIMEOUT(w.dlg.result(), int(QDialog::Accepted), kTimeout);
    QVERIFY(!w.dlg.isVisible());
    QVERIFY(w.boxes.texts.isEmpty());
    QCOMPARE(w.dlg.m_nExitStatus, 0);
  }

  void noExitStaysOpen() {
    OpenWatch w(Live(m_site.Url(), m_site.options().firstTitle, false));
    QTRY_VERIFY_WITH_TIMEOUT(w.Idle(), kTimeout);
    QVERIFY(w.dlg.isVisible());
    QCOMPARE(w.dlg.Text(1006), m_site.options().firstTitle);
    QVERIFY(GetDlgItem(&w.dlg, 1003)->isEnabled());
    QCOMPARE(w.dlg.m_pScanner->m_wndStatus->text(), QString("Performing step 4 of 4."));
  }

  void newTitlesThenAcknowledge() {
    OpenWatch w(Live(m_site.Url(), "An Older Book", true));
    w.dlg.showMinimized();
    QCOMPARE(w.dlg.m_nExitStatus, 2);
    QTRY_COMPARE_WITH_TIMEOUT(w.boxes.texts, QStringList{"There are new titles available."}, kTimeout);
    // All three are new: the stored title is not on the page.
    QCOMPARE(w.boxes.details, QStringList{Details({"The Night Library", "A Second Book", "Third Time"})});
    QCOMPARE(w.dlg.m_nExitStatus, 1);
    QVERIFY(!(w.dlg.windowState() & Qt::WindowMinimized));
    QTRY_VERIFY(w.Idle());
    QTest::mouseClick(GetDlgItem(&w.dlg, 1003), Qt::LeftButton);
    QTest::mouseClick(GetDlgItem(&w.dlg, 1002), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.dlg.result(), int(QDialog::Accepted), kTimeout);
    QCOMPARE(w.boxes.texts.size(), 1);
    QCOMPARE(w.dlg.m_nExitStatus, 0);
  }

  void newTitlesBoxListsThoseBeforeTheStoredOne() {
    OpenWatch w(Live(m_site.Url(), "Third Time", false));
    QTRY_COMPARE_WITH_TIMEOUT(w.boxes.details, QStringList{Details({"The Night Library", "A Second Book"})}, kTimeout);
  }

  void otherSectionByLinkText() {
    OpenWatch w(Live(m_site.Url(), "", false, "Top Picks"));
    QTRY_VERIFY_WITH_TIMEOUT(w.Idle(), kTimeout);
    QCOMPARE(w.dlg.Text(1006), m_site.FirstTitleOf("toppicks"));
    QVERIFY(w.dlg.m_pScanner->m_walk.m_browser.GetLocationURL().contains("SearchResults?list=toppicks"));
  }

  void listWithoutDropDownStaysOnStepOne() {
    m_site.options().noDropDown = true;
    OpenWatch w(Live(m_site.Url(), "", true));
    // The rule found nothing on the ready list page: the give-up after
    // quiet, on the test's clock, ends the scan.
    const ScanWalk& walk = w.dlg.Session().Walk();
    QTRY_VERIFY_WITH_TIMEOUT(walk.m_nStep == 1 && !walk.m_strReason.isEmpty(), kTimeout);
    QVERIFY(w.boxes.texts.isEmpty());
    w.clock.Advance(ScanWalk::kSettledMs);
    QTRY_COMPARE_WITH_TIMEOUT(w.boxes.texts.size(), 1, kTimeout);
    QCOMPARE(w.boxes.texts[0], "Unable to find element in check ebooks\n\nThe list page has no drop-down to choose the "
                               "list with: the catalogue's pages may have changed.\n" +
                                   m_site.Url("/list/new").toString());
    QCOMPARE(w.dlg.m_pScanner->m_walk.m_nStep, 1);
    // Said as a check gives up on it, and the scan is over: Scan asks again.
    QVERIFY(w.Idle());
    QCOMPARE(w.dlg.m_nExitStatus, 2);
  }

  void resultPageWithoutMarkersStaysOnStepThree() {
    m_site.options().noMarkers = true;
    OpenWatch w(Live(m_site.Url(), "", true));
    KDlgScanner* s = w.dlg.m_pScanner;
    // Wait for the result page's own completion to have been handled.
    QSignalSpy completed(&s->m_walk.m_browser, &SimpleBrowser::DocumentCompleted);
    auto resultPageCompleted = [&] {
      for (const QList<QVariant>& c : completed)
        if (c.first().toString().contains("SearchResults")) return true;
      return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(resultPageCompleted(), kTimeout);
    QCOMPARE(s->m_walk.m_nStep, 3);
    QVERIFY(!GetDlgItem(&w.dlg, 1002)->isEnabled());
    QCOMPARE(w.dlg.Text(1006), QString("Scanning... Step 4 of 4."));
  }

  void aLinkToNoContentCompletesNothing() {
    // The "View more..." link answers 204: the home page stays, and its
    // completion must not reach step 1 as if it were the list page.
    OpenWatch w(Live(m_site.Url("/to-nocontent"), "", false));
    QTRY_COMPARE_WITH_TIMEOUT(w.dlg.m_pScanner->m_walk.m_nStep, 1, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!w.dlg.m_pScanner->m_walk.m_browser.IsLoading(), kTimeout);
    // Everything queued before it is delivered before this page completes.
    w.dlg.m_pScanner->m_walk.m_browser.Navigate(m_site.Url("/list/new").toString());
    QTRY_VERIFY_WITH_TIMEOUT(w.Idle(), kTimeout);
    QVERIFY2(w.boxes.texts.size() == 1 && w.boxes.texts[0] == "There are new titles available.",
             qPrintable(w.boxes.texts.join(" | ")));
  }

  // The result page, once loaded, goes somewhere that brings no document: it
  // stays, and its titles are read.
  void aResultPageThatLeavesForNoDocumentIsRead_data() {
    QTest::addColumn<QString>("leaveFor");
    QTest::newRow("204") << "/nocontent";
    QTest::newRow("download") << "/download";
  }
  void aResultPageThatLeavesForNoDocumentIsRead() {
    QFETCH(QString, leaveFor);
    m_site.options().resultsLeaveFor = leaveFor;
    OpenWatch w(Live(m_site.Url(), "Third Time", false));
    QTRY_COMPARE_WITH_TIMEOUT(w.boxes.details, QStringList{Details({"The Night Library", "A Second Book"})}, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(w.Idle(), kTimeout);
    QCOMPARE(w.dlg.Text(1006), m_site.options().firstTitle);
    QVERIFY(w.dlg.m_pScanner->m_walk.m_browser.GetLocationURL().contains("SearchResults"));
  }

  void closingWhileARuleWaitsEndsTheRun() {
    // The result page keeps its thread busy, so the title read waits; Esc
    // comes while it waits.
    m_site.options().busyResults = true;
    OpenWatch w(Live(m_site.Url(), "An Older Book", true));
    bool pressed = false;
    QTimer esc;
    esc.setInterval(10);
    connect(&esc, &QTimer::timeout, [&] {
      if (!pressed && w.dlg.m_pScanner->m_walk.m_nStep == 3 && w.dlg.m_pScanner->m_walk.m_browser.Engine()->CallWaiting()) {
        pressed = true;
        QTest::keyClick(&w.dlg, Qt::Key_Escape);
      }
    });
    esc.start();
    QTRY_VERIFY_WITH_TIMEOUT(pressed, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!w.dlg.m_pScanner->m_walk.m_browser.Engine()->CallWaiting(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(w.dlg.m_pScanner->m_walk.m_browser.GetLocationURL().contains("SearchResults"), kTimeout);
    QCOMPARE(w.dlg.result(), int(QDialog::Rejected));
    QVERIFY(!w.dlg.isVisible());
    QVERIFY2(w.boxes.texts.isEmpty(), qPrintable(w.boxes.texts.join(" | ")));
    QCOMPARE(w.dlg.m_nExitStatus, 2);
    QCOMPARE(w.dlg.Text(1006), QString("Scanning... Step 4 of 4."));
  }

  void theTestDialogOpensOnceNoPageCallWaits() {
    // The result page keeps its thread busy, so the title read waits; the
    // test dialog's key comes while it waits.
    m_site.options().busyResults = true;
    OpenWatch w(Live(m_site.Url(), "An Older Book", true));
    IEngineControl* engine = w.dlg.m_pScanner->m_walk.m_browser.Engine();
    bool pressed = false;
    QList<bool> waitingWhenOpened;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, [&] {
      if (!pressed && w.dlg.m_pScanner->m_walk.m_nStep == 3 && engine->CallWaiting()) {
        pressed = true;
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &w.dlg, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
      }
      if (auto* opened = dynamic_cast<KDlgBrowser*>(QApplication::activeModalWidget())) {
        waitingWhenOpened << engine->CallWaiting();
        opened->reject();
      }
    });
    poll.start();
    QTRY_VERIFY_WITH_TIMEOUT(pressed, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(waitingWhenOpened, QList<bool>{false}, kTimeout);
  }

  void theHiddenScanFetchesNoImages() {
    m_site.options().covers = 3;
    m_site.options().coverDelayMs = 0;
    m_site.ResetCounts();
    OpenWatch w(Live(m_site.Url(), m_site.options().firstTitle, false));
    QTRY_VERIFY_WITH_TIMEOUT(w.Idle(), kTimeout);
    QCOMPARE(w.dlg.Text(1006), m_site.options().firstTitle);
    QCOMPARE(m_site.Requests("cover"), 0);
    QCOMPARE(m_site.Requests("favicon"), 0);
    QVERIFY(m_site.Requests("script") >= 1);  // page scripts still run
    QVERIFY(m_site.Requests("style") >= 1);
    // Shown, the scanner loads everything from the next page on.
    QWidget* edit = GetDlgItem(&w.dlg, 1000);
    QVERIFY(Activate(&w.dlg));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_S);
    QVERIFY(w.dlg.m_pScanner->isVisible());
    QTest::mouseClick(GetDlgItem(&w.dlg, 1002), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w.Idle(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(m_site.Requests("cover") >= 9, kTimeout);
    // Hidden again, light again.
    QVERIFY(Activate(&w.dlg));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_S);
    QVERIFY(!w.dlg.m_pScanner->isVisible());
    const int covers = m_site.Requests("cover");
    QTest::mouseClick(GetDlgItem(&w.dlg, 1002), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w.Idle(), kTimeout);
    QCOMPARE(m_site.Requests("cover"), covers);
  }

  // Covers whose error handler does what catalogue pages do: a hidden scan
  // ends as a shown one would, since its covers load as theirs do.
  void aHiddenScanSeesCoversLoad_data() {
    QTest::addColumn<QString>("onError");
    QTest::newRow("fallback cover") << "this.src='/img/nocover.png'";
    QTest::newRow("titles removed") << "var r = document.querySelector('.results'); if (r) r.remove();";
    QTest::newRow("drop-down removed") << "var s = document.getElementById('facet'); if (s) s.remove();";
  }
  void aHiddenScanSeesCoversLoad() {
    QFETCH(QString, onError);
    m_site.options().covers = 3;
    m_site.options().coverDelayMs = 0;
    m_site.options().coverOnError = onError;
    m_site.ResetCounts();
    OpenWatch w(Live(m_site.Url(), "Third Time", false));
    QVERIFY(!w.dlg.m_pScanner->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(w.boxes.details, QStringList{Details({"The Night Library", "A Second Book"})}, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(w.Idle(), kTimeout);
    QCOMPARE(w.dlg.Text(1006), m_site.options().firstTitle);
    QCOMPARE(m_site.Requests("cover"), 0);
  }

  void escapeDuringAScanEnds() {
    OpenWatch w(Live(m_site.Url(), "", true));
    m_site.options().slowMs = 300;
    QTRY_COMPARE_WITH_TIMEOUT(w.dlg.windowTitle(), QString("2/4 Tomewatch"), kTimeout);
    QTest::keyClick(&w.dlg, Qt::Key_Escape);
    QCOMPARE(w.dlg.result(), int(QDialog::Rejected));
    QCOMPARE(w.dlg.m_nExitStatus, 2);
    QVERIFY(!w.dlg.isVisible());
  }

  void showingTheScannerLetsTheScanFinish() {
    OpenWatch w(Live(m_site.Url(), m_site.options().firstTitle, false));
    QWidget* edit = GetDlgItem(&w.dlg, 1000);
    QVERIFY(Activate(&w.dlg));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_S);
    QVERIFY(w.dlg.m_pScanner->isVisible());
    QVERIFY(!w.Idle());
    QTRY_VERIFY_WITH_TIMEOUT(w.Idle(), kTimeout);
    QCOMPARE(w.dlg.Text(1006), m_site.options().firstTitle);
    QVERIFY(w.dlg.m_pScanner->PageView() && w.dlg.m_pScanner->PageView()->isVisible());
  }

  // Shown while its page has no renderer (it died, and no load brought
  // another), the scanner shows no page: the engine's view would take hold
  // of what the dead one left. The next scan brings a renderer and a view.
  void theScannerShowsNoPageWithoutARenderer() {
    OpenWatch w(Live(m_site.Url(), m_site.options().firstTitle, false));
    QTRY_VERIFY_WITH_TIMEOUT(w.Idle(), kTimeout);
    KDlgScanner* s = w.dlg.m_pScanner;
    QWebEnginePage* page = PageOf(&s->m_walk.m_browser);
    QVERIFY(page && page->renderProcessPid() > 0);
    QCOMPARE(::kill(pid_t(page->renderProcessPid()), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(s->m_walk.m_browser.RendererLost(), kTimeout);
    s->show();
    QVERIFY(!s->PageView());
    qobject_cast<QPushButton*>(GetDlgItem(&w.dlg, 1002))->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.Idle(), kTimeout);
    QCOMPARE(w.dlg.Text(1006), m_site.options().firstTitle);
    QVERIFY(s->PageView() && s->PageView()->isVisible());
  }

  // Esc closes the scanner wherever its focus is, in the page too, whose
  // view keeps every key it gets; the watch window stays.
  void escapeInThePageClosesTheScanner() {
    OpenWatch w(Live(m_site.Url(), m_site.options().firstTitle, false));
    QTRY_VERIFY_WITH_TIMEOUT(w.Idle(), kTimeout);
    KDlgScanner* s = w.dlg.m_pScanner;
    QSignalSpy dismissed(s, &KDlgScanner::Dismissed);
    s->show();
    QVERIFY(Activate(s));
    QWidget* view = s->PageView();
    QVERIFY(view && s->isAncestorOf(view));
    view->setFocus();
    QTRY_VERIFY(view->focusProxy() && QApplication::focusWidget() == view->focusProxy());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!s->isVisible());
    QCOMPARE(dismissed.size(), 1);
    QVERIFY(w.dlg.isVisible());
  }

  void twoHundredScans() {
    // A soak: a test of its own, labelled slow.
    if (!qEnvironmentVariableIsSet("TW_SOAK")) QSKIP("run as tst_scan_soak");
    OpenWatch w(Live(m_site.Url(), m_site.options().firstTitle, false));
    QTRY_VERIFY_WITH_TIMEOUT(w.Idle(), kTimeout);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 200; ++i) {
      const QString title = QString("Title number %1").arg(i);
      m_site.options().firstTitle = title;
      // Equal: no message, the dialog stays (-NOEXIT-); each scan reads the store.
      QVERIFY(LastTitleStore(QApplication::applicationName()).WriteProfileString("General", "9.LastTitle", title));
      QTest::mouseClick(GetDlgItem(&w.dlg, 1002), Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(w.Idle(), kTimeout);
      QCOMPARE(w.dlg.Text(1006), title);
    }
    QVERIFY2(w.boxes.texts.isEmpty(), qPrintable(w.boxes.texts.join(" | ")));
    qInfo("200 scans: %lld ms, %d document completes dropped as replaced, %d calls, %d deadline misses",
          clock.elapsed(), w.dlg.m_pScanner->m_walk.m_browser.DroppedCompletions(),
          w.dlg.m_pScanner->m_walk.m_browser.Engine()->Calls(), w.dlg.m_pScanner->m_walk.m_browser.MissedAnswers());
  }

  void theProgramClosesItselfOnAnUnchangedList() {
    QTemporaryDir dir;
    const QString conf = dir.path() + "/config/Utils/Tomewatch.conf";
    {
      QSettings s(conf, QSettings::IniFormat);
      s.setValue("General/7.LastTitle", m_site.options().firstTitle);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    env.insert("XDG_DATA_HOME", dir.path() + "/data");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(TW_BUILD_DIR "/Tomewatch", {"-URL-", m_site.Url().toString(), "-TAG-", "7"});
    QVERIFY(p.waitForStarted());
    // The site answers from this process's event loop: wait with it running.
    QTRY_COMPARE_WITH_TIMEOUT(p.state(), QProcess::NotRunning, 60000);
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(QFile::exists(dir.path() + "/data/Utils/Tomewatch"));  // the persistent profile
    // No engine helper outlives it.
    const QByteArray marker = (dir.path() + "/data").toLocal8Bit();
    QTRY_COMPARE_WITH_TIMEOUT(int(ProcessesWithEnv(marker).size()), 0, 2000);
  }

  // One window per watch: a later window run of the same tag, address and
  // link text hands its run to the open window, which scans again, and ends
  // with 0; another tag's run is a window of its own, and so is a run after
  // the open window was killed (its socket left behind).
  void aLaterRunOfTheWatchHandsItsRunOver() {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    env.insert("XDG_DATA_HOME", dir.path() + "/data");
    env.insert("XDG_CACHE_HOME", dir.path() + "/cache");
    env.insert("XDG_RUNTIME_DIR", dir.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    auto start = [&](QProcess& p, const QString& tag) {
      p.setProcessEnvironment(env);
      p.start(TW_BUILD_DIR "/Tomewatch", {"-URL-", m_site.Url().toString(), "-TAG-", tag, "-NOEXIT-"});
      return p.waitForStarted();
    };
    const QString results = "/SearchResults";
    QProcess first;
    QVERIFY(start(first, "8"));
    QTRY_VERIFY_WITH_TIMEOUT(m_site.RequestsOf(results) >= 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(dir.path()).entryList({"tomewatch-*"}, QDir::System).isEmpty(), 10000);
    const int scans = m_site.RequestsOf(results);
    QProcess later;
    QVERIFY(start(later, "8"));
    QTRY_COMPARE_WITH_TIMEOUT(later.state(), QProcess::NotRunning, 60000);
    QCOMPARE(later.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_site.RequestsOf(results) > scans, 60000);
    QCOMPARE(first.state(), QProcess::Running);
    // Another tag: its own window.
    QProcess other;
    QVERIFY(start(other, "9"));
    QTRY_VERIFY_WITH_TIMEOUT(m_site.RequestsOf(results) > scans + 1, 60000);
    QCOMPARE(other.state(), QProcess::Running);
    other.kill();
    QVERIFY(other.waitForFinished());
    // Killed, the window leaves its socket: the next run opens a window.
    first.kill();
    QVERIFY(first.waitForFinished());
    QProcess after;
    QVERIFY(start(after, "8"));
    const int before = m_site.RequestsOf(results);
    QTRY_VERIFY_WITH_TIMEOUT(m_site.RequestsOf(results) > before, 60000);
    QCOMPARE(after.state(), QProcess::Running);
    after.kill();
    QVERIFY(after.waitForFinished());
  }
};

TW_TEST_MAIN(TstScan)
#include "tst_scan.moc"
