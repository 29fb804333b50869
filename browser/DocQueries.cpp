/*
 * Finds elements and texts in a document, and clicks or changes what it finds, through the DOM
 * interfaces alone. Several queries first ask the document or collection to do the whole search in
 * one call; a negative number or false means it has no such answer, and the search is then made
 * here, step by step. ElementFinder keeps its position between calls, so repeated NextMatch calls
 * go through a collection once, from front to back.
 */
#include "browser/DocQueries.h"

namespace {
inline char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
}  // namespace

// m_nMatchLength is computed from m_strMatch, so m_strMatch has to stay declared before it in the
// class.
ElementFinder::ElementFinder(ComPtr<IHTMLElementCollection> collection, const QString& matchText)
    : m_pCollection(std::move(collection)),
      m_bInner(false),
      m_strMatch(matchText.isNull() ? QStringLiteral("") : matchText),
      m_nMatchLength(int(m_strMatch.size())) {
  int n = 0;
  // Read once, at the start. When the length cannot be had the count stays 0 and NextMatch finds
  // nothing.
  if (m_pCollection && m_pCollection->get_length(n)) m_nCount = n;
}

ElementFinder::ElementFinder(ComPtr<IHTMLElementCollection> collection)
    : ElementFinder(std::move(collection), QStringLiteral("View more...")) {
  m_bInner = true;
}

bool ElementFinder::StartsWithAsciiCaseless(const QString& markup, const QString& text) {
  if (markup.size() < text.size()) return false;
  for (qsizetype i = 0; i < text.size(); ++i)
    if (FoldAscii(markup[i].unicode()) != FoldAscii(text[i].unicode())) return false;
  return true;
}

bool ElementFinder::NextMatch(ComPtr<IHTMLElement>& out) {
  if (m_nPosition < m_nCount && m_pCollection) {
    ComPtr<IHTMLElement> found;
    int next = m_nPosition;
    const int r = m_pCollection->FindMatch(m_nPosition, m_nCount, m_strMatch, m_bInner, found, next);
    // A negative answer leaves the position alone and falls through to the walk below. Any other
    // answer is final for this call, and the position moves on even when nothing matched.
    if (r >= 0) {
      m_nPosition = next;
      if (r == 1 && found) {
        out = found;
        return true;
      }
      return false;
    }
  }
  while (m_nPosition < m_nCount) {
    ComPtr<IUnknown> item = m_pCollection->item(m_nPosition, m_nPosition);
    // A missing item ends the walk without moving the position, so a further call stops at the
    // same place.
    if (!item) return false;
    ComPtr<IHTMLElement> element = QueryInterface<IHTMLElement>(item);
    // Moved before the tests, so that a match is not yielded again by the next call.
    ++m_nPosition;
    if (!element) continue;  // not an element: it cannot match
    const QString markup = m_bInner ? element->get_innerHTML() : element->get_outerHTML();
    if (StartsWithAsciiCaseless(markup.left(m_nMatchLength), m_strMatch)) {
      out = element;
      return true;
    }
  }
  return false;
}

void ChooseOption(const ComPtr<IHTMLElement>& element, int index) {
  auto select = QueryInterface<IHTMLSelectElement>(element);
  auto element3 = QueryInterface<IHTMLElement3>(element);
  if (!select) return;
  // The index is set before the event is fired, so that a change handler reads the new choice.
  select->put_selectedIndex(index);
  if (element3) element3->fireEvent(QStringLiteral("onchange"), nullptr);
}

ComPtr<IHTMLElement> FindMoreLinkUnder(const ComPtr<IHTMLElementCollection>& links, const QString& sectionText) {
  ElementFinder finder(links);
  ComPtr<IHTMLElement> link;
  while (finder.NextMatch(link)) {
    ComPtr<IHTMLElement> parent = link->get_parentElement();
    if (!parent) continue;
    ComPtr<IHTMLElement> grandparent = parent->get_parentElement();
    if (!grandparent) continue;
    if (grandparent->get_innerHTML().contains(sectionText, Qt::CaseSensitive)) return link;
  }
  return nullptr;
}

bool ClickMoreLinkUnder(const ComPtr<IHTMLDocument2>& document, const QString& sectionText) {
  if (!document) return false;
  // Zero or more is the document's own answer, and then the links are not walked: 1 means clicked,
  // anything else not found.
  if (const int r = document->ClickMoreLinkUnder(sectionText); r >= 0) return r == 1;
  ComPtr<IHTMLElement> link = FindMoreLinkUnder(document->get_links(), sectionText);
  if (!link) return false;
  link->click();
  return true;
}

DropDown ChooseFirstOptionOfFirstDropDown(const ComPtr<IHTMLDocument2>& document) {
  if (!document) return DropDown::None;
  if (const int r = document->ChooseFirstOptionOfFirstDropDown(); r >= 0) return DropDown(r);
  ElementFinder finder(document->get_all(), QStringLiteral("<select "));
  ComPtr<IHTMLElement> select;
  if (!finder.NextMatch(select)) return DropDown::None;
  auto dropDown = QueryInterface<IHTMLSelectElement>(select);
  // An index of -1 differs from 0, so a drop-down with nothing chosen goes on to be set and fires
  // its event.
  if (dropDown && dropDown->get_selectedIndex() == 0) return DropDown::AlreadyFirst;
  ChooseOption(select, 0);
  return DropDown::Chosen;
}

// With the markers "[" and "]", the markup "[a][b" yields the text "a" and sets open: the second
// search starts at 3, finds the start there and no end from 4 on.
MarkedTexts FindMarkedTexts(const QString& markup, const QString& start, const QString& end,
                            const QString& stopAt, bool firstOnly) {
  MarkedTexts out;
  // An empty marker would be found at every position, so it gives no texts at all.
  if (start.isEmpty() || end.isEmpty()) return out;
  qsizetype pos = 0;
  for (;;) {
    const qsizetype s = markup.indexOf(start, pos, Qt::CaseSensitive);
    if (s < 0) break;
    const qsizetype from = s + start.size();
    const qsizetype e = markup.indexOf(end, from, Qt::CaseSensitive);
    if (e < 0) {
      out.open = true;
      break;
    }
    out.texts << markup.mid(from, e - from);
    pos = e + end.size();
    if (firstOnly || (!stopAt.isEmpty() && out.texts.last() == stopAt)) break;
  }
  return out;
}

MarkedTexts ReadMarkedTexts(const ComPtr<IHTMLDocument2>& document, const QString& start, const QString& end,
                            const QString& stopAt, bool firstOnly) {
  if (!document) return {};
  MarkedTexts out;
  if (document->FindMarkedTexts(start, end, stopAt, firstOnly, out.texts, out.open)) return out;
  return FindMarkedTexts(GetDocumentMarkup(document), start, end, stopAt, firstOnly);
}

QString GetDocumentMarkup(const ComPtr<IHTMLDocument2>& document) {
  if (!document) return QString();
  ComPtr<IHTMLElement> body = document->get_body();
  if (!body) return QString();
  // The body's parent is taken as the root, so that the head is part of the markup too.
  ComPtr<IHTMLElement> root = body->get_parentElement();
  if (!root) return QString();
  return root->get_outerHTML();
}
