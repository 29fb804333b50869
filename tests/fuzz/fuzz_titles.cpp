// The title extraction and the list of new titles over arbitrary markup and
// stored titles.
#include "FuzzCheck.h"
#include "browser/DocQueries.h"
#include "scanner/TitleList.h"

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
