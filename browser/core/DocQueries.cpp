#include "browser/core/DocQueries.h"

#include <QUrl>
#include <functional>
#include <vector>

namespace {
inline char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
}  // namespace

ElementFinder::ElementFinder(ComPtr<IHTMLElementCollection> collection, const QString& matchText)
    : m_pCollection(std::move(collection)),
      m_bInner(false),
      m_strMatch(matchText.isNull() ? QStringLiteral("") : matchText),
      m_nMatchLength(int(m_strMatch.size())) {
  int n = 0;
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
    if (!item) return false;
    ComPtr<IHTMLElement> element = QueryInterface<IHTMLElement>(item);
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

bool Contains(const ComPtr<IHTMLElement>& ancestor, const ComPtr<IHTMLElement>& element) {
  for (ComPtr<IHTMLElement> p = element->get_parentElement(); p; p = p->get_parentElement())
    if (ancestor->SameObject(p.get())) return true;
  return false;
}

ComPtr<IHTMLElement> MoreLinkFor(const std::vector<ComPtr<IHTMLElement>>& all, const QString& sectionText) {
  for (const ComPtr<IHTMLElement>& link : all) {
    ComPtr<IHTMLElement> grandparent = Grandparent(link);
    if (!grandparent) continue;
    const QString markup = grandparent->get_innerHTML();
    const qsizetype at = markup.indexOf(sectionText, 0, Qt::CaseSensitive);
    if (at < 0) continue;
    std::vector<ComPtr<IHTMLElement>> group;
    for (const ComPtr<IHTMLElement>& other : all)
      if (Contains(grandparent, other)) group.push_back(other);
    if (group.size() <= 1) return link;
    // Sections side by side: the section text's own link comes after it.
    qsizetype from = 0;
    for (const ComPtr<IHTMLElement>& other : group) {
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
  return tagName.size() == 2 && (tagName[0] == u'H' || tagName[0] == u'h') && tagName[1] >= u'1' && tagName[1] <= u'6';
}

// Visits the elements under `root` in document order until `visit` answers false.
bool Walk(const ComPtr<IHTMLElement>& root, const std::function<bool(const ComPtr<IHTMLElement>&)>& visit) {
  auto children = QueryInterface<IHTMLElementCollection>(root->get_children());
  int count = 0;
  if (!children || !children->get_length(count)) return true;
  for (int i = 0; i < count; ++i) {
    auto child = QueryInterface<IHTMLElement>(children->item(i, i));
    if (!child) continue;
    if (!visit(child) || !Walk(child, visit)) return false;
  }
  return true;
}
}  // namespace

ComPtr<IHTMLElement> FindMoreLinkUnder(const ComPtr<IHTMLElementCollection>& links, const QString& sectionText) {
  return MoreLinkFor(MoreLinks(links), sectionText);
}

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
    for (size_t i = k; i-- > 0 && !previous;)
      if (Contains(grandparent, all[i])) previous = all[i];
    ComPtr<IHTMLElement> heading;
    bool started = !previous;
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
    if (leads && leads->SameObject(link.get())) out << text;
  }
  return out;
}

QString WithoutHiddenMarkup(const QString& s) {
  static const QStringList kHidden = {QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("noscript"),
                                      QStringLiteral("template")};
  static const QStringList kRaw = {QStringLiteral("xmp"), QStringLiteral("iframe"), QStringLiteral("noembed"),
                                   QStringLiteral("noframes"), QStringLiteral("plaintext")};
  QString out;
  const qsizetype n = s.size();
  qsizetype keep = 0, i = 0, skipFrom = -1;
  int depth = 0;
  while (i < n) {
    const qsizetype lt = s.indexOf(u'<', i);
    if (lt < 0) break;
    if (QStringView(s).mid(lt).startsWith(QLatin1String("<!--"))) {
      const qsizetype e = s.indexOf(QLatin1String("-->"), lt + 4);
      const qsizetype stop = e < 0 ? n : e + 3;
      if (depth == 0) {
        out += QStringView(s).mid(keep, lt - keep);
        keep = stop;
      }
      i = stop;
      continue;
    }
    qsizetype j = lt + 1;
    const bool endTag = j < n && s[j] == u'/';
    if (endTag) ++j;
    const qsizetype nameStart = j;
    if (j >= n || !((s[j] >= u'a' && s[j] <= u'z') || (s[j] >= u'A' && s[j] <= u'Z'))) {
      i = lt + 1;
      continue;
    }
    while (j < n && !IsAsciiBlank(s[j]) && s[j] != u'/' && s[j] != u'>' && j - lt < 64) ++j;
    const QString name = s.mid(nameStart, j - nameStart);
    for (;;) {
      const qsizetype gt = s.indexOf(u'>', j), q = s.indexOf(u'"', j);
      if (q >= 0 && (gt < 0 || q < gt)) {
        const qsizetype close = s.indexOf(u'"', q + 1);
        j = close < 0 ? n : close + 1;
        continue;
      }
      j = gt < 0 ? n : gt + 1;
      break;
    }
    if (endTag) {
      if (name == QLatin1String("template") && depth > 0 && --depth == 0) {
        out += QStringView(s).mid(keep, skipFrom - keep);
        keep = lt;
      }
      i = j;
      continue;
    }
    if (name == QLatin1String("template")) {
      if (depth++ == 0) skipFrom = j;
      i = j;
      continue;
    }
    const bool hidden = kHidden.contains(name);
    if (hidden || kRaw.contains(name)) {
      // Raw text runs to the element's end tag.
      const qsizetype close = s.indexOf(QStringLiteral("</") + name, j);
      const qsizetype stop = close < 0 ? n : close;
      if (hidden && depth == 0) {
        out += QStringView(s).mid(keep, j - keep);
        keep = stop;
      }
      i = stop;
      continue;
    }
    i = j;
  }
  if (depth > 0) {
    out += QStringView(s).mid(keep, skipFrom - keep);
    keep = n;
  }
  out += QStringView(s).mid(keep);
  return out;
}

bool ClickMoreLinkUnder(const ComPtr<IHTMLDocument2>& document, const QString& sectionText) {
  if (!document) return false;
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
  if (dropDown && dropDown->get_selectedIndex() == 0) return DropDown::AlreadyFirst;
  ChooseOption(select, 0);
  return DropDown::Chosen;
}

MarkedTexts FindMarkedTexts(const QString& markup, const QString& start, const QString& end,
                            const QString& stopAt, bool firstOnly) {
  MarkedTexts out;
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
  return FindMarkedTexts(WithoutHiddenMarkup(GetDocumentMarkup(document)), start, end, stopAt, firstOnly);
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
  const QString key = u' ' + name + QStringLiteral("=\"");
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = startTag.indexOf(key, from, Qt::CaseInsensitive);
    if (at < 0) return QString();
    // Only where an attribute begins, not inside another's value.
    if (startTag.left(at).count(u'"') % 2 == 0) {
      const qsizetype begin = at + key.size();
      const qsizetype close = startTag.indexOf(u'"', begin);
      QString v = startTag.mid(begin, close < 0 ? -1 : close - begin);
      v.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&nbsp;"), QString(QChar(0xA0)));
      return v.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    }
    from = at + 1;
  }
}

QString LinkOf(ComPtr<IHTMLElement> element, const QString& documentUrl) {
  for (; element; element = element->get_parentElement()) {
    const QString tag = element->get_tagName();
    if (tag.compare(QLatin1String("A"), Qt::CaseInsensitive) != 0 &&
        tag.compare(QLatin1String("AREA"), Qt::CaseInsensitive) != 0)
      continue;
    const QString href = AttributeOf(StartTag(element->get_outerHTML()), QStringLiteral("href"));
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
  auto all = document->get_all();
  int count = 0;
  if (!all || !all->get_length(count)) return out;
  const QString url = document->get_URL();
  for (int i = 0; i < count; ++i) {
    auto element = QueryInterface<IHTMLElement>(all->item(i, i));
    if (!element) continue;
    const QString tag = StartTag(element->get_outerHTML());
    for (qsizetype pos = 0;;) {
      const qsizetype s = tag.indexOf(start, pos);
      if (s < 0) break;
      const qsizetype e = tag.indexOf(end, s + start.size());
      if (e < 0) break;
      out.append({tag.mid(s + start.size(), e - s - start.size()), LinkOf(element, url)});
      pos = e + end.size();
    }
  }
  return out;
}

QStringList LinksOfTitles(const QStringList& titles, const QList<QPair<QString, QString>>& links) {
  QStringList out;
  std::vector<bool> used(size_t(links.size()), false);
  for (const QString& title : titles) {
    QString link;
    for (qsizetype i = 0; i < links.size(); ++i)
      if (!used[size_t(i)] && links[i].first == title) {
        used[size_t(i)] = true;
        link = links[i].second;
        break;
      }
    out << link;
  }
  return out;
}
