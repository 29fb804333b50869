#include "scanner/TitleList.h"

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

QString FailureLine(const QString& url, int step, const QString& reason) {
  return PrintableTitle(Format(QStringLiteral("Tomewatch: %s: step %d of 4: %s"), url, step, reason));
}

QString NotOnPageNote(const QString& url) {
  return PrintableTitle(Format(QStringLiteral("Tomewatch: %s: the last title is not on the first result page; "
                                              "the new titles may go on beyond it"),
                               url));
}

QString NoAddressReason() { return QStringLiteral("no catalogue address: give -URL-"); }

QString NoAddressLine() { return Format(QStringLiteral("Tomewatch: %s"), NoAddressReason()); }
