// Element finder, ChooseOption, GetDocumentMarkup and the marked texts on the
// in-memory model.
#include <QtTest>

#include "browser/core/DocQueries.h"
#include "MemDom.h"
#include "scanner/core/TitleList.h"

namespace {
// Drains the finder and keeps the ids in the order the matches come. An element without an id adds
// an empty string, so the expected lists count such elements too.
QStringList Ids(ElementFinder& f) {
  QStringList ids;
  ComPtr<IHTMLElement> e;
  while (f.NextMatch(e)) ids << e->get_id();
  return ids;
}
}  // namespace

// Qt Test runs each private slot, and a slot ending in _data fills the table for the slot of the
// same name without that ending. Rename the two together, or the test loses its rows.
class TstQueries : public QObject {
  Q_OBJECT
 private slots:
  void outerFinder_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("match");
    QTest::addColumn<QStringList>("ids");
    // The match text is compared with the start of an element's markup. s1 is written in capitals,
    // s3 has another attribute before its id, and selection shares its first letters with select.
    const QString page =
        "<html id=h><body id=b>"
        "<SELECT id=s1 name=x><option id=o1>a</option></SELECT>"
        "<select id=s2><option>b</option></select>"
        "<select name=y id=s3></select>"
        "<selection id=s4></selection>"
        "<p id=p>x</p></body></html>";
    // The empty string in the expected ids is the head element, which the parser adds although the
    // source has none.
    QTest::newRow("empty text matches all")
        << "<html id=h><body id=b><p id=p></p></body></html>" << "" << QStringList{"h", "", "b", "p"};
    QTest::newRow("null text matches all")
        << "<html id=h><body id=b></body></html>" << QString() << QStringList{"h", "", "b"};
    // s2's markup is <select id=...> so it matches; only an attribute-less tag
    // or a longer tag name does not.
    QTest::newRow("select tag") << page << "<select " << QStringList{"s1", "s2", "s3"};
    // The markup here begins "<select>", so the character after the name is ">" and not the space
    // the match text ends in.
    QTest::newRow("attribute-less select")
        << "<html><body><select><option>a</option></select></body></html>" << "<select " << QStringList{};
    // Without the trailing space the text is also the start of "<selectx id=", so the longer tag
    // does match.
    QTest::newRow("longer tag name") << "<html><body><selectx id=a></selectx></body></html>"
                                     << "<select" << QStringList{"a"};
    // The match text is longer than the whole element: the markup has 11 characters, the text 18.
    // The comparison has to fail although all 11 agree.
    QTest::newRow("short markup") << "<html><body><br id=a></body></html>" << "<br id=\"a\">xxxxxxx"
                                  << QStringList{};
    // Attributes keep their source order in the markup, so b begins with its id and fails on the
    // same name and value.
    QTest::newRow("name first")
        << "<html><body><select name=\"Sort\" id=a></select><select id=b name=\"Sort\"></select></body></html>"
        << "<select name=\"Sort\"" << QStringList{"a"};
  }
  void outerFinder() {
    QFETCH(QString, html);
    QFETCH(QString, match);
    auto doc = MemDocument::Parse(html);
    ElementFinder f(doc->get_all(), match);
    QTEST(Ids(f), "ids");
  }

  void moreLinkFinder_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("exact, case, prefix")
        << "<html><body><a href=1 id=a>View more...</a><a href=2 id=b>VIEW MORE...</a>"
           "<a href=3 id=c>View more... titles</a></body></html>"
        << QStringList{"a", "b", "c"};
    // The first anchor shows the same words as a match but its content begins with a tag, the
    // second begins with a space, and the third ends in the single character U+2026 instead of
    // three dots.
    QTest::newRow("wrapped or preceded")
        << "<html><body><a href=1 id=a><span>View more...</span></a><a href=2 id=b> View more...</a>"
           "<a href=3 id=c>View more\u2026</a></body></html>"
        << QStringList{};
    QTest::newRow("anchor without href is no link")
        << "<html><body><a id=a>View more...</a><a href=x id=b>View more...</a></body></html>"
        << QStringList{"b"};
  }
  void moreLinkFinder() {
    QFETCH(QString, html);
    auto doc = MemDocument::Parse(html);
    // With no match text given, the finder looks for the "View more..." wording by itself.
    ElementFinder f(doc->get_links());
    QTEST(Ids(f), "ids");
  }

  // A failed search returns false and leaves the last match in the out pointer, so a caller must
  // go by the return value and not by the pointer.
  void twoMatchesThenFalseKeepsOut() {
    auto doc = MemDocument::Parse("<html><body><i id=a></i><b id=x></b><i id=b></i></body></html>");
    ElementFinder f(doc->get_all(), "<i ");
    ComPtr<IHTMLElement> out;
    QVERIFY(f.NextMatch(out));
    QCOMPARE(out->get_id(), QString("a"));
    QVERIFY(f.NextMatch(out));
    QCOMPARE(out->get_id(), QString("b"));
    QVERIFY(!f.NextMatch(out));
    QCOMPARE(out->get_id(), QString("b"));
    QVERIFY(!f.NextMatch(out));
  }

  void collectionFaults() {
    // html, head, body, then the two i elements: positions 3 and 4.
    const QString html = "<html id=h><body id=b><i id=a></i><i id=c></i></body></html>";
    {  // unreadable count: nothing matches
      auto doc = MemDocument::Parse(html);
      // The flag is set before the collection is taken and the finder is built, so it holds
      // whenever the count is read.
      doc->collectionLengthFails = true;
      // Empty text would match every element, so an empty result can only come from the failed
      // count.
      ElementFinder f(doc->get_all(), "");
      QCOMPARE(Ids(f), QStringList{});
    }
    {  // a missing item ends the walk, later items are never reached
      auto doc = MemDocument::Parse(html);
      // Position 3 is the first i element, so no match comes before the gap and the out pointer is
      // still null afterwards.
      doc->collectionMissingFrom = 3;
      ElementFinder f(doc->get_all(), "<i ");
      ComPtr<IHTMLElement> out;
      QVERIFY(!f.NextMatch(out));
      QVERIFY(!out);
      QVERIFY(!f.NextMatch(out));
    }
    {  // an item that is not an element is passed over
      auto doc = MemDocument::Parse(html);
      // Position 3 is a, so only c at position 4 is left. Unlike a missing item, this one does not
      // end the walk.
      doc->collectionNonElementAt = 3;
      ElementFinder f(doc->get_all(), "<i ");
      QCOMPARE(Ids(f), QStringList{"c"});
    }
    {  // count read once: elements added later are not examined
      auto doc = MemDocument::Parse(html);
      auto coll = doc->get_all();
      ElementFinder f(coll, "<i ");
      std::static_pointer_cast<MemCollection>(coll)->items.push_back(MemDocument::Parse("<i id=z></i>")->root);
      QCOMPARE(Ids(f), (QStringList{"a", "c"}));
    }
  }

  // Option b, index 1, starts out selected. The first call moves the choice to 0, the second finds
  // 0 already chosen, and both must raise onchange.
  void chooseOptionFiresEvenWhenChosen() {
    auto doc = MemDocument::Parse(
        "<html><body><select id=s><option>a</option><option selected>b</option></select>"
        "<p id=p></p></body></html>");
    auto sel = doc->ById("s");
    ChooseOption(sel, 0);
    ChooseOption(sel, 0);
    QCOMPARE(int(doc->events.size()), 2);
    QCOMPARE(doc->events[0].name, QString("onchange"));
    // The index is the one recorded with the event. Firing before the selection is set would show
    // 1 here.
    QCOMPARE(doc->events[0].selectedIndex, 0);
    QCOMPARE(doc->events[1].selectedIndex, 0);
    ChooseOption(doc->ById("p"), 0);  // not a drop-down: nothing
    QCOMPARE(int(doc->events.size()), 2);
  }

  // What is a title, on the model's walk; the engine's fast path is held to
  // the same rows in tst_engine.
  void markedTexts_data() {
    // An empty stopAt means no stop text. The markers include the quote characters around a title,
    // so the expected texts come without them.
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("stopAt");
    QTest::addColumn<bool>("firstOnly");
    QTest::addColumn<QStringList>("texts");
    const QString three = "<a title=\"'One'\">1</a><span title=\"'Two'\">2</span><p><i title=\"'Three'\">3</i></p>";
    const QStringList all{"One", "Two", "Three"};
    QTest::newRow("on whatever element, in page order") << three << kTitleStart << kTitleEnd << "" << false << all;
    QTest::newRow("first only") << three << kTitleStart << kTitleEnd << "" << true << QStringList{"One"};
    // The stop text itself is still part of the result; only what follows it is left out.
    QTest::newRow("stop at the second") << three << kTitleStart << kTitleEnd << "Two" << false
                                        << QStringList{"One", "Two"};
    QTest::newRow("stop title absent") << three << kTitleStart << kTitleEnd << "Zero" << false << all;
    // A NUL in the source makes an attribute named U+FFFD before the title.
    QTest::newRow("a title after an attribute from a NUL")
        << QString("<p ") + QChar(0) + " title=\"'One'\">1</p>" << kTitleStart << kTitleEnd << "" << false
        << QStringList{"One"};
    // In each of these the markup contains title= followed by a quoted text, so a plain search of
    // the markup would find five. Only the attribute whose whole name is title counts.
    QTest::newRow("other attributes that end in title")
        << "<a data-title=\"'Data'\">d</a><a data-subtitle=\"'Sub'\">s</a><a data-tooltip-title=\"'Tip'\">t</a>"
           "<svg><a xlink:title=\"'Xlink'\"></a></svg><a title=\"'Real'\">r</a>"
        << kTitleStart << kTitleEnd << "" << false << QStringList{"Real"};
    QTest::newRow("a marker in another attribute's value")
        << "<a alt=\"title=&quot;'Alt'&quot;\" data-x='title=\"&#39;X&#39;\"'>a</a>" << kTitleStart << kTitleEnd
        << "" << false << QStringList();
    QTest::newRow("text, comments, scripts, noscript and templates hold none")
        << "<p>title=\"'Text'\"</p><!-- <a title=\"'Comment'\"> --><script>s = '<a title=\"\\'Script\\'\">'</script>"
           "<style>/* title=\"'Style'\" */</style><noscript><a title=\"'Noscript'\">n</a></noscript>"
           "<template><a title=\"'Template'\">t</a></template><textarea><a title=\"'Textarea'\"></textarea>"
        << kTitleStart << kTitleEnd << "" << false << QStringList();
    // A value needs its own opening and closing quote, so a lone quote cannot serve as both and
    // blanks outside the quotes rule it out. Two quotes with nothing between give an empty text,
    // and the end is sought at the end of the value, which keeps the apostrophe in It's.
    QTest::newRow("quotes at both ends, or no title")
        << "<a title=\"'Open\">1</a><a title=\"Closed'\">2</a><a title=\"'\">3</a><a title=\"Bare\">4</a>"
           "<a title=\" 'Blank' \">5</a><a title=\"''\">6</a><a title=\"'It's'\">7</a>"
        << kTitleStart << kTitleEnd << "" << false << QStringList{"", "It's"};
    QTest::newRow("the name in any letter case, as the parser makes it")
        << "<a TITLE=\"'Upper'\">u</a><svg><text Title=\"'Svg'\">t</text></svg>" << kTitleStart << kTitleEnd << ""
        << false << QStringList{"Upper", "Svg"};
    // Texts come back in escaped form: ampersand, double quote and no-break space stay entities,
    // while the angle brackets come out plain. The second value starts with a double quote, not a
    // single one, so it is no title.
    QTest::newRow("as the markup writes it")
        << "<a title=\"'Fish &amp; Chips &quot;Deluxe&quot;&nbsp;Ed. &lt;2&gt;'\">f</a><a title='\"Quoted\" &amp'>q</a>"
        << kTitleStart << kTitleEnd << "" << false
        << QStringList{"Fish &amp; Chips &quot;Deluxe&quot;&nbsp;Ed. <2>"};
    const QString shadow =
        "<p title=\"'Static'\">s</p><div><template shadowrootmode=open><ul><li title=\"'Shadow One'\">1</li>"
        "<li><x-row><template shadowrootmode=open><b title=\"'Deep'\">d</b></template></x-row></li>"
        "<li title=\"'Shadow Two'\">2</li></ul></template><i title=\"'Light'\">l</i></div><p title=\"'After'\">a</p>";
    // The walk enters a host's shadow tree before its ordinary children, and does so again for the
    // nested x-row. That puts Deep between the two shadow items and Light after them.
    QTest::newRow("open shadow roots at their host, before its children")
        << shadow << kTitleStart << kTitleEnd << "" << false
        << QStringList{"Static", "Shadow One", "Deep", "Shadow Two", "Light", "After"};
    // The stop is met two shadow trees down and has to end the outer walks as well, or Shadow Two,
    // Light and After would follow.
    QTest::newRow("stop in a shadow root") << shadow << kTitleStart << kTitleEnd << "Deep" << false
                                           << QStringList{"Static", "Shadow One", "Deep"};
    QTest::newRow("closed shadow roots are out of reach")
        << "<div><template shadowrootmode=closed><a title=\"'Closed'\">c</a></template><a title=\"'Light'\">l</a></div>"
        << kTitleStart << kTitleEnd << "" << false << QStringList{"Light"};
    // An a element cannot host a shadow root, and a div takes only one, so the first and third
    // templates stay ordinary templates whose content is not walked.
    QTest::newRow("a template on an element that hosts none stays a template")
        << "<a><template shadowrootmode=open><i title=\"'T'\">t</i></template></a>"
           "<div><template shadowrootmode=open><i title=\"'First'\"></i></template>"
           "<template shadowrootmode=open><i title=\"'Second'\"></i></template></div>"
        << kTitleStart << kTitleEnd << "" << false << QStringList{"First"};
    // The start marker names the attribute, here alt. The second image lacks the closing bracket
    // and is left out.
    QTest::newRow("markers of another attribute") << "<img alt=\"[Cover]\"><img alt=\"[Back\">" << "alt=\"["
                                                  << "]\"" << "" << false << QStringList{"Cover"};
    // The text between these markers is on the page, yet nothing is returned, because the start
    // marker must name an attribute.
    QTest::newRow("markers that name no attribute") << "<b>bold</b><a title=\"'T'\">t</a>" << "<b>" << "</b>"
                                                    << "" << false << QStringList();
  }
  void markedTexts() {
    QFETCH(QString, body);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, stopAt);
    QFETCH(bool, firstOnly);
    // The head holds a title element, so every row also checks that the element of that name is
    // not taken for the attribute.
    auto doc = MemDocument::Parse("<!DOCTYPE html><html><head><title>t</title></head><body>" + body + "</body></html>");
    QTEST(ReadMarkedTexts(doc, start, end, stopAt, firstOnly).texts, "texts");
  }

  void markedLinks_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("wanted");
    QTest::addColumn<QStringList>("links");  // text=address, in page order
    const QString page =
        "<a href=/a title=\"'A'\">a</a><a href=/x data-title=\"'A'\">x</a>"
        "<a href=/out><div><template shadowrootmode=open><a href=/s><span title=\"'S'\">s</span></a>"
        "<span title=\"'Top'\">t</span></template><span title=\"'Light'\">l</span></div></a>"
        "<span title=\"'None'\">n</span>";
    // None is the last marked text, so the whole page is walked. S finds its link inside the
    // shadow tree and Light finds the one around the div, but Top gets an empty address because
    // the search for a link does not leave the shadow tree.
    QTest::newRow("all") << page << QStringList{"None"}
                         << QStringList{"A=http://c/a", "S=http://c/s", "Top=", "Light=http://c/out", "None="};
    // The order of the wanted list does not matter. A comes first on the page, and once S is found
    // nothing is missing, so Top is not reached.
    QTest::newRow("stops once all wanted are found") << page << QStringList{"S", "A"}
                                                     << QStringList{"A=http://c/a", "S=http://c/s"};
    QTest::newRow("nothing wanted") << page << QStringList() << QStringList();
  }
  void markedLinks() {
    QFETCH(QString, body);
    QFETCH(QStringList, wanted);
    auto doc = MemDocument::Parse("<html><body>" + body + "</body></html>", "http://c/SearchResults");
    QStringList links;
    for (const auto& [text, link] : ReadMarkedLinks(doc, kTitleStart, kTitleEnd, wanted)) links << text + '=' + link;
    QTEST(links, "links");
  }

  void documentMarkup() {
    const QString html = "<html lang=en><head><title>t</title></head><body><p>x</p></body></html>";
    auto doc = MemDocument::Parse(html);
    // The unquoted lang value comes back in quotes, so the markup is written from the tree and is
    // not the source text.
    QCOMPARE(GetDocumentMarkup(doc),
             QString("<html lang=\"en\"><head><title>t</title></head><body><p>x</p></body></html>"));
    auto bodiless = MemDocument::Parse("<html><head></head></html>");
    // The parser adds a body even when the source has none, so it is taken out by hand; child 0 is
    // the head.
    bodiless->root->RemoveChildAt(1);
    QCOMPARE(GetDocumentMarkup(bodiless), QString());
    QCOMPARE(GetDocumentMarkup(nullptr), QString());
  }
};

QTEST_GUILESS_MAIN(TstQueries)
#include "tst_queries.moc"
