#include "scanner/TitleList.h"

#include <gumbo.h>

#include "app/Format.h"
#include "browser/DocQueries.h"

const QString kTitleStart = QStringLiteral("title=\"'");
const QString kTitleEnd = QStringLiteral("'\"");

QStringList ExtractTitles(const QString& markup) { return FindMarkedTexts(markup, kTitleStart, kTitleEnd).texts; }

NewTitles FindNewTitles(const QStringList& pageTitles, const QString& lastTitle) {
  NewTitles out;
  for (const QString& t : pageTitles) {
    if (!lastTitle.isEmpty() && QString::compare(t, lastTitle, Qt::CaseSensitive) == 0) {
      out.lastFound = true;
      break;
    }
    out.titles << t;
  }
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
  const QByteArray markup = "<p title=\"" + escaped.toUtf8() + "\">";
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, markup.constData(), size_t(markup.size()));
  QString decoded = title;
  // html > body > p
  const GumboNode* html = out->root;
  if (html->type == GUMBO_NODE_ELEMENT && html->v.element.children.length >= 2) {
    const auto* body = static_cast<const GumboNode*>(html->v.element.children.data[1]);
    if (body->type == GUMBO_NODE_ELEMENT && body->v.element.children.length >= 1) {
      const auto* p = static_cast<const GumboNode*>(body->v.element.children.data[0]);
      if (p->type == GUMBO_NODE_ELEMENT)
        if (const GumboAttribute* a = gumbo_get_attribute(&p->v.element.attributes, "title"))
          decoded = QString::fromUtf8(a->value);
    }
  }
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  return decoded;
}

QString FailureLine(const QString& url, int step, const QString& reason) {
  return PrintableTitle(Format(QStringLiteral("Tomewatch: %s: step %d of 4: %s"), url, step, reason));
}

QString NotOnPageNote(const QString& url) {
  return PrintableTitle(Format(QStringLiteral("Tomewatch: %s: the last title is not on the first result page; "
                                              "the new titles may go on beyond it"),
                               url));
}
