// Element finder, ChooseOption and GetDocumentMarkup on the in-memory model.
#include <QtTest>

#include "browser/core/DocQueries.h"
#include "MemDom.h"

namespace {
QStringList Ids(ElementFinder& f) {
  QStringList ids;
  ComPtr<IHTMLElement> e;
  while (f.NextMatch(e)) ids << e->get_id();
  return ids;
}
}  // namespace

class TstQueries : public QObject {
  Q_OBJECT
 private slots:
  void outerFinder_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("match");
    QTest::addColumn<QStringList>("ids");
    const QString page =
        "<html id=h><body id=b>"
        "<SELECT id=s1 name=x><option id=o1>a</option></SELECT>"
        "<select id=s2><option>b</option></select>"
        "<select name=y id=s3></select>"
        "<selection id=s4></selection>"
        "<p id=p>x</p></body></html>";
    QTest::newRow("empty text matches all")
        << "<html id=h><body id=b><p id=p></p></body></html>" << "" << QStringList{"h", "", "b", "p"};
    QTest::newRow("null text matches all")
        << "<html id=h><body id=b></body></html>" << QString() << QStringList{"h", "", "b"};
    // s2's markup is <select id=...> so it matches; only an attribute-less tag
    // or a longer tag name does not.
    QTest::newRow("select tag") << page << "<select " << QStringList{"s1", "s2", "s3"};
    QTest::newRow("attribute-less select")
        << "<html><body><select><option>a</option></select></body></html>" << "<select " << QStringList{};
    QTest::newRow("longer tag name") << "<html><body><selectx id=a></selectx></body></html>"
                                     << "<select" << QStringList{"a"};
    QTest::newRow("short markup") << "<html><body><br id=a></body></html>" << "<br id=\"a\">xxxxxxx"
                                  << QStringList{};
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
    ElementFinder f(doc->get_links());
    QTEST(Ids(f), "ids");
  }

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
      doc->collectionLengthFails = true;
      ElementFinder f(doc->get_all(), "");
      QCOMPARE(Ids(f), QStringList{});
    }
    {  // a missing item ends the walk, later items are never reached
      auto doc = MemDocument::Parse(html);
      doc->collectionMissingFrom = 3;
      ElementFinder f(doc->get_all(), "<i ");
      ComPtr<IHTMLElement> out;
      QVERIFY(!f.NextMatch(out));
      QVERIFY(!out);
      QVERIFY(!f.NextMatch(out));
    }
    {  // an item that is not an element is passed over
      auto doc = MemDocument::Parse(html);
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

  void chooseOptionFiresEvenWhenChosen() {
    auto doc = MemDocument::Parse(
        "<html><body><select id=s><option>a</option><option selected>b</option></select>"
        "<p id=p></p></body></html>");
    auto sel = doc->ById("s");
    ChooseOption(sel, 0);
    ChooseOption(sel, 0);
    QCOMPARE(int(doc->events.size()), 2);
    QCOMPARE(doc->events[0].name, QString("onchange"));
    QCOMPARE(doc->events[0].selectedIndex, 0);
    QCOMPARE(doc->events[1].selectedIndex, 0);
    ChooseOption(doc->ById("p"), 0);  // not a drop-down: nothing
    QCOMPARE(int(doc->events.size()), 2);
  }

  void documentMarkup() {
    const QString html = "<html lang=en><head><title>t</title></head><body><p>x</p></body></html>";
    auto doc = MemDocument::Parse(html);
    QCOMPARE(GetDocumentMarkup(doc),
             QString("<html lang=\"en\"><head><title>t</title></head><body><p>x</p></body></html>"));
    auto bodiless = MemDocument::Parse("<html><head></head></html>");
    bodiless->root->RemoveChildAt(1);
    QCOMPARE(GetDocumentMarkup(bodiless), QString());
    QCOMPARE(GetDocumentMarkup(nullptr), QString());
  }
};

QTEST_GUILESS_MAIN(TstQueries)
#include "tst_queries.moc"
