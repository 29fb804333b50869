// The element inspector on the in-memory model, and the saved pages' names:
// no engine, so these also run under the sanitizers.
#include <QPlainTextEdit>

#include "InspectorFixture.h"
#include "MemDom.h"
#include "TestSupport.h"
#include "tools/widgets/KDlgBrowser.h"

using namespace tools_test;

// Checks the inspector's texts, lists and messages on documents parsed from short markup, and the
// file names of saved pages. Tests of the combo boxes set an index, call the matching OnSelchange
// handler themselves and only then read the text box or list. Clicks that raise a message or open
// another inspector are recorded by a catcher created beforehand.
class TstToolsMem : public QObject {
  Q_OBJECT

 private slots:
  void inspectorWithoutChildren() {
    auto doc = MemDocument::Parse("<html><body><p id=p class=c>some <i>x</i> text</p><br id=leaf></body></html>");
    Inspector in(doc->ById("leaf"));
    QCOMPARE(in.dlg.windowTitle(), QString("Tracker"));
    QCOMPARE(in.Label(), QString("0 children"));
    QCOMPARE(in.dlg.m_cboChild->count(), 0);
    QCOMPARE(in.dlg.m_lstChildInterfaces->count(), 0);
    // Without a child the box opens empty; the text "Invalid child" comes only when the handler
    // below runs.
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
    QVERIFY(Activate(&in.dlg));
    // A QPlainTextEdit takes Tab as text by default, so the test needs both the focus to move on
    // and the text to stay as it was.
    for (QPlainTextEdit* edit : {in.dlg.m_edtProperty, in.dlg.m_edtChildProperty}) {
      const QString before = edit->toPlainText();
      edit->setFocus();
      QTRY_COMPARE(QApplication::focusWidget(), edit);
      QTest::keyClick(edit, Qt::Key_Tab);
      QVERIFY(QApplication::focusWidget() != edit);
      QCOMPARE(edit->toPlainText(), before);
    }
    // Comes last, since Return accepts the dialog and so closes it.
    in.dlg.m_edtProperty->setFocus();
    QTest::keyClick(in.dlg.m_edtProperty, Qt::Key_Return);
    QCOMPARE(in.dlg.result(), int(QDialog::Accepted));
    QVERIFY(!in.dlg.m_edtProperty->toPlainText().contains('\n'));
  }

  void interfaceListSortsWithoutCase() {
    auto doc = MemDocument::Parse("<html><body><p id=p>text</p></body></html>");
    // Each pair is the name an element answers to and the name shown. Plain character order would
    // give Beta, Zeta, abc, beta2, so the expected list tells the two sorts apart.
    doc->catalogue = {{"Zeta", "Zeta"}, {"abc", "abc"}, {"Beta", "Beta"}, {"beta2", "beta2"}};
    auto p = doc->ById("p");
    p->interfaces << "Zeta" << "abc" << "Beta" << "beta2";
    Inspector in(p);
    QCOMPARE(Items(in.dlg.m_lstInterfaces), (QStringList{"abc", "Beta", "beta2", "Zeta"}));
  }

  void inspectorWithOneChild() {
    auto doc = MemDocument::Parse("<html><body><p id=p>some <i id=i>x</i> text</p></body></html>");
    doc->catalogue.append(qMakePair(QString("IHTMLElement-again"), QString("IHTMLElement")));  // a name registered twice
    // Only the paragraph answers to the second name, so its list shows IHTMLElement twice and the
    // child's list once.
    doc->ById("p")->interfaces << "IHTMLElement-again";
    Inspector in(doc->ById("p"));
    QCOMPARE(in.Label(), QString("1 children"));
    // The text before and after the i element is not counted as a child.
    QCOMPARE(in.dlg.m_cboChild->count(), 1);
    QCOMPARE(in.dlg.m_cboChild->currentText(), QString("1"));
    QCOMPARE(in.dlg.m_edtProperty->toPlainText(), QString("some <i id=\"i\">x</i> text"));
    // Sorted, "Disp" names left out, IDispatch kept, the double name twice.
    QCOMPARE(Items(in.dlg.m_lstInterfaces),
             (QStringList{"IDispatch", "IHTMLElement", "IHTMLElement", "IHTMLElement3"}));
    QCOMPARE(Items(in.dlg.m_lstChildInterfaces), (QStringList{"IDispatch", "IHTMLElement", "IHTMLElement3"}));
    QCOMPARE(in.dlg.m_edtChildProperty->toPlainText(), QString("Nothing selected"));
    // Index 6 gives the tag name, in upper case although the markup has a small i.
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
    // Records the title and element of each inspector a click asks for; the next level is then
    // built by hand below.
    Opened opened;
    Inspector in(doc->ById("u"));
    // The index counts from 0 and the title from 1: index 2 is the third item, hence "Tracker -
    // 3".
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
    // The combo box was left at index 1, but the div now has one child, at index 0. Each handler
    // then refreshes only its own part: the first empties the interface list, the second replaces
    // the text.
    doc->ById("d")->RemoveChildAt(1);
    in.dlg.OnSelchangeChild();
    QCOMPARE(in.dlg.m_lstChildInterfaces->count(), 0);
    QCOMPARE(in.dlg.m_edtChildProperty->toPlainText(), QString("two"));  // kept
    in.dlg.OnSelchangeChildProperty();
    QCOMPARE(in.dlg.m_edtChildProperty->toPlainText(), QString("Child not an element"));
    BoxCatcher boxes;
    QTest::mouseClick(GetDlgItem(&in.dlg, 1022), Qt::LeftButton);
    // An entry is chosen but leads to no element, which gives a different message from having no
    // child to choose.
    QCOMPARE(boxes.texts, QStringList{"Child isn't an HTMLElement.\n\nUnable to examine"});
    QCOMPARE(in.Label(), QString("2 children"));  // not refreshed
  }

  void inspectorStretchesItsTextBoxes() {
    auto doc = MemDocument::Parse("<html><body><p id=p>x</p></body></html>");
    Inspector in(doc->ById("p"));
    const QRect upper = in.dlg.m_edtProperty->geometry(), lower = in.dlg.m_edtChildProperty->geometry();
    const QRect list = in.dlg.m_lstInterfaces->geometry();
    in.dlg.resize(in.dlg.size() + QSize(100, 50));
    // Only this comparison waits; once the resize has reached one box the others are compared
    // directly. Of the growth by 100 and 50 the text boxes take the width alone.
    QTRY_COMPARE(in.dlg.m_edtProperty->geometry(), upper.adjusted(0, 0, 100, 0));
    QCOMPARE(in.dlg.m_edtChildProperty->geometry(), lower.adjusted(0, 0, 100, 0));
    QCOMPARE(in.dlg.m_lstInterfaces->geometry(), list);
    // Button3 on an element that is not a drop-down: nothing.
    QTest::mouseClick(GetDlgItem(&in.dlg, 1027), Qt::LeftButton);
    QVERIFY(doc->events.empty());
  }

  // Home folders that would change if they passed through a printf-style format, where %% becomes
  // % and %d takes an argument.
  void pageFileNameKeepsTheHomeFolderAsItIs_data() {
    QTest::addColumn<QString>("home");
    QTest::newRow("plain") << "/home/reader";
    QTest::newRow("number placeholder") << "/home/100%done";
    QTest::newRow("text placeholder") << "/home/a%sb";
    QTest::newRow("percent sign pair") << "/home/50%%";
    QTest::newRow("trailing percent") << "/home/x%";
    QTest::newRow("placeholders and a percent sign pair") << "/tmp/a%d%s%%b";
  }

  void pageFileNameKeepsTheHomeFolderAsItIs() {
    QFETCH(QString, home);
    const QByteArray old = qgetenv("HOME");
    qputenv("HOME", home.toLocal8Bit());
    const QString name = KDlgBrowser::PageFileName(7);
    // Restored before the comparison, since a failing QCOMPARE returns at once and would leave the
    // changed HOME to later rows.
    qputenv("HOME", old);
    // For "/home/50%%" both percent signs must still be there, followed by the folder and
    // out7.txt.
    QCOMPARE(name, home + "/" TW_PAGE_FOLDER "/out7.txt");
  }
};

TW_TEST_MAIN(TstToolsMem)
#include "tst_tools_mem.moc"
