#pragma once
#include "browser/DocModel.h"

// Walks a collection and yields, one at a time, the elements whose outer (or,
// for the more-link finder, inner) markup begins with the match text, without
// regard to the case of the letters A to Z.
class ElementFinder {
 public:
  ElementFinder(ComPtr<IHTMLElementCollection> collection, const QString& matchText);
  // The more-link finder: inner markup against "View more...".
  explicit ElementFinder(ComPtr<IHTMLElementCollection> collection);

  bool NextMatch(ComPtr<IHTMLElement>& out);

  static bool StartsWithAsciiCaseless(const QString& markup, const QString& text);

 private:
  ComPtr<IHTMLElementCollection> m_pCollection;
  bool m_bInner;
  QString m_strMatch;
  int m_nMatchLength;
  int m_nCount = 0;
  int m_nPosition = 0;
};

// The first link the more-link finder yields over `links` whose grandparent's
// inner markup holds `sectionText` (case-sensitive; empty is always held).
// Links without a parent or grandparent are passed over.
ComPtr<IHTMLElement> FindMoreLinkUnder(const ComPtr<IHTMLElementCollection>& links, const QString& sectionText);
// Clicks that link among the document's links. False when none qualifies.
bool ClickMoreLinkUnder(const ComPtr<IHTMLDocument2>& document, const QString& sectionText);

// The first element of the document whose outer markup begins with "<select "
// (element finder over all elements): when it is not on option 0 (including
// -1, nothing chosen), ChooseOption with 0.
enum class DropDown { None = 0, Chosen = 1, AlreadyFirst = 2 };
DropDown ChooseFirstOptionOfFirstDropDown(const ComPtr<IHTMLDocument2>& document);

// Puts a drop-down on `index` and fires its change event. Nothing happens for
// an element that is not a drop-down.
void ChooseOption(const ComPtr<IHTMLElement>& element, int index);

// Outer markup of the root element; empty for a document without a body.
QString GetDocumentMarkup(const ComPtr<IHTMLDocument2>& document);

// The texts between `start` and `end` in the document markup: each start
// marker, then the first end after it, the next search after that end. The
// search stops after a text equal to `stopAt` (when not empty), or after the
// first text with `firstOnly`. `open`: a start marker had no end after it.
struct MarkedTexts {
  QStringList texts;
  bool open = false;
};
MarkedTexts FindMarkedTexts(const QString& markup, const QString& start, const QString& end,
                            const QString& stopAt = {}, bool firstOnly = false);
// The same over a document, by its fast path when it has one.
MarkedTexts ReadMarkedTexts(const ComPtr<IHTMLDocument2>& document, const QString& start, const QString& end,
                            const QString& stopAt = {}, bool firstOnly = false);
