/*
 * Cuts the titles out of the result page's markup, works out which of them are new, and words the
 * lines that report on a check. Titles are compared exactly as given, so both sides of a
 * comparison must be in the same form, not one raw and one decoded. Remembered titles travel as
 * JSON text and count only while the first of them equals the last title. The functions share
 * nothing but the constant markers.
 */
#include "scanner/TitleList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <gumbo.h>

#include "base/Format.h"
#include "browser/DocQueries.h"

const QString kTitleStart = QStringLiteral("title=\"'");
const QString kTitleEnd = QStringLiteral("'\"");

QStringList ExtractTitles(const QString& markup) { return FindMarkedTexts(markup, kTitleStart, kTitleEnd).texts; }

// With the page A, B, A, C, D and C as the only seen title, the boundary is C's index 3: A and B
// are new, the second A is a repeat, and D below C is ignored.
NewTitles FindNewTitles(const QStringList& pageTitles, const QString& lastTitle, const QStringList& seenTitles) {
  QSet<QString> seen(seenTitles.begin(), seenTitles.end());
  if (!lastTitle.isEmpty()) seen.insert(lastTitle);
  // Titles below the lowest seen one were beyond what was acknowledged, or
  // came into view because others left: not new.
  qsizetype end = pageTitles.size();
  // The search runs from the bottom because new titles may stand between seen ones; stopping at
  // the topmost seen title would lose them.
  for (qsizetype i = pageTitles.size() - 1; i >= 0; --i)
    if (seen.contains(pageTitles[i])) {
      end = i;
      break;
    }
  NewTitles out;
  out.lastFound = end < pageTitles.size();
  QSet<QString> listed;
  for (qsizetype i = 0; i < end; ++i) {
    const QString& t = pageTitles[i];
    // Seen titles can also stand above the boundary, so being above it is not enough to be new.
    if (seen.contains(t) || listed.contains(t)) continue;
    listed.insert(t);
    out.titles << t;
  }
  return out;
}

QString NothingNewDetail(const QStringList& pageTitles, const QString& lastTitle) {
  return pageTitles.contains(lastTitle)
             ? QStringLiteral("The last title has moved down the list; nothing above it is new.")
             : QStringLiteral("The last title is no longer on the list; nothing above it is new.");
}

QString EncodeSeenTitles(const QStringList& titles) {
  return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(titles)).toJson(QJsonDocument::Compact));
}

QStringList SeenTitlesFor(const QString& lastTitle, const QString& stored) {
  const QStringList seen = DecodeSeenTitles(stored);
  // The empty check must come first, since first() may not be called on an empty list.
  return !seen.isEmpty() && seen.first() == lastTitle ? seen : QStringList();
}

QStringList DecodeSeenTitles(const QString& stored) {
  const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8());
  QStringList out;
  // Text that does not parse gives a null document, which is no array, so damaged or empty input
  // ends here as an empty list.
  if (!doc.isArray()) return out;
  for (const QJsonValue& v : doc.array())
    if (v.isString()) out << v.toString();
  return out;
}

QString PrintableTitle(const QString& title) {
  QString out = title;
  for (QChar& c : out)
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = u' ';
  return out;
}

QString ReadableTitle(const QString& title) {
  if (!title.contains(u'&')) return title;
  // The title goes back into an attribute (a quote in it escaped, so it
  // cannot end the value) and a real HTML parser reads it out again.
  QString escaped = title;
  escaped.replace(u'"', QStringLiteral("&quot;"));
  // The parser's nodes point into this buffer, so it has to outlive the tree.
  const QByteArray markup = "<p title=\"" + escaped.toUtf8() + "\">";
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, markup.constData(), size_t(markup.size()));
  // The undecoded title stands if the tree does not have the expected shape.
  QString decoded = title;
  // html > body > p
  const GumboNode* html = out->root;
  // The parser supplies head and body even for this fragment, so body is the second child.
  if (html->type == GUMBO_NODE_ELEMENT && html->v.element.children.length >= 2) {
    const auto* body = static_cast<const GumboNode*>(html->v.element.children.data[1]);
    if (body->type == GUMBO_NODE_ELEMENT && body->v.element.children.length >= 1) {
      const auto* p = static_cast<const GumboNode*>(body->v.element.children.data[0]);
      if (p->type == GUMBO_NODE_ELEMENT)
        if (const GumboAttribute* a = gumbo_get_attribute(&p->v.element.attributes, "title"))
          decoded = QString::fromUtf8(a->value);
    }
  }
  // The tree owns the attribute's value; fromUtf8 has copied it by now.
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  return decoded;
}

QString FailureLine(const QString& url, int step, const QString& reason) {
  return PrintableTitle(Format(QStringLiteral("Tomewatch: %s: step %d of %d: %s"), url, step, kStepTotal, reason));
}

QString NotOnPageNote(const QString& url) {
  return PrintableTitle(Format(QStringLiteral("Tomewatch: %s: the last title is not on the first result page; "
                                              "the new titles may go on beyond it"),
                               url));
}

QString NoAddressReason() { return QStringLiteral("no catalogue address: give -URL-"); }

QString NoAddressLine() { return Format(QStringLiteral("Tomewatch: %s"), NoAddressReason()); }
