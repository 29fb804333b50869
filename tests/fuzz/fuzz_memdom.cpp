// The in-memory document model built from arbitrary markup and walked by the
// element finder, the drop-down rule and the title read.
#include <QElapsedTimer>
#include <unordered_map>
#include <vector>

#include "FuzzCheck.h"
#include "browser/core/DocQueries.h"
#include "MemDom.h"
#include "scanner/core/TitleList.h"

namespace {
// Walks a finder and checks what it yields: elements of the collection only,
// each after the one before, none at or after a missing item.
int Walk(ElementFinder& finder, const std::vector<std::shared_ptr<MemElement>>& order, int missingFrom) {
  std::unordered_map<const MemElement*, int> index;
  for (int i = 0; i < int(order.size()); ++i) index.emplace(order[i].get(), i);
  ComPtr<IHTMLElement> out;
  int previous = -1, count = 0;
  while (finder.NextMatch(out)) {
    FUZZ_CHECK(out);
    auto el = std::dynamic_pointer_cast<MemElement>(out);
    FUZZ_CHECK(el);
    const auto found = index.find(el.get());
    FUZZ_CHECK(found != index.end());
    const int at = found->second;
    FUZZ_CHECK(at > previous);
    FUZZ_CHECK(missingFrom < 0 || at < missingFrom);
    previous = at;
    FUZZ_CHECK(++count <= int(order.size()));
  }
  return count;
}

// The markup of the open shadow roots under `e`, which the page's markup
// leaves out.
QString ShadowMarkup(const MemElement& e) {
  QString out;
  if (e.shadowRoot && e.shadowRoot->shadowMode == QLatin1String("open")) {
    out += e.shadowRoot->get_innerHTML();
    for (const auto& c : e.shadowRoot->ChildElements()) out += ShadowMarkup(*c);
  }
  for (const auto& c : e.ChildElements()) out += ShadowMarkup(*c);
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int fault = data[0];
  const QString markup = FuzzText(data + 1, size - 1);
  auto doc = MemDocument::Parse(markup, QStringLiteral("http://c/SearchResults"));
  FUZZ_CHECK(doc->root);
  const auto all = doc->AllElements();
  // The first byte picks a fault of the collections: a missing item from
  // some position on, an item that is not an element.
  const int missingFrom = (fault & 0x80) ? (fault & 0x3F) : -1;
  doc->collectionMissingFrom = missingFrom;
  if (fault & 0x40) doc->collectionNonElementAt = fault & 0x0F;

  ElementFinder selects(doc->get_all(), QStringLiteral("<select "));
  Walk(selects, all, missingFrom);
  std::vector<std::shared_ptr<MemElement>> links;
  auto coll = std::static_pointer_cast<MemCollection>(doc->get_links());
  for (const auto& item : coll->items)
    if (auto e = std::dynamic_pointer_cast<MemElement>(item)) links.push_back(e);
  ElementFinder more(coll);
  Walk(more, links, missingFrom);

  // The drop-down rule: the first drop-down put on its first option.
  doc->collectionMissingFrom = -1;
  doc->collectionNonElementAt = -1;
  ElementFinder first(doc->get_all(), QStringLiteral("<select "));
  ComPtr<IHTMLElement> select;
  if (first.NextMatch(select)) {
    auto dropDown = QueryInterface<IHTMLSelectElement>(select);
    if (dropDown) {
      const int index = dropDown->get_selectedIndex();
      FUZZ_CHECK(index >= -1);
      ChooseOption(select, 0);
      const int after = dropDown->get_selectedIndex();
      FUZZ_CHECK(after == 0 || after == -1);
    }
  }

  // The title read: titles stand only in title attributes, each where the
  // markup of the page or of one of its open shadow roots writes one.
  const QString shown = GetDocumentMarkup(doc) + ShadowMarkup(*doc->root);
  const MarkedTexts titles = ReadMarkedTexts(doc, kTitleStart, kTitleEnd);
  for (const QString& t : titles.texts) {
    FUZZ_CHECK(!t.contains(u'"'));
    FUZZ_CHECK(shown.contains(u' ' + kTitleStart + t + kTitleEnd));
  }
  FUZZ_CHECK(ReadMarkedTexts(doc, kTitleStart, kTitleEnd, {}, true).texts == titles.texts.mid(0, 1));
  return 0;
}
