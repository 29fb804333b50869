#include "CatalogueSite.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QThread>
#include <QUrlQuery>

namespace {
QByteArray Html(const QString& s) { return s.toUtf8(); }
QString Escape(const QString& s) { return s.toHtmlEscaped(); }
}  // namespace

CatalogueSite::CatalogueSite() {
  m_server.setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    ++m_nRequests;
    const QString path = request.url().path();
    if (!m_options.neverAnswer.isEmpty() && path.startsWith(m_options.neverAnswer)) {
      m_held.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
      return;
    }
    const QUrlQuery query(request.url());
    QByteArray body;
    auto status = QHttpServerResponder::StatusCode::Ok;
    if (path == QLatin1String("/")) {
      body = HomePage();
      status = QHttpServerResponder::StatusCode(m_options.homeStatus);
      if (m_options.homeStatus != 200) body = Html("<html><body><h1>Not available</h1></body></html>");
    } else if (path.startsWith(QLatin1String("/list/"))) {
      body = ListPage(path.mid(6));
      status = QHttpServerResponder::StatusCode(m_options.listStatus);
      if (m_options.listStatus != 200) body = Html("<html><body><h1>Not available</h1></body></html>");
    } else if (path == QLatin1String("/SearchResults")) {
      body = ResultPage(query.queryItemValue(QStringLiteral("list")));
    } else if (path == QLatin1String("/control")) {
      // Lets a test or the demo change the list while the server runs.
      if (query.hasQueryItem(QStringLiteral("title")))
        m_options.firstTitle = query.queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded);
      body = "ok";
    } else if (path == QLatin1String("/framed")) {
      body = Html("<html><head><title>Framed</title></head><body><p>outer</p>"
                  "<iframe src=\"/inner\" width=200 height=100></iframe></body></html>");
    } else if (path == QLatin1String("/inner")) {
      body = Html("<html><body><p>inner</p><a href=\"/inner2\" id=go>next</a></body></html>");
    } else if (path == QLatin1String("/busy")) {
      // Keeps the page's thread busy for a while after loading.
      body = Html("<html><body onload=\"setTimeout(function(){var t=Date.now();while(Date.now()-t<1500);},50)\">"
                  "<p>busy</p></body></html>");
    } else if (path == QLatin1String("/nocontent")) {
      // Ends a navigation without a new document.
      status = QHttpServerResponder::StatusCode::NoContent;
    } else if (path == QLatin1String("/to-nocontent")) {
      body = Html("<html><body><div><h2>New eBooks Additions</h2>"
                  "<div><a href=\"/nocontent\">View more...</a></div></div></body></html>");
    } else if (path == QLatin1String("/custom")) {
      // A custom element whose constructor counts its runs into #count.
      body = Html("<html><body><p id=\"count\">0</p><script>"
                  "customElements.define('x-book', class extends HTMLElement {"
                  " constructor() { super(); const c = document.getElementById('count');"
                  " c.textContent = String(+c.textContent + 1); } });</script>"
                  "<x-book class=\"b\">one</x-book><x-book class=\"b\">two</x-book></body></html>");
    } else if (path == QLatin1String("/error")) {
      status = QHttpServerResponder::StatusCode::InternalServerError;
      body = Html("<html><body><h1>Server error</h1></body></html>");
    } else {
      status = QHttpServerResponder::StatusCode::NotFound;
      body = Html("<html><body><h1>Not found</h1></body></html>");
    }
    // The server itself stalls: a delayed answer could outlive a client that
    // gave up, and the server library cannot tell us the client is gone.
    if (m_options.slowMs > 0) QThread::msleep(m_options.slowMs);
    responder.write(body, {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}}, status);
  });
}

CatalogueSite::~CatalogueSite() = default;

quint16 CatalogueSite::Listen(quint16 port) {
  m_port = m_server.listen(QHostAddress::LocalHost, port);
  return m_port;
}

QUrl CatalogueSite::Url(const QString& path) const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

QString CatalogueSite::FirstTitleOf(const QString& list) const {
  if (list == QLatin1String("new")) return m_options.firstTitle;
  if (list == QLatin1String("toppicks")) return QStringLiteral("Top Pick: River of Stars");
  return QStringLiteral("Kids: The Brave Little Owl");
}

QByteArray CatalogueSite::HomePage() const {
  auto section = [](const QString& heading, const QString& list, const QString& items) {
    return QStringLiteral(
               "<div class=\"section\"><h2>%1</h2><ul>%3</ul>"
               "<div class=\"more\"><a href=\"/list/%2\">View more...</a></div></div>\n")
        .arg(heading, list, items);
  };
  return Html(QStringLiteral("<!DOCTYPE html><html><head><title>Library Catalogue</title></head><body>"
                             "<h1>Digital Library</h1><p><a href=\"/help\">Help</a></p>\n") +
              section("Top Picks", "toppicks", "<li>River of Stars</li>") +
              section("New eBooks Additions", "new", "<li>" + Escape(m_options.firstTitle) + "</li>") +
              section("Kids", "kids", "<li>The Brave Little Owl</li>") +
              QStringLiteral("</body></html>"));
}

QByteArray CatalogueSite::ListPage(const QString& list) const {
  QString pad;
  for (int i = 0; i < m_options.padding; ++i) pad += QStringLiteral("<span>item</span>");
  QString selects;
  if (!m_options.noDropDown) {
    auto opt = [&](int i, const QString& label) {
      return QStringLiteral("<option value=\"%1\"%2>%3</option>")
          .arg(i)
          .arg(i == m_options.listSelected ? QStringLiteral(" selected") : QString())
          .arg(label);
    };
    selects = QStringLiteral(
                  "<select name=\"moreCatalogDropdownFacet\" id=\"facet\" "
                  "onchange=\"location.href='/SearchResults?list=%1&facet='+this.value\">")
                  .arg(list) +
              opt(0, "All formats") + opt(1, "eBook") + opt(2, "Audiobook") +
              QStringLiteral("</select>\n<select name=\"Sort\" id=\"sort\" onchange=\"document.body.dataset.sortChanges=(+document.body.dataset.sortChanges||0)+1\">"
                             "<option>Relevance</option><option>Title</option><option>Author</option>"
                             "<option>Release date</option><option>Date added</option></select>\n");
    if (m_options.listSelected < 0)
      selects += QStringLiteral("<script>document.getElementById('facet').selectedIndex=-1</script>");
  }
  return Html(QStringLiteral("<!DOCTYPE html><html><head><title>%1</title></head><body>"
                             "<h1>List %1</h1><div id=\"pad\">%2</div>%3"
                             "<p>Choose a format to see the titles.</p></body></html>")
                  .arg(Escape(list), pad, selects));
}

QByteArray CatalogueSite::ResultPage(const QString& list) const {
  const QString first = FirstTitleOf(list);
  QString items;
  const QStringList titles = {first, QStringLiteral("A Second Book"), QStringLiteral("Third Time")};
  for (const QString& t : titles) {
    if (m_options.noMarkers)
      items += QStringLiteral("<li><a href=\"#\">%1</a></li>").arg(Escape(t));
    else
      items += QStringLiteral("<li><a href=\"#\" title=\"'%1'\">%1</a></li>").arg(Escape(t));
  }
  // A busy page keeps its thread busy for 4 s right after loading.
  const QString busy = m_options.busyResults
                           ? QStringLiteral(" onload=\"setTimeout(function(){var t=Date.now();"
                                            "while(Date.now()-t<4000);},0)\"")
                           : QString();
  return Html(QStringLiteral("<!DOCTYPE html><html><head><title>Results</title></head><body%2>"
                             "<h1>Search results</h1><ul class=\"results\">%1</ul></body></html>")
                  .arg(items, busy));
}
