#pragma once
// The result page's titles and the verdict texts of a check: plain text
// work, shared by the page rules, the watch dialog and the tests.
#include <QDateTime>
#include <QString>
#include <QStringList>

// The result page's title marker, title="'...'", as the markers of
// ReadMarkedTexts (DocQueries.h): a title is the value of an attribute named
// exactly `title` that begins and ends with ', on whatever element, as the
// markup writes it. The page's first title is its current title.
extern const QString kTitleStart;
extern const QString kTitleEnd;

// How many of an acknowledged result page's titles are remembered.
constexpr int kSeenTitlesMax = 100;

// With S the seen titles and the last title (when not empty): the titles not
// in S that stand above the lowest title of S on the page, in page order,
// each once. A page without any title of S: all of its titles, each once.
struct NewTitles {
  QStringList titles;
  bool lastFound = false;  // some title of S is on the page
};
NewTitles FindNewTitles(const QStringList& pageTitles, const QString& lastTitle,
                        const QStringList& seenTitles = {});
// The one detail line of a box that says there are new titles when no title
// is new by FindNewTitles.
QString NothingNewDetail(const QStringList& pageTitles, const QString& lastTitle);

// The remembered page in the store: a JSON array of strings, so that any
// title survives the round trip. Anything else reads as nothing remembered.
QString EncodeSeenTitles(const QStringList& titles);
QStringList DecodeSeenTitles(const QString& stored);
// The remembered page as it counts for a stored last title: only when it is
// the page that title headed (both are written together; a last title set
// on its own, by hand or by an older version, makes the page stale).
QStringList SeenTitlesFor(const QString& lastTitle, const QString& stored);

// The new titles (readable) as rich text for the window's details, one a
// paragraph: each title a link to its page where its link (beside it in
// `links`) is an http or https address, the address itself below it as
// text. Titles and addresses are escaped, so a title cannot add markup.
// Empty when there is no title.
QString NewTitlesHtml(const QStringList& readable, const QStringList& links);
// What the window says of a scan that found nothing new, at `checkedAt`
// (shown in local time): "No new titles — checked 14:02".
QString NoNewTitlesText(const QDateTime& checkedAt);
// An address the details may link to: a valid http or https one with a host.
bool LinkableAddress(const QString& address);

// One title as one printable line: control characters become blanks.
QString PrintableTitle(const QString& title);
// What a person reads of a title: its character references decoded. Titles
// are cut from the markup the document model writes out, whose only
// references are the serializer's (&amp; &lt; &gt; &quot; &nbsp;, and &#9;
// &#10; &#13; in XML documents); any other numeric reference, or name of
// HTML 4's, reads as a browser reads it. The comparison and the store keep
// the text as cut.
QString ReadableTitle(const QString& title);

// What stopped a walk, for a face to word and a session to weigh.
enum class StuckKind {
  Load,             // the page did not load, or its renderer stopped
  NoSection,        // the home page has no such section
  NoDropDown,       // the list page has no drop-down
  NoResultAddress,  // the page reached is not a result page
  NoTitles,         // the result page has no marked title
  NoAnswer,         // the page did not answer a question in time
  Deadline,
  NoAddress,      // no address to start from
  NotWebAddress,  // an address that is no web page's
  Store,          // the store of last titles cannot be read or written
  Ended,          // a request to end the run
  Other,
};

// What the window's box says of a scan that could not complete: a sentence
// for a person, the address, and what to do.
QString FailureBoxText(StuckKind kind, const QString& url, const QString& reason);

// How many steps a scan has, as the progress texts and failure lines count.
constexpr int kStepTotal = 4;

// "Tomewatch: <url>: step n of 4: <reason>", on one line.
QString FailureLine(const QString& url, int step, const QString& reason);
// Why the home page gave no way on: no section `linkText` with a "View
// more..." link, and the sections it does have (`sections`, in page order).
QString NoSectionReason(const QString& linkText, const QStringList& sections);
// The note of a check whose last title is not on the page.
QString NotOnPageNote(const QString& url);

// The note of a check of a tag for which nothing was ever acknowledged.
QString NothingAcknowledgedNote(const QString& url, int tag);
// What the window says when it has no address to scan.
QString NoAddressMessage();

// Why a scan cannot start: no -URL- and no address built in.
QString NoAddressReason();
// The same as a check prints it: "Tomewatch: <reason>".
QString NoAddressLine();

// The longest title kept, in UTF-16 units: far beyond any real title, yet a
// page of endless "titles" cannot grow the store. Titles are cut where they
// are read, so the comparison and the store see the same text.
constexpr int kTitleMaxLength = 500;
QString CutTitle(const QString& title);
// What is remembered with a newly acknowledged page: its titles in order,
// then those remembered before that are not on it, at most kSeenTitlesMax
// in all, each once. A page read short can then never make a title it did
// not show look seen.
QStringList MergeSeenTitles(const QStringList& pageTitles, const QStringList& before);
// The address as a line may show it: without a user name or password.
QString ShownUrl(const QString& url);
// Whether a scan can start from this address: http or https only.
bool IsWebAddress(const QString& url);
// Why a scan cannot start from it, and the same as a check prints it.
QString NotWebAddressReason(const QString& url);
QString NotWebAddressLine(const QString& url);
