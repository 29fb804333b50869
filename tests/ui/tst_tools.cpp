// The element inspector on the real engine, the browser test dialog and the
// element picker on the sample site.
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>

#include "CatalogueSite.h"
#include "InspectorFixture.h"
#include "TestSupport.h"
#include "browser/core/DocQueries.h"
#include "browser/engine/WebDom.h"
#include "layout/widgets/DialogBuilder.h"
#include "tools/widgets/KDlgBrowser.h"
#include "tools/widgets/KDlgElement.h"

namespace {
// The browser test dialog, its host's missed calls counted when it closes.
struct TestDialog : KDlgBrowser {
  // A derived destructor runs before the base class destroys m_browser, so the count can still be
  // read here; cleanupTestCase compares the sum over the dialogs with 0.
  ~TestDialog() override { MissedAnswersOfClosedHosts() += m_browser.MissedAnswers(); }
};
}  // namespace

using namespace tools_test;

// Presses the buttons of real dialogs on pages served by m_site and checks the page state, saved
// files, messages and requests that result. A test sets the site's options first if it needs any,
// lets OpenTestDialog load a page and wait for it, and reads the document after that. The options
// are reset before each test, while the site, the save counter and the sum of missed answers last
// for the whole run.
class TstTools : public QObject {
  Q_OBJECT
  CatalogueSite m_site;
  const QString m_folder = QDir::homePath() + "/" TW_PAGE_FOLDER;

  QString m_lastCompleted;  // of the test dialog's page
  // Runs the event loop for up to 20 s, since pages complete asynchronously. Matching a part lets
  // callers name a path or query without the site's address.
  void WaitForPage(const QString& part) { QTRY_VERIFY_WITH_TIMEOUT(m_lastCompleted.contains(part), 20000); }
  void OpenTestDialog(KDlgBrowser& d, const QString& path) {
    // The member outlives a dialog, so an address left by an earlier one could end the wait below
    // at once.
    m_lastCompleted.clear();
    connect(&d.m_browser, &SimpleBrowser::DocumentCompleted, this, [this](const QString& url) { m_lastCompleted = url; });
    d.m_strUrl = m_site.Url(path).toString();
    d.OnInitDialog();
    d.show();
    // A lone "/" occurs in any http address and would match too early, so the root page is awaited
    // by its full address.
    WaitForPage(path == "/" ? m_site.Url(path).toString() : path);
  }

 private slots:
  void initTestCase() { QVERIFY(m_site.Listen()); }
  void init() { m_site.options() = CatalogueSite::Options(); }
  void cleanupTestCase() { QCOMPARE(MissedAnswersOfClosedHosts(), 0); }

  void inspectorOnTheRealEngine() {
    TestDialog d;
    OpenTestDialog(d, "/list/new");
    auto doc = d.m_browser.GetDocument();
    ElementFinder f(doc->get_all(), "<select name=\"Sort\"");
    ComPtr<IHTMLElement> sort;
    QVERIFY(f.NextMatch(sort));
    Inspector in(sort);
    const QStringList names = Items(in.dlg.m_lstInterfaces);
    // The prototype chain of a select element, most derived first. Object is on that chain too,
    // but the list is expected to leave it out; the other two names below are not on it.
    for (const char* n : {"HTMLSelectElement", "HTMLElement", "Element", "Node", "EventTarget"})
      QVERIFY2(names.contains(n), n);
    QVERIFY(!names.contains("Object") && !names.contains("Function") && !names.contains("HTMLDivElement"));
    QStringList sorted = names;
    sorted.sort(Qt::CaseInsensitive);
    QCOMPARE(names, sorted);
    QCOMPARE(in.Label(), QString("5 children"));
    QCOMPARE(Items(in.dlg.m_lstChildInterfaces).contains("HTMLOptionElement"), true);
    // Not its legacy named constructor, which shares the prototype.
    QVERIFY(!Items(in.dlg.m_lstChildInterfaces).contains("Option"));
    // Button3 fires the page's own change handler, also on the chosen option.
    QTest::mouseClick(GetDlgItem(&in.dlg, 1027), Qt::LeftButton);
    QTest::mouseClick(GetDlgItem(&in.dlg, 1027), Qt::LeftButton);
    // The page keeps its count of change events in this attribute; the closing quote makes the
    // prefix match 2 and not 20.
    QVERIFY(doc->get_body()->get_outerHTML().startsWith("<body data-sort-changes=\"2\""));
  }

  // The file number comes from a static counter that runs on from one dialog to the next: 1 and 2
  // in the first, 3 to 5 in the second. The final 5 holds only while no other test here saves a
  // page.
  void savingPages() {
    QVERIFY(QDir().mkpath(m_folder));
    auto bytesOf = [&](int n) {
      QFile f(KDlgBrowser::PageFileName(n));
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    QString markup;
    {
      TestDialog d;
      OpenTestDialog(d, "/");
      markup = GetDocumentMarkup(d.m_browser.GetDocument());
      QVERIFY(markup.startsWith("<html>"));
      QTest::mouseClick(GetDlgItem(&d, 1009), Qt::LeftButton);
      QTest::mouseClick(GetDlgItem(&d, 1009), Qt::LeftButton);
      QTest::mouseClick(GetDlgItem(&d, 1), Qt::LeftButton);
      QCOMPARE(d.result(), int(QDialog::Accepted));
    }
    // size() counts 16-bit units without the closing zero, so "<html>" contributes 12 bytes. They
    // are in the host's byte order, which is the file's on a little-endian machine.
    const QByteArray expected(reinterpret_cast<const char*>(markup.utf16()), markup.size() * 2);
    QCOMPARE(bytesOf(1), expected);  // UTF-16LE, no byte-order mark, twice the length
    QCOMPARE(bytesOf(2), expected);
    {
      // Twice as long as the page, so a save that did not truncate would leave a tail of x. The
      // block closes the file, and so flushes it, before the dialog writes it.
      QFile old(KDlgBrowser::PageFileName(3));
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write(QByteArray(expected.size() * 2, 'x'));
    }
    TestDialog d;
    OpenTestDialog(d, "/");
    QTest::mouseClick(GetDlgItem(&d, 1009), Qt::LeftButton);  // replaces the older, longer file
    QCOMPARE(bytesOf(3), expected);
    QVERIFY(!QFile::exists(KDlgBrowser::PageFileName(4)));

    // The folder is not created: the message, and the count moves on.
    QVERIFY(QDir(m_folder).removeRecursively());
    BoxCatcher boxes;
    QTest::mouseClick(GetDlgItem(&d, 1009), Qt::LeftButton);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY(boxes.texts[0].contains("out4.txt"));
    QVERIFY(d.isVisible());
    QVERIFY(QDir().mkpath(m_folder));
    QTest::mouseClick(GetDlgItem(&d, 1009), Qt::LeftButton);
    QVERIFY(QFile::exists(KDlgBrowser::PageFileName(5)));
    QCOMPARE(KDlgBrowser::s_nSaveCount, 5);
  }

  void dropDownButtons() {
    TestDialog d;
    OpenTestDialog(d, "/list/new");
    // Gives the body's start tag up to, but not including, the first >, so the comparisons also
    // fail if another attribute appears.
    auto sortChanges = [&] {
      return d.m_browser.GetDocument()->get_body()->get_outerHTML().section('>', 0, 0);
    };
    QTest::mouseClick(GetDlgItem(&d, 1015), Qt::LeftButton);  // does nothing
    QTest::mouseClick(GetDlgItem(&d, 1017), Qt::LeftButton);
    QCOMPARE(sortChanges(), QString("<body data-sort-changes=\"1\""));
    QTest::mouseClick(GetDlgItem(&d, 1017), Qt::LeftButton);  // already on the fifth: no event
    QCOMPARE(sortChanges(), QString("<body data-sort-changes=\"1\""));
    m_lastCompleted.clear();
    QTest::mouseClick(GetDlgItem(&d, 1016), Qt::LeftButton);  // facet from 2 to 0: navigates
    WaitForPage("SearchResults?list=new&facet=0");
    BoxCatcher boxes;
    QTest::mouseClick(GetDlgItem(&d, 1016), Qt::LeftButton);
    QTest::mouseClick(GetDlgItem(&d, 1017), Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList(2, "Unable to find element"));
  }

  void facetAlreadyFirstFiresNothing() {
    m_site.options().listSelected = 0;
    TestDialog d;
    OpenTestDialog(d, "/list/new");
    const int loads = m_site.RequestCount();
    QTest::mouseClick(GetDlgItem(&d, 1016), Qt::LeftButton);
    QTest::mouseClick(GetDlgItem(&d, 1017), Qt::LeftButton);  // a later event proves the page ran
    QVERIFY(d.m_browser.GetDocument()->get_body()->get_outerHTML().startsWith("<body data-sort-changes=\"1\""));
    QCOMPARE(m_site.RequestCount(), loads);
    QVERIFY(d.m_browser.GetLocationURL().endsWith("/list/new"));
  }

  void theTestDialogLoadsEverything() {
    m_site.options().covers = 2;
    m_site.options().coverDelayMs = 0;
    m_site.ResetCounts();
    TestDialog d;
    OpenTestDialog(d, "/");
    // Polled, because cover requests can reach the site after the page itself was reported
    // complete. The counts were reset before opening, so they are this dialog's alone.
    QTRY_COMPARE_WITH_TIMEOUT(m_site.Requests("cover"), 2, 20000);
  }

  void picker() {
    TestDialog d;
    OpenTestDialog(d, "/");
    KWndTracker& t = d.m_wndTracker;
    QVERIFY(t.isVisible());
    QCOMPARE(t.geometry(), GetDlgItem(&d, 1028)->geometry());
    const QPoint c(t.width() / 2, t.height() / 2);
    QCOMPARE(t.grab().toImage().pixelColor(c), QColor(Qt::black));  // the cross
    // A sunken edge around a white client area.
    QVERIFY(t.grab().toImage().pixelColor(0, 0) != QColor(Qt::white));
    QCOMPARE(t.grab().toImage().pixelColor(KWndTracker::kEdge + 1, KWndTracker::kEdge + 1), QColor(Qt::white));
    Opened opened;
    BoxCatcher boxes;

    QTest::mousePress(&t, Qt::LeftButton, {}, c);
    QVERIFY(t.m_bTracking);
    const QImage dragging = t.grab().toImage();
    QCOMPARE(dragging.pixelColor(3, c.y()), QColor(Qt::white));  // no cross arm
    QWidget* page = d.m_browser.BrowserWindow();
    // The release goes to the tracker, where the press began, so a point in the page is converted
    // through screen coordinates into the tracker's own; it may lie outside the tracker's
    // rectangle.
    const QPoint overHeading = t.mapFromGlobal(page->mapToGlobal(QPoint(20, 30)));
    QTest::mouseRelease(&t, Qt::LeftButton, {}, overHeading);
    QVERIFY(!t.m_bTracking);
    QCOMPARE(opened.titles, QStringList{"Tracker"});
    QCOMPARE(opened.elements.last(), QString("<h1>Digital Library</h1>"));
    QVERIFY(boxes.texts.isEmpty());

    // A click without moving, and a release outside the dialog.
    QTest::mouseClick(&t, Qt::LeftButton, {}, c);
    QTest::mousePress(&t, Qt::LeftButton, {}, c);
    QTest::mouseRelease(&t, Qt::LeftButton, {}, t.mapFromGlobal(d.mapToGlobal(QPoint(-50, -50))));
    QCOMPARE(boxes.texts, QStringList(2, "No element is under the mouse."));
    QCOMPARE(opened.titles.size(), 1);
  }
};

TW_TEST_MAIN(TstTools)
#include "tst_tools.moc"
