#pragma once
// A small catalogue site on loopback with the page structure the scanner
// walks: a home page of sections with "View more..." links, list pages whose
// first drop-down's change handler loads a SearchResults page, and result
// pages carrying titles in title="'...'" attributes.
#include <QHash>
#include <QHttpServer>
#include <QTcpServer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <vector>

#include <QHttpServerResponder>
#include <functional>

class QHttpServerRequest;
class QUrlQuery;

class CatalogueSite {
 public:
  struct Options {
    QString firstTitle = QStringLiteral("The Night Library");
    bool noDropDown = false;      // list pages without any drop-down
    bool noMarkers = false;       // result pages without title markers
    QString markerAttribute = QStringLiteral("title");  // the attribute result pages mark titles with
    // Result pages write their list into an open shadow root, after a
    // featured title (kFeaturedTitle) outside it.
    bool shadowList = false;
    int listSelected = 2;         // drop-down's index on arrival (-1 none, 0 first)
    int slowMs = 0;               // delay before every answer (the server stalls)
    int padding = 0;              // elements on a list page before its first drop-down
    int homeStatus = 200;         // HTTP status of the home page (other than 200: an error page)
    int listStatus = 200;         // HTTP status of the list pages (likewise)
    QString neverAnswer;          // paths starting with this are never answered
    bool busyResults = false;     // result pages keep their thread busy for 4 s after loading
    bool spinResults = false;     // result pages never yield their thread after loading
    QStringList newTitles;        // when set, the new-additions list's titles (firstTitle then unused)
    // When set, the link of each title on a result page, in order: an href
    // for the marked link, "" for a marked span in no link, "<" + an href for
    // a marked span inside that link.
    QStringList titleLinks;
    int failNext = 0;             // the next this many pages are answered 503 Service Unavailable
    // Realistic pages: this many cover images per page, each answered after
    // coverDelayMs, plus a script bundle, a web font and a stylesheet.
    int covers = 0;
    int coverDelayMs = 40;
    QString coverOnError;         // the covers' error handler, as catalogue pages have one
    int largeRows = 0;            // rows after the result page's titles (about 100 bytes each)
  // Every page of the walk holds a frame of the site's own, which fetches a
  // stylesheet (and its font) and an image.
  bool frames = false;
    QString resultsLeaveFor;      // result pages go here once loaded (/nocontent: 204, /download)
  };

  static inline const QString kFeaturedTitle = QStringLiteral("Staff Pick");

  CatalogueSite();
  ~CatalogueSite();
  // Port 0 takes a free one; answers the port, 0 on failure.
  quint16 Listen(quint16 port = 0);
  QUrl Url(const QString& path = QStringLiteral("/")) const;
  // Refuses connections (stops listening) until called with false; the port
  // stays the same.
  bool SetRefusing(bool refusing);
  Options& options() { return m_options; }
  int RequestCount() const { return m_nRequests; }
  // Requests and body bytes by kind: page, cover, image (the site's own
  // /img/), script, font, style, favicon, other.
  int Requests(const QString& kind) const { return m_requestsByKind.value(kind); }
  // Requests for exactly this path.
  int RequestsOf(const QString& path) const { return m_requestsByPath.value(path); }
  qint64 BytesSent() const { return m_nBytes; }
  void ResetCounts();


  // The first title of a list's result page.
  QString FirstTitleOf(const QString& list) const;

 private:
  QByteArray HomePage() const;
  QByteArray ListPage(const QString& list) const;
  QByteArray ResultPage(const QString& list) const;
  static QByteArray ScriptedPage(const QString& name);
  QString Assets(const QString& page) const;
  QString Frame(const QString& page) const;
  void ServeCover(QTcpSocket* socket);
  void Serve(const QHttpServerRequest& request, QHttpServerResponder&& responder);
  static QString KindOf(const QString& path);
  void ServeAsset(const QString& kind, QHttpServerResponder& responder);
  // The page at `path`: its body, and its status when not 200.
  QByteArray PageAt(const QString& path, const QUrlQuery& query, QHttpServerResponder::StatusCode& status);

  using Page = std::function<QByteArray(const QUrlQuery& query, QHttpServerResponder::StatusCode& status)>;
  QHash<QString, Page> m_pages;  // by exact path

  QHttpServer m_server;
  // Requests left unanswered on purpose; their connections stay open.
  std::vector<std::unique_ptr<QHttpServerResponder>> m_held;
  Options m_options;
  quint16 m_port = 0;
  int m_nRequests = 0;
  QHash<QString, int> m_requestsByKind;
  QHash<QString, int> m_requestsByPath;
  qint64 m_nBytes = 0;
  QTcpServer m_covers;  // the cover images' own host
  quint16 m_coverPort = 0;
};
