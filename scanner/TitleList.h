#pragma once
// The result page's titles and the verdict texts of a check: plain text
// work, shared by the page rules, the watch dialog and the tests.
#include <QString>
#include <QStringList>

// The start marker and end delimiter of a title in the result page's markup.
extern const QString kTitleStart;
extern const QString kTitleEnd;

// Every marked title, in markup order: each start marker, then the first end
// delimiter after it; the next search starts after that delimiter. The first
// entry is the current title as the result-page rule reads it. A start marker
// without an end ends the list.
QStringList ExtractTitles(const QString& markup);

struct NewTitles {
  QStringList titles;     // those before the first one equal to the last title
  bool lastFound = false; // the last title is on the page (and not empty)
};
NewTitles FindNewTitles(const QStringList& pageTitles, const QString& lastTitle);

// One title as one printable line: control characters become blanks.
QString PrintableTitle(const QString& title);

// "Tomewatch: <url>: step n of 4: <reason>", on one line.
QString FailureLine(const QString& url, int step, const QString& reason);
// The note of a check whose last title is not on the page.
QString NotOnPageNote(const QString& url);

// Why a scan cannot start: no -URL- and no address built in.
QString NoAddressReason();
// The same as a check prints it: "Tomewatch: <reason>".
QString NoAddressLine();
