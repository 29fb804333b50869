#pragma once
// The document-model operations the program calls, as abstract classes. The
// engine-backed model and the in-memory model both implement them, so the page
// rules and queries run unchanged on either. Texts may be null: callers treat
// null as empty. References are owned smart pointers; one handed out is the
// caller's.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>

class IUnknown {
 public:
  virtual ~IUnknown() = default;
  // Interface query by identifier (used by the element inspector's catalogue).
  virtual bool SupportsInterface(const QString& iid) { (void)iid; return false; }
  // Which of these identifiers it answers to; one question per identifier
  // unless the model can answer all at once.
  virtual QStringList SupportedInterfaces(const QStringList& iids) {
    QStringList out;
    for (const QString& iid : iids)
      if (SupportsInterface(iid)) out << iid;
    return out;
  }
  // The (identifier, registered name) pairs known where this object lives.
  virtual QList<QPair<QString, QString>> InterfaceCatalogue() { return {}; }
  // Whether both stand for the same page object; a model may hand out
  // several references to one.
  virtual bool SameObject(IUnknown* other) { return other == this; }
};

template <class T>
using ComPtr = std::shared_ptr<T>;

// Yields null when the object lacks the interface.
template <class T, class U>
ComPtr<T> QueryInterface(const ComPtr<U>& p) {
  return std::dynamic_pointer_cast<T>(p);
}

class IHTMLElement;
class IHTMLElementCollection;

class IHTMLElementCollection : public virtual IUnknown {
 public:
  // False when the count cannot be read.
  virtual bool get_length(int& count) = 0;
  // Both arguments are the 0-based position; null when no object is there.
  virtual ComPtr<IUnknown> item(int name, int index) = 0;

  // Optional fast path for the element finder: examines items from `from` up
  // to `count` exactly as the plain walk would, in one step. Answers -1 when
  // not offered; 0 no match, with `next` where the walk stopped; 1 a match in
  // `out`, with `next` just after it.
  virtual int FindMatch(int from, int count, const QString& text, bool inner,
                        ComPtr<IHTMLElement>& out, int& next) {
    (void)from; (void)count; (void)text; (void)inner; (void)out; (void)next;
    return -1;
  }
};

class IHTMLElement : public virtual IUnknown {
 public:
  virtual ComPtr<IHTMLElement> get_parentElement() = 0;
  virtual ComPtr<IUnknown> get_children() = 0;
  // The child elements of its open shadow root, as a collection; null
  // without one, or where the model cannot reach shadow roots.
  virtual ComPtr<IUnknown> get_openShadowChildren() { return nullptr; }
  virtual QString get_innerHTML() = 0;
  virtual QString get_outerHTML() = 0;
  virtual QString get_innerText() = 0;
  virtual QString get_outerText() = 0;
  virtual QString get_className() = 0;
  virtual QString get_id() = 0;
  virtual QString get_tagName() = 0;
  virtual QString get_title() = 0;
  virtual void click() = 0;
};

class IHTMLSelectElement : public virtual IUnknown {
 public:
  virtual int get_selectedIndex() = 0;
  virtual void put_selectedIndex(int index) = 0;
};

class IHTMLElement3 : public virtual IUnknown {
 public:
  // `eventObject` is the empty event object (a null dispatch); answers the
  // cancelled flag.
  virtual bool fireEvent(const QString& name, IUnknown* eventObject) = 0;
};

class IHTMLDocument2 : public virtual IUnknown {
 public:
  virtual ComPtr<IHTMLElementCollection> get_all() = 0;
  virtual ComPtr<IHTMLElementCollection> get_links() = 0;
  virtual ComPtr<IHTMLElement> get_body() = 0;
  virtual QString get_URL() = 0;
  // x, y in the page's coordinates; null when nothing is there.
  virtual ComPtr<IHTMLElement> elementFromPoint(int x, int y) = 0;

  // Optional fast path for ReadMarkedTexts (DocQueries.h): the same answer
  // as the walk over the model, in one step. False when not offered.
  virtual bool FindMarkedTexts(const QString& start, const QString& end, const QString& stopAt, bool firstOnly,
                               QStringList& texts) {
    (void)start; (void)end; (void)stopAt; (void)firstOnly; (void)texts;
    return false;
  }
  // Optional fast paths for the two acting rules (ClickMoreLinkUnder and
  // ChooseFirstOptionOfFirstDropDown, DocQueries.h): the same walk, matches
  // and actions in one step. -1 when not offered, else the query's answer.
  virtual int ClickMoreLinkUnder(const QString& sectionText) { (void)sectionText; return -1; }
  // Optional fast path for ReadMarkedLinks (DocQueries.h); false when not offered.
  virtual bool FindMarkedLinks(const QString& start, const QString& end, const QStringList& wanted,
                               QList<QPair<QString, QString>>& links) {
    (void)start; (void)end; (void)wanted; (void)links;
    return false;
  }
  // Optional fast path for ListSections (DocQueries.h); false when not offered.
  virtual bool ListSections(QStringList& texts) { (void)texts; return false; }
  virtual int ChooseFirstOptionOfFirstDropDown() { return -1; }
};

enum { READYSTATE_UNINITIALIZED = 0, READYSTATE_LOADING = 1, READYSTATE_INTERACTIVE = 3,
       READYSTATE_COMPLETE = 4 };

class IWebBrowser2 : public virtual IUnknown {
 public:
  virtual ComPtr<IUnknown> get_Document() = 0;
  virtual int get_ReadyState() = 0;
  virtual void put_Silent(bool silent) = 0;
  virtual void Navigate(const QString& url) = 0;
  // Null when it cannot be read.
  virtual QString get_LocationURL() = 0;
};
