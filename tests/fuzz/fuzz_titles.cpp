// The title extraction and the list of new titles over arbitrary markup and
// stored titles.
#include "FuzzCheck.h"
#include "browser/DocQueries.h"
#include "scanner/TitleList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString input = FuzzText(data, size);
  // The first line is the stored title, the rest the markup.
  const qsizetype cut = input.indexOf(u'\n');
  const QString last = cut < 0 ? QString() : input.left(cut);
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

  const NewTitles news = FindNewTitles(all, last);
  FUZZ_CHECK(news.titles.size() <= all.size());
  for (qsizetype i = 0; i < news.titles.size(); ++i) FUZZ_CHECK(news.titles[i] == all[i]);
  if (!last.isEmpty()) FUZZ_CHECK(!news.titles.contains(last));
  FUZZ_CHECK(news.lastFound == (!last.isEmpty() && all.contains(last)));
  if (hasCurrent && current != last) FUZZ_CHECK(!news.titles.isEmpty() && news.titles.first() == current);

  // Stopping at the stored title gives the same prefix, and the title itself.
  const MarkedTexts upTo = FindMarkedTexts(markup, kTitleStart, kTitleEnd, last);
  FUZZ_CHECK(upTo.texts.mid(0, news.titles.size()) == news.titles);
  return 0;
}
