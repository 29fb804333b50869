#pragma once
// In-memory document model: a small element tree that writes its markup out.
// The page rules and queries are tested on it; it can play the failures the
// engine-backed model may show (unreadable count, missing item, an item that
// is not an element, an element without parent).
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "browser/core/DocModel.h"

class MemDocument;

class MemNode : public std::enable_shared_from_this<MemNode> {
 public:
  virtual ~MemNode() = default;
  std::weak_ptr<MemNode> parent;
  virtual QString Markup() const = 0;
  virtual QString Text() const = 0;
};

// Text as the document holds it (character references resolved); written out
// escaped, as the engine's serializer does, except inside raw-text elements.
class MemText : public MemNode {
 public:
  explicit MemText(QString t) : text(std::move(t)) {}
  QString text;
  QString Markup() const override;
  QString Text() const override { return text; }
};

class MemComment : public MemNode {
 public:
  explicit MemComment(QString t) : text(std::move(t)) {}
  QString text;
  QString Markup() const override { return QStringLiteral("<!--") + text + QStringLiteral("-->"); }
  QString Text() const override { return QString(); }
};

class MemElement : public MemNode, public IHTMLElement, public IHTMLElement3 {
 public:
  static std::shared_ptr<MemElement> Create(const QString& tag);

  QString tag;                                   // as written, lower case usual
  bool foreign = false;                          // SVG or MathML: no raw text, no void elements
  QList<QPair<QString, QString>> attributes;     // in source order
  std::vector<std::shared_ptr<MemNode>> nodes;   // children, text included
  std::weak_ptr<MemDocument> document;
  QStringList interfaces;                        // identifiers it answers to
  // Its shadow root: a holder of the shadow tree's nodes, whose mode
  // ("open" or "closed") marks it as one; null without one.
  std::shared_ptr<MemElement> shadowRoot;
  QString shadowMode;                            // empty but in a shadow root's holder

  // As the page's attachShadow does: null where the element cannot host one
  // or already does.
  std::shared_ptr<MemElement> AttachShadow(const QString& mode);

  void Append(const std::shared_ptr<MemNode>& child);
  void RemoveChildAt(int index);
  QString Attribute(const QString& name) const;  // null when absent
  bool HasAttribute(const QString& name) const;
  std::vector<std::shared_ptr<MemElement>> ChildElements() const;

  QString Markup() const override { return OuterHTML(); }
  QString Text() const override;

  ComPtr<IHTMLElement> get_parentElement() override;
  ComPtr<IUnknown> get_children() override;
  ComPtr<IUnknown> get_openShadowChildren() override;
  QString get_innerHTML() override;
  QString get_outerHTML() override { return OuterHTML(); }
  QString OuterHTML() const;
  QString get_innerText() override { return Text(); }
  QString get_outerText() override { return Text(); }
  QString get_className() override { return Attribute(QStringLiteral("class")); }
  QString get_id() override { return Attribute(QStringLiteral("id")); }
  QString get_tagName() override { return tag.toUpper(); }
  QString get_title() override { return Attribute(QStringLiteral("title")); }
  void click() override;
  bool fireEvent(const QString& name, IUnknown* eventObject) override;
  bool SupportsInterface(const QString& iid) override { return interfaces.contains(iid); }
  QList<QPair<QString, QString>> InterfaceCatalogue() override;
};

class MemSelectElement : public MemElement, public IHTMLSelectElement {
 public:
  int selected = -1;
  int get_selectedIndex() override { return selected; }
  // An index outside the options chooses none, as the engine does.
  void put_selectedIndex(int index) override {
    selected = index >= 0 && index < int(Options().size()) ? index : -1;
  }
  // The list of options: option children, and those of optgroup children.
  std::vector<std::shared_ptr<MemElement>> Options() const;
  // The selectedness of the HTML standard at parse time: the last option
  // marked selected; without one, a single-line drop-down takes its first
  // option that is not disabled, a list box none.
  void ResetSelection();
};

// An object in a collection that is not an element.
class MemNonElement : public IUnknown {};

class MemCollection : public IHTMLElementCollection {
 public:
  std::vector<ComPtr<IUnknown>> items;
  bool lengthFails = false;
  int missingFrom = -1;  // positions from here on yield no object

  bool get_length(int& count) override;
  ComPtr<IUnknown> item(int name, int index) override;
};

struct MemEvent {
  std::shared_ptr<MemElement> element;
  QString name;  // "click" or the fired event name
  int selectedIndex = -2;  // for drop-downs: the index at the moment
};

class MemDocument : public IHTMLDocument2, public std::enable_shared_from_this<MemDocument> {
 public:
  // Parses markup with an HTML5 parser (gumbo), so the tree is the one the
  // engine builds: implied end tags, character references, the html, head
  // and body elements always there. A template with a shadowrootmode
  // attribute becomes its parent's shadow root, as a declarative one does.
  static ComPtr<MemDocument> Parse(const QString& html, const QString& url = QString());

  QString url;
  std::shared_ptr<MemElement> root;
  std::vector<MemEvent> events;
  std::function<void(const MemEvent&)> onEvent;
  std::shared_ptr<MemElement> pointTarget;  // what elementFromPoint answers
  // The interface catalogue: (identifier, name); a name may stand twice.
  QList<QPair<QString, QString>> catalogue = {
      {"IHTMLElement", "IHTMLElement"},   {"IHTMLElement3", "IHTMLElement3"},
      {"IHTMLSelectElement", "IHTMLSelectElement"}, {"IDispatch", "IDispatch"},
      {"DispHTMLElement", "DispHTMLElement"}};
  // Faults given to the collections this document hands out.
  bool collectionLengthFails = false;
  int collectionMissingFrom = -1;
  int collectionNonElementAt = -1;

  std::vector<std::shared_ptr<MemElement>> AllElements() const;
  std::shared_ptr<MemElement> ById(const QString& id) const;
  ComPtr<MemCollection> MakeCollection(std::vector<std::shared_ptr<MemElement>> elements) const;

  ComPtr<IHTMLElementCollection> get_all() override;
  ComPtr<IHTMLElementCollection> get_links() override;
  ComPtr<IHTMLElement> get_body() override;
  QString get_URL() override { return url; }
  ComPtr<IHTMLElement> elementFromPoint(int, int) override { return pointTarget; }
};

class MemBrowser : public IWebBrowser2 {
 public:
  ComPtr<MemDocument> document;
  int readyState = READYSTATE_UNINITIALIZED;
  bool silent = false;
  QStringList navigations;

  ComPtr<IUnknown> get_Document() override { return document; }
  int get_ReadyState() override { return readyState; }
  void put_Silent(bool s) override { silent = s; }
  void Navigate(const QString& u) override { navigations << u; }
  QString get_LocationURL() override { return document ? document->url : QString(); }
};
