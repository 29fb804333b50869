// The title read, the title shown and the list of new titles over arbitrary
// markup and stored titles.
#include "FuzzCheck.h"
#include "MemDom.h"
#include "browser/core/DocQueries.h"
#include "scanner/core/TitleList.h"

namespace {
// A value with every character escaped that the engine's serializer escapes
// in any of its modes (HTML text, HTML attribute, XML attribute), as it
// escapes it.
QString SerializerEscaped(const QString& value) {
  QString out;
  for (const QChar c : value) {
    switch (c.unicode()) {
      case u'&': out += QStringLiteral("&amp;"); break;
      case u'<': out += QStringLiteral("&lt;"); break;
      case u'>': out += QStringLiteral("&gt;"); break;
      case u'"': out += QStringLiteral("&quot;"); break;
      case u'\t': out += QStringLiteral("&#9;"); break;
      case u'\n': out += QStringLiteral("&#10;"); break;
      case u'\r': out += QStringLiteral("&#13;"); break;
      case 0xA0: out += QStringLiteral("&nbsp;"); break;
      default: out += c;
    }
  }
  return out;
}

// The titles of the tree, stated on its values: each attribute named exactly
// title whose value begins and ends with ', without them, escaped as an HTML
// attribute value; an element, then its open shadow root, then its children,
// never a template's content.
void TreeTitles(const MemElement& e, QStringList& out) {
  for (const auto& [name, value] : e.attributes)
    if (name == QLatin1String("title") && value.size() >= 2 && value.startsWith(u'\'') && value.endsWith(u'\'')) {
      QString t;
      for (const QChar c : value.mid(1, value.size() - 2))
        t += c == u'&' ? QStringLiteral("&amp;") : c == u'"' ? QStringLiteral("&quot;")
             : c == QChar(0xA0) ? QStringLiteral("&nbsp;") : QString(c);
      out << t;
    }
  if (e.shadowRoot && e.shadowRoot->shadowMode == QLatin1String("open"))
    for (const auto& c : e.shadowRoot->ChildElements()) TreeTitles(*c, out);
  if (e.foreign || e.tag != QLatin1String("template"))
    for (const auto& c : e.ChildElements()) TreeTitles(*c, out);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString input = FuzzText(data, size);
  // The first line is the stored title, then the seen titles, split by '|';
  // the rest is the markup.
  const qsizetype cut = input.indexOf(u'\n');
  const QStringList stored = cut < 0 ? QStringList() : input.left(cut).split(u'|');
  const QString last = stored.value(0);
  const QStringList seen = stored.mid(1);
  const QString markup = cut < 0 ? input : input.mid(cut + 1);

  auto doc = MemDocument::Parse(markup);
  const QStringList all = ReadMarkedTexts(doc, kTitleStart, kTitleEnd).texts;
  QStringList stated;
  if (doc->root) TreeTitles(*doc->root, stated);
  FUZZ_CHECK(all == stated);
  // The title shown is what the document held, and never longer than the
  // title cut: every reference is longer than what it stands for.
  for (const QString& t : all) {
    FUZZ_CHECK(ReadableTitle(SerializerEscaped(t)) == t);
    FUZZ_CHECK(ReadableTitle(t).size() <= t.size());
  }
  const bool hasCurrent = !all.isEmpty();
  const QString current = all.value(0);

  const NewTitles news = FindNewTitles(all, last, seen);
  auto inS = [&](const QString& t) { return (!last.isEmpty() && t == last) || seen.contains(t); };
  qsizetype lowest = -1;
  for (qsizetype i = 0; i < all.size(); ++i)
    if (inS(all[i])) lowest = i;
  FUZZ_CHECK(news.lastFound == (lowest >= 0));
  // Exactly the titles not in S above the lowest title of S (all of them
  // without one), each once, in the order of their first appearance.
  QStringList expected;
  for (qsizetype i = 0; i < (lowest >= 0 ? lowest : all.size()); ++i)
    if (!inS(all[i]) && !expected.contains(all[i])) expected << all[i];
  FUZZ_CHECK(news.titles == expected);
  if (hasCurrent && !inS(current)) FUZZ_CHECK(!news.titles.isEmpty() && news.titles.first() == current);

  // Stopping at the first text gives the current title; stopping at any
  // title, the titles up to its first place.
  FUZZ_CHECK(ReadMarkedTexts(doc, kTitleStart, kTitleEnd, {}, true).texts == all.mid(0, 1));
  if (hasCurrent) {
    // An empty text stops nothing.
    const QString stop = all[qsizetype(size % size_t(all.size()))];
    FUZZ_CHECK(ReadMarkedTexts(doc, kTitleStart, kTitleEnd, stop).texts ==
               (stop.isEmpty() ? all : all.mid(0, all.indexOf(stop) + 1)));
  }
  return 0;
}
