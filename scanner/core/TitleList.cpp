/*
 * Decides which titles of a result page are new, keeps the list of seen ones, and words what the
 * window and a check say about a scan. Titles are compared and stored as given; ReadableTitle and
 * PrintableTitle make copies for people, and the HTML is escaped last, after both. Addresses go
 * through ShownUrl before they enter a message, which drops any user name and password. Nothing
 * here holds changing state, but the order of a seen list matters: its first title ties it to the
 * stored last title.
 */
#include "scanner/core/TitleList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QRegularExpression>
#include <QUrl>
#include <libxml/HTMLparser.h>

#include "base/Format.h"

const QString kTitleStart = QStringLiteral("title=\"'");
const QString kTitleEnd = QStringLiteral("'\"");

// For the page N, S1, M, S2, X with S1 and S2 seen, the boundary is S2's index 3. N and M are new
// although M stands below S1, and X is left out. With no seen title on the page the boundary stays
// at the page's size and every title is taken once.
NewTitles FindNewTitles(const QStringList& pageTitles, const QString& lastTitle, const QStringList& seenTitles) {
  QSet<QString> seen(seenTitles.begin(), seenTitles.end());
  if (!lastTitle.isEmpty()) seen.insert(lastTitle);
  // Titles below the lowest seen one were beyond what was acknowledged, or
  // came into view because others left: not new.
  qsizetype end = pageTitles.size();
  for (qsizetype i = pageTitles.size() - 1; i >= 0; --i)
    if (seen.contains(pageTitles[i])) {
      end = i;
      break;
    }
  NewTitles out;
  // Only a hit moves the boundary off the page's size, so this also stays false for an empty page.
  out.lastFound = end < pageTitles.size();
  QSet<QString> listed;
  for (qsizetype i = 0; i < end; ++i) {
    const QString& t = pageTitles[i];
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
  // A list headed by another title belongs to another page state and is dropped whole rather than
  // used in part.
  return !seen.isEmpty() && seen.first() == lastTitle ? seen : QStringList();
}

QStringList DecodeSeenTitles(const QString& stored) {
  const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8());
  QStringList out;
  if (!doc.isArray()) return out;
  // Elements that are not strings are skipped, so the rest of the array still counts.
  for (const QJsonValue& v : doc.array())
    if (v.isString()) out << v.toString();
  return out;
}

QString NoNewTitlesText(const QDateTime& checkedAt) {
  return QStringLiteral("No new titles \u2014 checked ") + checkedAt.toLocalTime().toString(QStringLiteral("HH:mm"));
}

bool LinkableAddress(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

QString NewTitlesHtml(const QStringList& readable, const QStringList& links) {
  QString html;
  for (qsizetype i = 0; i < readable.size(); ++i) {
    // Control characters go before escaping, so the escaped text is final and can be joined into
    // the markup as it is.
    const QString title = PrintableTitle(readable[i]).toHtmlEscaped();
    // value() gives an empty string past the end, so `links` may be shorter than `readable`; such
    // a title is shown without link or address.
    const QString link = links.value(i);
    html += QLatin1String("<p>");
    // The address is percent-encoded and then HTML-escaped, so no quote in it can end the href
    // value.
    if (LinkableAddress(link))
      html += QLatin1String("<a href=\"") + QUrl(link, QUrl::StrictMode).toString(QUrl::FullyEncoded).toHtmlEscaped() +
              QLatin1String("\">") + title + QLatin1String("</a>");
    else
      html += title;
    // An address that was refused as a link is still shown here as plain text.
    if (!link.isEmpty()) html += QLatin1String("<br>&nbsp;&nbsp;&nbsp;&nbsp;") + PrintableTitle(link).toHtmlEscaped();
    html += QLatin1String("</p>");
  }
  return html;
}

QString PrintableTitle(const QString& title) {
  QString out = title;
  // Each character is replaced one for one, so the length stays the same and a CR LF pair becomes
  // two blanks.
  for (QChar& c : out)
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = u' ';
  return out;
}

namespace {
// QChar::isDigit would also accept digits of other scripts, which have no place in a reference.
bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool IsAsciiHexDigit(QChar c) { return IsAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool IsAsciiAlnum(QChar c) { return IsAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The character of the reference at s[at] ('&') and the reference's length;
// length 0 where the text is no reference and stays as it is.
struct Reference {
  char32_t code = 0;
  qsizetype length = 0;
};

// Accepts only references closed by a semicolon. In "&#x41;" at 0 the digits run from index 3 to
// 5, the value is 0x41, and the length is 5 + 1 - 0 = 6, both ends included.
Reference ReadReference(QStringView s, qsizetype at) {
  qsizetype i = at + 1;
  char32_t code = 0;
  if (i < s.size() && s[i] == u'#') {
    const bool hex = i + 1 < s.size() && (s[i + 1] == u'x' || s[i + 1] == u'X');
    i += hex ? 2 : 1;
    const qsizetype first = i;
    while (i < s.size() && (hex ? IsAsciiHexDigit(s[i]) : IsAsciiDigit(s[i]))) ++i;
    // No digits, the end of the text or another character in place of the semicolon: the ampersand
    // is ordinary text.
    if (i == first || i == s.size() || s[i] != u';') return {};
    bool ok = false;
    // A number too long for 64 bits clears `ok` and so ends as the replacement character, like one
    // beyond Unicode.
    const qulonglong value = s.mid(first, i - first).toULongLong(&ok, hex ? 16 : 10);
    // As a browser reads them: no character, a surrogate or one beyond
    // Unicode is the replacement character.
    code = !ok || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ? char32_t(0xFFFD)
                                                                                         : char32_t(value);
  } else {
    const qsizetype first = i;
    while (i < s.size() && IsAsciiAlnum(s[i])) ++i;
    if (i == first || i == s.size() || s[i] != u';') return {};
    // The name holds only ASCII letters and digits, so Latin-1 loses nothing, and the byte array
    // supplies the terminating zero the lookup needs. The lookup heeds case: "&AMP;" stays as it
    // is.
    const QByteArray name = s.mid(first, i - first).toLatin1();
    const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.constData()));
    if (!entity) return {};
    code = entity->value;
  }
  return {code, i + 1 - at};
}
}  // namespace

QString ReadableTitle(const QString& title) {
  if (!title.contains(u'&')) return title;
  QString out;
  out.reserve(title.size());
  for (qsizetype i = 0; i < title.size();) {
    const Reference ref = title[i] == u'&' ? ReadReference(title, i) : Reference();
    if (ref.length == 0) {
      out += title[i++];
      continue;
    }
    // A code above 0xFFFF becomes two UTF-16 units, which is why the character is appended as a
    // string.
    out += QString::fromUcs4(&ref.code, 1);
    // Going on behind the reference decodes once only: "&amp;lt;" reads as "&lt;", not as "<".
    i += ref.length;
  }
  return out;
}

QString FailureLine(const QString& url, int step, const QString& reason) {
  // The blanking covers the whole line, so a line break in the address or the reason cannot split
  // it either.
  return PrintableTitle(
      Format(QStringLiteral("Tomewatch: %s: step %d of %d: %s"), ShownUrl(url), step, kStepTotal, reason));
}

QString NoSectionReason(const QString& linkText, const QStringList& sections) {
  if (sections.isEmpty())
    return PrintableTitle(Format(QStringLiteral("the home page has no section \"%s\" with a \"View more...\" link, "
                                                "nor any other: is it the catalogue's home page?"),
                                 linkText));
  // A page of a thousand headings must not make a line of them.
  constexpr qsizetype kShown = 8;
  QStringList quoted;
  for (qsizetype i = 0; i < qMin(kShown, sections.size()); ++i) quoted << u'"' + sections[i] + u'"';
  QString list = quoted.join(QStringLiteral(", "));
  // Ten sections give eight quoted names and " and 2 more".
  if (sections.size() > kShown) list += Format(QStringLiteral(" and %d more"), int(sections.size() - kShown));
  return PrintableTitle(Format(QStringLiteral("the home page has no section \"%s\" with a \"View more...\" link; "
                                              "it has %s (-SECTIONS- lists them all, for -NEWEBOOKS-)"),
                               linkText, list));
}

namespace {
// "the page ..." as a sentence of its own.
QString Sentence(const QString& text) {
  // An empty text has no first character to change and must not become a lone full stop.
  if (text.isEmpty()) return text;
  QString s = text;
  s[0] = s[0].toUpper();
  if (!s.endsWith(u'.') && !s.endsWith(u'?') && !s.endsWith(u'!')) s += u'.';
  return s;
}
}  // namespace

QString FailureBoxText(StuckKind kind, const QString& url, const QString& reason) {
  // A missing address and one that is no web address are worded from the address alone, so
  // `reason` is not used for them. Kinds without a case of their own get the general text with the
  // advice to press Scan.
  switch (kind) {
    case StuckKind::NoAddress: return NoAddressMessage();
    case StuckKind::NotWebAddress: return Format(QStringLiteral("%s: %s"), ShownUrl(url), NotWebAddressReason(url));
    case StuckKind::NoDropDown:
      return Format(QStringLiteral("Unable to find element in check ebooks\n\n%s\n%s"), Sentence(reason), ShownUrl(url));
    default:
      return Format(QStringLiteral("Tomewatch could not read the list of new titles.\n\n%s\n%s\n\nPress Scan to try "
                                   "again."),
                    Sentence(reason), ShownUrl(url));
  }
}

QString NotOnPageNote(const QString& url) {
  return PrintableTitle(Format(QStringLiteral("Tomewatch: %s: the last title is not on the first result page; "
                                              "the new titles may go on beyond it"),
                               ShownUrl(url)));
}

QString NothingAcknowledgedNote(const QString& url, int tag) {
  return PrintableTitle(Format(QStringLiteral("Tomewatch: %s: nothing was acknowledged yet for tag %d, so every title "
                                              "on the first result page is new; the list may go on beyond it"),
                               ShownUrl(url), tag));
}

QString NoAddressMessage() {
  return QStringLiteral("There is no catalogue address to scan.\n\nStart Tomewatch with -URL- followed by the address "
                        "of the catalogue's home page, as in:\nTomewatch -URL- https://catalogue.example.org/");
}

QString NoAddressReason() { return QStringLiteral("no catalogue address: give -URL-"); }

QString NoAddressLine() { return Format(QStringLiteral("Tomewatch: %s"), NoAddressReason()); }

QString CutTitle(const QString& title) {
  // Past this test the title has more than kTitleMaxLength units, so the index below exists. A cut
  // title passes unchanged if it is cut again.
  if (title.size() <= kTitleMaxLength) return title;
  // Never half a surrogate pair.
  const int n = title.at(kTitleMaxLength - 1).isHighSurrogate() ? kTitleMaxLength - 1 : kTitleMaxLength;
  return title.left(n);
}

// The page's titles come first so that its current title heads the list, as SeenTitlesFor expects.
// The page A, B with B, C from before gives A, B, C.
QStringList MergeSeenTitles(const QStringList& pageTitles, const QStringList& before) {
  QStringList merged;
  QSet<QString> in;
  for (const QStringList* list : {&pageTitles, &before})
    for (const QString& t : *list) {
      // Tested before each append, so the limit is met exactly and the titles from furthest back
      // in `before` are the ones dropped.
      if (merged.size() >= kSeenTitlesMax) return merged;
      if (in.contains(t)) continue;
      in.insert(t);
      merged << t;
    }
  return merged;
}

QString ShownUrl(const QString& url) {
  const QUrl u(url);
  // A valid address without user information takes this way too; it comes back as written unless
  // one of the patterns matches.
  if (!u.isValid() || (u.userName().isEmpty() && u.password().isEmpty())) {
    // Not parsed as an address, but it may still carry "user:secret@"; a
    // value that held a blank comes with the quote the line was joined with.
    static const QRegularExpression credentials(QStringLiteral("^(\"?[A-Za-z][A-Za-z0-9+.-]*://)[^/@]*@"));
    // Cut at a blank before its "@": "user:secret" is all that is left of
    // the authority, and whatever follows a colon there that is no port may
    // be a password.
    static const QRegularExpression cutCredentials(
        QStringLiteral("^(\"?[A-Za-z][A-Za-z0-9+.-]*://)[^/@:[]*:(?![0-9]*(/|$))[^/@]*$"));
    QString shown = url;
    // The first group keeps the scheme and a leading quote, so only the part up to the "@" goes.
    shown.replace(credentials, QStringLiteral("\\1"));
    return shown.replace(cutCredentials, QStringLiteral("\\1..."));
  }
  return u.adjusted(QUrl::RemoveUserInfo).toString();
}

bool IsWebAddress(const QString& url) {
  // fromUserInput supplies http where no scheme is given, so "catalogue.example.org" passes. A
  // file path gets the file scheme and an empty text gets none; both fail.
  const QString scheme = QUrl::fromUserInput(url.trimmed()).scheme();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Does not test the address itself: the answer holds only for one that IsWebAddress has refused.
QString NotWebAddressReason(const QString& url) {
  // The joined command line quotes an argument that holds a blank, and a
  // value ends at the first blank: what is left starts with the quote.
  if (url.startsWith(u'"'))
    return QStringLiteral("not a web address: an address holds no blank or quote, and a value ends at the first "
                          "blank (write a blank in an address as %20)");
  return QStringLiteral("not a web address: only http:// and https:// addresses can be scanned");
}

QString NotWebAddressLine(const QString& url) {
  return PrintableTitle(Format(QStringLiteral("Tomewatch: %s: %s"), ShownUrl(url), NotWebAddressReason(url)));
}
