/*
 * Plays a small library catalogue over HTTP on the local host, with failures, delays and odd pages
 * that a test switches on through m_options. The constructor fills a table of fixed paths and
 * sends each request to Serve, which counts it and then serves an asset, holds the answer, or asks
 * PageAt for a body and status. Covers come from a second, hand-written server on its own port.
 * Options are read when a request is handled, so a change acts on the next one. Listen has to run
 * first, since Url and the cover addresses need its ports.
 */
#include "CatalogueSite.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QThread>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QHttpHeaders>
#endif

namespace {
// Page bodies are sent as UTF-8, which matches the charset that Serve puts into the Content-Type
// header.
QByteArray Html(const QString& s) { return s.toUtf8(); }
// Replaces <, >, & and the double quote, so the result fits into text and double-quoted
// attributes. An apostrophe stays as it is, so the result must not go into a single-quoted
// attribute.
QString Escape(const QString& s) { return s.toHtmlEscaped(); }

// Qt HttpServer 6.8 takes the headers as QHttpHeaders, 6.4 as a list of pairs.
void Write(QHttpServerResponder& responder, const QByteArray& body,
           std::initializer_list<std::pair<QByteArray, QByteArray>> headers,
           QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  // The pairs are copied one by one because this type has its own append; callers can pass the
  // same list with either Qt version.
  QHttpHeaders h;
  for (const auto& [name, value] : headers) h.append(name, value);
  responder.write(body, h, status);
#else
  responder.write(body, headers, status);
#endif
}
}  // namespace

// No route is registered with the server, so its handler for unmatched requests gets them all. The
// lambdas capture this, so the object has to stay alive while requests can arrive.
CatalogueSite::CatalogueSite() {
  // Every page shares the counting, the injected failures, the held answers
  // and the stalls below; what differs is looked up by path.
  using Status = QHttpServerResponder::StatusCode;
  const QByteArray notAvailable = Html("<html><body><h1>Not available</h1></body></html>");
  // The status is read on each request: with homeStatus 503 the start page answers 503 and "Not
  // available", and back at 200 it is whole again.
  m_pages.insert(QStringLiteral("/"), [this, notAvailable](const QUrlQuery&, Status& status) {
    status = Status(m_options.homeStatus);
    return m_options.homeStatus == 200 ? HomePage() : notAvailable;
  });
  m_pages.insert(QStringLiteral("/SearchResults"), [this](const QUrlQuery& query, Status&) {
    return ResultPage(query.queryItemValue(QStringLiteral("list")));
  });
  // The title is fully decoded, so title=A%26B becomes "A&B". QUrlQuery leaves a plus sign alone,
  // so a space has to be sent as %20. The new title shows from the next request on, except on the
  // result page of "new" while newTitles is filled, as that list goes first.
  m_pages.insert(QStringLiteral("/control"), [this](const QUrlQuery& query, Status&) {
    // Lets a test or the demo change the list while the server runs.
    if (query.hasQueryItem(QStringLiteral("title")))
      m_options.firstTitle = query.queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded);
    return QByteArray("ok");
  });
  // Adds a page that no option changes: its body is encoded once, here, and each request gets a
  // copy of it with the given status.
  auto fixed = [this](const char* path, const QString& html, Status status = Status::Ok) {
    const QByteArray body = Html(html);
    m_pages.insert(QString::fromLatin1(path), [body, status](const QUrlQuery&, Status& s) {
      s = status;
      return body;
    });
  };
  fixed("/framed", "<html><head><title>Framed</title></head><body><p>outer</p>"
                   "<iframe src=\"/inner\" width=200 height=100></iframe></body></html>");
  // Nothing is served at /inner2, so following this link brings the 404 page into the frame while
  // the outer page stays.
  fixed("/inner", "<html><body><p>inner</p><a href=\"/inner2\" id=go>next</a></body></html>");
  // A click on its paragraph keeps the page's thread busy for 1.5 s; the
  // handler cancels the click, so a call that set it off answers true.
  fixed("/busy", "<html><body><p id=\"busy\" onclick=\"var t=Date.now();while(Date.now()-t<1500);return false\">"
                 "busy</p></body></html>");
  // Ends a navigation without a new document.
  fixed("/nocontent", QString(), Status::NoContent);
  // The heading and the link text are those of the start page's section, so a reader that looks
  // for them finds this link too. Following it gets a 204 answer, and the browser stays on this
  // page.
  fixed("/to-nocontent", "<html><body><div><h2>New eBooks Additions</h2>"
                         "<div><a href=\"/nocontent\">View more...</a></div></div></body></html>");
  // A custom element whose constructor counts its runs into #count.
  fixed("/custom", "<html><body><p id=\"count\">0</p><script>"
                   "customElements.define('x-book', class extends HTMLElement {"
                   " constructor() { super(); const c = document.getElementById('count');"
                   " c.textContent = String(+c.textContent + 1); } });</script>"
                   "<x-book class=\"b\">one</x-book><x-book class=\"b\">two</x-book></body></html>");
  // Tells in its title whether page scripts see anything of a reader: a
  // generation that keeps counting, the mutations under the body, the custom
  // element constructions, and whether a global __tw exists.
  QString rows;
  // Each row is a list item with two elements inside, so the probe page holds 1800 elements here
  // for a reader to walk through.
  for (int i = 0; i < 600; ++i) rows += QStringLiteral("<li><b>row %1</b> <i>x</i></li>").arg(i);
  // Left alone, the title reads like "gen 12 mutations 0 ctors 1 tw undefined": the one x-book is
  // constructed once when the element is defined. The title element is in the head, outside the
  // observed body, so the script's own updates do not count as mutations.
  fixed("/probe", "<html><head><title>probe</title></head><body><p title=\"'Probe One'\">a</p><x-book>b</x-book>"
                  "<ul>" + rows + "</ul><script>"
                  "let ctors = 0, muts = 0, gen = 0;"
                  "customElements.define('x-book', class extends HTMLElement { constructor() { super(); ++ctors; } });"
                  "new MutationObserver(r => { muts += r.length; }).observe(document.body,"
                  " {subtree: true, childList: true, attributes: true, characterData: true});"
                  "setInterval(() => { document.title = 'gen ' + (++gen) + ' mutations ' + muts + ' ctors ' + ctors +"
                  " ' tw ' + typeof window.__tw; }, 10);"
                  "</script></body></html>");
  // Answers 500 each time, unlike failNext, which gives 503 for a set number of page requests and
  // then stops.
  fixed("/error", "<html><body><h1>Server error</h1></body></html>", Status::InternalServerError);

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  // Here the handler takes a context object and a responder by reference, in the other branch an
  // rvalue. Both move it on, so Serve has one signature and owns the responder, which it may need
  // to keep.
  m_server.setMissingHandler(&m_server, [this](const QHttpServerRequest& request, QHttpServerResponder& responder) {
    Serve(request, std::move(responder));
  });
#else
  m_server.setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    Serve(request, std::move(responder));
  });
#endif
}

// The kind is the key of the per-kind counts and also steers Serve: script, font, style and image
// go to ServeAsset, and failNext strikes "page" alone. Frames, /scripted/ pages and /control count
// as "other". Covers do not pass through here; ServeCover counts them under "cover".
QString CatalogueSite::KindOf(const QString& path) {
  if (path == QLatin1String("/bundle.js")) return QStringLiteral("script");
  if (path == QLatin1String("/font.woff2")) return QStringLiteral("font");
  if (path == QLatin1String("/style.css")) return QStringLiteral("style");
  if (path == QLatin1String("/favicon.ico")) return QStringLiteral("favicon");
  if (path.startsWith(QLatin1String("/img/"))) return QStringLiteral("image");
  if (path == QLatin1String("/") || path.startsWith(QLatin1String("/list/")) || path == QLatin1String("/SearchResults"))
    return QStringLiteral("page");
  return QStringLiteral("other");
}

// The order of the steps decides what an option can reach. Counting comes first, so held and
// failed requests are counted too. Assets leave next, so they are not held, failed or stalled.
void CatalogueSite::Serve(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
  ++m_nRequests;
  const QString path = request.url().path();
  const QString kind = KindOf(path);
  ++m_requestsByKind[kind];
  ++m_requestsByPath[path];
  if (kind == QLatin1String("script") || kind == QLatin1String("font") || kind == QLatin1String("style") ||
      kind == QLatin1String("image")) {
    ServeAsset(kind, responder);
    return;
  }
  // Each path starts with the empty string, so without the first test an unset option would hold
  // all requests that get this far.
  if (!m_options.neverAnswer.isEmpty() && path.startsWith(m_options.neverAnswer)) {
    // Keeping the responder without writing to it leaves the client waiting. Nothing is added to
    // the byte count.
    m_held.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
    return;
  }
  if (path == QLatin1String("/download")) {
    // Ends a navigation as a download, without a new document.
    m_nBytes += 4;
    // The body is the four bytes added to the count above.
    Write(responder, "data", {{"Content-Type", "application/octet-stream"},
                            {"Content-Disposition", "attachment; filename=\"list.bin\""}});
    return;
  }
  auto status = QHttpServerResponder::StatusCode::Ok;
  QByteArray body;
  // With failNext at 2, the next two page requests get 503 and the third is answered as usual.
  // Requests of other kinds do not use up a failure.
  if (kind == QLatin1String("page") && m_options.failNext > 0) {
    --m_options.failNext;
    status = QHttpServerResponder::StatusCode::ServiceUnavailable;
    body = Html("<html><body><h1>Down for maintenance</h1></body></html>");
  } else {
    // PageAt gets the status by reference and changes it where the answer is not a plain 200.
    body = PageAt(path, QUrlQuery(request.url()), status);
  }
  // The server itself stalls: a delayed answer could outlive a client that
  // gave up, and the server library cannot tell us the client is gone.
  if (m_options.slowMs > 0) QThread::msleep(m_options.slowMs);
  // The count holds body bytes without headers, as it does for assets and covers.
  m_nBytes += body.size();
  // With no-store the browser keeps no copy, so loading a page again shows up in the counts.
  Write(responder, body, {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}}, status);
}

// Looks for an exact path in the table first, then for the three prefixes, and falls back to 404.
QByteArray CatalogueSite::PageAt(const QString& path, const QUrlQuery& query,
                                 QHttpServerResponder::StatusCode& status) {
  if (const auto page = m_pages.constFind(path); page != m_pages.constEnd()) return (*page)(query, status);
  // What follows the six characters of "/list/" is the list's name, so /list/new gives "new". The
  // name is not checked: an unknown one gets a list page too, with that name in its heading.
  if (path.startsWith(QLatin1String("/list/"))) {
    status = QHttpServerResponder::StatusCode(m_options.listStatus);
    return m_options.listStatus == 200 ? ListPage(path.mid(6))
                                       : Html("<html><body><h1>Not available</h1></body></html>");
  }
  // /frame/home shows /img/frame-home.png. The stylesheet and the image are on this server, so a
  // loaded frame adds to the style and image counts as well as to its own path.
  if (path.startsWith(QLatin1String("/frame/")))
    return Html(QStringLiteral("<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"/style.css\"></head><body>"
                               "<p>Featured</p><img src=\"/img/frame-%1.png\" width=\"40\" height=\"60\" alt=\"\">"
                               "</body></html>")
                    .arg(Escape(path.mid(7))));
  if (path.startsWith(QLatin1String("/scripted/"))) {
    const QByteArray body = ScriptedPage(path.mid(10));
    // An empty body is how ScriptedPage says that it does not know the name.
    if (body.isEmpty()) status = QHttpServerResponder::StatusCode::NotFound;
    return body;
  }
  // The start page's Help link, the /book/ links of the large list and the favicon end here, since
  // no page is made for them.
  status = QHttpServerResponder::StatusCode::NotFound;
  return Html("<html><body><h1>Not found</h1></body></html>");
}

// Expects one of the four kinds that Serve lets through; whatever is not an image, script or font
// is answered as the stylesheet.
void CatalogueSite::ServeAsset(const QString& kind, QHttpServerResponder& responder) {
  if (kind == QLatin1String("image")) {
    // A valid 40x60 PNG for every name; never cached, so each full load fetches it.
    static const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAACgAAAA8CAYAAAAUufjgAAAARUlEQVR42u3OQREAAAQAMHFEFFEraji3x/6LrpzLQlBQUFBQUF"
        "BQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQ8F9wAZ9Ihuu9ak3+AAAAAElFTkSuQmCC");
    m_nBytes += png.size();
    Write(responder, png, {{"Content-Type", "image/png"}, {"Cache-Control", "no-store"}});
    return;
  }
  QByteArray asset;
  QByteArray type;
  // The bundle grows until it has at least 200 * 1024 = 204800 bytes. Each function is named after
  // the size reached so far, which rises with each round, so the names differ; the first is f42,
  // after the 42 bytes of the opening line.
  if (kind == QLatin1String("script")) {
    // Work that page scripts of a catalogue do: a bundle that runs.
    asset = "window.bundleRan=(window.bundleRan||0)+1;\n";
    while (asset.size() < 200 * 1024) asset += "function f" + QByteArray::number(asset.size()) + "(){return 1;}\n";
    type = "text/javascript";
  } else if (kind == QLatin1String("font")) {
    // These 61440 equal bytes are no real font. The download costs what a font costs, and the text
    // then falls back to the sans-serif named in the stylesheet.
    asset = QByteArray(60 * 1024, '\x01');
    type = "font/woff2";
  } else {
    // The body uses the font family, so a page with this stylesheet and some text leads the
    // browser to ask for the font as well. Filler rules, named like the bundle's functions, bring
    // the size to at least 30 * 1024 bytes.
    asset = "@font-face{font-family:Cat;src:url(/font.woff2) format('woff2');}body{font-family:Cat,sans-serif}\n";
    while (asset.size() < 30 * 1024) asset += ".c" + QByteArray::number(asset.size()) + "{margin:1px}\n";
    type = "text/css";
  }
  // A copy taken from the browser's cache does not reach this line, so the asset counts tell a
  // cold load from a warm one.
  m_nBytes += asset.size();
  // Static files as a catalogue serves them: fetched once, then cached.
  Write(responder, asset, {{"Content-Type", type}, {"Cache-Control", "public, max-age=3600"}});
}

CatalogueSite::~CatalogueSite() = default;

// Speaks just enough HTTP by hand: the end of a request's headers is all it looks for, and neither
// the method nor the path matters. The answer gives its length and does not close the connection,
// so the client can send more requests on the same socket.
void CatalogueSite::ServeCover(QTcpSocket* socket) {
  // Covers come from another host, far away: each answer leaves after a
  // delay, and a client that gave up meanwhile is simply not answered.
  // A valid 40x60 PNG padded to 20 KiB with an ancillary chunk that
  // decoders skip, so a fully loaded page sees a cover that loads.
  static const QByteArray image = [] {
    QByteArray b = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAACgAAAA8CAIAAACb22+3AAAANklEQVR42u3NQQkAAAgEsMt5iY1lDBEG+y/tnIhYLBaLxWKxWCwWi8VisVgsFovFYrFYLP4UL8hi60RkYxnf");
    // The 24 bytes are 12 around the padding (length, type and CRC, four each) and 12 for the
    // closing IEND chunk. With them the image comes to exactly 20480 bytes, whatever the size of
    // the picture before it.
    const int padding = 20 * 1024 - int(b.size()) - 24;
    // PNG stores a chunk's length with the high byte first.
    const char length[4] = {char(padding >> 24), char((padding >> 16) & 0xff), char((padding >> 8) & 0xff),
                            char(padding & 0xff)};
    // The lower-case first letter of the type marks the chunk as ancillary, which is why a decoder
    // that does not know it may pass over it.
    b.append(length, 4).append("twPd").append(QByteArray(padding, '\x5a'));
    // The checksum covers the chunk's type and data and is written out, not computed. Changing the
    // type, the filler byte, the target size or the picture, whose size sets the padding, calls
    // for a new value.
    b.append(QByteArray::fromHex("c7ef9cbf"));  // the chunk's CRC-32
    b.append(QByteArray::fromHex("0000000049454e44ae426082"));  // IEND
    return b;
  }();
  // Becomes null when the socket is deleted, which can happen while an answer still waits for its
  // delay.
  QPointer<QTcpSocket> guard(socket);
  // One buffer for each connection, shared by the calls of the handler below, so headers that
  // arrive in pieces are put together.
  auto pending = std::make_shared<QByteArray>();
  QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, guard, pending] {
    *pending += guard->readAll();
    // A blank line ends a request's headers, and the 4 is its length. The loop takes all complete
    // requests in the buffer and leaves an unfinished one for the next read.
    qsizetype end;
    while ((end = pending->indexOf("\r\n\r\n")) >= 0) {
      pending->remove(0, end + 4);
      ++m_nRequests;
      ++m_requestsByKind[QStringLiteral("cover")];
      // The request is counted on arrival, its bytes when the answer leaves. A cover given up
      // during the delay therefore counts as a request but adds no bytes.
      QTimer::singleShot(m_options.coverDelayMs, guard, [this, guard] {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState) return;
        m_nBytes += image.size();
        guard->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: no-store\r\nContent-Length: " +
                     QByteArray::number(image.size()) + "\r\n\r\n" + image);
      });
    }
  });
  // Without this, closed sockets would pile up until the cover server that owns them is destroyed.
  QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

// Clears the counts alone: options, failures still due and held answers stay. A cover whose delay
// is running will add its bytes after the reset, so let the page settle first if the numbers must
// be exact.
void CatalogueSite::ResetCounts() {
  m_nRequests = 0;
  m_requestsByKind.clear();
  m_requestsByPath.clear();
  m_nBytes = 0;
}

QString CatalogueSite::Assets(const QString& page) const {
  // Without covers the page gets no stylesheet and no bundle either, so the option turns all the
  // extra loads on or off together.
  if (m_options.covers <= 0) return QString();
  QString s = QStringLiteral("<link rel=\"stylesheet\" href=\"/style.css\"><script src=\"/bundle.js\"></script>"
                             "<div class=\"covers\">");
  // Two covers on the page "list" are list-0.png and list-1.png. The port makes them another
  // origin than the page. The onerror text is put in last, so a percent sign with a digit in it is
  // not taken for a place to fill.
  for (int i = 0; i < m_options.covers; ++i)
    s += QStringLiteral("<img src=\"http://127.0.0.1:%1/cover/%2-%3.png\" width=\"40\" height=\"60\" alt=\"\"%4>")
             .arg(m_coverPort)
             .arg(page)
             .arg(i)
             .arg(m_options.coverOnError.isEmpty()
                      ? QString()
                      : QStringLiteral(" onerror=\"%1\"").arg(m_options.coverOnError.toHtmlEscaped()));
  return s + QStringLiteral("</div>");
}

// The name ends up in the frame's path, where PageAt uses it for the frame's image.
QString CatalogueSite::Frame(const QString& page) const {
  if (!m_options.frames) return QString();
  return QStringLiteral("<iframe src=\"/frame/%1\" width=\"200\" height=\"100\"></iframe>").arg(page);
}

// Port 0 lets the system choose a free one. Returns the port in use, or 0 if listening failed, and
// keeps the same value for Url and SetRefusing.
quint16 CatalogueSite::Listen(quint16 port) {
  // The server library listens on a socket of ours: 6.8 has no listen().
  auto* tcp = new QTcpServer(&m_server);
  // Listening is tried before the socket is bound to the HTTP server, so on failure it can simply
  // be deleted.
  if (!tcp->listen(QHostAddress::LocalHost, port)) {
    delete tcp;
    return m_port = 0;
  }
  // From here on servers() includes this socket, and that is how SetRefusing finds it.
  m_server.bind(tcp);
  m_port = tcp->serverPort();
  if (m_covers.listen(QHostAddress::LocalHost)) {
    m_coverPort = m_covers.serverPort();
    // One signal can stand for several waiting connections, so the loop takes them until none is
    // left.
    QObject::connect(&m_covers, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = m_covers.nextPendingConnection()) ServeCover(s);
    });
  }
  return m_port;
}

// Closing the listening socket turns new connections away; those already open stay, and so does
// the cover server. Listening again uses the same port, so addresses handed out earlier work once
// more. Returns false if the port cannot be had back. Asking for the present state again changes
// nothing.
bool CatalogueSite::SetRefusing(bool refusing) {
  for (QTcpServer* s : m_server.servers()) {
    if (refusing)
      s->close();
    else if (!s->isListening() && !s->listen(QHostAddress::LocalHost, m_port))
      return false;
  }
  return true;
}

// The path has to begin with a slash, as it follows the port directly. Valid after Listen has
// succeeded.
QUrl CatalogueSite::Url(const QString& path) const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

// For "new", a filled newTitles goes before firstTitle. Any name besides "new" and "toppicks",
// also an empty one from a request without a list, gets the Kids title.
QString CatalogueSite::FirstTitleOf(const QString& list) const {
  if (list == QLatin1String("new")) return m_options.newTitles.isEmpty() ? m_options.firstTitle : m_options.newTitles.first();
  if (list == QLatin1String("toppicks")) return QStringLiteral("Top Pick: River of Stars");
  return QStringLiteral("Kids: The Brave Little Owl");
}

QByteArray CatalogueSite::HomePage() const {
  // The three values are put in by one call, which does not look for places in text it has just
  // inserted; a title with "%2" in it stays whole. The list's name makes the link that leads to
  // ListPage.
  auto section = [](const QString& heading, const QString& list, const QString& items) {
    return QStringLiteral(
               "<div class=\"section\"><h2>%1</h2><ul>%3</ul>"
               "<div class=\"more\"><a href=\"/list/%2\">View more...</a></div></div>\n")
        .arg(heading, list, items);
  };
  // The way to the titles starts here: a section's "View more..." opens its list page, whose
  // format drop-down opens the results.
  return Html(QStringLiteral("<!DOCTYPE html><html><head><title>Library Catalogue</title></head><body>"
                             "<h1>Digital Library</h1><p><a href=\"/help\">Help</a></p>\n") + Assets("home") + Frame("home") +
              section("Top Picks", "toppicks", "<li>River of Stars</li>") +
              section("New eBooks Additions", "new", "<li>" + Escape(m_options.firstTitle) + "</li>") +
              section("Kids", "kids", "<li>The Brave Little Owl</li>") +
              QStringLiteral("</body></html>"));
}

// Shows no titles itself; they come with the result page once a format is chosen.
QByteArray CatalogueSite::ListPage(const QString& list) const {
  QString pad;
  for (int i = 0; i < m_options.padding; ++i) pad += QStringLiteral("<span>item</span>");
  QString selects;
  if (!m_options.noDropDown) {
    // Marks the option whose number equals listSelected. With 1 that is eBook; a number outside 0
    // to 2 marks none.
    auto opt = [&](int i, const QString& label) {
      return QStringLiteral("<option value=\"%1\"%2>%3</option>")
          .arg(i)
          .arg(i == m_options.listSelected ? QStringLiteral(" selected") : QString())
          .arg(label);
    };
    // Choosing eBook on the list "new" goes to /SearchResults?list=new&facet=1; the server reads
    // the list and ignores the facet. The Sort box leads nowhere: it counts its change events in a
    // data attribute of the body, where a test can see whether it was touched by mistake.
    selects = QStringLiteral(
                  "<select name=\"moreCatalogDropdownFacet\" id=\"facet\" "
                  "onchange=\"location.href='/SearchResults?list=%1&facet='+this.value\">")
                  .arg(list) +
              opt(0, "All formats") + opt(1, "eBook") + opt(2, "Audiobook") +
              QStringLiteral("</select>\n<select name=\"Sort\" id=\"sort\" onchange=\"document.body.dataset.sortChanges=(+document.body.dataset.sortChanges||0)+1\">"
                             "<option>Relevance</option><option>Title</option><option>Author</option>"
                             "<option>Release date</option><option>Date added</option></select>\n");
    // A browser shows the first option when none is marked, so an empty selection has to be set by
    // script.
    if (m_options.listSelected < 0)
      selects += QStringLiteral("<script>document.getElementById('facet').selectedIndex=-1</script>");
  }
  return Html(QStringLiteral("<!DOCTYPE html><html><head><title>%1</title></head><body>"
                             "<h1>List %1</h1><div id=\"pad\">%2</div>%3"
                             "<p>Choose a format to see the titles.</p>%4%5</body></html>")
                  .arg(Escape(list), pad, selects, Assets("list"), Frame("list")));
}

QByteArray CatalogueSite::ResultPage(const QString& list) const {
  const QString first = FirstTitleOf(list);
  QString items;
  // The "new" list shows newTitles in full when there are any. Otherwise the page has three
  // titles, the first from FirstTitleOf.
  const QStringList titles = list == QLatin1String("new") && !m_options.newTitles.isEmpty()
                                 ? m_options.newTitles
                                 : QStringList{first, QStringLiteral("A Second Book"), QStringLiteral("Third Time")};
  const QString marker = m_options.markerAttribute;
  for (qsizetype i = 0; i < titles.size(); ++i) {
    const QString t = titles[i];
    // The entry at the title's position sets the form of its row. No entry gives a link to "#". An
    // empty one gives plain text without a link. One that starts with "<" puts the marker on a
    // span inside the link, and the rest is the address: "</book/7" links to /book/7.
    const QString link = m_options.titleLinks.value(i, QStringLiteral("#"));
    // Goes before the link forms: without markers, titleLinks has no effect and the title is found
    // in the link's text alone.
    if (m_options.noMarkers)
      items += QStringLiteral("<li><a href=\"#\">%1</a></li>").arg(Escape(t));
    else if (link.isEmpty())
      items += QStringLiteral("<li><span %2=\"'%1'\">%1</span></li>").arg(Escape(t), marker);
    else if (link.startsWith(u'<'))
      items += QStringLiteral("<li><a href=\"%2\"><span %3=\"'%1'\">%1</span></a></li>")
                   .arg(Escape(t), Escape(link.mid(1)), marker);
    else
      items += QStringLiteral("<li><a href=\"%2\" %3=\"'%1'\">%1</a></li>").arg(Escape(t), Escape(link), marker);
  }
  // A busy page keeps its thread busy for 4 s right after loading.
  const QString busy = m_options.spinResults   ? QStringLiteral(" onload=\"setTimeout(function(){for(;;);},0)\"")
                       : m_options.busyResults ? QStringLiteral(" onload=\"setTimeout(function(){var t=Date.now();"
                                                                "while(Date.now()-t<4000);},0)\"")
                                               : QString();
  QString rows;
  if (m_options.largeRows > 0) {
    // A row with a one-digit number is 104 characters long. The number appears four times, so each
    // further digit adds four and the string grows past the reserve by itself.
    rows.reserve(m_options.largeRows * 104);
    for (int i = 0; i < m_options.largeRows; ++i)
      rows += QStringLiteral("<li class=\"row\"><a href=\"/book/%1\" data-id=\"%1\">Book number %1 in this list</a>"
                             " <span>Author %1</span></li>\n")
                  .arg(i);
  }
  // A page that, once loaded, goes to an address that brings no document.
  const QString leave = m_options.resultsLeaveFor.isEmpty()
                            ? QString()
                            : QStringLiteral("<script>addEventListener('load', () => { location.href = '%1'; });</script>")
                                  .arg(m_options.resultsLeaveFor);
  // This is the list as it stands in an ordinary page; with shadowList it becomes the content of a
  // template instead.
  QString shown = QStringLiteral("<ul class=\"results\">%1</ul>").arg(items);
  // The script copies the template into a shadow root, where a plain query on the document does
  // not find the titles. The featured title stays outside with a marker of the same form, so a
  // reader that does not look into shadow roots meets the wrong title first.
  if (m_options.shadowList)
    shown = QStringLiteral("<p class=\"featured\" title=\"'%1'\">%1</p><x-results id=\"results\"></x-results>"
                           "<template id=\"rows\">%2</template><script>document.getElementById('results')"
                           ".attachShadow({mode: 'open'}).appendChild(document.getElementById('rows').content"
                           ".cloneNode(true));</script>")
                .arg(kFeaturedTitle, shown);
  // All six parts go in with one call, so percent signs in titles are left alone. The script that
  // leaves the page comes last, after assets and frame.
  return Html(QStringLiteral("<!DOCTYPE html><html><head><title>Results</title></head><body%2>"
                             "<h1>Search results</h1>%1<ul class=\"more\">%3</ul>%4%5%6</body></html>")
                  .arg(shown, busy, rows, Assets("results"), Frame("results"), leave));
}

// Pages whose own scripts react to how their images (and other parts) load,
// as catalogue pages do. Each writes into #report what its scripts saw: per
// element the load and error events, complete, whether it has a size, its
// current source; its notes, sorted; "done" once everything it waits for has
// settled. Titles are in title="'...'" markers, as on the result pages.
QByteArray CatalogueSite::ScriptedPage(const QString& name) {
  // Load and error events do not bubble, so the listener on the document asks for the capture
  // phase to see them. An element is removed at its 51st event of one type, which ends a loop such
  // as an onerror that keeps setting an address that fails. The report waits for the window's load
  // and then for all promises in window.waits, so a page with slower work has to add its promise
  // there while it loads.
  static const QString head = QStringLiteral(
      "<!DOCTYPE html><html><head><title>%1</title><script>"
      "const counts = {}; window.waits = [];"
      "function nameOf(t) { return t.id || t.tagName.toLowerCase(); }"
      "for (const type of ['load', 'error'])"
      " document.addEventListener(type, e => { if (e.target === document || e.target === window) return;"
      "  const k = nameOf(e.target) + ' ' + type; counts[k] = (counts[k] || 0) + 1;"
      "  if (counts[k] > 50) e.target.remove(); }, true);"
      "function note(s) { (window.notes = window.notes || []).push(s); }"
      "window.addEventListener('load', () => setTimeout(() => Promise.all(window.waits).then(() => {"
      " const lines = Object.keys(counts).sort().map(k => k + ' ' + counts[k]);"
      " document.querySelectorAll('img').forEach(im => lines.push(nameOf(im) + ' complete ' + im.complete +"
      "  ' sized ' + (im.naturalWidth > 0 && im.naturalHeight > 0) + ' src ' + im.currentSrc.replace(location.origin, '')));"
      // Notes of separate promises (two decode()s) may settle in either order.
      " lines.push(...(window.notes || []).slice().sort());"
      " lines.push('titles ' + document.querySelectorAll('[title]').length);"
      " document.getElementById('report').textContent = lines.join('\\n') + '\\ndone';"
      "}), 0));"
      "</script></head><body><pre id=\"report\"></pre>\n%2</body></html>");
  // Makes three rows, with each # in the image's markup replaced by the row's number: c# becomes
  // c1, c2 and c3. The link's own "#" is added afterwards and stays. An empty image text gives
  // rows with titles alone. Three titles in the report thus mean that no row was removed.
  auto rows = [](const QString& img) {
    QString out;
    for (int i = 1; i <= 3; ++i)
      out += QStringLiteral("<li>") + QString(img).replace(QStringLiteral("#"), QString::number(i)) +
             QStringLiteral("<a href=\"#\" title=\"'Book %1'\">Book %1</a></li>").arg(i);
    return QStringLiteral("<ul>") + out + QStringLiteral("</ul>");
  };
  // The server answers each /img/ address with a valid PNG, so the error handlers in these pages
  // run when the client stops or loses the load, not because of an answer from here.
  QString body;
  // This handler stays in place, so if the replacement fails too it runs again and the limit of 50
  // events ends it. The next page clears its handler first and stops after one replacement.
  if (name == QLatin1String("fallback"))
    body = rows(QStringLiteral("<img id=\"c#\" src=\"/img/c#.png\" onerror=\"this.src='/img/nocover.png'\">"));
  else if (name == QLatin1String("fallback-reset"))
    body = rows(QStringLiteral(
        "<img id=\"c#\" src=\"/img/c#.png\" onerror=\"this.onerror=null;this.src='/img/nocover.png'\">"));
  else if (name == QLatin1String("row-removes-itself"))
    body = rows(QStringLiteral("<img id=\"c#\" src=\"/img/c#.png\" onerror=\"this.closest('li').remove()\">"));
  else if (name == QLatin1String("drop-down-after-preload"))
    body = QStringLiteral(
        "<div id=\"facets\"></div><script>const pre = new Image(); pre.id = 'pre';"
        "pre.onload = () => { document.getElementById('facets').innerHTML ="
        " '<select id=\"facet\"><option>All formats</option><option>eBook</option></select>'; note('built'); };"
        "pre.onerror = () => note('preload failed');"
        "window.waits.push(new Promise(r => { pre.addEventListener('load', r); pre.addEventListener('error', r); }));"
        "pre.src = '/img/sprite.png';</script>") + rows(QString());
  else if (name == QLatin1String("natural-size"))
    body = rows(QStringLiteral("<img id=\"c#\" src=\"/img/c#.png\" onload=\"if (!this.naturalWidth) this.closest('li').remove()\">"));
  else if (name == QLatin1String("srcset-and-picture"))
    body = QStringLiteral(
               "<img id=\"s1\" src=\"/img/s1.png\" srcset=\"/img/s1-1x.png 1x, /img/s1-2x.png 2x\">"
               "<img id=\"s2\" src=\"/img/s2.png\" srcset=\"/img/s2-200.png 200w, /img/s2-400.png 400w\" sizes=\"100px\">"
               "<picture><source srcset=\"/img/p1.png\" type=\"image/png\"><source srcset=\"/img/p1.webp\" type=\"image/webp\">"
               "<img id=\"p1\" src=\"/img/p1-fallback.png\"></picture>") +
           rows(QString());
  else if (name == QLatin1String("css-background"))
    body = QStringLiteral(
               "<style>#bg { width: 40px; height: 60px; background-image: url(/img/bg.png); }</style><div id=\"bg\"></div>"
               "<script>window.waits.push(new Promise(r => { const i = new Image(); i.id = 'probe';"
               " i.onload = () => { note('same address loads ' + i.complete); r(); };"
               " i.onerror = () => { note('same address fails'); r(); };"
               " i.src = getComputedStyle(document.getElementById('bg')).backgroundImage.slice(5, -2); }));</script>") +
           rows(QString());
  else if (name == QLatin1String("decode"))
    body = QStringLiteral(
               "<img id=\"d1\" src=\"/img/d1.png\"><script>"
               "function settles(name, p) { window.waits.push(Promise.race([p.then(() => note(name + ' decoded'),"
               " e => note(name + ' decode failed ' + e.name)),"
               " new Promise(r => setTimeout(() => { note(name + ' unsettled'); r(); }, 3000))])); }"
               "settles('d1', document.getElementById('d1').decode());"
               "const made = new Image(); made.src = '/img/d2.png'; settles('d2', made.decode());"
               "</script>") +
           rows(QStringLiteral("<img id=\"c#\" src=\"/img/c#.png\">"));
  else if (name == QLatin1String("lazy"))
    body = rows(QStringLiteral("<img id=\"c#\" loading=\"lazy\" width=\"40\" height=\"60\" src=\"/img/c#.png\" "
                               "onerror=\"this.closest('li').remove()\">")) +
           QStringLiteral("<script>document.querySelectorAll('img').forEach(im => window.waits.push(new Promise(r => {"
                          " if (im.complete) r(); im.addEventListener('load', r); im.addEventListener('error', r); })));"
                          "</script>");
  else if (name == QLatin1String("canvas"))
    body = QStringLiteral(
               "<img id=\"k1\" src=\"/img/k1.png\" onload=\"const c = document.createElement('canvas');"
               " c.getContext('2d').drawImage(this, 0, 0);"
               " try { c.getContext('2d').getImageData(0, 0, 1, 1); note('canvas readable'); }"
               " catch (e) { note('canvas tainted ' + e.name); }\">") +
           rows(QString());
  else if (name == QLatin1String("cross-origin-attribute"))
    body = rows(QStringLiteral("<img id=\"c#\" crossorigin=\"anonymous\" src=\"/img/c#.png\" "
                               "onerror=\"this.closest('li').remove()\">"));
  else if (name == QLatin1String("other-image-kinds"))
    body = QStringLiteral(
               "<img id=\"v1\" src=\"/img/v1.svg\"><input type=\"image\" id=\"i1\" src=\"/img/i1.png\" alt=\"go\">"
               "<svg width=\"40\" height=\"60\"><image id=\"g1\" href=\"/img/g1.png\" width=\"40\" height=\"60\"/></svg>"
               "<ul style=\"list-style-image: url(/img/bullet.png)\"><li>x</li></ul>") +
           rows(QString());
  else if (name == QLatin1String("to-nocontent-after-load"))
    body = rows(QString()) +
           QStringLiteral("<script>addEventListener('load', () => setTimeout(() => { location.href = '/nocontent'; }, 0));</script>");
  else if (name == QLatin1String("download-after-load"))
    body = rows(QString()) +
           QStringLiteral("<script>addEventListener('load', () => setTimeout(() => { location.href = '/download'; }, 0));</script>");
  else if (name == QLatin1String("stop-while-parsing"))
    body = rows(QString()) + QStringLiteral("<script>window.stop();</script><p>after the stop</p>");
  else if (name == QLatin1String("to-nocontent-while-parsing"))
    body = rows(QString()) + QStringLiteral("<script>location.href = '/nocontent';</script>") +
           QStringLiteral("<p>more of the page</p>").repeated(2000);
  else
    return {};
  // A name that matched none of the pages has already returned empty, so the title gets one of the
  // names above.
  return head.arg(name, body).toUtf8();
}
