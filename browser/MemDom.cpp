/*
 * Implements the DOM interfaces over a tree held in memory, so that document queries can run
 * without a web engine. Parse builds the tree from markup; the document owns the root, each
 * element owns its child nodes, and the links back to parent and document are weak, so no cycle
 * keeps them alive. Collections are snapshots made at the time of the call, and settings on the
 * document can make them misbehave in chosen ways. Clicks and fired events are recorded in the
 * document and then handed to its onEvent callback.
 */
#include "browser/MemDom.h"

namespace {
// Parse and OuterHTML both rely on this list: such an element is never left open for children and
// is written without an end tag.
bool IsVoid(const QString& tag) {
  static const QStringList kVoid = {"area", "base", "br", "col", "embed", "hr", "img",
                                    "input", "link", "meta", "source", "wbr"};
  return kVoid.contains(tag.toLower());
}

// The element comes before its descendants, which gives document order; the searches that return a
// first hit depend on it.
void Collect(const std::shared_ptr<MemElement>& e, std::vector<std::shared_ptr<MemElement>>& out) {
  out.push_back(e);
  for (const auto& c : e->ChildElements()) Collect(c, out);
}
}  // namespace

// The new element has no parent or document yet; Append or the caller sets them.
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

void MemElement::Append(const std::shared_ptr<MemNode>& child) {
  child->parent = weak_from_this();
  // Only the child itself takes over this element's document, not the elements already below it.
  if (auto el = std::dynamic_pointer_cast<MemElement>(child)) el->document = document;
  nodes.push_back(child);
}

// The index counts child elements only, while nodes also holds texts, so the element is looked up
// first and then found again in nodes by identity.
void MemElement::RemoveChildAt(int index) {
  auto kids = ChildElements();
  if (index < 0 || index >= int(kids.size())) return;
  for (auto it = nodes.begin(); it != nodes.end(); ++it)
    if (*it == kids[index]) {
      (*it)->parent.reset();
      nodes.erase(it);
      // Erasing has made the iterator invalid, so the loop must not go on.
      return;
    }
}

// An attribute written without a value also gives a null string, so only HasAttribute tells it
// from one that is absent.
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

QString MemElement::Text() const {
  QString t;
  for (const auto& n : nodes) t += n->Text();
  return t;
}

ComPtr<IHTMLElement> MemElement::get_parentElement() {
  return std::dynamic_pointer_cast<MemElement>(parent.lock());
}

ComPtr<IUnknown> MemElement::get_children() {
  // Made by the document when there is one, so that its collection settings apply to children as
  // well.
  if (auto doc = document.lock()) return doc->MakeCollection(ChildElements());
  auto c = std::make_shared<MemCollection>();
  for (const auto& e : ChildElements()) c->items.push_back(e);
  return c;
}

QString MemElement::get_innerHTML() {
  QString s;
  for (const auto& n : nodes) s += n->Markup();
  return s;
}

QString MemElement::OuterHTML() const {
  QString s = u'<' + tag;
  for (const auto& a : attributes) {
    s += u' ' + a.first;
    // A null value prints the bare name, an empty one prints ="", so both forms survive parsing
    // and writing.
    if (!a.second.isNull()) s += QStringLiteral("=\"") + a.second + u'"';
  }
  s += u'>';
  if (IsVoid(tag)) return s;
  for (const auto& n : nodes) s += n->Markup();
  return s + QStringLiteral("</") + tag + u'>';
}

void MemElement::click() {
  auto doc = document.lock();
  if (!doc) return;
  // shared_from_this needs the element to be owned by a shared pointer, as those from Create are.
  MemEvent ev{std::static_pointer_cast<MemElement>(shared_from_this()), QStringLiteral("click"), -2};
  // Recorded before the callback runs, so that the callback already finds this event in the list.
  doc->events.push_back(ev);
  if (doc->onEvent) doc->onEvent(ev);
}

bool MemElement::fireEvent(const QString& name, IUnknown*) {
  auto doc = document.lock();
  if (!doc) return false;
  MemEvent ev{std::static_pointer_cast<MemElement>(shared_from_this()), name, -2};
  // For a select the event carries the index at the moment of firing, so a later change does not
  // alter the record.
  if (auto sel = dynamic_cast<MemSelectElement*>(this)) ev.selectedIndex = sel->selected;
  doc->events.push_back(ev);
  if (doc->onEvent) doc->onEvent(ev);
  return false;
}

bool MemCollection::get_length(int& count) {
  if (lengthFails) return false;
  count = int(items.size());
  return true;
}

ComPtr<IUnknown> MemCollection::item(int, int index) {
  if (index < 0 || index >= int(items.size())) return nullptr;
  // The length still counts these items: with 5 items and missingFrom 3, get_length gives 5 but
  // item 3 is null. An ElementFinder walk ends there.
  if (missingFrom >= 0 && index >= missingFrom) return nullptr;
  return items[index];
}

std::vector<std::shared_ptr<MemElement>> MemDocument::AllElements() const {
  std::vector<std::shared_ptr<MemElement>> out;
  if (root) Collect(root, out);
  return out;
}

std::shared_ptr<MemElement> MemDocument::ById(const QString& id) const {
  for (const auto& e : AllElements())
    if (e->Attribute(QStringLiteral("id")) == id) return e;
  return nullptr;
}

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

ComPtr<IHTMLElementCollection> MemDocument::get_links() {
  std::vector<std::shared_ptr<MemElement>> links;
  for (const auto& e : AllElements())
    if ((e->tag.compare(QLatin1String("a"), Qt::CaseInsensitive) == 0 ||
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

// Reads the markup in one pass, with the currently open elements on a stack whose last entry
// receives new nodes. Unclosed tags and quotes run to the end of the input instead of failing.
ComPtr<MemDocument> MemDocument::Parse(const QString& html, const QString& url) {
  auto doc = std::make_shared<MemDocument>();
  doc->url = url;
  std::vector<std::shared_ptr<MemElement>> stack;
  auto appendNode = [&](const std::shared_ptr<MemNode>& n) {
    if (!stack.empty()) stack.back()->Append(n);
  };
  qsizetype i = 0;
  const qsizetype n = html.size();
  while (i < n) {
    if (html[i] == u'<' && i + 1 < n && html[i + 1] == u'!') {
      const qsizetype end = html.indexOf(u'>', i);
      i = end < 0 ? n : end + 1;
      continue;
    }
    if (html[i] == u'<' && i + 1 < n && html[i + 1] == u'/') {
      const qsizetype end = html.indexOf(u'>', i);
      const QString name = html.mid(i + 2, (end < 0 ? n : end) - i - 2).trimmed();
      // An end tag closes the nearest open element of its name and all that is open inside it: in
      // "<div><p>x</div>" the p goes with the div. One that matches nothing open is ignored.
      for (int k = int(stack.size()) - 1; k >= 0; --k)
        if (stack[k]->tag.compare(name, Qt::CaseInsensitive) == 0) {
          stack.resize(k);
          break;
        }
      i = end < 0 ? n : end + 1;
      continue;
    }
    if (html[i] == u'<') {
      qsizetype j = i + 1;
      while (j < n && !html[j].isSpace() && html[j] != u'>' && html[j] != u'/') ++j;
      auto el = MemElement::Create(html.mid(i + 1, j - i - 1));
      el->document = doc;
      // attributes
      while (j < n && html[j] != u'>') {
        // Skipping the slash here lets "<br />" end without an attribute named after it.
        if (html[j].isSpace() || html[j] == u'/') { ++j; continue; }
        qsizetype k = j;
        while (k < n && !html[k].isSpace() && html[k] != u'=' && html[k] != u'>') ++k;
        const QString name = html.mid(j, k - j);
        QString value;
        if (k < n && html[k] == u'=') {
          ++k;
          if (k < n && (html[k] == u'"' || html[k] == u'\'')) {
            const QChar q = html[k];
            const qsizetype close = html.indexOf(q, k + 1);
            value = html.mid(k + 1, (close < 0 ? n : close) - k - 1);
            k = close < 0 ? n : close + 1;
          } else {
            qsizetype e = k;
            while (e < n && !html[e].isSpace() && html[e] != u'>') ++e;
            value = html.mid(k, e - k);
            k = e;
          }
          // Keeps a value that was given but empty apart from no value at all, which stays null.
          if (value.isNull()) value = QStringLiteral("");
        }
        el->attributes.append({name, value});
        j = k;
      }
      i = j < n ? j + 1 : n;
      // The first element becomes the root. A later one outside it has no open parent to be added
      // to, so it and its content are not part of the document.
      if (stack.empty() && !doc->root) doc->root = el; else appendNode(el);
      if (!IsVoid(el->tag)) stack.push_back(el);
      continue;
    }
    const qsizetype next = html.indexOf(u'<', i);
    const QString text = html.mid(i, (next < 0 ? n : next) - i);
    // Text outside every element, such as a line break before the root, is dropped.
    if (!stack.empty()) appendNode(std::make_shared<MemText>(text));
    i = next < 0 ? n : next;
  }
  // Done after the parse because a select's options are not there yet when its own tag is read.
  // Without a selected attribute the first child element counts as chosen, or -1 when there is
  // none; with several, the last one wins.
  for (const auto& e : doc->AllElements()) {
    if (auto sel = std::dynamic_pointer_cast<MemSelectElement>(e)) {
      const auto kids = sel->ChildElements();
      sel->selected = kids.empty() ? -1 : 0;
      for (int k = 0; k < int(kids.size()); ++k)
        if (kids[k]->HasAttribute(QStringLiteral("selected"))) sel->selected = k;
    }
  }
  return doc;
}
