#pragma once
#include "browser/core/DocModel.h"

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
// Links without a parent or grandparent are passed over. Where that
// grandparent holds several of the finder's links (sections side by side in
// one element), the first of them whose markup follows the text's first
// occurrence in the grandparent's markup; none when the text follows them all.
ComPtr<IHTMLElement> FindMoreLinkUnder(const ComPtr<IHTMLElementCollection>& links, const QString& sectionText);
// The section texts that lead to the more-links, in link order: for each
// link, the text of the last heading (h1 to h6) inside its grandparent that
// comes before it and after the grandparent's previous more-link, without
// surrounding blanks, as markup writes it (& as &amp;); kept only when
// FindMoreLinkUnder with it yields that link.
QStringList ListSections(const ComPtr<IHTMLDocument2>& document);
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

// Marked texts. A marker pair names an attribute and the quotes around its
// value, as the attribute stands in markup: start `name="q`, end `q"`. A
// marked text is the value of an attribute named exactly `name` that begins
// and ends with q, between them, in the form the document's serializer
// writes it (& as &amp;, " as &quot;; in HTML U+00A0 as &nbsp;, in XML < > as
// &lt; &gt; and tab, line feed, carriage return as &#9; &#10; &#13;), the
// form titles have always been stored in. No other attribute, and no text,
// is marked; markers of another form mark nothing.
//
// The page is read in page order: each element, then the content of its open
// shadow root (as its declarative markup stands first in the host), then its
// children. Template content is no part of the page; closed shadow roots are
// out of reach.
struct MarkedTexts {
  QStringList texts;
};
// The marked texts of a document, by its fast path when it has one; the
// plain walk reads each element's start tag from its outer markup, and
// shadow roots where the model reaches them. The read stops after a text
// equal to `stopAt` (when not empty), or after the first with `firstOnly`.
MarkedTexts ReadMarkedTexts(const ComPtr<IHTMLDocument2>& document, const QString& start, const QString& end,
                            const QString& stopAt = {}, bool firstOnly = false);

// The marked texts, in page order, each with the absolute address of its
// element's link or of its nearest enclosing link in the same tree (a or
// area with an href; empty without one). May stop once every text of
// `wanted` has been found.
QList<QPair<QString, QString>> ReadMarkedLinks(const ComPtr<IHTMLDocument2>& document, const QString& start,
                                               const QString& end, const QStringList& wanted);
// The link of each title: the first pair of `links` with that text not
// given to an earlier title; empty when there is none.
QStringList LinksOfTitles(const QStringList& titles, const QList<QPair<QString, QString>>& links);
