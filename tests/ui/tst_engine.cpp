// The browser host and the document model on the real engine, against the
// sample catalogue site over HTTP.
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEnginePage>
#include <csignal>
#include <memory>
#include <qpa/qwindowsysteminterface.h>

#include "CatalogueSite.h"
#include "TestSupport.h"
#include "browser/core/DocQueries.h"
#include "browser/widgets/BrowserWindow.h"
#include "browser/core/DocQueries.h"
#include "MemDom.h"
#include "browser/engine/WebDom.h"
#include "scanner/core/TitleList.h"

namespace {
// Drives a real browser window through pages from a local catalogue site or from data: URLs, then
// checks what its owner was told and what its document model answers. One owner and one host
// window serve nearly all the tests: the owner logs notifications, and the load helpers clear that
// log, navigate and wait until a completion shows up in it. Many tests put one question to the
// engine's document, to a wrapper that forces the plain walk, and to an in-memory model of the
// same markup, and want equal answers. Counters on the engine show how many calls were made,
// missed, refused or failed.
struct Seen {
  int code;
  int idFrom;
  QString url;
};

// Records every notification; may cancel navigations.
class Owner : public QDialog {
 public:
  // Kept in order of arrival, with duplicates. The waits look for completions here, so a test
  // clears it before the navigation it wants to watch; otherwise an earlier page could satisfy the
  // wait.
  QList<Seen> seen;
  // Empty means cancel nothing. The handler tests for that explicitly, because every string
  // contains the empty string and each navigation would be cancelled.
  QString cancelContaining;
  SimpleBrowser* probeHost = nullptr;  // reads the page while asked to navigate
  QStringList probed;
  SimpleBrowser* readOnDownloadComplete = nullptr;  // reads the page when a download completes
  // Logs the notification first, then does the optional page reads, and last sets the answer. The
  // reads run inside the delivery of the notification, which is the situation those tests want.
  // Events of other types go on to QDialog, so the window still behaves as a normal one.
  bool event(QEvent* e) override {
    if (e->type() != BrowserNotifyEvent::EventType()) return QDialog::event(e);
    auto* ne = static_cast<BrowserNotifyEvent*>(e);
    seen.append({ne->m_pNotify->hdr.code, ne->m_pNotify->hdr.idFrom, ne->m_pNotify->url});
    // A null URL is logged as "<null>" so that a refused call can be told from a page whose
    // address is merely empty; the two would compare equal as QStrings.
    if (ne->m_pNotify->hdr.code == BeforeNavigate2 && probeHost)
      if (auto doc = probeHost->GetDocument()) probed << (doc->get_URL().isNull() ? "<null>" : doc->get_URL());
    // The address is thrown away. What counts is that a document call is made at this very moment,
    // while later notifications may still be waiting.
    if (ne->m_pNotify->hdr.code == DownloadComplete && readOnDownloadComplete)
      if (auto doc = readOnDownloadComplete->GetDocument()) doc->get_URL();
    if (ne->m_pNotify->hdr.code == BeforeNavigate2 && !cancelContaining.isEmpty() &&
        ne->m_pNotify->url.contains(cancelContaining))
      ne->m_lResult = 1;
    return true;
  }
  // Matches on a part of the address, so "/list/new" also accepts the full address with host and
  // query. A short part such as "/" fits nearly any page and is only meaningful after the log was
  // cleared.
  bool Completed(const QString& urlPart) const {
    for (const Seen& s : seen)
      if (s.code == DocumentComplete && s.url.contains(urlPart)) return true;
    return false;
  }
  // Filters without sorting or merging, so a test can check order and repeats at once: keeping 0,
  // 1, 2, 4 and 5 for one load gives 0, 2, 5, 4, 4, 1.
  QList<int> Codes(QList<int> keep) const {
    QList<int> out;
    for (const Seen& s : seen)
      if (keep.contains(s.code)) out << s.code;
    return out;
  }
};

// A document that offers no fast path: the queries take their plain walk
// over the model underneath.
class PlainDocument : public IHTMLDocument2 {
 public:
  // Shares ownership of the wrapped document and forwards each call to it. Results read with and
  // without the wrapper thus come from the same page, and a difference can only come from the way
  // the query walked it.
  explicit PlainDocument(ComPtr<IHTMLDocument2> d) : m_d(std::move(d)) {}
  ComPtr<IHTMLElementCollection> get_all() override { return m_d->get_all(); }
  ComPtr<IHTMLElementCollection> get_links() override { return m_d->get_links(); }
  ComPtr<IHTMLElement> get_body() override { return m_d->get_body(); }
  QString get_URL() override { return m_d->get_URL(); }
  ComPtr<IHTMLElement> elementFromPoint(int x, int y) override { return m_d->elementFromPoint(x, y); }

 private:
  ComPtr<IHTMLDocument2> m_d;
};
}  // namespace

class TstEngine : public QObject {
  Q_OBJECT
  CatalogueSite m_site;
  Owner* m_owner = nullptr;
  SimpleBrowserWindow* m_host = nullptr;
  // How many missed answers the tests have caused on purpose. The last step compares it with the
  // host's own count, so a call that ran out of time unnoticed in some other test still fails the
  // run.
  int m_expectedMisses = 0;

  // Loads markup without the site. Percent-encoding keeps characters such as # and % in the markup
  // from being read as part of the address, and its result is plain ASCII, so the Latin-1
  // conversion loses nothing. A timeout marks the test as failed but returns only from this
  // helper; the caller runs on.
  void LoadMarkup(const QString& html, const QString& type = "text/html") {
    m_owner->seen.clear();
    m_host->Navigate("data:" + type + ";charset=utf-8," + QString::fromLatin1(QUrl::toPercentEncoding(html)));
    QTRY_VERIFY_WITH_TIMEOUT(m_owner->Completed("data:"), 15000);
  }
  static QString InnerOfFirst(const ComPtr<IHTMLDocument2>& doc, const QString& match) {
    ElementFinder f(doc->get_all(), match);
    ComPtr<IHTMLElement> e;
    return f.NextMatch(e) ? e->get_innerHTML() : QString("<none>");
  }

  // What a scripted page of the site reported, and how many of the site's
  // images it fetched.
  struct Scripted {
    QString report;
    QStringList titles;
    int images = 0;
  };
  // The light setting and the reset of the counters come before the load, so the mode covers the
  // whole page and the image count belongs to this page alone. The page's script ends its report
  // with "done"; titles and image requests are read only after that, when the script has finished
  // its steps.
  void ReadScripted(const QString& page, bool light, Scripted& r) {
    m_host->SetLight(light);
    m_site.ResetCounts();
    Load("/scripted/" + page);
    auto doc = m_host->GetDocument();
    auto report = [&] { return InnerOfFirst(doc, "<pre id=\"report\""); };
    QTRY_VERIFY2_WITH_TIMEOUT(report().endsWith("done"), qPrintable((light ? "light: " : "full: ") + report()), 15000);
    r.report = report();
    r.titles = ReadMarkedTexts(doc, "title=\"'", "'\"").texts;
    r.images = m_site.Requests("image");
  }

  // Waits for the path without its query: "/list/new?x=1" is awaited as "/list/new". The log is
  // cleared first, so a completion from the page before cannot end the wait. A timeout here leaves
  // only this helper, not the calling test.
  void Load(const QString& path) {
    m_owner->seen.clear();
    m_host->Navigate(m_site.Url(path).toString());
    QTRY_VERIFY_WITH_TIMEOUT(m_owner->Completed(path.section('?', 0, 0)), 15000);
  }

 private slots:
  // Builds the window pair the tests share. The blank page that Create opens must be waited for
  // here, or its notifications would land in the log of the first test.
  void initTestCase() {
    QVERIFY(m_site.Listen());
    m_owner = new Owner;
    m_owner->resize(800, 600);
    m_host = new SimpleBrowserWindow;
    QVERIFY(m_host->Create(QRect(0, 0, 800, 600), m_owner));
    QVERIFY(m_host->m_pBrowser);
    // Create's own about:blank navigation is relayed like any other.
    QTRY_VERIFY_WITH_TIMEOUT(m_owner->Completed("about:blank"), 15000);
  }
  // Runs after failed tests too. A failing check returns from the test at once and would skip the
  // test's own reset, leaving later tests with an owner that reads the page on each finished
  // download.
  void cleanup() { m_owner->readOnDownloadComplete = nullptr; }
  void cleanupTestCase() {
    QCOMPARE(m_host->MissedAnswers(), m_expectedMisses);
    // The host holds its page while the owner is hidden (on its stage):
    // both go here, before the application and its profile.
    delete m_host;
    delete m_owner;
  }

  // The window is shared, but Load clears the log, so the exact list below holds the codes of this
  // one navigation only. A repeated or swapped notification fails the comparison just as a missing
  // one does.
  void notificationsOfANavigation() {
    Load("/");
    for (const Seen& s : m_owner->seen) QCOMPARE(s.idFrom, 1007);
    // Before-navigate, begin, commit, interactive, end, complete: in this order.
    QCOMPARE(m_owner->Codes({0, 1, 2, 4, 5}), (QList<int>{0, 2, 5, 4, 4, 1}));
    // Codes 3 and 7 are kept out of the ordered list above and only have to occur, so how often
    // they come and where is left open.
    QVERIFY(!m_owner->Codes({3}).isEmpty());
    QVERIFY(m_owner->Codes({7}).size() >= 1);
    QCOMPARE(m_host->m_pBrowser->get_ReadyState(), int(READYSTATE_COMPLETE));
    QCOMPARE(m_host->GetLocationURL(), m_site.Url("/").toString());
  }

  // Only the three codes that speak of a document are checked; other notifications may come while
  // the frame loads. The frame's page is recognised by "/inner" in its address.
  void framesRaiseNoTopLevelNotifications() {
    Load("/framed");
    for (const Seen& s : m_owner->seen)
      if (s.code == BeforeNavigate2 || s.code == DocumentComplete || s.code == NavigateComplete2)
        QVERIFY2(!s.url.contains("/inner"), qPrintable(s.url));
  }

  // A cancelled navigation gives no completion to wait for. So a second page is loaded and
  // awaited, and the log of that time must not mention the cancelled address.
  void nonZeroAnswerCancels() {
    Load("/");
    m_owner->cancelContaining = "/list/kids";
    m_host->Navigate(m_site.Url("/list/kids").toString());
    // The next navigation goes through; the cancelled one never completed.
    m_owner->cancelContaining.clear();
    Load("/list/new");
    QVERIFY(!m_owner->Completed("/list/kids"));
    QCOMPARE(m_host->GetLocationURL(), m_site.Url("/list/new").toString());
  }

  // The engine may put a page's documents in place without the watch they
  // were to run at their creation (seen: a page made after a renderer of the
  // profile was killed). Such a document says nothing as it loads; the watch
  // runs first when the page is asked which document it holds, after its
  // load, and the page is still told ready, on a page new enough to have
  // said nothing before.
  void aDocumentTheWatchMissedIsToldReady_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("home page") << "/";
    QTest::newRow("result page") << "/SearchResults?list=new&facet=0";
  }
  void aDocumentTheWatchMissedIsToldReady() {
    QFETCH(QString, path);
    Owner owner;
    SimpleBrowserWindow host;
    QVERIFY(host.Create(QRect(0, 0, 800, 600), &owner));
    QWebEnginePage* page = PageOf(&host);
    QVERIFY(page);
    const QList<QWebEngineScript> watch = page->scripts().find("tw-watch");
    QCOMPARE(watch.size(), 1);
    QVERIFY(page->scripts().remove(watch.first()));
    QTRY_VERIFY_WITH_TIMEOUT(owner.Completed("about:blank"), 15000);
    owner.seen.clear();
    host.Navigate(m_site.Url(path).toString());
    QTRY_VERIFY_WITH_TIMEOUT(owner.Completed(m_site.Url(path).toString()), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(owner.Codes({PageReady}).size(), 1, 5000);
    QCOMPARE(host.MissedAnswers(), 0);
  }

  // The wait is on the finished download, not on Load, because Load waits for a completion that
  // does not come here and would time out. The page that was there before must still be reported
  // as the current and complete one.
  void noContentRaisesNoCompletion() {
    Load("/");
    m_owner->seen.clear();
    m_host->Navigate(m_site.Url("/nocontent").toString());
    // The load ends (its download completes) without a new document.
    QTRY_VERIFY_WITH_TIMEOUT(!m_owner->Codes({DownloadComplete}).isEmpty(), 15000);
    QCOMPARE(m_owner->Codes({BeforeNavigate2, NavigateComplete2, DocumentComplete}), QList<int>{BeforeNavigate2});
    QCOMPARE(m_host->GetLocationURL(), m_site.Url("/").toString());
    QCOMPARE(m_host->m_pBrowser->get_ReadyState(), int(READYSTATE_COMPLETE));
  }

  // A navigation that brings no document leaves the page in place, and that
  // page is reported committed and complete once, whenever the navigation
  // started: after its load, or while it was still being parsed. The owner
  // reads the page as each download completes, so the page's own navigation
  // is asked for while the page's completion waits for delivery.
  void aPageThatStaysIsReportedComplete_data() {
    // The first column names the scripted page, the second the address that page goes to by
    // itself. An empty second column means that no such navigation is to be expected, as in the
    // row where the page only stops its own load.
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("leavesFor");
    QTest::newRow("204 after load") << "to-nocontent-after-load" << "/nocontent";
    QTest::newRow("download after load") << "download-after-load" << "/download";
    QTest::newRow("204 while parsing") << "to-nocontent-while-parsing" << "/nocontent";
    QTest::newRow("stopped while parsing") << "stop-while-parsing" << "";
  }
  // Collects what was reported from the first navigation until a later page is complete, and wants
  // exactly two entries for the page that stayed: one commit and one completion. The order
  // matters: the page completes, its own navigation is asked for, loading ends, and only then is
  // the next page opened.
  void aPageThatStaysIsReportedComplete() {
    QFETCH(QString, page);
    QFETCH(QString, leavesFor);
    Load("/");
    m_owner->seen.clear();
    const QString path = "/scripted/" + page;
    m_owner->readOnDownloadComplete = m_host;
    m_host->Navigate(m_site.Url(path).toString());
    QTRY_VERIFY_WITH_TIMEOUT(m_owner->Completed(path), 15000);
    m_owner->readOnDownloadComplete = nullptr;
    if (!leavesFor.isEmpty()) {
      // The page's own navigation may start some time after its completion. Without waiting for
      // the request, the test could move on before the case it is about had happened.
      auto asked = [&] {
        for (const Seen& s : m_owner->seen)
          if (s.code == BeforeNavigate2 && s.url.endsWith(leavesFor)) return true;
        return false;
      };
      QTRY_VERIFY_WITH_TIMEOUT(asked(), 15000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_host->IsLoading(), 15000);
    // Whatever was queued by then has been delivered once the next page
    // completes.
    m_host->Navigate(m_site.Url("/custom").toString());
    // Load is not used for this step because it would clear the log, which the check below still
    // needs.
    QTRY_VERIFY_WITH_TIMEOUT(m_owner->Completed("/custom"), 15000);
    // Each entry is the code and the path, and entries for the closing page are left out. A second
    // completion of the page that stayed would make a third entry and fail the comparison.
    QStringList reported;
    for (const Seen& s : m_owner->seen)
      if ((s.code == NavigateComplete2 || s.code == DocumentComplete) && !s.url.endsWith("/custom"))
        reported << QString("%1 %2").arg(s.code).arg(QUrl(s.url).path());
    QCOMPARE(reported, (QStringList{QString("%1 %2").arg(NavigateComplete2).arg(path),
                                    QString("%1 %2").arg(DocumentComplete).arg(path)}));
  }

  // The page counts its constructor runs in an element of its own. If matching a start tag created
  // a further custom element in the page, the number would rise above 2. The loop goes on until
  // nothing more matches, so the search does not stop at the first hit.
  void finderRunsNoPageConstructor() {
    Load("/custom");
    auto doc = m_host->GetDocument();
    auto count = [&] { return InnerOfFirst(doc, "<p id=\"count\""); };
    QCOMPARE(count(), QString("2"));  // the two elements in the page
    // Comparing start tags of custom elements (and of every other element).
    for (const char* text : {"<x-book class=\"b\">", "<x-book class=\"c\""}) {
      ElementFinder f(doc->get_all(), text);
      ComPtr<IHTMLElement> e;
      while (f.NextMatch(e)) {
      }
    }
    QCOMPARE(count(), QString("2"));
  }

  // The same markup in both document models: what the rules read must agree.
  void bothModelsReadTheSame_data() {
    QTest::addColumn<QString>("body");
    QTest::newRow("options without end tags") << "<select id=s><option>a<option selected>b</select>";
    QTest::newRow("multiple, nothing selected") << "<select multiple id=s><option>a</option><option>b</option></select>";
    QTest::newRow("multiple, two selected")
        << "<select multiple id=s><option>a<option selected>b<option selected>c</select>";
    QTest::newRow("optgroup") << "<select id=s><optgroup label=g><option>a<option selected>b</optgroup></select>";
    QTest::newRow("first option disabled") << "<select id=s><option disabled>a<option>b</select>";
    QTest::newRow("disabled optgroup")
        << "<select id=s><optgroup disabled><option>a</optgroup><option>b</select>";
    QTest::newRow("list box") << "<select size=3 id=s><option>a<option>b</select>";
    QTest::newRow("two selected, last wins") << "<select id=s><option selected>a<option selected>b</select>";
    QTest::newRow("no options") << "<select id=s></select><p>x";
    QTest::newRow("character reference in link")
        << "<div><div><a href=/x>View more&#46;..</a></div>New eBooks Additions</div>";
    QTest::newRow("markers with references and nbsp")
        << "<a title=\"'A &amp; B&nbsp;C'\">1</a><a title='\"x'>2</a><p>title=\"'T &lt; U'\"</p>";
    QTest::newRow("markers in comment and script")
        << "<!-- title=\"'C'\" --><script>var s = \"title=\\\"'S < T'\\\"\";</script><a title=\"'Z'\">z</a>";
    QTest::newRow("unclosed elements") << "<ul><li>one<li>two</ul><p><b>bold<i>both</b>italic</p>";
    QTest::newRow("attribute without value and quotes")
        << "<select name=Sort id=s disabled><option value='a\"b'>x</option></select>";
    QTest::newRow("noscript content is text")
        << "<noscript><p title=\"'N &amp; S'\">n</p><select id=n><option>x</select><a href=/n>l</a></noscript>"
           "<select id=s><option>a</select><a href=/y title=\"'Y'\">y</a>";
    QTest::newRow("template content is outside the document")
        << "<template><a href=/t title=\"'T'\">t</a><select id=t><option>z</select></template>"
           "<select id=s><option>a<option selected>b</select><a href=/y>y</a>";
    QTest::newRow("list box size with trailing text") << "<select size=3x id=s><option>a<option>b</select>";
    QTest::newRow("list box size with plus and blanks") << "<select size=' +2' id=s><option>a<option>b</select>";
    QTest::newRow("svg names, prefixes and style text")
        << "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 1 1\"><myTag/><linearGradient/>"
           "<a xlink:href=\"#x\" xml:lang=en><text>t &lt; u</text></a><style>a > b { }</style></svg>"
           "<select id=s><option>a</select>";
    QTest::newRow("empty end tags before unknown elements")
        << "<p>a</><x-Item title=\"'X'\">x</x-Item></></><my-list title=\"'Y'\"><a href=/y>y</a></my-list>"
           "<select id=s><option>a</select>";
    QTest::newRow("elements named like the bridge")
        << "<div id=__tw>x</div><form name=__tw></form><a id=__tw_ href=/y title=\"'N'\">n</a>"
           "<select id=s><option>a<option selected>b</select>";
  }
  void bothModelsReadTheSame() {
    QFETCH(QString, body);
    const QString html = "<!DOCTYPE html><html><head><title>t</title></head><body>" + body + "</body></html>";
    LoadMarkup(html);
    auto web = m_host->GetDocument();
    QVERIFY(web);
    auto mem = MemDocument::Parse(html);

    struct Read {
      QStringList selects, links, titles;
      int index = -2;
      QString outer, inner, markup;
    };
    auto read = [](const ComPtr<IHTMLDocument2>& doc) {
      Read r;
      ElementFinder f(doc->get_all(), "<select ");
      ComPtr<IHTMLElement> e, first;
      while (f.NextMatch(e)) {
        r.selects << e->get_outerHTML();
        if (!first) first = e;
      }
      if (first) {
        r.index = QueryInterface<IHTMLSelectElement>(first)->get_selectedIndex();
        r.outer = first->get_outerHTML();
        r.inner = first->get_innerHTML();
      }
      ElementFinder more(doc->get_links());
      while (more.NextMatch(e)) r.links << e->get_outerHTML();
      r.markup = GetDocumentMarkup(doc);
      r.titles = ReadMarkedTexts(doc, kTitleStart, kTitleEnd).texts;
      return r;
    };
    const Read w = read(web), m = read(mem);
    QCOMPARE(m.selects, w.selects);
    QCOMPARE(m.index, w.index);
    QCOMPARE(m.outer, w.outer);
    QCOMPARE(m.inner, w.inner);
    QCOMPARE(m.links, w.links);
    QCOMPARE(m.titles, w.titles);
    QCOMPARE(m.markup, w.markup);
  }

  // The title read's fast path on the engine reads what the plain walk over
  // the engine's model reads from the serializer's own markup, and what the
  // in-memory model reads.
  void fastTitleReadEqualsThePlainWalk_data() {
    // An empty stop text means read to the end. Otherwise the read ends at the title that equals
    // it and includes that title: stopping at "Two" gives One and Two. The expected titles are
    // written as markup writes them, with "&amp;" for an ampersand.
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("stopAt");
    QTest::addColumn<bool>("firstOnly");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("plainToo");  // the engine's model offers no way into shadow roots
    QTest::addColumn<bool>("memToo");    // the in-memory model runs no script and reads only HTML
    QTest::addColumn<QStringList>("titles");
    const QString html = "text/html";
    const QString three = "<a title=\"'One'\">1</a><a title=\"'Two'\">2</a><a title=\"'Three'\">3</a>";
    const QStringList all{"One", "Two", "Three"};
    QTest::newRow("in attributes") << three << "" << false << html << true << true << all;
    QTest::newRow("first only") << three << "" << true << html << true << true << QStringList{"One"};
    QTest::newRow("stop at the second") << three << "Two" << false << html << true << true
                                        << QStringList{"One", "Two"};
    QTest::newRow("stop title absent") << three << "Zero" << false << html << true << true << all;
    // Quotes are not escaped in text, so the serialized paragraph holds the full marker although
    // no attribute is there. Only real title attributes may count.
    QTest::newRow("in text") << "<p>x title=\"'Text'\" y</p>" << "" << false << html << true << true << QStringList();
    QTest::newRow("in a comment") << "<!-- title=\"'Comment'\" --><a title=\"'After'\">a</a>" << "" << false << html
                                  << true << true << QStringList{"After"};
    QTest::newRow("in a script") << "<script>var s = 'title=\"\\'Script\\'\"';</script>" << "" << false << html
                                 << true << true << QStringList();
    // The names data-title, data-subtitle, data-tooltip-title and xlink:title all end in "title",
    // so a plain text search would find the marker inside each of them. The match has to begin at
    // the attribute's name.
    QTest::newRow("in other attributes")
        << "<a data-title=\"'Data'\">d</a><a data-subtitle=\"'Sub'\">s</a><a data-tooltip-title=\"'Tip'\">t</a>"
           "<svg><a xlink:title=\"'Xlink'\"></a></svg><p>title=\"'Para'\"</p><a title=\"'Real'\">r</a>"
        << "" << false << html << true << true << QStringList{"Real"};
    QTest::newRow("no closing quote") << "<a title=\"'One'\">1</a><a title=\"'Never\">n</a><p>title=\"'never"
                                      << "" << false << html << true << true << QStringList{"One"};
    // A title with nothing between the markers is still a title: it gives an empty entry and does
    // not end the read.
    QTest::newRow("empty title") << "<a title=\"''\">1</a><a title=\"'B'\">2</a>" << "" << false << html << true
                                 << true << QStringList{"", "B"};
    QTest::newRow("character references") << "<a title=\"'A &amp; B&nbsp;&lt;C&gt;'\">1</a>" << "" << false << html
                                          << true << true << QStringList{"A &amp; B&nbsp;<C>"};
    // In HTML markup the tab and the line break come out as the characters themselves, while
    // ampersand and quotes become references. The second link has quotes in its title but not the
    // apostrophe that belongs to the marker, so it is not read.
    QTest::newRow("ampersand, quotes, tab and line break")
        << "<a title=\"'Tom &amp; Jerry &quot;Live&quot; &#9;x&#10;y'\">1</a><a title='\"Q\" &amp; A'>2</a>" << ""
        << false << html << true << true << QStringList{"Tom &amp; Jerry &quot;Live&quot; \tx\ny"};
    // Quotes inside an attribute's value are serialized as &quot;, so the inner text no longer
    // contains the marker with its bare quote. Only "x" is a title here.
    QTest::newRow("a marker in another attribute's value")
        << "<a title=\"'x'\" data-t='title=\"&#39;y&#39;\"'>1</a>" << "" << false << html << true << true
        << QStringList{"x"};
    QTest::newRow("end split from start across elements")
        << "<div><p>title=\"'Across</p><p>elements'\"</p></div>" << "" << false << html << true << true
        << QStringList();
    QString many;
    QStringList manyTitles;
    // Makes 800 list items with the titles T0 to T799, so that a title's number is also its place
    // in the list. A stop at T700 therefore expects the first 701 titles, and a stop at T1 the
    // first two.
    for (int i = 0; i < 800; ++i) {
      many += QString("<li><b>%1</b> <a title=\"'T%1'\">t</a></li>").arg(i);
      manyTitles << QString("T%1").arg(i);
    }
    QTest::newRow("long page, all") << "<ul>" + many + "</ul>" << "" << false << html << true << true << manyTitles;
    QTest::newRow("long page, stop deep") << "<ul>" + many + "</ul>" << "T700" << false << html << false << true
                                          << manyTitles.mid(0, 701);
    QTest::newRow("long page, stop early") << "<ul>" + many + "</ul>" << "T1" << false << html << true << true
                                           << manyTitles.mid(0, 2);
    // A script may give a void element children: they are part of the page.
    QTest::newRow("void element with children from a script")
        << "<input id=i><script>const a = document.createElement('a'); a.setAttribute('title', \"'Gh\" + \"ost'\");"
           " document.getElementById('i').appendChild(a);</script><a title=\"'Real'\">r</a>"
        << "" << false << html << true << false << QStringList{"Ghost", "Real"};
    // Two attributes named title (one in a namespace, from a script): the
    // one that is marked counts, whichever comes first.
    QTest::newRow("a second attribute named title")
        << "<a id=d title=\"plain\">d</a><script>document.getElementById('d').setAttributeNS('urn:x', 'title',"
           " \"'Sec\" + \"ond'\");</script><a title=\"'Real'\">r</a>"
        << "" << false << html << true << false << QStringList{"Second", "Real"};
    // A processing instruction can only be made in an XML document; a
    // script moves one into the page.
    QTest::newRow("processing instruction from a script")
        << "<div id=p><b>b</b></div><script>const xml = new DOMParser().parseFromString("
           "\"<?x title=\\\"'P\" + \"I'\\\"?><r/>\", 'text/xml');"
           " document.getElementById('p').appendChild(document.importNode(xml.firstChild, true));</script>"
           "<a title=\"'After'\">a</a>"
        << "" << false << html << true << false << QStringList{"After"};
    // Comments and the content of script, style, noscript and template hold
    // no title.
    const QString hidden =
        "<!-- old layout: <a title=\"'Old Book'\"> --><p>x<!-- title=\"'In P'\" --></p>"
        "<script type=text/template><li title=\"'{{title}}'\"></li></script>"
        "<style>/* title=\"'Style'\" */</style><noscript><a title=\"'Noscript'\">n</a></noscript>"
        "<template><a title=\"'Template'\">t</a><template><i title=\"'Inner'\"></i></template></template>"
        "<a title=\"'Real'\" data-x=\"<!--\">r</a><xmp><!-- </xmp><b title=\"'After Xmp'\">b</b>";
    // The link has "<!--" in an attribute's value and the xmp element has it as raw text. Neither
    // opens a comment; a reader that took them for one would lose the titles that follow.
    const QStringList shown{"Real", "After Xmp"};
    QTest::newRow("hidden markup") << hidden << "" << false << html << true << true << shown;
    QTest::newRow("hidden markup, long page") << hidden + "<ul>" + many + "</ul>" + hidden << "" << false << html
                                              << false << true << shown + manyTitles + shown;
    // The stop comes after the two visible titles of the first block and then T0 to T3, which
    // makes six titles in all.
    QTest::newRow("hidden markup, stop") << hidden + "<ul>" + many + "</ul>" << "T3" << false << html << true << true
                                         << shown + manyTitles.mid(0, 4);
    // XML is serialized by other rules than HTML: angle brackets, tab and line break in a value
    // are written as references, and the no-break space stays a character. The same title can
    // therefore read differently from how it does in the HTML rows.
    QTest::newRow("application/xhtml+xml")
        << "<p title=\"'x &lt; y'\"><b>1</b></p><div title=\"'B &gt; A'\"><br/><i>2</i></div>"
           "<p title=\"'&amp; &quot;q&quot; &#9;&#10;&#160;'\"/>"
        << "" << false << "application/xhtml+xml" << true << false
        << QStringList{"x &lt; y", "B &gt; A", "&amp; &quot;q&quot; &#9;&#10;\u00A0"};
    // Declared shadow roots, made by the page's script where the engine
    // does not read the declaration itself.
    const QString declare =
        "<script>(function declare(root) { for (const t of root.querySelectorAll('template[shadowrootmode]')) {"
        " const host = t.parentElement; if (!host || host.shadowRoot) continue;"
        " const shadow = host.attachShadow({mode: t.getAttribute('shadowrootmode')});"
        " shadow.appendChild(t.content); t.remove(); declare(shadow); } })(document);</script>";
    // The expected order puts a shadow root's content before the ordinary children of its host:
    // Shadow One, Deep and Shadow Two come before Light. The root nested in the second list item
    // is entered where it stands. The title in the closed root is not expected, since page content
    // in a closed root is not reachable from its host.
    const QString shadow =
        "<p title=\"'Static'\">s</p><div><template shadowrootmode=open><ul><li title=\"'Shadow One'\">1</li>"
        "<li><x-row><template shadowrootmode=open><b title=\"'Deep'\">d</b></template></x-row></li>"
        "<li title=\"'Shadow &amp; Two'\">2</li></ul></template><i title=\"'Light'\">l</i></div>"
        "<div><template shadowrootmode=closed><a title=\"'Closed'\">c</a></template></div>"
        "<p title=\"'After'\">a</p>";
    const QStringList shadowTitles{"Static", "Shadow One", "Deep", "Shadow &amp; Two", "Light", "After"};
    QTest::newRow("open shadow roots beside a static marker")
        << shadow + declare << "" << false << html << false << true << shadowTitles;
    QTest::newRow("stop in a shadow root") << shadow + declare << "Deep" << false << html << false << true
                                           << shadowTitles.mid(0, 3);
    // The script adds the root from a timer and sets the page's title to "filled" as its last act.
    // The test waits for that title, so the read cannot come too early.
    QTest::newRow("a shadow root a script fills later")
        << "<p title=\"'Static'\">s</p><x-list id=h></x-list><script>setTimeout(() => {"
           " document.getElementById('h').attachShadow({mode: 'open'}).innerHTML ="
           " \"<ol><li title=\\\"'Added'\\\">a</li></ol>\"; document.title = 'filled'; }, 0);</script>"
        << "" << false << html << false << false << QStringList{"Static", "Added"};
  }
  // Runs the read up to three ways against one expected list. The columns switch off the ways that
  // cannot answer a row. The fast way must also take exactly one engine call, however long the
  // page is.
  void fastTitleReadEqualsThePlainWalk() {
    QFETCH(QString, body);
    QFETCH(QString, stopAt);
    QFETCH(bool, firstOnly);
    QFETCH(QString, type);
    QFETCH(bool, plainToo);
    QFETCH(bool, memToo);
    QFETCH(QStringList, titles);
    // A page sent as XHTML needs the namespace on its root; without it the parser would build
    // elements that are not HTML elements.
    const QString html = type == "text/html"
                             ? "<!DOCTYPE html><html><head><title>t</title></head><body>" + body + "</body></html>"
                             : "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>" + body +
                                   "</body></html>";
    LoadMarkup(html, type);
    auto web = m_host->GetDocument();
    // This wait makes engine calls of its own, so it has to come before the call counter is read.
    if (body.contains("'filled'")) QTRY_COMPARE(InnerOfFirst(web, "<title"), QString("filled"));
    const int calls = m_host->Engine()->Calls();
    QCOMPARE(ReadMarkedTexts(web, kTitleStart, kTitleEnd, stopAt, firstOnly).texts, titles);
    QCOMPARE(m_host->Engine()->Calls() - calls, 1);
    if (plainToo)
      QCOMPARE(ReadMarkedTexts(std::make_shared<PlainDocument>(web), kTitleStart, kTitleEnd, stopAt, firstOnly).texts,
               titles);
    if (memToo) QCOMPARE(ReadMarkedTexts(MemDocument::Parse(html), kTitleStart, kTitleEnd, stopAt, firstOnly).texts, titles);
  }

  // The links of titles: on the engine in one call, through the plain walk
  // on the engine, and on the in-memory model.
  void titleLinksInOneCallMatchThePlainWalk() {
    const QString html =
        "<!DOCTYPE html><html><body><a href=http://c/a title=\"'A'\">a</a><a href=http://c/x data-title=\"'X'\">x</a>"
        "<a href=http://c/b><span title=\"'B &amp; C'\">b</span></a><p title=\"'None'\">n</p></body></html>";
    LoadMarkup(html);
    const QStringList wanted{"None", "B &amp; C"};
    auto links = [&](const ComPtr<IHTMLDocument2>& doc) {
      QStringList out;
      for (const auto& [text, link] : ReadMarkedLinks(doc, kTitleStart, kTitleEnd, wanted))
        out << text + '=' + link;
      return out;
    };
    const QStringList expected{"A=http://c/a", "B &amp; C=http://c/b", "None="};
    QCOMPARE(links(m_host->GetDocument()), expected);
    QCOMPARE(links(std::make_shared<PlainDocument>(m_host->GetDocument())), expected);
    QCOMPARE(links(MemDocument::Parse(html)), expected);
  }

  // The acting rules in one engine call do what the plain walk does: on the
  // engine (the plain walk through a document that offers no fast path) and
  // on the in-memory model.
  void actingRulesInOneCallMatchThePlainWalk_data() {
    QTest::addColumn<QString>("body");
    // A dash is no link text here but selects the other rule, the one that resets the first
    // drop-down. An empty string is a real link text and fits the first link.
    QTest::addColumn<QString>("linkText");
    QTest::addColumn<QString>("expected");  // the fast path's log on the engine
    const QString two = "<div><h2>Popular</h2><p><a id=p href=#p>View more...</a></p></div>"
                        "<div><h2>New eBooks Additions</h2><p><a id=n href=#n>View more...</a></p></div>";
    QTest::newRow("the section that holds the text") << two << "New eBooks Additions" << "click:n ";
    QTest::newRow("empty link text: the first") << two << "" << "click:p ";
    QTest::newRow("other letter case: none") << two << "new ebooks additions" << "";
    QTest::newRow("a grandparent over several sections: the link after the text")
        << "<div><section><a id=a href=#a>View more...</a></section><p>New eBooks Additions</p>"
           "<section><a id=b href=#b>View more...</a></section></div>"
        << "New eBooks Additions" << "click:b ";
    // Both headings and both links share one grandparent, so containing the text does not tell the
    // links apart. The link chosen is the first one after the text: "Popular" leads to p, "New
    // eBooks Additions" to n.
    const QString flat = "<div><h2>Popular</h2><p><a id=p href=#p>View more...</a></p>"
                         "<h2>New eBooks Additions</h2><p><a id=n href=#n>View more...</a></p></div>";
    QTest::newRow("flat home page") << flat << "New eBooks Additions" << "click:n ";
    QTest::newRow("flat home page, first section") << flat << "Popular" << "click:p ";
    QTest::newRow("flat home page, empty text") << flat << "" << "click:p ";
    // With two links under the same grandparent, the text must stand before the one to click. Here
    // it follows both, so nothing is clicked. In the rows with a single fitting link, the text may
    // also come after it.
    QTest::newRow("flat home page, text after every link")
        << "<div><p><a id=p href=#p>View more...</a></p><p><a id=n href=#n>View more...</a></p>Kids</div>"
        << "Kids" << "";
    // The link's inner markup has to begin with the words, in either letter case. The first link
    // begins with a tag and the second with a blank, so only the third one fits.
    QTest::newRow("letter case of the link, wrapped, blank before")
        << "<div><p><a id=w href=#w><b>View more...</b></a><a id=s href=#s> View more...</a>"
           "<a id=u href=#u>VIEW MORE... all</a></p>New</div>"
        << "New" << "click:u ";
    QTest::newRow("a link right under the body; areas")
        << "<map name=m><area id=ar href=#ar></map><a id=top href=#top>View more...</a><p>Anything</p>"
        << "Anything" << "click:top ";
    // The text is looked up in the markup, where an ampersand is written "&amp;". A bare ampersand
    // finds nothing, while the escaped form in the next row does.
    QTest::newRow("the text as markup writes it")
        << "<div><p><a id=r href=#r>View more...</a></p>Fish &amp; Chips</div>" << "Fish & Chips" << "";
    QTest::newRow("the text as markup writes it, escaped")
        << "<div><p><a id=r href=#r>View more...</a></p>Fish &amp; Chips</div>" << "Fish &amp; Chips"
        << "click:r ";
    QTest::newRow("the text only in a link's own markup")
        << "<div><p><a id=o href=#o>View more... New</a></p></div>" << "New" << "click:o ";
    // For drop-down rows the expected string is the page's log followed by the rule's answer.
    // "change:s:0 1" means that select s reported option 0 and the answer was 1. A select already
    // on option 0 logs nothing and gives 2, and a page without one gives 0.
    QTest::newRow("drop-down on option 1") << "<select id=s><option>a<option selected>b</select>" << "-"
                                           << "change:s:0 1";
    QTest::newRow("drop-down already on option 0") << "<select id=s><option>a<option>b</select>" << "-" << "2";
    QTest::newRow("nothing chosen") << "<select id=s multiple><option>a<option>b</select>" << "-" << "change:s:0 1";
    QTest::newRow("no drop-down") << "<p>none</p>" << "-" << "0";
    QTest::newRow("a drop-down without attributes is passed over")
        << "<select><option>a<option selected>b</select><SELECT id=t name=x><option>c<option selected>d</select>"
        << "-" << "change:t:0 1";
    QTest::newRow("drop-downs that are text or outside the document")
        << "<noscript><select id=n><option>x<option selected>y</select></noscript>"
           "<template><select id=t><option>z<option selected>w</select></template>"
           "<select id=s><option>a<option selected>b</select>"
        << "-" << "change:s:0 1";
  }
  // Runs the rule three times: fast on the engine, plain on the engine, and in memory. The first
  // run is checked against the row; the other two must give the same answer and leave the same
  // log.
  void actingRulesInOneCallMatchThePlainWalk() {
    QFETCH(QString, body);
    QFETCH(QString, linkText);
    QFETCH(QString, expected);
    // Clicks and changes are logged, and no click leaves the page.
    const QString html =
        "<!DOCTYPE html><html><head><title>t</title><script>"
        "const log = t => document.getElementById('log').textContent += t + ' ';"
        "addEventListener('click', e => { e.preventDefault(); log('click:' + e.target.id); }, true);"
        "addEventListener('change', e => log('change:' + e.target.id + ':' + e.target.selectedIndex), true);"
        "</script></head><body>" + body + "<pre id=log></pre></body></html>";
    const bool link = linkText != "-";
    // The rule's answer, then what the page logged.
    auto act = [&](const ComPtr<IHTMLDocument2>& doc) {
      return link ? QString(ClickMoreLinkUnder(doc, linkText) ? "1" : "0")
                  : QString::number(int(ChooseFirstOptionOfFirstDropDown(doc)));
    };
    auto logOf = [&](const ComPtr<IHTMLDocument2>& doc) { return InnerOfFirst(doc, "<pre id=\"log\""); };

    LoadMarkup(html);
    // Counted after the load and compared before the log is read, because reading the log makes
    // engine calls as well.
    const int calls = m_host->Engine()->Calls();
    const QString fastAnswer = act(m_host->GetDocument());
    QCOMPARE(m_host->Engine()->Calls() - calls, 1);
    const QString fast = logOf(m_host->GetDocument());
    QCOMPARE(link ? fast : fast + fastAnswer, expected);
    // The answer has to agree with what happened in the page: a logged click goes with 1, an empty
    // log with 0.
    if (link) QCOMPARE(fastAnswer, QString(fast.isEmpty() ? "0" : "1"));

    // The first run has changed the page, both its log and the chosen option. The plain walk needs
    // a fresh copy, or it would find the drop-down already on option 0.
    LoadMarkup(html);
    const ComPtr<IHTMLDocument2> plain = std::make_shared<PlainDocument>(m_host->GetDocument());
    QCOMPARE(act(plain), fastAnswer);
    QCOMPARE(logOf(m_host->GetDocument()), fast);

    auto mem = MemDocument::Parse(html);
    QCOMPARE(act(mem), fastAnswer);
    // The in-memory model runs no script and keeps a list of events instead. They are written here
    // in the page's own log format, such as "click:n " or "change:s:0 ", so that the two can be
    // compared as strings.
    QString memLog;
    for (const MemEvent& e : mem->events)
      memLog += e.name == "click" ? "click:" + e.element->get_id() + ' '
                                  : "change:" + e.element->get_id() + ':' + QString::number(e.selectedIndex) + ' ';
    QCOMPARE(memLog, fast);
  }

  // The section texts a home page offers, on the engine (one call), through
  // the plain walk on the engine, and on the in-memory model.
  void sectionsInOneCallMatchThePlainWalk_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("texts");
    // Headings of different levels count, and blanks and line breaks around their text are
    // dropped. The texts stay in markup form, so "Kids &amp; Teens" keeps its reference, which is
    // also the form the link rule compares with.
    const QString nested =
        "<div><h2>Top Picks</h2><ul><li>River</li></ul><div><a href=/t>View more...</a></div></div>"
        "<div><h2> New eBooks Additions\n</h2><div><a href=/n>View more...</a></div></div>"
        "<div><h3>Kids &amp; Teens</h3><div><a href=/k>View more...</a></div></div>";
    QTest::newRow("nested sections, in order") << nested
                                               << QStringList{"Top Picks", "New eBooks Additions", "Kids &amp; Teens"};
    QTest::newRow("flat sections")
        << "<div><h2>Popular</h2><p><a href=#p>View more...</a></p><h2>New eBooks Additions</h2>"
           "<p><a href=#n>View more...</a></p></div>"
        << QStringList{"Popular", "New eBooks Additions"};
    QTest::newRow("no heading, a heading after the link, no grandparent")
        << "<div><p>Loose</p><div><a href=#a>View more...</a></div><h2>Later</h2></div>"
        << QStringList{};
    // "New" first stands in the first section, whose link it would choose.
    QTest::newRow("a text that leads elsewhere is left out")
        << "<div><h2>New and Popular</h2><p><a href=#p>View more...</a></p></div>"
           "<div><h2>New</h2><p><a href=#n>View more...</a></p></div>"
        << QStringList{"New and Popular"};
    QTest::newRow("no more-links") << "<div><h2>Top</h2><p><a href=#x>More</a></p></div>" << QStringList{};
  }
  // The same list is expected from the fast path, the plain walk and the in-memory model, and the
  // fast path may use only one engine call for the whole page.
  void sectionsInOneCallMatchThePlainWalk() {
    QFETCH(QString, body);
    const QString html = "<!DOCTYPE html><html><head><title>t</title></head><body>" + body + "</body></html>";
    LoadMarkup(html);
    const int calls = m_host->Engine()->Calls();
    const QStringList fast = ListSections(m_host->GetDocument());
    QCOMPARE(m_host->Engine()->Calls() - calls, 1);
    QTEST(fast, "texts");
    QTEST(ListSections(std::make_shared<PlainDocument>(m_host->GetDocument())), "texts");
    QTEST(ListSections(MemDocument::Parse(html)), "texts");
  }

  // The page keeps rewriting its title with a running number and with what its scripts noticed:
  // changes to the document, constructor runs and the type of a global. The check takes a title
  // written after the read and wants to see no trace of it.
  void noPageScriptSeesTheFastPath() {
    Load("/probe");
    auto doc = m_host->GetDocument();
    auto title = [&] { return InnerOfFirst(doc, "<title"); };
    QTRY_VERIFY(title().startsWith("gen "));
    // A title that is not there: every element, the whole walk.
    QCOMPARE(ReadMarkedTexts(doc, kTitleStart, kTitleEnd, "Not Here").texts, QStringList{"Probe One"});
    const int gen = title().section(' ', 1, 1).toInt();
    // Waits until the number is at least two higher than the one seen after the read. With 4 seen,
    // 6 is the first accepted, so a title that was already being prepared is not taken as proof.
    QTRY_VERIFY(title().section(' ', 1, 1).toInt() > gen + 1);
    QCOMPARE(title().section(' ', 2), QString("mutations 0 ctors 1 tw undefined"));
  }

  // Emptied without waiting for the page's answer, and a call right after
  // it is still answered.
  void siteStorageIsEmptied() {
    Load("/");
    QWebEnginePage* page = PageOf(m_host);
    QVERIFY(page);
    // What the page's own scripts see, in their world.
    auto stored = [page] {
      // The answer may come after this wait gave up.
      auto n = std::make_shared<int>(-1);
      page->runJavaScript("localStorage.length + sessionStorage.length", QWebEngineScript::MainWorld,
                          [n](const QVariant& v) { *n = v.toInt(); });
      return WaitUntil([n] { return *n >= 0; }) ? *n : -1;
    };
    page->runJavaScript("localStorage.setItem('a', '1'); sessionStorage.setItem('b', '2');",
                        QWebEngineScript::MainWorld);
    QTRY_COMPARE(stored(), 2);
    const int calls = m_host->Engine()->Calls();
    m_host->Engine()->ClearSiteStorage();
    QCOMPARE(m_host->Engine()->Calls(), calls);
    QCOMPARE(m_host->GetDocument()->get_URL(), m_site.Url("/").toString());
    QTRY_COMPARE(stored(), 0);
  }

  void documentCallsInsideBeforeNavigateAreRefused() {
    // The engine is waiting for this answer: a nested wait there never
    // returned, so the call answers null at once instead.
    Load("/");
    const int refused = m_host->Engine()->RefusedCalls();
    m_owner->probeHost = m_host;
    Load("/list/kids");
    m_owner->probeHost = nullptr;
    // One navigation raises one before-navigate notification, so there is exactly one probe. The
    // refusal counter confirms that the null came from a refused call and not from a page without
    // an address.
    QCOMPARE(m_owner->probed, QStringList{"<null>"});
    QCOMPARE(m_host->Engine()->RefusedCalls(), refused + 1);
  }

  // Walks through the plain queries on two site pages, then uses the handlers of the second page.
  // The facet comes last because choosing an option there leaves the page, after which handles
  // taken from it no longer answer.
  void queriesOnTheRealEngine() {
    Load("/");
    auto doc = m_host->GetDocument();
    QVERIFY(doc);
    {
      ElementFinder more(doc->get_links());
      QStringList hrefs;
      ComPtr<IHTMLElement> link;
      while (more.NextMatch(link)) hrefs << link->get_outerHTML();
      QCOMPARE(hrefs.size(), 3);
      QVERIFY(hrefs[1].contains("/list/new"));
      QVERIFY(!more.NextMatch(link));
      QVERIFY(link->get_outerHTML().contains("/list/kids"));  // out kept
    }
    const QString markup = GetDocumentMarkup(doc);
    QVERIFY(markup.startsWith("<html>"));
    QVERIFY(markup.contains("<h2>New eBooks Additions</h2>"));
    QVERIFY(doc->get_URL().endsWith("/"));

    Load("/list/new");
    doc = m_host->GetDocument();
    // The search text is in capitals while the engine writes tag names in lower case, so this also
    // shows that letter case does not matter to the finder.
    ElementFinder selects(doc->get_all(), "<SELECT ");
    ComPtr<IHTMLElement> facet, sort;
    QVERIFY(selects.NextMatch(facet));
    QVERIFY(selects.NextMatch(sort));
    QCOMPARE(sort->get_id(), QString("sort"));
    QCOMPARE(QueryInterface<IHTMLSelectElement>(facet)->get_selectedIndex(), 2);
    QVERIFY(!QueryInterface<IHTMLSelectElement>(doc->get_body()));
    // Firing on the already chosen option still runs the page's handler.
    ChooseOption(sort, 0);
    ChooseOption(sort, 0);
    // Cutting at the first ">" leaves only the body's start tag. The value 2 shows that the
    // handler ran for both choices, although the second one changed nothing.
    QCOMPARE(doc->get_body()->get_outerHTML().section('>', 0, 0), QString("<body data-sort-changes=\"2\""));
    // A collection of one element, and the body's parent is the root.
    QCOMPARE(doc->get_body()->get_parentElement()->get_tagName(), QString("HTML"));
    QVERIFY(!doc->get_body()->get_parentElement()->get_parentElement());
    QVERIFY(doc->get_body()->get_title().isEmpty());

    // The facet's handler navigates: the handle of the old page goes dead.
    m_owner->seen.clear();
    ChooseOption(facet, 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_owner->Completed("/SearchResults"), 15000);
    // A handle whose page is gone gives empty values, and -1 for the index, so code that holds on
    // to old elements has to be ready for those answers.
    QVERIFY(facet->get_outerHTML().isEmpty());
    QCOMPARE(QueryInterface<IHTMLSelectElement>(facet)->get_selectedIndex(), -1);
    QVERIFY(m_host->GetDocument()->get_URL().contains("SearchResults?list=new&facet=0"));
  }

  // The first point lies in the page's heading. The second is far outside the 800 by 600 window,
  // where there is no element to return.
  void elementFromPoint() {
    Load("/");
    auto doc = m_host->GetDocument();
    auto h1 = doc->elementFromPoint(20, 30);
    QVERIFY(h1);
    QCOMPARE(h1->get_tagName(), QString("H1"));
    QVERIFY(!doc->elementFromPoint(5000, 5000));
  }

  void missedDeadlineAnswersEmpty() {
    Load("/busy");
    auto doc = m_host->GetDocument();
    QVERIFY(doc->get_URL().endsWith("/busy"));
    ElementFinder f(doc->get_all(), "<p id=\"busy\"");
    ComPtr<IHTMLElement> p;
    QVERIFY(f.NextMatch(p));
    auto fire = QueryInterface<IHTMLElement3>(p);
    QVERIFY(fire);
    // The page's click handler holds its thread for 1.5 s and cancels the
    // click: a call that sets it off answers true, but only after the
    // handler is done, so no earlier than 1.5 s after it was sent, however
    // loaded the machine.
    IEngineControl* engine = m_host->Engine();
    const int misses = engine->MissedAnswers(), deadline = engine->CallDeadline();
    // The first click runs under the normal deadline and shows that the call succeeds when given
    // enough time. Only then does the later miss prove something about the deadline.
    QVERIFY(fire->fireEvent("onclick", nullptr));
    QCOMPARE(engine->MissedAnswers(), misses);
    // With 300 ms against a handler that takes 1500 ms, the call has to miss. The old deadline is
    // put back before the comparisons, because a failed one returns at once and would leave the
    // short deadline to the tests that follow.
    engine->SetCallDeadline(300);
    const bool answer = fire->fireEvent("onclick", nullptr);
    engine->SetCallDeadline(deadline);
    QCOMPARE(engine->MissedAnswers(), misses + 1);
    QCOMPARE(answer, false);  // the call that missed answered empty
    // Noted for the final check of the run, which would otherwise take this intended miss for an
    // unexpected one.
    m_expectedMisses = engine->MissedAnswers();
    // Once the page is free again, calls answer; the late answer harmed nothing.
    QTRY_COMPARE_WITH_TIMEOUT(p->get_innerHTML(), QString("busy"), 10000);
    QCOMPARE(engine->MissedAnswers(), m_expectedMisses);
  }

  // A key pressed while a document call waits for the page reaches its
  // widget once the call has returned, not inside it. The key comes the way
  // the platform brings one, queued for the event loop (QTest's own keys are
  // sent straight to the widget and never queue).
  void aKeyPressedDuringACallComesAfterIt() {
    // Sends a key while a call is waiting, then checks that the edit received it after the call
    // had ended. The edit must have the focus first, since the key is addressed to a window and
    // goes on to the focused widget.
    Load("/busy");
    ElementFinder f(m_host->GetDocument()->get_all(), "<p id=\"busy\"");
    ComPtr<IHTMLElement> p;
    QVERIFY(f.NextMatch(p));
    auto fire = QueryInterface<IHTMLElement3>(p);
    QVERIFY(fire);
    IEngineControl* engine = m_host->Engine();
    QLineEdit edit;
    edit.show();
    QVERIFY(Activate(&edit));
    edit.setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), &edit);
    // Whether a call was waiting when each key reached the edit.
    QList<bool> reachedInCall;
    // Notes the moment of a key press and returns false, so the event still goes on to the edit
    // and its text changes.
    struct Probe : QObject {
      std::function<void()> seen;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) seen();
        return false;
      }
    } probe;
    probe.seen = [&] { reachedInCall << engine->CallWaiting(); };
    edit.installEventFilter(&probe);
    // Pressed as soon as the call waits; the page's click handler then holds
    // it for 1.5 s.
    bool pressedInCall = false;
    QTimer press;
    press.setInterval(1);
    // The timer fires while the call below waits, so the wait has to let timers run. It checks
    // each millisecond until a call is waiting and then stops itself, so that the key is sent only
    // once.
    connect(&press, &QTimer::timeout, this, [&] {
      if (!engine->CallWaiting()) return;
      press.stop();
      pressedInCall = true;
      QWindow* window = edit.windowHandle();
      QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
          window, QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
      QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
          window, QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
    });
    press.start();
    QVERIFY(fire->fireEvent("onclick", nullptr));
    // Makes sure the key really was sent during the call. Otherwise a key that came later would
    // pass the last check without testing anything.
    QVERIFY(pressedInCall);
    QTRY_COMPARE(edit.text(), QString("a"));
    // One entry means the press arrived once, and false means that no call was waiting when it
    // did.
    QCOMPARE(reachedInCall, QList<bool>{false});
  }

  // A call the page answered with a failure says which: not "not found".
  void aFailedCallSaysWhy_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    // An interface name that is a plain function: instanceof throws.
    QTest::newRow("the script threw") << "throws" << "the page's script failed: TypeError: ";
    QTest::newRow("the element is gone") << "gone" << "the element the scan held is gone";
    QTest::newRow("an answer after a failure") << "answers" << "";
  }
  void aFailedCallSaysWhy() {
    QFETCH(QString, how);
    QFETCH(QString, reason);
    IEngineControl* engine = m_host->Engine();
    Load("/");
    auto body = m_host->GetDocument()->get_body();
    QVERIFY(body);
    // Taken after the body was fetched, so only the calls below can raise it. Each row provokes
    // exactly one failure.
    const int failed = engine->FailedAnswers();
    if (how == "throws") {
      QVERIFY(!body->SupportsInterface("alert"));
    } else if (how == "gone") {
      Load("/list/new");
      QCOMPARE(body->get_innerHTML(), QString());
    } else {
      // The failing call is followed by one that succeeds. The count of failures stays raised, but
      // the reason is emptied again, because it speaks only of the latest call.
      QVERIFY(!body->SupportsInterface("alert"));
      QVERIFY(body->SupportsInterface("HTMLBodyElement"));
    }
    QCOMPARE(engine->FailedAnswers(), failed + 1);
    QVERIFY2(reason.isEmpty() ? engine->FailedAnswerReason().isEmpty()
                              : engine->FailedAnswerReason().startsWith(reason),
             qPrintable(engine->FailedAnswerReason()));
    QCOMPARE(m_host->FailedAnswerReason(), engine->FailedAnswerReason());
  }

  void endingOneControlsWaitsLeavesAnothersCalls() {
    // Declared before the window, so it is destroyed after it: locals go in reverse order, and the
    // window must go before its owner, as at the end of the run.
    Owner owner;
    owner.resize(400, 300);
    SimpleBrowserWindow other;
    QVERIFY(other.Create(QRect(0, 0, 400, 300), &owner));
    QTRY_VERIFY_WITH_TIMEOUT(owner.Completed("about:blank"), 15000);
    other.Navigate(m_site.Url("/list/new").toString());
    QTRY_VERIFY_WITH_TIMEOUT(owner.Completed("/list/new"), 15000);
    Load("/");
    auto ours = m_host->GetDocument(), theirs = other.GetDocument();
    QVERIFY(theirs->get_URL().endsWith("/list/new"));
    const int refused = other.Engine()->RefusedCalls(), ourRefused = m_host->Engine()->RefusedCalls();
    // After this, calls on that window's document are refused at once and give an empty answer,
    // even though the document handle was taken earlier. The counters show one refusal there and
    // none on the shared host.
    other.EndWaits();
    QCOMPARE(theirs->get_URL(), QString());
    QCOMPARE(other.Engine()->RefusedCalls(), refused + 1);
    QVERIFY(ours->get_URL().endsWith("/"));
    QCOMPARE(m_host->Engine()->RefusedCalls(), ourRefused);
  }

  void theLibraryIsReadOrSaysWhyNot_data() {
    // The %1 in a message is replaced by the full path when the row runs, since the temporary
    // directory is only known then. An empty message marks the row that must succeed.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("problem");
    QTest::newRow("the resource") << ":/browser/engine.js" << "";
    QTest::newRow("missing") << "missing.js" << "the engine's page library %1 cannot be read: ";
    QTest::newRow("empty") << "empty.js" << "the engine's page library %1 is empty";
  }
  void theLibraryIsReadOrSaysWhyNot() {
    QFETCH(QString, file);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile empty(dir.filePath("empty.js"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    // A name that starts with a colon is a path into the program's Qt resources and is used as it
    // stands; the others are placed in the temporary directory.
    const QString path = file.startsWith(':') ? file : dir.filePath(file);
    QString why;
    const QString text = webdom::ReadLibrary(path, why);
    if (problem.isEmpty()) {
      QCOMPARE(why, QString());
      QCOMPARE(text, webdom::Library());
      // The placeholder in the library must have been replaced by the nonce, so the text has to
      // contain the one and not the other.
      QVERIFY(text.contains(webdom::Nonce()));
      QVERIFY(!text.contains("@NONCE@"));
    } else {
      QCOMPARE(text, QString());
      // Only the beginning is compared, because a message about an unreadable file goes on with
      // the system's own reason.
      QVERIFY2(why.startsWith(problem.arg(path)), qPrintable(why));
    }
  }

  // What the page's own scripts see must not tell a light load from a full
  // one: the same report of events and states, the same titles.
  void aLightLoadLooksLikeAFullOne_data() {
    QTest::addColumn<QString>("page");
    for (const char* page : {"fallback", "fallback-reset", "row-removes-itself", "drop-down-after-preload",
                             "natural-size", "srcset-and-picture", "css-background", "decode", "lazy", "canvas",
                             "cross-origin-attribute", "other-image-kinds"})
      QTest::newRow(page) << QString(page);
  }
  // Loads the same scripted page twice, light and full, and compares what its script reported. The
  // image counts show that the two loads really differed, so equal reports mean something.
  void aLightLoadLooksLikeAFullOne() {
    QFETCH(QString, page);
    Scripted light, full;
    ReadScripted(page, true, light);
    // Comes before the check for failure, so that leaving early does not keep the shared host in
    // light mode for later tests.
    m_host->SetLight(false);
    // A failed check in the helper returns only from the helper. Without asking here, the test
    // would go on and compare half-filled results.
    if (QTest::currentTestFailed()) return;
    ReadScripted(page, false, full);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(light.images, 0);  // it was light: no image came from the site
    QVERIFY(full.images > 0);
    QCOMPARE(light.report, full.report);
    QCOMPARE(light.titles, full.titles);
    QCOMPARE(full.titles, (QStringList{"Book 1", "Book 2", "Book 3"}));
  }

  void findOverManyElements() {
    // The padding makes the site serve a much larger page for this one load. It is set back right
    // after the load, so later tests get the normal page.
    m_site.options().padding = 5000;
    Load("/list/new");
    m_site.options().padding = 0;
    auto doc = m_host->GetDocument();
    ElementFinder f(doc->get_all(), "<select ");
    ComPtr<IHTMLElement> s;
    const int before = m_host->Engine()->Calls();
    QVERIFY(f.NextMatch(s));
    QCOMPARE(s->get_id(), QString("facet"));
    // Without a bound, a search that asks the page about one element at a time would also pass,
    // only slowly. The limit of two calls holds however many elements the page has.
    QVERIFY(m_host->Engine()->Calls() - before <= 2);  // one round trip, plus the id read
  }

  // A call that the renderer's death ends is no answer missed: it did not
  // wait out its deadline, and the renderer's loss is what the scan hears
  // (a page dying of its memory was said to be one that "did not answer
  // within 10 s", 1.5 s into the check). Last: it leaves the host without a
  // renderer, which the engine's next navigation may be stopped by.
  void aCallTheRenderersDeathEndsMissesNothing() {
    Load("/busy");
    auto doc = m_host->GetDocument();
    ElementFinder f(doc->get_all(), "<p id=\"busy\"");
    ComPtr<IHTMLElement> p;
    QVERIFY(f.NextMatch(p));
    auto fire = QueryInterface<IHTMLElement3>(p);
    QVERIFY(fire);
    QWebEnginePage* page = PageOf(m_host);
    QVERIFY(page && page->renderProcessPid() > 0);
    IEngineControl* engine = m_host->Engine();
    const int misses = engine->MissedAnswers(), refused = engine->RefusedCalls();
    // Killed while the click's handler holds the page's thread for 1.5 s
    // and the call waits for its answer.
    const pid_t renderer = pid_t(page->renderProcessPid());
    QTimer::singleShot(300, [renderer] { ::kill(renderer, SIGKILL); });
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(fire->fireEvent("onclick", nullptr), false);
    QVERIFY2(waited.elapsed() < 1500, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(engine->MissedAnswers(), misses);
    QCOMPARE(engine->RefusedCalls(), refused + 1);
  }
};

TW_TEST_MAIN(TstEngine)
#include "tst_engine.moc"
