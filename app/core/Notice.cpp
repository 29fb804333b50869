/*
 * Builds the texts of a desktop notice from the outcome of a check. FromCapabilities() reduces the
 * server's list to three flags, by which NewsNotice() and FailureNotice() choose between plain and
 * escaped text. Only a server with actions gets buttons, and only one with hyperlinks gets links.
 */
#include "app/core/Notice.h"

#include <QUrl>

#include "scanner/core/TitleList.h"

NoticeServer NoticeServer::FromCapabilities(const QStringList& capabilities) {
  NoticeServer s;
  s.actions = capabilities.contains(QLatin1String("actions"));
  s.markup = capabilities.contains(QLatin1String("body-markup"));
  s.hyperlinks = capabilities.contains(QLatin1String("body-hyperlinks"));
  return s;
}

QString NoticeEscaped(const QString& text) {
  QString out = text.toHtmlEscaped();
  // toHtmlEscaped() leaves the apostrophe alone. Replacing it afterwards keeps the & of its
  // reference from being escaped again.
  return out.replace(u'\'', QLatin1String("&#39;"));
}

bool IsWebLink(const QString& address) {
  const QUrl url(address);
  const QString scheme = url.scheme();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

Notice NewsNotice(const QString& sectionText, const QStringList& titles, const QStringList& links,
                  const NoticeServer& server) {
  Notice n;
  const QString section = PrintableTitle(ReadableTitle(sectionText));
  n.summary = (titles.size() == 1 ? QStringLiteral("1 new title in ")
                                  : QString::number(titles.size()) + QStringLiteral(" new titles in ")) +
              section;
  // A server that reads links reads the rest as markup too.
  const bool markup = server.markup || server.hyperlinks;
  QStringList lines;
  for (qsizetype i = 0; i < titles.size(); ++i) {
    const QString title = PrintableTitle(titles[i]);
    // value() gives an empty string where links is shorter than titles; IsWebLink() refuses that,
    // and the title goes out without a link.
    const QString link = links.value(i);
    if (server.hyperlinks && IsWebLink(link))
      lines << QStringLiteral("<a href=\"%1\">%2</a>").arg(NoticeEscaped(QUrl(link).toString(QUrl::FullyEncoded)),
                                                           NoticeEscaped(title));
    else
      lines << (markup ? NoticeEscaped(title) : title);
  }
  n.body = lines.join(u'\n');
  if (server.actions)
    n.actions = QStringList{kOpenListAction, QStringLiteral("Open list"), kSeenAction, QStringLiteral("Mark as seen")};
  return n;
}

Notice FailureNotice(const QString& line, const NoticeServer& server) {
  Notice n;
  n.summary = QStringLiteral("Tomewatch: the check failed");
  n.body = server.markup || server.hyperlinks ? NoticeEscaped(line) : line;
  n.urgency = NoticeUrgency::Critical;
  return n;
}

QString NoNoticeLine(const QString& reason) { return QStringLiteral("Tomewatch: no notification was shown: ") + reason; }
