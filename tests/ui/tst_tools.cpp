// The element inspector (in-memory model and real engine), the browser test
// dialog and the element picker on the sample site.
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>

#include "CatalogueSite.h"
#include "TestSupport.h"
#include "browser/DocQueries.h"
#include "MemDom.h"
#include "browser/WebDom.h"
#include "layout/DialogBuilder.h"
#include "tools/KDlgBrowser.h"
#include "tools/KDlgElement.h"

namespace {
QStringList Items(QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// An inspector opened as the picker opens one, but not run modally.
struct Inspector {
  KDlgElement dlg;
  Inspector(const ComPtr<IHTMLElement>& e, const QString& title = "Tracker") {
    dlg.m_strTitle = title;
    dlg.m_pElement = e;
    dlg.OnInitDialog();
    dlg.show();
  }
  QString Label() { return qobject_cast<QLabel*>(GetDlgItem(&dlg, 1021))->text(); }
};

// The browser test dialog, its host's missed calls counted when it closes.
struct TestDialog : KDlgBrowser {
  ~TestDialog() override { MissedAnswersOfClosedHosts() += m_browser.MissedAnswers(); }
};

// Records each inspector as it comes up modal, then closes it.
struct Opened {
  QStringList titles;
  QStringList elements;
  Opened() {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      auto* d = qobject_cast<KDlgElement*>(QApplication::activeModalWidget());
      if (!d || !d->isVisible() || m_seen.contains(d)) return;
      m_seen << d;
      titles << d->windowTitle();
      elements << (d->m_pElement ? d->m_pElement->get_outerHTML() : QString());
      d->reject();
    });
    m_timer.start();
  }

 private:
  QTimer m_timer;
  QList<QPointer<KDlgElement>> m_seen;
};
}  // namespace

class TstTools : public QObject {
  Q_OBJECT
  CatalogueSite m_site;
  const QString m_folder = QDir::homePath() + "/" TW_PAGE_FOLDER;

  QString m_lastCompleted;  // of the test dialog's page
  void WaitForPage(const QString& part) { QTRY_VERIFY_WITH_TIMEOUT(m_lastCompleted.contains(part), 20000); }
  void OpenTestDialog(KDlgBrowser& d, const QString& path) {
    m_lastCompleted.clear();
    connect(&d.m_browser, &SimpleBrowser::DocumentCompleted, this, [this](const QString& url) { m_lastCompleted = url; });
    d.m_strUrl = m_site.Url(path).toString();
    d.OnInitDialog();
    d.show();
    WaitForPage(path == "/" ? m_site.Url(path).toString() : path);
  }

 private slots:
  void pageFileNameTakesTheHomeFolderVerbatim() {
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", "/tmp/a%d%s%%b");
    const QString name = KDlgBrowser::PageFileName(7);
    qputenv("HOME", home);
    QCOMPARE(name, QString("/tmp/a%d%s%%b/" TW_PAGE_FOLDER "/out7.txt"));
  }

  void initTestCase() { QVERIFY(m_site.Listen()); }
  void init() { m_site.options() = CatalogueSite::Options(); }
  void cleanupTestCase() { QCOMPARE(MissedAnswersOfClosedHosts(), 0); }

  void inspectorWithoutChildren() {
    auto doc = MemDocument::Parse("<html><body><p id=p class=c>some <i>x</i> text</p><br id=leaf></body></html>");
    Inspector in(doc->ById("leaf"));
    QCOMPARE(in.dlg.windowTitle(), QString("Tracker"));
    QCOMPARE(in.Label(), QString("0 children"));
    QCOMPARE(in.dlg.m_cboChild->count(), 0);
    QCOMPARE(in.dlg.m_lstChildInterfaces->count(), 0);
    QCOMPARE(in.dlg.m_edtChildProperty->toPlainText(), QString());
    in.dlg.m_cboChildProperty->setCurrentIndex(3);
    in.dlg.OnSelchangeChildProperty();
    QCOMPARE(in.dlg.m_edtChildProperty->toPlainText(), QString("Invalid child"));
    BoxCatcher boxes;
    QTest::mouseClick(GetDlgItem(&in.dlg, 1022), Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList{"Please select a child first before selecting examine."});
    QCOMPARE(boxes.icons, QList<QMessageBox::Icon>{QMessageBox::NoIcon});
  }

  void inspectorTextBoxesLeaveEnterAndTabToTheDialog() {
    auto doc = MemDocument::Parse("<html><body><p id=p>text</p></body></html>");
    Inspector in(doc->ById("p"));
    QApplication::setActiveWindow(&in.dlg);
    for (QPlainTextEdit* edit : {in.dlg.m_edtProperty, in.dlg.m_edtChildProperty}) {
      const QString before = edit->toPlainText();
      edit->setFocus();
      QTRY_COMPARE(QApplication::focusWidget(), edit);
      QTest::keyClick(edit, Qt::Key_Tab);
      QVERIFY(QApplication::focusWidget() != edit);
      QCOMPARE(edit->toPlainText(), before);
    }
    in.dlg.m_edtProperty->setFocus();
    QTest::keyClick(in.dlg.m_edtProperty, Qt::Key_Return);
    QCOMPARE(in.dlg.result(), int(QDialog::Accepted));
    QVERIFY(!in.dlg.m_edtProperty->toPlainText().contains('\n'));
  }

  void interfaceListSortsWithoutCase() {
    auto doc = MemDocument::Parse("<html><body><p id=p>text</p></body></html>");
    doc->catalogue = {{"Zeta", "Zeta"}, {"abc", "abc"}, {"Beta", "Beta"}, {"beta2", "beta2"}};
    auto p = doc->ById("p");
    p->interfaces << "Zeta" << "abc" << "Beta" << "beta2";
    Inspector in(p);
    QCOMPARE(Items(in.dlg.m_lstInterfaces), (QStringList{"abc", "Beta", "beta2", "Zeta"}));
  }

  void inspectorWithOneChild() {
    auto doc = MemDocument::Parse("<html><body><p id=p>some <i id=i>x</i> text</p></body></html>");
    doc->catalogue.append(qMakePair(QString("IHTMLElement-again"), QString("IHTMLElement")));  // a name registered twice
    doc->ById("p")->interfaces << "IHTMLElement-again";
    Inspector in(doc->ById("p"));
    QCOMPARE(in.Label(), QString("1 children"));
    QCOMPARE(in.dlg.m_cboChild->count(), 1);
    QCOMPARE(in.dlg.m_cboChild->currentText(), QString("1"));
    QCOMPARE(in.dlg.m_edtProperty->toPlainText(), QString("some <i id=\"i\">x</i> text"));
    // Sorted, "Disp" names left out, IDispatch kept, the double name twice.
    QCOMPARE(Items(in.dlg.m_lstInterfaces),
             (QStringList{"IDispatch", "IHTMLElement", "IHTMLElement", "IHTMLElement3"}));
    QCOMPARE(Items(in.dlg.m_lstChildInterfaces), (QStringList{"IDispatch", "IHTMLElement", "IHTMLElement3"}));
    QCOMPARE(in.dlg.m_edtChildProperty->toPlainText(), QString("Nothing selected"));
    in.dlg.m_cboChildProperty->setCurrentIndex(6);
    in.dlg.OnSelchangeChildProperty();
    QCOMPARE(in.dlg.m_edtChildProperty->toPlainText(), QString("I"));
    in.dlg.m_cboProperty->setCurrentIndex(7);  // no title attribute: empty
    in.dlg.OnSelchangeProperty();
    QCOMPARE(in.dlg.m_edtProperty->toPlainText(), QString());
    in.dlg.m_cboProperty->setCurrentIndex(-1);
    in.dlg.OnSelchangeProperty();
    QCOMPARE(in.dlg.m_edtProperty->toPlainText(), QString("Nothing selected"));
  }

  void nestedInspectors() {
    auto doc = MemDocument::Parse("<html><body><ul id=u><li>1</li><li>2</li><li id=three>3</li></ul></body></html>");
    Opened opened;
    Inspector in(doc->ById("u"));
    in.dlg.m_cboChild->setCurrentIndex(2);
    in.dlg.OnSelchangeChild();
    QTest::mouseClick(GetDlgItem(&in.dlg, 1022), Qt::LeftButton);
    QCOMPARE(opened.titles, QStringList{"Tracker - 3"});
    QCOMPARE(opened.elements.last(), doc->ById("three")->get_outerHTML());
    Inspector third(doc->ById("three"), "Tracker - 3");
    QTest::mouseClick(GetDlgItem(&third.dlg, 1026), Qt::LeftButton);
    QCOMPARE(opened.titles.last(), QString("Tracker - 3 - Parent"));
    QCOMPARE(opened.elements.last(), doc->ById("u")->get_outerHTML());
    // The root has no parent.
    Inspector root(doc->root);
    BoxCatcher boxes;
    QTest::mouseClick(GetDlgItem(&root.dlg, 1026), Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList{"Unable to get parent"});
  }

  void childrenRemovedAfterOpening() {
    auto doc = MemDocument::Parse("<html><body><div id=d><p>1</p><p id=two>2</p></div></body></html>");
    Inspector in(doc->ById("d"));
    in.dlg.m_cboChild->setCurrentIndex(1);
    in.dlg.OnSelchangeChild();
    in.dlg.m_cboChildProperty->setCurrentIndex(3);
    in.dlg.OnSelchangeChildProperty();
    QCOMPARE(in.dlg.m_edtChildProperty->toPlainText(), QString("two"));
    doc->ById("d")->RemoveChildAt(1);
    in.dlg.OnSelchangeChild();
    QCOMPARE(in.dlg.m_lstChildInterfaces->count(), 0);
    QCOMPARE(in.dlg.m_edtChildProperty->toPlainText(), QString("two"));  // kept
    in.dlg.OnSelchangeChildProperty();
    QCOMPARE(in.dlg.m_edtChildProperty->toPlainText(), QString("Child not an element"));
    BoxCatcher boxes;
    QTest::mouseClick(GetDlgItem(&in.dlg, 1022), Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList{"Child isn't an HTMLElement.\n\nUnable to examine"});
    QCOMPARE(in.Label(), QString("2 children"));  // not refreshed
  }

  void inspectorStretchesItsTextBoxes() {
    auto doc = MemDocument::Parse("<html><body><p id=p>x</p></body></html>");
    Inspector in(doc->ById("p"));
    const QRect upper = in.dlg.m_edtProperty->geometry(), lower = in.dlg.m_edtChildProperty->geometry();
    const QRect list = in.dlg.m_lstInterfaces->geometry();
    in.dlg.resize(in.dlg.size() + QSize(100, 50));
    QTRY_COMPARE(in.dlg.m_edtProperty->geometry(), upper.adjusted(0, 0, 100, 0));
    QCOMPARE(in.dlg.m_edtChildProperty->geometry(), lower.adjusted(0, 0, 100, 0));
    QCOMPARE(in.dlg.m_lstInterfaces->geometry(), list);
    // Button3 on an element that is not a drop-down: nothing.
    QTest::mouseClick(GetDlgItem(&in.dlg, 1027), Qt::LeftButton);
    QVERIFY(doc->events.empty());
  }

  void inspectorOnTheRealEngine() {
    TestDialog d;
    OpenTestDialog(d, "/list/new");
    auto doc = d.m_browser.GetDocument();
    ElementFinder f(doc->get_all(), "<select name=\"Sort\"");
    ComPtr<IHTMLElement> sort;
    QVERIFY(f.NextMatch(sort));
    Inspector in(sort);
    const QStringList names = Items(in.dlg.m_lstInterfaces);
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
    QVERIFY(doc->get_body()->get_outerHTML().startsWith("<body data-sort-changes=\"2\""));
  }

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
    const QByteArray expected(reinterpret_cast<const char*>(markup.utf16()), markup.size() * 2);
    QCOMPARE(bytesOf(1), expected);  // UTF-16LE, no byte-order mark, twice the length
    QCOMPARE(bytesOf(2), expected);
    {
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

  void pageFileNameKeepsTheHomeFolderAsItIs_data() {
    QTest::addColumn<QString>("home");
    QTest::newRow("plain") << "/home/reader";
    QTest::newRow("number placeholder") << "/home/100%done";
    QTest::newRow("text placeholder") << "/home/a%sb";
    QTest::newRow("percent sign pair") << "/home/50%%";
    QTest::newRow("trailing percent") << "/home/x%";
  }
  void pageFileNameKeepsTheHomeFolderAsItIs() {
    QFETCH(QString, home);
    const QByteArray old = qgetenv("HOME");
    qputenv("HOME", home.toLocal8Bit());
    const QString name = KDlgBrowser::PageFileName(7);
    qputenv("HOME", old);
    QCOMPARE(name, home + "/" TW_PAGE_FOLDER "/out7.txt");
  }

  void dropDownButtons() {
    TestDialog d;
    OpenTestDialog(d, "/list/new");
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
