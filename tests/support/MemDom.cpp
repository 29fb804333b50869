/*
 * Turns markup into a tree of in-memory nodes and answers on it the calls an HTML document and its
 * elements take: children, links, markup, clicks, fired events. Parse hands the UTF-8 source to
 * gumbo; MakeElement and Build then call each other down gumbo's tree to copy it, and the
 * drop-downs choose their options last. Elements reach their document through a weak pointer; the
 * document holds the shared event list and the settings that make its collections misbehave. A
 * shadow root hangs beside an element's nodes, not among them, so walks over the nodes pass it by.
 */
#include "MemDom.h"

#include <cstring>
#include <gumbo.h>

#include <climits>

namespace {
// The match is case-sensitive, so it relies on the lower-case names TagName gives HTML elements.
bool IsVoid(const QString& tag) {
  static const QStringList kVoid = {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr",
                                    "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"};
  return kVoid.contains(tag);
}

// Text in these is written out as it stands (scripting is on in the engine,
// so noscript too).
bool IsRawText(const QString& tag) {
  static const QStringList kRaw = {"style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext",
                                   "noscript"};
  return kRaw.contains(tag);
}

// Works character by character, so the & of a reference it has just written is not escaped again.
// The value a<"b" becomes a<&quot;b&quot; as an attribute and a&lt;"b" as text.
QString Escape(const QString& s, bool attribute) {
  QString out;
  out.reserve(s.size());
  for (const QChar c : s) {
    if (c == u'&') out += QStringLiteral("&amp;");
    else if (c == QChar(0xA0)) out += QStringLiteral("&nbsp;");
    else if (attribute && c == u'"') out += QStringLiteral("&quot;");
    else if (!attribute && c == u'<') out += QStringLiteral("&lt;");
    else if (!attribute && c == u'>') out += QStringLiteral("&gt;");
    else out += c;
  }
  return out;
}

// True for HTML elements alone: an SVG element that happens to be named template or option does
// not count as one.
bool Is(const MemElement& e, const char* tag) { return !e.foreign && e.tag == QLatin1String(tag); }

// Lists e before its descendants, which gives document order; lookups that take the first match
// depend on it. A template itself is listed.
void Collect(const std::shared_ptr<MemElement>& e, std::vector<std::shared_ptr<MemElement>>& out) {
  out.push_back(e);
  // A template's content is a fragment of its own, outside the document.
  if (Is(*e, "template")) return;
  for (const auto& c : e->ChildElements()) Collect(c, out);
}
}  // namespace

// The tag keeps the case it is given. The new element has no document yet: until Append or the
// caller sets one, click and fireEvent do nothing.
std::shared_ptr<MemElement> MemElement::Create(const QString& tag) {
  std::shared_ptr<MemElement> e;
  if (tag.compare(QLatin1String("select"), Qt::CaseInsensitive) == 0) {
    e = std::make_shared<MemSelectElement>();
    e->interfaces << "IHTMLSelectElement";
  } else {
    e = std::make_shared<MemElement>();
  }
  e->tag = tag;
  e->interfaces << "IHTMLElement" << "IHTMLElement3" << "IDispatch" << "DispHTMLElement";
  return e;
}

// This element must already be owned by a shared_ptr, or the child's parent link stays empty. The
// document is handed to the child itself, not to what is already below it, so a subtree built
// beforehand needs its own document set.
void MemElement::Append(const std::shared_ptr<MemNode>& child) {
  child->parent = weak_from_this();
  if (auto el = std::dynamic_pointer_cast<MemElement>(child)) el->document = document;
  nodes.push_back(child);
}

// The index counts elements, while nodes holds text and comments too: with nodes text, a, text, b,
// index 1 removes b. An index out of range removes nothing.
void MemElement::RemoveChildAt(int index) {
  auto kids = ChildElements();
  if (index < 0 || index >= int(kids.size())) return;
  for (auto it = nodes.begin(); it != nodes.end(); ++it)
    if (*it == kids[index]) {
      (*it)->parent.reset();
      // Erasing invalidates the iterator, so the loop must be left at once.
      nodes.erase(it);
      return;
    }
}

// A missing attribute gives a null string, which compares equal to an empty value; HasAttribute
// tells the two apart.
QString MemElement::Attribute(const QString& name) const {
  for (const auto& a : attributes)
    if (a.first.compare(name, Qt::CaseInsensitive) == 0) return a.second;
  return QString();
}

bool MemElement::HasAttribute(const QString& name) const {
  for (const auto& a : attributes)
    if (a.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// The answer is a copy that shares ownership, so callers may change nodes while they go through
// it.
std::vector<std::shared_ptr<MemElement>> MemElement::ChildElements() const {
  std::vector<std::shared_ptr<MemElement>> out;
  for (const auto& n : nodes)
    if (auto e = std::dynamic_pointer_cast<MemElement>(n)) out.push_back(e);
  return out;
}

QList<QPair<QString, QString>> MemElement::InterfaceCatalogue() {
  auto doc = document.lock();
  return doc ? doc->catalogue : QList<QPair<QString, QString>>{};
}

// Joins the text of the child nodes in order; text in a shadow tree is not part of it.
QString MemElement::Text() const {
  QString t;
  for (const auto& n : nodes) t += n->Text();
  return t;
}

ComPtr<IHTMLElement> MemElement::get_parentElement() {
  // A shadow tree's top elements have a parent node, but no parent element.
  auto p = std::dynamic_pointer_cast<MemElement>(parent.lock());
  // A non-empty shadowMode marks an element that serves as a shadow root.
  return p && p->shadowMode.isEmpty() ? p : nullptr;
}

// Answers null when the element is foreign, already has a shadow root, is one itself, or has a tag
// that cannot host. Names must be in lower case: my-card and div are taken, My-card and DIV are
// not.
std::shared_ptr<MemElement> MemElement::AttachShadow(const QString& mode) {
  // The elements the HTML standard lets host a shadow root.
  static const QStringList kHosts = {"article", "aside", "blockquote", "body", "div", "footer", "h1", "h2", "h3", "h4",
                                     "h5", "h6", "header", "main", "nav", "p", "section", "span"};
  const bool custom = tag.contains(u'-') && tag[0] >= u'a' && tag[0] <= u'z';
  if (foreign || shadowRoot || !shadowMode.isEmpty() || !(custom || kHosts.contains(tag))) return nullptr;
  // The root gets no parent, so a walk up through parent links ends at it and does not reach the
  // host.
  shadowRoot = MemElement::Create(QStringLiteral("#shadow-root"));
  shadowRoot->shadowMode = mode;
  shadowRoot->document = document;
  return shadowRoot;
}

// Null means no shadow root or a closed one; an open root without elements gives an empty
// collection. Going through the document's MakeCollection applies its failure settings here too.
ComPtr<IUnknown> MemElement::get_openShadowChildren() {
  if (!shadowRoot || shadowRoot->shadowMode != QLatin1String("open")) return nullptr;
  const auto kids = shadowRoot->ChildElements();
  if (auto doc = document.lock()) return doc->MakeCollection(kids);
  auto c = std::make_shared<MemCollection>();
  for (const auto& e : kids) c->items.push_back(e);
  return c;
}

// A template reports no children, though they are in nodes and get_innerHTML still writes them.
ComPtr<IUnknown> MemElement::get_children() {
  const auto kids = Is(*this, "template") ? std::vector<std::shared_ptr<MemElement>>{} : ChildElements();
  if (auto doc = document.lock()) return doc->MakeCollection(kids);
  auto c = std::make_shared<MemCollection>();
  for (const auto& e : kids) c->items.push_back(e);
  return c;
}

QString MemElement::get_innerHTML() {
  QString s;
  for (const auto& n : nodes) s += n->Markup();
  return s;
}

// The parent decides the escaping: a < b stays as it is in an HTML script, but becomes a &lt; b in
// a paragraph, in an SVG style element, or in a text node without a parent.
QString MemText::Markup() const {
  const auto p = std::dynamic_pointer_cast<MemElement>(parent.lock());
  return p && !p->foreign && IsRawText(p->tag) ? text : Escape(text, false);
}

QString MemElement::OuterHTML() const {
  QString s = u'<' + tag;
  for (const auto& a : attributes) s += u' ' + a.first + QStringLiteral("=\"") + Escape(a.second, true) + u'"';
  s += u'>';
  // A foreign element is given its end tag even when its name is that of a void HTML element.
  if (!foreign && IsVoid(tag)) return s;
  for (const auto& n : nodes) s += n->Markup();
  return s + QStringLiteral("</") + tag + u'>';
}

// The event is recorded before the handler runs, so a handler finds it in the list. The -2 stands
// where no selection was read; it differs from -1, which is a drop-down with nothing selected.
void MemElement::click() {
  auto doc = document.lock();
  if (!doc) return;
  MemEvent ev{std::static_pointer_cast<MemElement>(shared_from_this()), QStringLiteral("click"), -2};
  doc->events.push_back(ev);
  if (doc->onEvent) doc->onEvent(ev);
}

// Like click, but for a drop-down the event carries the index selected at this moment, so a caller
// must set the selection before firing. The second argument is ignored and the answer is false
// even when the event was delivered.
bool MemElement::fireEvent(const QString& name, IUnknown*) {
  auto doc = document.lock();
  if (!doc) return false;
  MemEvent ev{std::static_pointer_cast<MemElement>(shared_from_this()), name, -2};
  if (auto sel = dynamic_cast<MemSelectElement*>(this)) ev.selectedIndex = sel->selected;
  doc->events.push_back(ev);
  if (doc->onEvent) doc->onEvent(ev);
  return false;
}

// On failure count is left as the caller had it.
bool MemCollection::get_length(int& count) {
  if (lengthFails) return false;
  count = int(items.size());
  return true;
}

// The first argument is ignored. With 5 items and missingFrom 2, get_length still says 5 while
// items 2 to 4 come back null; a negative missingFrom turns this off.
ComPtr<IUnknown> MemCollection::item(int, int index) {
  if (index < 0 || index >= int(items.size())) return nullptr;
  if (missingFrom >= 0 && index >= missingFrom) return nullptr;
  return items[index];
}

std::vector<std::shared_ptr<MemElement>> MemDocument::AllElements() const {
  std::vector<std::shared_ptr<MemElement>> out;
  if (root) Collect(root, out);
  return out;
}

// Compares the id with its case; among duplicates the first in document order wins.
std::shared_ptr<MemElement> MemDocument::ById(const QString& id) const {
  for (const auto& e : AllElements())
    if (e->Attribute(QStringLiteral("id")) == id) return e;
  return nullptr;
}

// The element at collectionNonElementAt is replaced, not added to, so the length and the other
// positions hold. The settings are copied in now: changing them on the document later does not
// affect a collection already made.
ComPtr<MemCollection> MemDocument::MakeCollection(
    std::vector<std::shared_ptr<MemElement>> elements) const {
  auto c = std::make_shared<MemCollection>();
  for (int i = 0; i < int(elements.size()); ++i) {
    if (i == collectionNonElementAt)
      c->items.push_back(std::make_shared<MemNonElement>());
    else
      c->items.push_back(elements[i]);
  }
  c->lengthFails = collectionLengthFails;
  c->missingFrom = collectionMissingFrom;
  return c;
}

ComPtr<IHTMLElementCollection> MemDocument::get_all() { return MakeCollection(AllElements()); }

// An anchor without href is no link, but one with an empty href is. Foreign elements, such as an
// SVG a, are left out.
ComPtr<IHTMLElementCollection> MemDocument::get_links() {
  std::vector<std::shared_ptr<MemElement>> links;
  for (const auto& e : AllElements())
    if (!e->foreign &&
        (e->tag.compare(QLatin1String("a"), Qt::CaseInsensitive) == 0 ||
         e->tag.compare(QLatin1String("area"), Qt::CaseInsensitive) == 0) &&
        e->HasAttribute(QStringLiteral("href")))
      links.push_back(e);
  return MakeCollection(links);
}

ComPtr<IHTMLElement> MemDocument::get_body() {
  for (const auto& e : AllElements())
    if (e->tag.compare(QLatin1String("body"), Qt::CaseInsensitive) == 0) return e;
  return nullptr;
}

namespace {
// A gumbo piece points into the source and has no terminating NUL, so its length must be passed
// along.
QString FromPiece(const char* data, size_t length) { return QString::fromUtf8(data, qsizetype(length)); }

QString TagName(const GumboElement& e) {
  if (e.tag_namespace == GUMBO_NAMESPACE_HTML && e.tag != GUMBO_TAG_UNKNOWN)
    return QString::fromUtf8(gumbo_normalized_tagname(e.tag));
  // A copy, since both the loop and gumbo_tag_from_original_text below move its start and length.
  GumboStringPiece piece = e.original_tag;
  // The parser starts a start tag's text at the empty end tags ("</>") it
  // dropped before it, and would read that as an end tag.
  while (piece.data && piece.length > 3 && std::memcmp(piece.data, "</>", 3) == 0) {
    piece.data += 3;
    piece.length -= 3;
  }
  // Narrows the piece from the whole tag to its name: <My-Card id=x> becomes My-Card, which the
  // last line makes my-card.
  gumbo_tag_from_original_text(&piece);
  // The parser lower-cases every tag name; in SVG it then restores the case
  // of the names SVG defines (foreignObject, linearGradient).
  if (e.tag_namespace == GUMBO_NAMESPACE_SVG)
    if (const char* adjusted = gumbo_normalize_svg_tagname(&piece)) return QString::fromUtf8(adjusted);
  // Reached by foreign elements with a name gumbo knows, when there is no SVG spelling to restore.
  if (e.tag != GUMBO_TAG_UNKNOWN) return QString::fromUtf8(gumbo_normalized_tagname(e.tag));
  return FromPiece(piece.data, piece.length).toLower();
}

// An attribute's name as the serializer writes it: with the prefix of its
// namespace (xlink:href, xml:lang, xmlns:xlink).
QString AttributeName(const GumboAttribute& a) {
  QString name = QString::fromUtf8(a.name);
  // The parser keeps a NUL of the source in the name, which ends its C
  // string there; the engine's tokenizer makes it U+FFFD.
  if (a.original_name.data && std::memchr(a.original_name.data, 0, a.original_name.length)) {
    // Taken from the source by length, past the NUL. The source still has its own case, hence the
    // ASCII lower-casing below: A, NUL, B ends as a, U+FFFD, b.
    name = QString::fromUtf8(a.original_name.data, qsizetype(a.original_name.length));
    name.replace(QChar(0), QChar(0xFFFD));
    for (QChar& c : name)
      if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
  }
  // gumbo stores these names without their prefix. A plain xmlns is in the same namespace as
  // xmlns:xlink, so it is told apart by its name.
  switch (a.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK: return QStringLiteral("xlink:") + name;
    case GUMBO_ATTR_NAMESPACE_XML: return QStringLiteral("xml:") + name;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
      return name == QLatin1String("xmlns") ? name : QStringLiteral("xmlns:") + name;
    default: return name;
  }
}

// With scripting on (as in the engine) a noscript element holds its source
// as one text node, up to the first </noscript.
QString NoscriptText(const GumboElement& g, const QByteArray& source) {
  // The tag's text points into the buffer gumbo parsed, so source must be that very buffer for the
  // subtraction to give an offset.
  const char* base = source.constData();
  const qsizetype from = (g.original_tag.data - base) + qsizetype(g.original_tag.length);
  // Without an end tag the text runs to the end of the source.
  qsizetype to = source.size();
  for (qsizetype i = source.indexOf("</", from); i >= 0; i = source.indexOf("</", i + 2)) {
    // The name is compared in any case, and the character after it must end it: </NOSCRIPT >
    // closes the element, </noscripts> does not.
    if (source.mid(i + 2, 8).toLower() != "noscript") continue;
    const char after = i + 10 < source.size() ? source[i + 10] : '>';
    if (after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\n' || after == '\f' ||
        after == '\r') {
      to = i;
      break;
    }
  }
  return QString::fromUtf8(source.mid(from, to - from));
}

// Declared ahead because MakeElement and Build call each other.
void Build(const GumboNode* node, const std::shared_ptr<MemElement>& into, const ComPtr<MemDocument>& doc,
           const QByteArray& source);

// The shadow root a template declares on `host` (<template shadowrootmode=open>),
// attached; null when it is no such template or the host cannot take it, and
// the template then stays one.
std::shared_ptr<MemElement> DeclaredShadowRoot(const GumboNode* node, const std::shared_ptr<MemElement>& host) {
  if (node->type != GUMBO_NODE_TEMPLATE || node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return nullptr;
  const GumboAttribute* a = gumbo_get_attribute(&node->v.element.attributes, "shadowrootmode");
  if (!a) return nullptr;
  const QString mode = QString::fromUtf8(a->value).toLower();
  if (mode != QLatin1String("open") && mode != QLatin1String("closed")) return nullptr;
  // A second such template on one host gets null here, as the host already has its root, and so
  // stays an ordinary template.
  return host->AttachShadow(mode);
}

// The tag, the foreign flag and the document must be set before the children are built:
// AttachShadow judges the host by the first two and passes the document on to the shadow root.
std::shared_ptr<MemElement> MakeElement(const GumboElement& g, const ComPtr<MemDocument>& doc,
                                        const QByteArray& source) {
  auto el = MemElement::Create(TagName(g));
  el->foreign = g.tag_namespace != GUMBO_NAMESPACE_HTML;
  el->document = doc;
  for (unsigned i = 0; i < g.attributes.length; ++i) {
    const auto* a = static_cast<const GumboAttribute*>(g.attributes.data[i]);
    el->attributes.append({AttributeName(*a), QString::fromUtf8(a->value)});
  }
  // gumbo has parsed the content into elements; returning here drops those in favour of the source
  // text. An element without original text has no place in the source to read from.
  if (g.tag == GUMBO_TAG_NOSCRIPT && g.tag_namespace == GUMBO_NAMESPACE_HTML && g.original_tag.data) {
    const QString text = NoscriptText(g, source);
    if (!text.isEmpty()) el->Append(std::make_shared<MemText>(text));
    return el;
  }
  for (unsigned i = 0; i < g.children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(g.children.data[i]);
    // The template's children go straight into the shadow root, and the template itself does not
    // appear in the tree.
    if (auto holder = DeclaredShadowRoot(child, el)) {
      for (unsigned k = 0; k < child->v.element.children.length; ++k)
        Build(static_cast<const GumboNode*>(child->v.element.children.data[k]), holder, doc, source);
      continue;
    }
    Build(child, el, doc, source);
  }
  return el;
}

void Build(const GumboNode* node, const std::shared_ptr<MemElement>& into, const ComPtr<MemDocument>& doc,
           const QByteArray& source) {
  switch (node->type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      into->Append(MakeElement(node->v.element, doc, source));
      break;
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
      into->Append(std::make_shared<MemText>(QString::fromUtf8(node->v.text.text)));
      break;
    case GUMBO_NODE_COMMENT:
      into->Append(std::make_shared<MemComment>(QString::fromUtf8(node->v.text.text)));
      break;
    default:
      break;
  }
}

// HTML's rules for parsing a non-negative integer: leading white space, an
// optional plus, digits; whatever follows them is ignored ("3x" is 3).
int HtmlNonNegativeInteger(const QString& s, bool* ok) {
  // Digits stop being read once the value passes INT_MAX, so the 64-bit value cannot overflow
  // however long the number is. Too large a number, or no digit at all as in "-1", sets ok to
  // false and gives 0.
  qsizetype i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\n' || s[i] == u'\f' || s[i] == u'\r')) ++i;
  if (i < s.size() && s[i] == u'+') ++i;
  qint64 value = 0;
  const qsizetype first = i;
  while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && value <= INT_MAX) value = value * 10 + (s[i++].unicode() - u'0');
  *ok = i > first && value <= INT_MAX;
  return *ok ? int(value) : 0;
}
}  // namespace

ComPtr<MemDocument> MemDocument::Parse(const QString& html, const QString& url) {
  auto doc = std::make_shared<MemDocument>();
  doc->url = url;
  // Must outlive the gumbo output, whose pieces point into it.
  const QByteArray utf8 = html.toUtf8();
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
  if (out->root && out->root->type == GUMBO_NODE_ELEMENT)
    doc->root = MakeElement(out->root->v.element, doc, utf8);
  // By now names, values and text have been copied into QStrings, so nothing in the tree refers to
  // the output.
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  // Selections wait until the whole tree stands, as they depend on the options and their
  // attributes.
  for (const auto& e : doc->AllElements())
    if (auto sel = std::dynamic_pointer_cast<MemSelectElement>(e)) sel->ResetSelection();
  return doc;
}

// The position in this list is the index that selected refers to. Options inside a group count on
// with the others: A, a group holding B, then C are 0, 1 and 2.
std::vector<std::shared_ptr<MemElement>> MemSelectElement::Options() const {
  std::vector<std::shared_ptr<MemElement>> out;
  for (const auto& c : ChildElements()) {
    if (Is(*c, "option")) {
      out.push_back(c);
    } else if (Is(*c, "optgroup")) {
      for (const auto& o : c->ChildElements())
        if (o->tag == QLatin1String("option")) out.push_back(o);
    }
  }
  return out;
}

// An option marked selected is taken even when it is disabled; disabled matters only for the
// default choice at the end.
void MemSelectElement::ResetSelection() {
  const auto options = Options();
  selected = -1;
  for (int i = 0; i < int(options.size()); ++i)
    if (options[i]->HasAttribute(QStringLiteral("selected"))) {
      if (HasAttribute(QStringLiteral("multiple"))) {
        selected = i;  // the first of the selected ones
        return;
      }
      selected = i;  // the last one wins
    }
  if (selected >= 0 || HasAttribute(QStringLiteral("multiple"))) return;
  bool ok = false;
  // A missing or unreadable size leaves ok false and is treated as a drop-down, as are 0 and 1;
  // with size 4 nothing is selected.
  const int size = HtmlNonNegativeInteger(Attribute(QStringLiteral("size")), &ok);
  if (ok && size > 1) return;  // a list box chooses nothing by itself
  // Picks the first option that is disabled neither itself nor through its group: with A disabled,
  // B in a disabled group and C free, selected is 2. If all are disabled it stays -1.
  for (int i = 0; i < int(options.size()); ++i) {
    const auto parent = std::dynamic_pointer_cast<MemElement>(options[i]->parent.lock());
    const bool disabled = options[i]->HasAttribute(QStringLiteral("disabled")) ||
                          (parent && parent->tag == QLatin1String("optgroup") &&
                           parent->HasAttribute(QStringLiteral("disabled")));
    if (!disabled) {
      selected = i;
      return;
    }
  }
}
