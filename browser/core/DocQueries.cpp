/*
 * Searches a page through the abstract document model, mostly by comparing serialized markup as
 * text, and acts on what it finds. ElementFinder keeps a position in one collection and yields
 * matches one call at a time; the section queries build on it, pairing headings with the links
 * that follow them. The marker queries instead walk from the root element and read attributes out
 * of start tags. Queries with a fast path offer the model the whole job first and walk only when
 * it declines, so both ways must give the same answer.
 */
#include "browser/core/DocQueries.h"

#include <QSet>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <vector>

namespace {
// Shifts only A to Z, 65 to 97 for the letter A. Other code units, accented letters included, stay
// as they are, so the result doesn't depend on a locale and lengths never change.
inline char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
}  // namespace

// A null text becomes an empty one, which has length 0 and matches the first element reached.
ElementFinder::ElementFinder(ComPtr<IHTMLElementCollection> collection, const QString& matchText)
    : m_pCollection(std::move(collection)),
      m_bInner(false),
      m_strMatch(matchText.isNull() ? QStringLiteral("") : matchText),
      m_nMatchLength(int(m_strMatch.size())) {
  int n = 0;
  // The count is read once, so items added to the collection later are not visited.
  if (m_pCollection && m_pCollection->get_length(n)) m_nCount = n;
}

ElementFinder::ElementFinder(ComPtr<IHTMLElementCollection> collection)
    : ElementFinder(std::move(collection), QStringLiteral("View more...")) {
  // Set after the delegated constructor has run; from here on the text is compared with inner
  // markup, what stands inside the link, instead of the element's own tag.
  m_bInner = true;
}

bool ElementFinder::StartsWithAsciiCaseless(const QString& markup, const QString& text) {
  // Keeps the index below in range: markup shorter than the text can't start with it.
  if (markup.size() < text.size()) return false;
  for (qsizetype i = 0; i < text.size(); ++i)
    if (FoldAscii(markup[i].unicode()) != FoldAscii(text[i].unicode())) return false;
  return true;
}

// Each call resumes where the last one stopped, so repeated calls yield the matches in collection
// order. On false, `out` keeps its old value.
bool ElementFinder::NextMatch(ComPtr<IHTMLElement>& out) {
  if (m_nPosition < m_nCount && m_pCollection) {
    ComPtr<IHTMLElement> found;
    int next = m_nPosition;
    // An answer of -1 leaves the position alone and falls through to the walk below. With 0 or 1
    // the position moves to `next`, so later calls may take either way.
    const int r = m_pCollection->FindMatch(m_nPosition, m_nCount, m_strMatch, m_bInner, found, next);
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
    // A missing item ends the search without moving on, unlike an item that is merely not an
    // element, which is skipped.
    if (!item) return false;
    ComPtr<IHTMLElement> element = QueryInterface<IHTMLElement>(item);
    // Moves on before the comparison, so that after a match the next call starts behind it instead
    // of finding it again.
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

// Does nothing to an element that is not a select.
void ChooseOption(const ComPtr<IHTMLElement>& element, int index) {
  auto select = QueryInterface<IHTMLSelectElement>(element);
  auto element3 = QueryInterface<IHTMLElement3>(element);
  if (!select) return;
  // The index is set before the event so that a handler sees the new choice. Setting it from code
  // raises no change event by itself, hence the explicit one.
  select->put_selectedIndex(index);
  if (element3) element3->fireEvent(QStringLiteral("onchange"), nullptr);
}

namespace {
std::vector<ComPtr<IHTMLElement>> MoreLinks(const ComPtr<IHTMLElementCollection>& links) {
  std::vector<ComPtr<IHTMLElement>> out;
  ElementFinder finder(links);
  ComPtr<IHTMLElement> link;
  while (finder.NextMatch(link)) out.push_back(link);
  return out;
}

ComPtr<IHTMLElement> Grandparent(const ComPtr<IHTMLElement>& element) {
  ComPtr<IHTMLElement> parent = element->get_parentElement();
  return parent ? parent->get_parentElement() : nullptr;
}

// Starts at the parent, so an element does not contain itself. SameObject is needed because two
// references to one page object may differ as pointers.
bool Contains(const ComPtr<IHTMLElement>& ancestor, const ComPtr<IHTMLElement>& element) {
  for (ComPtr<IHTMLElement> p = element->get_parentElement(); p; p = p->get_parentElement())
    if (ancestor->SameObject(p.get())) return true;
  return false;
}

// Finds the link that belongs to a section: the first one whose grandparent's markup holds the
// text, or, when that grandparent holds several such links, the first one placed after the text.
// Null when there is none.
ComPtr<IHTMLElement> MoreLinkFor(const std::vector<ComPtr<IHTMLElement>>& all, const QString& sectionText) {
  for (const ComPtr<IHTMLElement>& link : all) {
    ComPtr<IHTMLElement> grandparent = Grandparent(link);
    if (!grandparent) continue;
    const QString markup = grandparent->get_innerHTML();
    // The text is sought in markup, so it must be escaped as markup is: "R&amp;D", not "R&D". Only
    // its first occurrence counts.
    const qsizetype at = markup.indexOf(sectionText, 0, Qt::CaseSensitive);
    if (at < 0) continue;
    std::vector<ComPtr<IHTMLElement>> group;
    for (const ComPtr<IHTMLElement>& other : all)
      if (Contains(grandparent, other)) group.push_back(other);
    // With a single link in the block there is nothing to choose between, so its place relative to
    // the text is not checked.
    if (group.size() <= 1) return link;
    // Sections side by side: the section text's own link comes after it.
    qsizetype from = 0;
    for (const ComPtr<IHTMLElement>& other : group) {
      // In `<h2>News</h2><p><a>View more...</a></p><h2>Sport</h2><p><a>View more...</a></p>`,
      // "Sport" spans 43 to 48. The first link is at 16, too early; the search goes on from 17 and
      // finds the second at 56, which is returned. Without moving `from`, links with identical
      // markup would all be found at 16.
      const qsizetype pos = markup.indexOf(other->get_outerHTML(), from, Qt::CaseSensitive);
      if (pos < 0) break;
      if (pos >= at + sectionText.size()) return other;
      from = pos + 1;
    }
  }
  return nullptr;
}

bool IsAsciiBlank(QChar c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

// Text as the serializer writes it outside raw-text elements.
QString EscapeText(const QString& text) {
  // Lets a heading's visible text be compared with inner markup. Quotes stay as they are, since
  // only attribute values escape them.
  QString out;
  for (const QChar c : text) {
    if (c == u'&') out += QStringLiteral("&amp;");
    else if (c == u'<') out += QStringLiteral("&lt;");
    else if (c == u'>') out += QStringLiteral("&gt;");
    else if (c == QChar(0xA0)) out += QStringLiteral("&nbsp;");
    else out += c;
  }
  return out;
}

bool IsHeading(const QString& tagName) {
  // The digit test keeps out other two-letter tags such as HR.
  return tagName.size() == 2 && (tagName[0] == u'H' || tagName[0] == u'h') && tagName[1] >= u'1' && tagName[1] <= u'6';
}

// Visits the elements under `root` in document order until `visit` answers false.
bool Walk(const ComPtr<IHTMLElement>& root, const std::function<bool(const ComPtr<IHTMLElement>&)>& visit) {
  auto children = QueryInterface<IHTMLElementCollection>(root->get_children());
  int count = 0;
  // An element whose children can't be read counts as having none, and the walk goes on with its
  // siblings.
  if (!children || !children->get_length(count)) return true;
  for (int i = 0; i < count; ++i) {
    auto child = QueryInterface<IHTMLElement>(children->item(i, i));
    if (!child) continue;
    // A false from any depth passes up through each level and ends the whole walk. `root` itself
    // is not visited.
    if (!visit(child) || !Walk(child, visit)) return false;
  }
  return true;
}
}  // namespace

ComPtr<IHTMLElement> FindMoreLinkUnder(const ComPtr<IHTMLElementCollection>& links, const QString& sectionText) {
  return MoreLinkFor(MoreLinks(links), sectionText);
}

// Returns the texts in markup form, ready to be passed to FindMoreLinkUnder.
QStringList ListSections(const ComPtr<IHTMLDocument2>& document) {
  QStringList out;
  if (!document) return out;
  if (document->ListSections(out)) return out;
  const std::vector<ComPtr<IHTMLElement>> all = MoreLinks(document->get_links());
  for (size_t k = 0; k < all.size(); ++k) {
    const ComPtr<IHTMLElement>& link = all[k];
    ComPtr<IHTMLElement> grandparent = Grandparent(link);
    if (!grandparent) continue;
    ComPtr<IHTMLElement> previous;
    // Looks backwards for the nearest earlier link in the same block; for k = 2 it tries 1, then
    // 0. Headings before that link belong to the section it closes.
    for (size_t i = k; i-- > 0 && !previous;)
      if (Contains(grandparent, all[i])) previous = all[i];
    ComPtr<IHTMLElement> heading;
    bool started = !previous;
    // Each heading overwrites the one before, so the last one between the previous link and this
    // link wins.
    Walk(grandparent, [&](const ComPtr<IHTMLElement>& e) {
      if (e->SameObject(link.get())) return false;
      if (previous && e->SameObject(previous.get()))
        started = true;
      else if (started && IsHeading(e->get_tagName()))
        heading = e;
      return true;
    });
    if (!heading) continue;
    QString text = heading->get_innerText();
    qsizetype from = 0, to = text.size();
    while (from < to && IsAsciiBlank(text[from])) ++from;
    while (to > from && IsAsciiBlank(text[to - 1])) --to;
    text = EscapeText(text.mid(from, to - from));
    if (text.isEmpty()) continue;
    const ComPtr<IHTMLElement> leads = MoreLinkFor(all, text);
    // Lists a text only if looking it up leads back to this link. When two sections side by side
    // are both headed "News", the lookup gives the first link, so the text is listed once.
    if (leads && leads->SameObject(link.get())) out << text;
  }
  return out;
}

bool ClickMoreLinkUnder(const ComPtr<IHTMLDocument2>& document, const QString& sectionText) {
  if (!document) return false;
  // Zero is a final answer too: the model has looked and found no link, so the walk is not
  // repeated.
  if (const int r = document->ClickMoreLinkUnder(sectionText); r >= 0) return r == 1;
  ComPtr<IHTMLElement> link = FindMoreLinkUnder(document->get_links(), sectionText);
  if (!link) return false;
  link->click();
  return true;
}

DropDown ChooseFirstOptionOfFirstDropDown(const ComPtr<IHTMLDocument2>& document) {
  if (!document) return DropDown::None;
  // The model's number is cast directly, so it must use the values of DropDown.
  if (const int r = document->ChooseFirstOptionOfFirstDropDown(); r >= 0) return DropDown(r);
  // The trailing space means the tag must carry an attribute; a bare `<select>` is passed over.
  ElementFinder finder(document->get_all(), QStringLiteral("<select "));
  ComPtr<IHTMLElement> select;
  if (!finder.NextMatch(select)) return DropDown::None;
  auto dropDown = QueryInterface<IHTMLSelectElement>(select);
  // Leaves early so that no change event fires when nothing would change.
  if (dropDown && dropDown->get_selectedIndex() == 0) return DropDown::AlreadyFirst;
  ChooseOption(select, 0);
  return DropDown::Chosen;
}

namespace {
// A marker pair as an attribute stands in markup: start `name="q`, end `q"`.
struct MarkedAttribute {
  QString name, open, close;
  bool valid = false;
};

bool IsNameCharacter(QChar c) {
  return !IsAsciiBlank(c) && c != u'"' && c != u'\'' && c != u'/' && c != u'>' && c != u'=';
}

// For start `class="item-` and end `-x"` the name is class, open is `item-` and close is `-x`.
MarkedAttribute MarkedAttributeOf(const QString& start, const QString& end) {
  MarkedAttribute m;
  const qsizetype eq = start.indexOf(QLatin1String("=\""));
  // Rejects a start with no `="` or with nothing before it, and an end that doesn't close the
  // value.
  if (eq <= 0 || !end.endsWith(u'"')) return m;
  m.name = start.left(eq);
  m.open = start.mid(eq + 2);
  m.close = end.chopped(1);
  // A blank in the name would span more than one attribute, and a bare quote can't occur inside a
  // serialized value.
  m.valid = std::all_of(m.name.begin(), m.name.end(), IsNameCharacter) && !m.open.contains(u'"') &&
            !m.close.contains(u'"');
  return m;
}

// Calls `each` with the marked text of each attribute of the start tag that
// `outer` (an element's outer markup) begins with, until it answers true.
// The serializer writes every attribute as ` name="value"` with each `"` of
// the value escaped, and a name holds no blank, nor `=` but as its first
// character.
bool MarkedInStartTag(QStringView outer, const MarkedAttribute& m, const std::function<bool(const QString&)>& each) {
  const qsizetype n = outer.size();
  qsizetype i = 1;
  while (i < n && !IsAsciiBlank(outer[i]) && outer[i] != u'>' && outer[i] != u'/') ++i;
  while (i < n && outer[i] == u' ') {
    const qsizetype nameFrom = ++i;
    // Takes the name's first character unchecked, since it may be "=".
    if (i < n) ++i;
    while (i < n && outer[i] != u'=' && outer[i] != u'>' && !IsAsciiBlank(outer[i])) ++i;
    if (i + 1 >= n || outer[i] != u'=' || outer[i + 1] != u'"') return false;
    const QStringView name = outer.mid(nameFrom, i - nameFrom);
    const qsizetype valueFrom = i + 2;
    const qsizetype close = outer.indexOf(u'"', valueFrom);
    if (close < 0) return false;
    const QStringView value = outer.mid(valueFrom, close - valueFrom);
    // The length test stops the two markers from sharing characters: with open "ab" and close
    // "ba", the value "aba" starts and ends rightly but is too short. The text handed on keeps its
    // markup escapes.
    if (name == m.name && value.size() >= m.open.size() + m.close.size() && value.startsWith(m.open) &&
        value.endsWith(m.close) &&
        each(value.mid(m.open.size(), value.size() - m.open.size() - m.close.size()).toString()))
      return true;
    i = close + 1;
  }
  return false;
}

// Visits the elements from `element` on in page order until `visit` answers
// true: each element, then the content of its open shadow root, then its
// children.
bool WalkPage(const ComPtr<IHTMLElement>& element, const std::function<bool(const ComPtr<IHTMLElement>&)>& visit) {
  // Here true means stop, the reverse of Walk, and the starting element is visited too.
  if (visit(element)) return true;
  for (const ComPtr<IUnknown>& list : {element->get_openShadowChildren(), element->get_children()}) {
    auto kids = QueryInterface<IHTMLElementCollection>(list);
    int count = 0;
    // Also covers an element without an open shadow root, whose null list is skipped.
    if (!kids || !kids->get_length(count)) continue;
    for (int i = 0; i < count; ++i) {
      auto child = QueryInterface<IHTMLElement>(kids->item(i, i));
      if (child && WalkPage(child, visit)) return true;
    }
  }
  return false;
}

// Calls `each` with every marked text of the page and its element, until it
// answers true.
void ForEachMarked(const ComPtr<IHTMLDocument2>& document, const QString& start, const QString& end,
                   const std::function<bool(const QString&, const ComPtr<IHTMLElement>&)>& each) {
  const MarkedAttribute m = MarkedAttributeOf(start, end);
  if (!m.valid) return;
  ComPtr<IHTMLElement> body = document->get_body();
  // Starting at the body's parent brings the head and the root element itself into the walk.
  ComPtr<IHTMLElement> root = body ? body->get_parentElement() : nullptr;
  if (!root) return;
  WalkPage(root, [&](const ComPtr<IHTMLElement>& element) {
    return MarkedInStartTag(element->get_outerHTML(), m, [&](const QString& text) { return each(text, element); });
  });
}
}  // namespace

MarkedTexts ReadMarkedTexts(const ComPtr<IHTMLDocument2>& document, const QString& start, const QString& end,
                            const QString& stopAt, bool firstOnly) {
  if (!document) return {};
  MarkedTexts out;
  if (document->FindMarkedTexts(start, end, stopAt, firstOnly, out.texts)) return out;
  ForEachMarked(document, start, end, [&](const QString& text, const ComPtr<IHTMLElement>&) {
    out.texts << text;
    // The stopping text has already been added, so it is the last entry of the result.
    return firstOnly || (!stopAt.isEmpty() && text == stopAt);
  });
  return out;
}

QString GetDocumentMarkup(const ComPtr<IHTMLDocument2>& document) {
  if (!document) return QString();
  ComPtr<IHTMLElement> body = document->get_body();
  if (!body) return QString();
  ComPtr<IHTMLElement> root = body->get_parentElement();
  if (!root) return QString();
  return root->get_outerHTML();
}

namespace {
// The start tag of an element's outer markup: up to its first ">" outside a
// quoted attribute value.
QString StartTag(const QString& outer) {
  qsizetype j = 0;
  for (;;) {
    const qsizetype gt = outer.indexOf(u'>', j), q = outer.indexOf(u'"', j);
    // In `<a title="1>0" href="x">` the quote at 9 comes before the ">" at 11, so the search jumps
    // past the closing quote at 13. The tag ends at the ">" at 23.
    if (q >= 0 && (gt < 0 || q < gt)) {
      const qsizetype close = outer.indexOf(u'"', q + 1);
      if (close < 0) return outer;
      j = close + 1;
      continue;
    }
    return gt < 0 ? outer : outer.left(gt + 1);
  }
}

// An attribute's value as the serializer wrote it into a start tag; null when absent.
QString AttributeOf(const QString& startTag, const QString& name) {
  // The leading blank keeps href from matching inside data-href.
  const QString key = u' ' + name + QStringLiteral("=\"");
  qsizetype from = 0;
  for (;;) {
    // In `<a title="see href=" href="/x">` the first hit has one quote before it, an odd number,
    // so it lies inside the title; the second has two and is the real attribute.
    const qsizetype at = startTag.indexOf(key, from, Qt::CaseInsensitive);
    if (at < 0) return QString();
    // Only where an attribute begins, not inside another's value.
    if (startTag.left(at).count(u'"') % 2 == 0) {
      const qsizetype begin = at + key.size();
      const qsizetype close = startTag.indexOf(u'"', begin);
      QString v = startTag.mid(begin, close < 0 ? -1 : close - begin);
      v.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&nbsp;"), QString(QChar(0xA0)));
      // The ampersand comes last, so that `&amp;quot;` turns into `&quot;` and is not decoded
      // twice.
      return v.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    }
    from = at + 1;
  }
}

QString LinkOf(ComPtr<IHTMLElement> element, const QString& documentUrl) {
  // Begins with the element itself and climbs, so a marked element inside a link gets that link.
  for (; element; element = element->get_parentElement()) {
    const QString tag = element->get_tagName();
    if (tag.compare(QLatin1String("A"), Qt::CaseInsensitive) != 0 &&
        tag.compare(QLatin1String("AREA"), Qt::CaseInsensitive) != 0)
      continue;
    const QString href = AttributeOf(StartTag(element->get_outerHTML()), QStringLiteral("href"));
    // A link tag without href does not end the climb; an outer one may still supply the address.
    // Relative addresses are resolved against the document's URL.
    if (!href.isNull()) return QUrl(documentUrl).resolved(QUrl(href.trimmed())).toString();
  }
  return QString();
}
}  // namespace

QList<QPair<QString, QString>> ReadMarkedLinks(const ComPtr<IHTMLDocument2>& document, const QString& start,
                                               const QString& end, const QStringList& wanted) {
  QList<QPair<QString, QString>> out;
  if (!document || start.isEmpty() || end.isEmpty()) return out;
  if (document->FindMarkedLinks(start, end, wanted, out)) return out;
  if (wanted.isEmpty()) return out;
  const QString url = document->get_URL();
  // As a set, a text wanted twice is satisfied by one find.
  QSet<QString> missing(wanted.begin(), wanted.end());
  ForEachMarked(document, start, end, [&](const QString& text, const ComPtr<IHTMLElement>& element) {
    // Texts that were not asked for are kept as well; `wanted` only decides when the walk may
    // stop.
    out.append({text, LinkOf(element, url)});
    missing.remove(text);
    return missing.isEmpty();
  });
  return out;
}

// Answers one link for each title in the same order, null where none is left, so positions in both
// lists correspond.
QStringList LinksOfTitles(const QStringList& titles, const QList<QPair<QString, QString>>& links) {
  QStringList out;
  std::vector<bool> used(size_t(links.size()), false);
  for (const QString& title : titles) {
    QString link;
    for (qsizetype i = 0; i < links.size(); ++i)
      if (!used[size_t(i)] && links[i].first == title) {
        // A link is used once, so equal titles take theirs in turn: titles A, A, B with links A1,
        // B2, A3 give 1, 3, 2.
        used[size_t(i)] = true;
        link = links[i].second;
        break;
      }
    out << link;
  }
  return out;
}
