// The catalogue page rules and the step table, on the in-memory model.
#include "OpenWatch.h"
#include "StandIn.h"
#include "TestSupport.h"
#include "app/widgets/KTomewatchDlg.h"
#include "app/core/LastTitleStore.h"
#include "layout/widgets/DialogBuilder.h"
#include "scanner/widgets/KDlgScanner.h"

namespace {
// Two sections of the same shape. A link's parent is the inner div and its grandparent the section
// div that also holds the heading, so looking for the link text in the grandparent's text tells
// `top` from `new`.
const QString kHome =
    "<html><body>"
    "<div id=s1><h2>Top Picks</h2><div><a href=/top id=top>View more...</a></div></div>"
    "<div id=s2><h2>New eBooks Additions</h2><div><a href=/new id=new>View more...</a></div></div>"
    "</body></html>";

// A watch dialog that stays open and hidden, its scanner on the in-memory
// browser.
struct Rig : OpenWatch {
  // Points into the dialog that the OpenWatch base holds, so it is valid only as long as the Rig.
  // The base is built before the members, which is why `dlg` can be read here and why
  // LastStandIn() is asked only once the dialog exists.
  KDlgScanner* s;
  std::shared_ptr<MemBrowser> mem;
  Rig()
      : OpenWatch({.exitWhenUnchanged = false, .shown = false, .catchBoxes = true}),
        s(dlg.m_pScanner),
        mem(LastStandIn()) {}
  // Puts the page and its ready state in place and raises no completion itself. The test calls
  // OnDownloadComplete or OnDocumentComplete afterwards, and so chooses which event the walk sees.
  ComPtr<MemDocument> Load(const QString& html, const QString& url, int readyState) {
    mem->document = MemDocument::Parse(html, url);
    mem->readyState = readyState;
    return mem->document;
  }
  // ScanFinished shows the current title in 1006 and re-enables Scan.
  bool Finished() const { return Enabled(1002); }
  // Disables Scan by hand, so that a later Finished() can be true only if ScanFinished ran again.
  void ResetFinished() { GetDlgItem(&dlg, 1002)->setEnabled(false); }
};

// Gives the id of the first element clicked. An empty result means no click, or a click on an
// element without an id, so the links in the test pages carry ids.
QString Clicked(const ComPtr<MemDocument>& doc) {
  for (const auto& e : doc->events)
    if (e.name == "click") return e.element->get_id();
  return QString();
}
}  // namespace

// The tests drive the scan's walk without a network: they set `m_nStep` where a later step is
// wanted, load a page, raise a completion by hand, then check the step, the events the page
// received and the dialog's texts.
class TstRules : public QObject {
  Q_OBJECT
 private slots:
  // Has to run before the first Rig, whose constructor takes its browser from LastStandIn().
  void initTestCase() { UseStandInBrowser(); }

  void clickViewMoreLink_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("linkText");
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<QString>("orphan");  // this element loses its parent
    QTest::newRow("default section") << kHome << "New eBooks Additions" << "new" << "";
    // An empty link text is found in any grandparent, so the first link in document order wins.
    QTest::newRow("empty link text: first with grandparent") << kHome << "" << "top" << "";
    QTest::newRow("case-sensitive") << kHome << "new ebooks additions" << "" << "";
    QTest::newRow("other section") << kHome << "Top Picks" << "top" << "";
    // The grandparent is the outer div, whose text includes "Kids" although the heading comes
    // after the link. With no link behind the heading, the one before it is still taken.
    QTest::newRow("grandparent spanning sections wins first")
        << "<html><body><div><div><a href=1 id=a>View more...</a></div><h2>Kids</h2></div></body></html>"
        << "Kids" << "a" << "";
    // The empty link text would match anything, so only the missing parent can rule this link out.
    QTest::newRow("no parent skipped") << "<a href=1 id=root>View more...</a>" << "" << "" << "root";
    // Here `p` loses its parent: link `a` still has a parent but no grandparent and is passed
    // over, while `b` has both.
    QTest::newRow("no grandparent skipped, next one taken")
        << "<html><body><p id=p><a href=1 id=a>View more...</a></p><div><p><a href=2 id=b>View more...</a></p>"
           "</div></body></html>"
        << "" << "b" << "p";
    QTest::newRow("no more-link") << "<html><body><div><p><a href=1 id=a>More</a></p></div></body></html>"
                                  << "" << "" << "";
    // Both links share one grandparent, whose text holds both headings. Taking the first match
    // would click `p` for either section, so the link's position after the section text has to
    // decide.
    const QString flat = "<html><body><div><h2>Popular</h2><p><a href=1 id=p>View more...</a></p>"
                         "<h2>New eBooks Additions</h2><p><a href=2 id=n>View more...</a></p></div></body></html>";
    QTest::newRow("flat home page: the link after the section text") << flat << "New eBooks Additions" << "n" << "";
    QTest::newRow("flat home page: first section") << flat << "Popular" << "p" << "";
  }
  void clickViewMoreLink() {
    QFETCH(QString, html);
    QFETCH(QString, linkText);
    QFETCH(QString, clicked);
    QFETCH(QString, orphan);
    Rig r;
    r.s->m_walk.m_strLinkText = linkText;
    auto doc = r.Load(html, "http://c/", READYSTATE_INTERACTIVE);
    // The parent is cut after parsing and before the completion, so the rule meets the broken
    // chain when it runs.
    if (!orphan.isEmpty()) doc->ById(orphan)->parent.reset();
    r.s->m_walk.m_browser.OnDownloadComplete();
    QCOMPARE(Clicked(doc), clicked);
    // The step advances only with a click. The title shows the step plus one, so step 1 reads
    // "2/4".
    QCOMPARE(r.s->m_walk.m_nStep, clicked.isEmpty() ? 0 : 1);
    if (!clicked.isEmpty()) QCOMPARE(r.dlg.windowTitle(), QString("2/4 Tomewatch"));
  }

  // Step 0 acts on download complete while the page is interactive. With the page already
  // complete, neither event may click or advance.
  void stepZeroNeedsInteractive() {
    Rig r;
    auto doc = r.Load(kHome, "http://c/", READYSTATE_COMPLETE);
    r.s->m_walk.m_browser.OnDownloadComplete();
    r.s->m_walk.m_browser.OnDocumentComplete("http://c/");
    QCOMPARE(r.s->m_walk.m_nStep, 0);
    QVERIFY(doc->events.empty());
  }

  void checkEbooks_data() {
    QTest::addColumn<QString>("select");
    QTest::addColumn<int>("index");
    QTest::newRow("none chosen") << "<select id=d><option>a</option><option>b</option></select>" << -1;
    // Whether nothing (-1) or the third option (2) was chosen, the rule must end on index 0.
    QTest::newRow("third chosen") << "<select id=d><option>a</option><option>b</option><option selected>c</option></select>" << 2;
  }
  void checkEbooks() {
    QFETCH(QString, select);
    QFETCH(int, index);
    Rig r;
    r.s->m_walk.m_nStep = 1;
    // The second select is there to show that the rule takes the first one on the page and leaves
    // the others alone.
    auto doc = r.Load("<html><body><p>x</p>" + select + "<select id=second><option>z</option></select></body></html>",
                      "http://c/list", READYSTATE_COMPLETE);
    // The selection is set directly on the element. The cast is unchecked, so `d` must be a
    // select.
    std::static_pointer_cast<MemSelectElement>(doc->ById("d"))->selected = index;
    r.s->m_walk.m_browser.OnDocumentComplete("http://c/list");
    QCOMPARE(int(doc->events.size()), 1);
    QCOMPARE(doc->events[0].name, QString("onchange"));
    QCOMPARE(doc->events[0].element->get_id(), QString("d"));
    // The index is recorded with the event, so the first option must be chosen before onchange is
    // raised; a page handler would otherwise read the old choice.
    QCOMPARE(doc->events[0].selectedIndex, 0);
    // One completion takes the walk from step 1 straight to 3, shown as "Step 4 of 4".
    QCOMPARE(r.s->m_walk.m_nStep, 3);
    QCOMPARE(r.dlg.Text(1006), QString("Scanning... Step 4 of 4."));
    QCOMPARE(r.s->m_wndStatus->text(), QString("Performing step 4 of 4."));
  }

  void noDropDownIsSaidOnceThePageSettled() {
    Rig r;
    r.s->m_walk.m_nStep = 1;
    r.Load("<html><body><select><option>no blank after the name</option></select></body></html>", "http://c/list",
           READYSTATE_COMPLETE);
    // Not while the page may still be writing itself; then once it stayed
    // quiet for the give-up (the session's clock), as a check gives up on
    // it, not at the deadline.
    QSignalSpy stuck(&r.s->m_walk, &ScanWalk::Stuck);
    r.s->m_walk.m_browser.OnDocumentComplete("http://c/list");
    // One millisecond short of the give-up nothing may be said; the next Advance(1) reaches the
    // limit exactly.
    r.clock.Advance(ScanWalk::kSettledMs - 1);
    QCOMPARE(stuck.count(), 0);
    QVERIFY(r.boxes.texts.isEmpty());
    r.clock.Advance(1);
    QCOMPARE(stuck.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(r.boxes.texts.size(), 1, 5000);
    QCOMPARE(r.boxes.texts[0], QString("Unable to find element in check ebooks\n\nThe list page has no drop-down to "
                                       "choose the list with: the catalogue's pages may have changed.\nhttp://c/list"));
    QCOMPARE(r.boxes.captions.first(), QApplication::applicationName());
    QCOMPARE(r.s->m_walk.m_nStep, 1);
    // The scan is over: Scan asks again.
    QVERIFY(r.Finished());
    QVERIFY(r.dlg.windowTitle() == "Tomewatch");
  }

  void alreadyFirstOptionReadsAtOnce() {
    const QString page = "<html><body><select id=d><option selected>a</option></select>"
                         "<a title=\"'Here'\">Here</a></body></html>";
    {  // a result page: read at once, no change event
      Rig r;
      r.s->m_walk.m_nStep = 1;
      auto doc = r.Load(page, "http://c/SearchResults?x", READYSTATE_COMPLETE);
      // With the first option already chosen no change event would bring a new page, so this same
      // completion must also read the title.
      r.s->m_walk.m_browser.OnDocumentComplete(doc->url);
      QVERIFY(doc->events.empty());
      QCOMPARE(r.s->m_walk.m_nStep, 3);
      QVERIFY(r.Finished());
      QCOMPARE(r.dlg.Text(1006), QString("Here"));
    }
    {  // not a result page: the read ends without effect, the scan waits on 3
      Rig r;
      r.s->m_walk.m_nStep = 1;
      r.Load(page, "http://c/list", READYSTATE_COMPLETE);
      r.s->m_walk.m_browser.OnDocumentComplete("http://c/list");
      QCOMPARE(r.s->m_walk.m_nStep, 3);
      QVERIFY(!r.Finished());
      QCOMPARE(r.s->m_walk.m_strCurrentTitle, QString());
    }
  }

  // `title` is what the walk holds afterwards. The test starts it at "old", so "old" means that no
  // title was read.
  void readCurrentTitle_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QString>("title");
    QTest::newRow("first marker") << "http://c/SearchResults" << "<a title=\"'One'\">1</a><a title=\"'Two'\">2</a>"
                                  << true << "One";
    // An empty title between the delimiters counts as read: it replaces "old" and ends the scan.
    QTest::newRow("empty title") << "http://c/SearchResults" << "<a title=\"''\">1</a>" << true << "";
    // Blanks and entities are kept as they stand in the page source; `&amp;` is not decoded.
    QTest::newRow("unaltered") << "http://c/SearchResults" << "<a title=\"' A &amp; b '\">1</a>" << true
                               << " A &amp; b ";
    QTest::newRow("marker outside results") << "http://c/SearchResults"
                                            << "<p title=\"'Header'\">h</p><ul><li title=\"'One'\">1</li></ul>"
                                            << true << "Header";
    QTest::newRow("no end delimiter") << "http://c/SearchResults" << "<a title=\"'One\">1</a>" << false << "old";
    QTest::newRow("no start marker") << "http://c/SearchResults" << "<a title=\"One\">1</a>" << false << "old";
    QTest::newRow("not a result page") << "http://c/list" << "<a title=\"'One'\">1</a>" << false << "old";
    // Refused at once: the match is case-sensitive, and a ready page's
    // address will not change its letters.
    QTest::newRow("result address in other letters") << "http://c/searchresults" << "<a title=\"'One'\">1</a>"
                                                      << true << "old";
    QTest::newRow("marker in a comment") << "http://c/SearchResults"
                                         << "<!-- old layout: <a title=\"'Old Book'\"> --><a title=\"'One'\">1</a>"
                                         << true << "One";
    QTest::newRow("marker in a script's row template")
        << "http://c/SearchResults"
        << "<script type=text/template><li title=\"'{{title}}'\"></li></script><a title=\"'One'\">1</a>" << true
        << "One";
    // Three hidden markers stand before the real one, so failing to skip any of these elements
    // would give T, S or N instead of One.
    QTest::newRow("markers in template, style and noscript")
        << "http://c/SearchResults"
        << "<template><a title=\"'T'\">t</a></template><style>/* title=\"'S'\" */</style>"
           "<noscript><a title=\"'N'\">n</a></noscript><a title=\"'One'\">1</a>"
        << true << "One";
    QTest::newRow("only hidden markers") << "http://c/SearchResults" << "<!-- title=\"'Old Book'\" -->" << false
                                         << "old";
  }
  void readCurrentTitle() {
    QFETCH(QString, url);
    QFETCH(QString, body);
    Rig r;
    r.s->m_walk.m_nStep = 3;
    r.s->m_walk.m_strCurrentTitle = "old";
    r.Load("<html><body>" + body + "</body></html>", url, READYSTATE_COMPLETE);
    r.s->m_walk.m_browser.OnDocumentComplete(url);
    QTEST(r.Finished(), "finished");
    QTEST(r.s->m_walk.m_strCurrentTitle, "title");
    // Reading leaves the step at 3 whether or not a title was found.
    QCOMPARE(r.s->m_walk.m_nStep, 3);
  }

  void stepTable() {
    // The stored title equals the one on the page, and the Rig turns off exitWhenUnchanged, so the
    // dialog stays open for the steps below.
    QVERIFY(LastTitleStore(QApplication::applicationName()).WriteProfileString("General", "0.LastTitle", "One"));
    Rig r;
    r.s->m_walk.m_nStep = 3;
    auto doc = r.Load("<html><body><a title=\"'One'\">1</a></body></html>", "http://c/SearchResults",
                      READYSTATE_COMPLETE);
    // Download complete on steps 1 and 3 changes nothing.
    r.s->m_walk.m_browser.OnDownloadComplete();
    QVERIFY(!r.Finished());
    r.s->m_walk.m_browser.OnDocumentComplete(doc->url);
    QVERIFY(r.Finished());
    // A second load of the result page is read again; the scan has its
    // verdict already.
    r.ResetFinished();
    // Scan was disabled just before; it stays so because a repeated completion does not finish the
    // scan twice.
    r.s->m_walk.m_browser.OnDocumentComplete(doc->url);
    QVERIFY(!r.Finished());
    // A new scan: counter back to 0, navigation anew, old title kept.
    r.dlg.OnScan();
    QCOMPARE(r.s->m_walk.m_nStep, 0);
    QCOMPARE(r.s->m_walk.m_strCurrentTitle, QString("One"));
    // Two navigations to the start address: the one made on opening and the one from OnScan. Pages
    // put in place by Load do not count.
    QCOMPARE(r.mem->navigations.count(r.dlg.m_strUrl), 2);
    QCOMPARE(r.dlg.windowTitle(), QString("1/4 Tomewatch"));
    // Document complete on step 0 does nothing, even on a result page.
    r.s->m_walk.m_browser.OnDocumentComplete(doc->url);
    QCOMPARE(r.s->m_walk.m_nStep, 0);
    QVERIFY(!r.Finished());
  }

  void withoutBrowserTheScanStaysOnStepZero() {
    // The factory is shared by all browsers, so it is replaced before the Rig is built and put
    // back after the Rig is gone.
    SimpleBrowser::s_controlFactory = [](SimpleBrowser*) -> ComPtr<IWebBrowser2> { return nullptr; };
    {
      Rig r;
      QVERIFY(!r.s->m_walk.m_browser.m_pBrowser);
      QVERIFY(!r.s->m_walk.m_browser.GetDocument());
      QCOMPARE(r.s->m_walk.m_browser.GetLocationURL(), QString());
      // With no control there is no document to search, so the completion must pass without a
      // click or a step.
      r.s->m_walk.m_browser.OnDownloadComplete();
      QCOMPARE(r.s->m_walk.m_nStep, 0);
    }
    UseStandInBrowser();
  }
};

// The moc include has to follow because the Q_OBJECT class is defined in this source file and not
// in a header.
TW_TEST_MAIN(TstRules)
#include "tst_rules.moc"
