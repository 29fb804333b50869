// The title extraction, the title shown and the list of new titles over
// arbitrary markup and stored titles.
#include "FuzzCheck.h"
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

  const QStringList all = ExtractTitles(markup);
  for (const QString& t : all) FUZZ_CHECK(markup.contains(t));
  // The title shown is what the document held, and never longer than the
  // title cut: every reference is longer than what it stands for.
  for (const QString& t : all) {
    FUZZ_CHECK(ReadableTitle(SerializerEscaped(t)) == t);
    FUZZ_CHECK(ReadableTitle(t).size() <= t.size());
  }

  // The current title of the result-page rule, found the plain way.
  QString current;
  bool hasCurrent = false;
  const qsizetype s = markup.indexOf(kTitleStart);
  if (s >= 0) {
    const qsizetype e = markup.indexOf(kTitleEnd, s + kTitleStart.size());
    if (e >= 0) {
      current = markup.mid(s + kTitleStart.size(), e - s - kTitleStart.size());
      hasCurrent = true;
    }
  }
  FUZZ_CHECK(hasCurrent == !all.isEmpty());
  if (hasCurrent) FUZZ_CHECK(all.first() == current);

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

  // Stopping at the first text gives the current title.
  const MarkedTexts first = FindMarkedTexts(markup, kTitleStart, kTitleEnd, {}, true);
  FUZZ_CHECK(first.texts == all.mid(0, 1));
  return 0;
}
