// Checks against pages built the way today's catalogue sites build them,
// served the way networks serve them: cached, written by script after their
// load, cut short, with workers and storage of their own, with renderers
// that die. Each row runs the real program as a scheduler would.
#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <csignal>

#include "CheckRun.h"
#include "PageServer.h"
#include "ProcTree.h"
#include "TestSupport.h"

namespace {
QByteArray Esc(const QString& s) { return s.toHtmlEscaped().toUtf8(); }

// The page renderers under a program: forks of the engine's zygote, which
// keep its command line.
std::vector<int> Renderers(int program) {
  auto cmdline = [](int pid) {
    QFile f(QString("/proc/%1/cmdline").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  auto parent = [](int pid) {
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return f.readAll().split(')').last().trimmed().split(' ').value(1).toInt();
  };
  std::vector<int> out;
  for (int pid : Descendants(program))
    if (pid != program && cmdline(pid).contains("--type=zygote") && cmdline(parent(pid)).contains("--type=zygote"))
      out.push_back(pid);
  return out;
}

qint64 FolderBytes(const QString& path) {
  qint64 total = 0;
  QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) total += QFileInfo(it.next()).size();
  return total;
}

QByteArray HttpDate(const QDateTime& t) {
  return QLocale::c().toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}
}  // namespace

class TstPages : public QObject {
  Q_OBJECT
  PageServer m_server;
  // The catalogue as it stands now; each change makes a new revision.
  QStringList m_titles;
  int m_revision = 0;
  QString m_kind;
  int m_cutsLeft = 0;      // answers of the result page still to be cut
  int m_deathsLeft = 0;    // answers whose renderer is still to die
  qint64 m_programPid = 0;
  bool m_killRenderers = false;
  int m_renderersKilled = 0;
  qint64 m_walkMs = 0;

  static QByteArray Page(const QByteArray& body, const QByteArray& head = {}) {
    return "<!DOCTYPE html><html><head><title>Catalogue</title>" + head + "</head><body>" + body + "</body></html>";
  }
  QByteArray Rows() const {
    QByteArray rows;
    for (const QString& t : m_titles) rows += "<li><a href=\"/book\" title=\"'" + Esc(t) + "'\">" + Esc(t) + "</a></li>";
    return rows;
  }
  QByteArray TitlesJson() const {
    QByteArray json = "[";
    for (const QString& t : m_titles) json += (json.size() > 1 ? ",\"" : "\"") + t.toUtf8() + '"';
    return json + ']';
  }
  static QByteArray Sections() {
    return "<div class=\"section\"><h2>Top Picks</h2><div><a href=\"/list?l=top\">View more...</a></div></div>"
           "<div class=\"section\"><h2>New eBooks Additions</h2><div><a href=\"/list?l=new\">View more...</a></div></div>";
  }
  static QByteArray DropDown() {
    return "<select id=\"facet\" onchange=\"location.href='/SearchResults?facet='+this.value\">"
           "<option value=\"0\">All formats</option><option value=\"1\" selected>eBook</option></select>";
  }
  // Rows written by the page's own script into #rows once `when` calls go().
  static QByteArray Written(const QByteArray& when) {
    return "<ul id=\"rows\"></ul><script>"
           "function write(ts) { document.getElementById('rows').innerHTML = ts.map(t =>"
           " '<li><a href=\"/book\" title=\"\\'' + t + '\\'\">' + t + '</a></li>').join(''); }"
           "function go() { fetch('/api/titles').then(r => r.json()).then(write); }" +
           when + "</script>";
  }

  void Serve() {
    m_server.Clear();
    m_server.Route("/", [this](const PageServer::Request& req) {
      PageServer::Reply r;
      if (m_kind == "sign-in") {
        r.status = 401;
        r.headers << qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"catalogue\""));
        r.body = Page("Sign in first");
      } else if (m_kind == "home by script") {
        r.body = Page("<main id=\"m\"></main><script>addEventListener('load', () => fetch('/api/sections')"
                      ".then(r => r.text()).then(h => { document.getElementById('m').innerHTML = h; }));</script>");
      } else if (m_kind == "script hangs below the sections") {
        r.body = Page(Sections() + "<script src=\"/never\"></script><p>More below</p>");
      } else if (m_kind == "script hangs in the head") {
        r.body = Page(Sections(), "<script src=\"/never\"></script>");
      } else if (m_kind == "home refreshes" && req.query.queryItemValue("final") != "1") {
        // A home page on the way, whose section leads to an old list.
        r.body = Page(QByteArray(Sections()).replace("/list?l=new", "/list?l=old"),
                      "<meta http-equiv=\"refresh\" content=\"0;url=/?final=1\">");
      } else if (m_kind.startsWith("renderer killed before the home page")) {
        // Killed while the home page's answer is on its way; the answer
        // left behind may come just before the next walk asks again.
        if (m_deathsLeft > 0) {
          --m_deathsLeft;
          m_killRenderers = true;
        }
        r.delayMs = m_kind.endsWith("each slow") || m_killRenderers ? 1000 : 0;
        r.body = Page(Sections());
      } else if (m_kind == "service worker") {
        r.body = Page(Sections() + "<script>navigator.serviceWorker.register('/sw.js');</script>");
      } else {
        r.body = Page(Sections());
      }
      return r;
    });
    m_server.Route("/api/sections", [](const PageServer::Request&) {
      PageServer::Reply r;
      r.body = Sections();
      r.delayMs = 300;
      return r;
    });
    m_server.Route("/list", [this](const PageServer::Request& req) {
      PageServer::Reply r;
      if (m_kind.startsWith("results by pushState") || m_kind == "results by a fragment") {
        // The list changes in place: a new address, no navigation.
        const QByteArray move = m_kind.startsWith("results by pushState")
                                    ? "history.pushState({}, '', '/SearchResults?facet=' + this.value);"
                                    : "location.hash = 'SearchResults?facet=' + this.value;";
        r.body = Page("<select onchange=\"" + move + " go();\">"
                      "<option value=\"0\">All formats</option><option value=\"1\" selected>eBook</option>"
                      "</select>" + Written(""));
        return r;
      }
      if (req.query.queryItemValue("l") == "old") {
        r.body = Page(QByteArray(DropDown()).replace("/SearchResults?facet=", "/SearchResults?old=1&facet="));
        return r;
      }
      if (m_kind == "result address in small letters") {
        r.body = Page(QByteArray(DropDown()).replace("/SearchResults", "/searchresults"));
        return r;
      }
      r.body = m_kind == "list by script"
                   ? Page("<div id=\"f\"></div><template id=\"t\">" + DropDown() +
                          "</template><script>addEventListener('load', () => fetch('/api/sections').then(() =>"
                          " document.getElementById('f').append(document.getElementById('t').content.cloneNode(true))));"
                          "</script>")
                   : Page(DropDown());
      return r;
    });
    m_server.Route("/api/titles", [this](const PageServer::Request&) {
      PageServer::Reply r;
      r.type = "application/json";
      r.body = TitlesJson();
      // A slow answer comes half a second after the 2 s of quiet that a
      // rule that missed or acted is given, well within a request's bound.
      r.delayMs = m_kind == "rows from a slow request" || m_kind == "results by pushState, slow" ? 2500
                  : m_kind.startsWith("a marker beside a late list") ? 1500
                                                                      : 0;
      return r;
    });
    m_server.Route("/sw.js", [](const PageServer::Request&) {
      PageServer::Reply r;
      r.type = "text/javascript";
      // Cache first: once a page is stored, the network is never asked again.
      r.body = "self.addEventListener('install', e => self.skipWaiting());"
               "self.addEventListener('activate', e => e.waitUntil(self.clients.claim()));"
               "self.addEventListener('fetch', e => e.respondWith(caches.open('pages').then(c => c.match(e.request)"
               ".then(hit => hit || fetch(e.request).then(res => { c.put(e.request, res.clone()); return res; })))));";
      return r;
    });
    m_server.Route("/SearchResults", [this](const PageServer::Request& req) { return Results(req); });
    m_server.Route("/searchresults", [this](const PageServer::Request& req) { return Results(req); });
    m_server.Route("/frame", [](const PageServer::Request&) {
      PageServer::Reply r;
      r.body = Page("<p>Also on the shelf</p><img src=\"/frame.png\" alt=\"\"><script src=\"/frame.js\"></script>"
                    "<script>fetch('/api/ping');</script>");
      return r;
    });
    m_server.Route("/frame.js", [](const PageServer::Request&) {
      PageServer::Reply r;
      r.type = "text/javascript";
      r.body = "document.body.append('.');";
      return r;
    });
    m_server.Route("/api/ping", [](const PageServer::Request&) {
      PageServer::Reply r;
      r.type = "application/json";
      r.body = "{}";
      return r;
    });
    m_server.Route("/never", [](const PageServer::Request&) {
      PageServer::Reply r;
      r.delayMs = 600000;
      return r;
    });
  }

  PageServer::Reply Results(const PageServer::Request& req) {
    PageServer::Reply r;
    const bool dies = (m_kind == "renderer killed" || m_kind == "out of memory") && m_deathsLeft > 0;
    if (dies) --m_deathsLeft;
    // Killed while the page is still loading (its script never comes).
    if (dies && m_kind == "renderer killed") m_killRenderers = true;
    // Answered well after the list page went quiet.
    if (m_kind.endsWith("slow to answer")) r.delayMs = 1500;
    if (m_kind == "cached for a day") r.headers << qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=86400"));
    if (m_kind == "last modified only") {
      // Old, so the engine's own guess keeps it fresh for weeks.
      const QByteArray modified = HttpDate(QDateTime::currentDateTimeUtc().addMonths(-15).addDays(m_revision));
      r.headers << qMakePair(QByteArray("Last-Modified"), modified);
      if (req.headers.value("if-modified-since") == modified) {
        r.status = 304;
        return r;
      }
    }
    if (req.query.hasQueryItem("old")) {
      r.body = Page("<ul><li><a href=\"/book\" title=\"'Interim Title'\">Interim Title</a></li></ul>");
    } else if (m_kind == "refresh chain" && req.query.queryItemValue("hop").toInt() < 2) {
      // Each page on the way sends the reader on after a second.
      const QByteArray hop = QByteArray::number(req.query.queryItemValue("hop").toInt());
      r.body = Page("<a href=\"/wait\" title=\"'Interim " + hop + "'\">Interim " + hop + "</a>",
                    "<meta http-equiv=\"refresh\" content=\"1;url=/SearchResults?hop=" +
                        QByteArray::number(hop.toInt() + 1) + "\">");
    } else if (m_kind.startsWith("refresh") && m_kind != "refresh chain" && req.query.queryItemValue("final") != "1") {
      // A page on the way, with a title of its own, that sends the reader on.
      const QByteArray delay = m_kind.endsWith("at once") ? "0" : "1";
      const QByteArray interim = "<p>One moment</p><a href=\"/wait\" title=\"'Interim Title'\">Interim Title</a>";
      r.body = m_kind.endsWith("by a script")
                   ? Page(interim + "<script>addEventListener('load', () => { const m = document.createElement('meta');"
                                    " m.httpEquiv = 'refresh'; m.content = '1;url=/SearchResults?final=1';"
                                    " document.head.append(m); });</script>")
                   : Page(interim, "<meta http-equiv=\"refresh\" content=\"" + delay +
                                       "; URL='/SearchResults?final=1'\">");
    } else if (m_kind == "reloads itself") {
      const QByteArray self = (req.path + '?' + req.query.toString(QUrl::FullyEncoded)).toUtf8();
      r.body = Page("<ul>" + Rows() + "</ul>", "<meta http-equiv=\"refresh\" content=\"1;url=" + self + "\">");
    } else if (m_kind == "rows from a request" || m_kind == "rows from a slow request")
      r.body = Page(Written("addEventListener('load', go);"));
    else if (m_kind == "rows in an animation frame")
      r.body = Page(Written("addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(go)));"));
    else if (m_kind == "rows once visible")
      r.body = Page(Written("function show() { if (document.visibilityState === 'visible') go();"
                            " else document.addEventListener('visibilitychange', show, {once: true}); }"
                            "addEventListener('load', show);"));
    else if (m_kind == "fills site storage")
      // The rows come once everything is stored, so the scan reads after it.
      r.body = Page(Written(
          "const big = 'x'.repeat(4 << 20);"
          "try { localStorage.setItem('k', big.slice(0, 1 << 20)); } catch (e) {}"
          "sessionStorage.setItem('k', 'v');"
          "const db = new Promise(done => { const open = indexedDB.open('fill', 1);"
          " open.onupgradeneeded = () => open.result.createObjectStore('s');"
          " open.onsuccess = () => { const tx = open.result.transaction('s', 'readwrite');"
          "  for (let i = 0; i < 6; ++i) tx.objectStore('s').put(big + i, i); tx.oncomplete = done; }; });"
          "const cached = caches.open('fill').then(c => Promise.all([0, 1, 2].map(i =>"
          " c.put('/blob' + i, new Response(big)))));"
          "Promise.all([db, cached]).then(go);"));
    else if (m_kind.startsWith("a marker beside a late list"))
      // A featured title outside the list, which a request fills after the
      // load: from a load handler, or a timer it sets.
      r.body = Page("<aside><a href=\"/pick\" title=\"'Staff Pick'\">Staff Pick</a></aside>" +
                    Written(m_kind.endsWith("timer") ? "addEventListener('load', () => setTimeout(go, 0));"
                                                     : "addEventListener('load', go);"));
    else if (m_kind == "script hangs below the list")
      r.body = Page("<ul>" + Rows() + "</ul><script src=\"/never\"></script><p>More below</p>");
    else if (m_kind == "rotating banner")
      r.body = Page("<div id=\"b\"><img src=\"/b0.png\" alt=\"\"><span>Read more</span></div><ul>" + Rows() +
                    "</ul><script>let i = 0; setInterval(() => { ++i; const b = document.getElementById('b');"
                    " b.firstChild.src = '/b' + (i % 3) + '.png'; b.lastChild.textContent = 'Offer ' + i;"
                    " b.className = 'slide' + (i % 3); }, 100);</script>");
    else if (m_kind == "clock")
      r.body = Page("<p>It is <span id=\"c\"></span></p><ul>" + Rows() +
                    "</ul><script>setInterval(() => { document.getElementById('c').textContent ="
                    " new Date().toISOString(); }, 50);</script>");
    else if (m_kind == "poll")
      r.body = Page("<ul>" + Rows() + "</ul><p id=\"n\"></p><script>setInterval(() => fetch('/api/ping').then(r =>"
                    " r.text()).then(t => { document.getElementById('n').textContent = t + Date.now(); }), 300);</script>");
    else if (m_kind == "a frame")
      r.body = Page("<ul>" + Rows() + "</ul><iframe src=\"/frame\"></iframe>");
    else if (m_kind == "long poll" || m_kind == "long poll past the deadline")
      r.body = Page("<ul>" + Rows() + "</ul><script>fetch('/never');</script>");
    else if (dies && m_kind == "renderer killed")
      // Held for good above its list, so that it is still there to kill.
      r.body = Page("<script src=\"/never\"></script><ul>" + Rows() + "</ul>");
    else if (dies && m_kind == "out of memory")
      r.body = Page("<ul>" + Rows() + "</ul><script>const keep = []; for (;;) keep.push(new Array(1e6).fill(1.5));</script>");
    else
      r.body = Page("<h1>Results</h1><ul>" + Rows() + "</ul><p>" + QByteArray(4000, ' ') + "</p>");
    if (m_cutsLeft > 0) {
      --m_cutsLeft;
      r.end = m_kind.startsWith("chunked") ? PageServer::Reply::End::ChunkedOpen
              : m_kind.startsWith("reset") ? PageServer::Reply::End::Reset
                                           : PageServer::Reply::End::Short;
      // Cut inside the list, between titles, or after it.
      const QByteArray body = r.body;
      const int second = int(body.indexOf(Esc(m_titles.value(1)).constData()));
      r.cutAt = m_kind.endsWith("mid-title") ? second + 3
                : m_kind.endsWith("after the list") ? int(body.indexOf("</ul>")) + 5
                                                    : int(body.indexOf("<li>", second - 40));
    }
    return r;
  }

  Outcome Check(const QTemporaryDir& dir, const QStringList& extra, const QMap<QString, QString>& env = {}) {
    Surroundings s;
    s.configHome = dir.path() + "/config";
    s.dataHome = dir.path() + "/data";
    s.set = env;
    m_programPid = 0;
    return RunProgram(QStringList{"-URL-", m_server.Url().toString(), "-TAG-", "3", "-CHECK-"} + extra, s,
                      [this](qint64 pid) {
                        m_programPid = pid;
                        if (!m_killRenderers) return;
                        for (int p : Renderers(int(pid)))
                          if (::kill(p, SIGKILL) == 0) {
                            ++m_renderersKilled;
                            m_killRenderers = false;
                          }
                      });
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_server.Listen());
    // A whole check on this machine under its present load: the deadlines
    // of pages that never come whole leave room for one walk of it.
    init();
    m_kind = "plain";
    Serve();
    QTemporaryDir dir;
    const Outcome r = Check(dir, {});
    QCOMPARE(r.status, 1);
    m_walkMs = r.ms;
    qInfo("a whole check takes %lld ms here", m_walkMs);
  }
  // Seconds of deadline that leave room for a walk, twice the measured one,
  // and at least `least`.
  int RoomForAWalk(int least) const { return qMax(least, int((2 * m_walkMs + 999) / 1000) + 1); }

  void init() {
    m_titles = QStringList{"First Light", "Second Wind", "Third Rail"};
    m_revision = 0;
    m_cutsLeft = 0;
    m_deathsLeft = 0;
    m_renderersKilled = 0;
    m_killRenderers = false;
  }

  // Each row: a first check that acknowledges (-SETLAST-), then, for rows
  // with `change`, a new title on top and a second check. The last check's
  // verdict is the row's.
  void pagesAsSitesServeThem_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("cuts");           // result-page answers cut short
    QTest::addColumn<QStringList>("extra");  // switches of every check
    QTest::addColumn<bool>("change");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");  // a regular expression over all of standard error
    QTest::addColumn<int>("maxMs");    // of the last check
    const QString all = "First Light\nSecond Wind\nThird Rail\n";
    const QString firstNote = "^Tomewatch: \\S+: nothing was acknowledged yet for tag 3, so every title on the first "
                              "result page is new; the list may go on beyond it\n$";
    const QStringList set{"-SETLAST-"};
    // The present page, whatever its caching headers or its worker say.
    QTest::newRow("cached for a day") << "cached for a day" << 0 << set << true << 1 << "Fresh Arrival\n" << "^$" << 15000;
    QTest::newRow("last modified only") << "last modified only" << 0 << set << true << 1 << "Fresh Arrival\n" << "^$" << 15000;
    QTest::newRow("unchanged, 304") << "last modified only" << 0 << set << false << 0 << "" << "^$" << 15000;
    QTest::newRow("service worker, cache first") << "service worker" << 0 << set << true << 1 << "Fresh Arrival\n"
                                                 << "^$" << 15000;
    // Finished: rows and elements that scripts write after the load event.
    QTest::newRow("rows from a request") << "rows from a request" << 0 << set << true << 1 << "Fresh Arrival\n" << "^$"
                                         << 15000;
    QTest::newRow("rows from a slow request") << "rows from a slow request" << 0 << QStringList() << false << 1 << all
                                              << firstNote << 20000;
    QTest::newRow("rows in an animation frame") << "rows in an animation frame" << 0 << QStringList() << false << 1
                                                << all << firstNote << 15000;
    QTest::newRow("rows once visible") << "rows once visible" << 0 << QStringList() << false << 1 << all << firstNote
                                       << 15000;
    QTest::newRow("home by script") << "home by script" << 0 << QStringList() << false << 1 << all << firstNote << 15000;
    QTest::newRow("list by script") << "list by script" << 0 << QStringList() << false << 1 << all << firstNote << 15000;
    // Whole: a page cut short is a failed load, tried again.
    QTest::newRow("cut once between titles, then whole") << "short between titles" << 1 << QStringList() << false << 1
                                                         << all << firstNote << 20000;
    const QString cut = "^Tomewatch: \\S+SearchResults\\S*: step 4 of 4: the page could not be loaded: ";
    // Walked again while the deadline allows: on a loaded machine the first
    // walk may leave no room for another.
    const QString retried = "( after \\d+ attempts)?\n$";
    const QStringList cutDeadline{"-DEADLINE-", QString::number(RoomForAWalk(4))};
    const int cutMaxMs = qMax(15000, RoomForAWalk(4) * 1000 + 5000);
    QTest::newRow("always cut mid-title") << "short mid-title" << 99 << cutDeadline << false << 2 << ""
                                          << cut + "cut off mid-page \\(net::ERR_CONTENT_LENGTH_MISMATCH\\)" + retried
                                          << cutMaxMs;
    QTest::newRow("always cut after the list") << "short after the list" << 99 << cutDeadline << false
                                               << 2 << "" << cut + "cut off mid-page \\(net::\\S+\\)" + retried
                                               << cutMaxMs;
    QTest::newRow("chunked, last chunk missing") << "chunked between titles" << 99 << cutDeadline
                                                 << false << 2 << ""
                                                 << cut + "cut off mid-page \\(net::ERR_INCOMPLETE_CHUNKED_ENCODING\\)" +
                                                        retried
                                                 << cutMaxMs;
    QTest::newRow("reset mid-page") << "reset between titles" << 99 << cutDeadline << false << 2 << ""
                                    << cut + "connection reset \\(net::ERR_CONNECTION_RESET\\)" + retried
                                    << cutMaxMs;
    // Reasons a person can act on.
    QTest::newRow("sign-in required") << "sign-in" << 0 << QStringList() << false << 2 << ""
                                      << "^Tomewatch: \\S+: step 1 of 4: the page could not be loaded: sign-in "
                                         "required \\((HTTP status 401|net::\\S+)\\)\n$" << 15000;
  }
  void pagesAsSitesServeThem() {
    QFETCH(QString, kind);
    QFETCH(int, cuts);
    QFETCH(QStringList, extra);
    QFETCH(bool, change);
    m_kind = kind;
    Serve();
    QTemporaryDir dir;
    m_cutsLeft = cuts;
    Outcome r = Check(dir, extra);
    if (change) {
      QCOMPARE(r.status, 1);
      m_titles.prepend("Fresh Arrival");
      ++m_revision;
      r = Check(dir, extra);
    } else if (QTest::currentDataTag() == QByteArray("unchanged, 304")) {
      QCOMPARE(r.status, 1);
      const int asked = m_server.Count("/SearchResults");
      r = Check(dir, extra);
      QCOMPARE(m_server.Count("/SearchResults"), asked + 1);  // asked again, answered 304
    }
    QFETCH(QString, err);
    QVERIFY2(QRegularExpression(err).match(r.err).hasMatch(), qPrintable(r.err));
    QTEST(r.out, "out");
    QTEST(r.status, "status");
    QFETCH(int, maxMs);
    QVERIFY2(r.ms < maxMs, qPrintable(QString::number(r.ms)));
    // Every walk's documents were asked of the server with a demand to
    // validate (a worker's own fetches are the worker's).
    if (kind != "service worker")
      for (const PageServer::Request& q : m_server.Requests())
      if (q.path == "/" || q.path == "/list" || q.path == "/SearchResults")
        QCOMPARE(q.headers.value("cache-control"), QByteArray("max-age=0"));
  }

 private:
  // Each row of pagesStillComing and pagesReadWhenReady: a first check that
  // acknowledges, a new title on top, a second check that must report it;
  // a row whose verdict is 2 has the one check.
  static void ReadWhenReadyColumns() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");  // of the second check
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");  // a regular expression over standard error
    QTest::addColumn<int>("heldMs");   // what the page may hold the last check for, beyond its walk
  }
  void ReadWhenReady() {
    QFETCH(QString, kind);
    QFETCH(int, status);
    m_kind = kind;
    Serve();
    QTemporaryDir dir;
    // Far beyond what a ready page takes, so that a wait for the deadline
    // fails the row; or, past the deadline, less than the request's bound
    // and more than a walk: the least there is, 1 s, for a walk under a
    // quarter second (room for it three times over).
    const int deadline = kind != "long poll past the deadline" ? 60
                         : m_walkMs < 250                      ? 1
                                                               : int(m_walkMs / 1000) + 2;
    const QStringList extra{"-SETLAST-", "-DEADLINE-", QString::number(deadline)};
    Outcome r = Check(dir, extra);
    if (status == 1) {
      QVERIFY2(r.status == 1, qPrintable(r.err));
      QVERIFY2(r.out.contains("First Light\nSecond Wind\nThird Rail\n"), qPrintable(r.out));
      m_titles.prepend("Fresh Arrival");
      ++m_revision;
      r = Check(dir, extra);
    }
    QFETCH(QString, err);
    QVERIFY2(QRegularExpression(err).match(r.err).hasMatch(), qPrintable(r.err));
    QTEST(r.out, "out");
    QTEST(r.status, "status");
    // Beyond the walk, only what the row allows: no wait for a bound or the
    // deadline that the page does not call for.
    QFETCH(int, heldMs);
    const qint64 bound = heldMs + 2 * m_walkMs + 2500;
    qInfo("%lld ms, bound %lld ms", r.ms, bound);
    if (deadline == 60) QVERIFY2(r.ms < bound, qPrintable(QString("%1 ms, bound %2 ms").arg(r.ms).arg(bound)));
  }

 private slots:
  // Pages ready before their load event are read in seconds; a page whose
  // list is still coming is read once it came.
  void pagesStillComing_data() {
    ReadWhenReadyColumns();
    const QString fresh = "Fresh Arrival\n";
    // A hidden page's timers fire at most once a second: a page that
    // stopped loading is taken as ready after up to 2 s of quiet.
    QTest::newRow("a marker beside a late list") << "a marker beside a late list" << 1 << fresh << "^$" << 2000;
    QTest::newRow("a marker beside a late list on a page slow to answer")
        << "a marker beside a late list, slow to answer" << 1 << fresh << "^$" << 3500;
    QTest::newRow("a marker beside a list a load timer fills")
        << "a marker beside a late list, by a timer" << 1 << fresh << "^$" << 2000;
    QTest::newRow("script hangs below the sections") << "script hangs below the sections" << 1 << fresh << "^$"
                                                     << 2000;
    QTest::newRow("script hangs below the list") << "script hangs below the list" << 1 << fresh << "^$" << 2000;
    // Nothing to read above a script that never comes: named.
    QTest::newRow("script hangs in the head")
        << "script hangs in the head" << 2 << ""
        << "^Tomewatch: \\S+/: step 1 of 4: the page stopped loading while waiting for a script from "
           "127\\.0\\.0\\.1:\\d+ \\(http://127\\.0\\.0\\.1:\\d+/never\\): the home page has no section \"New "
           "eBooks Additions\"[^\n]*\n$"
        << 4000;
  }
  void pagesStillComing() { ReadWhenReady(); }

  // Pages never quiet elsewhere are read in seconds, pages held by a request
  // no longer than it holds them, and pages that send the reader on where
  // they lead.
  void pagesReadWhenReady_data() {
    ReadWhenReadyColumns();
    const QString fresh = "Fresh Arrival\n";
    QTest::newRow("rotating banner") << "rotating banner" << 1 << fresh << "^$" << 0;
    QTest::newRow("clock") << "clock" << 1 << fresh << "^$" << 0;
    QTest::newRow("poll") << "poll" << 1 << fresh << "^$" << 0;
    // Its frame and what the frame fetched are seen to finish.
    QTest::newRow("a frame") << "a frame" << 1 << fresh << "^$" << 0;
    // Held to its bound.
    QTest::newRow("long poll") << "long poll" << 1 << fresh << "^$" << 5000;
    // Read where the page sends the reader, not on the way.
    QTest::newRow("a result page that refreshes to another at once") << "refresh at once" << 1 << fresh << "^$" << 0;
    QTest::newRow("a result page that refreshes to another after 1 s")
        << "refresh after 1 s" << 1 << fresh << "^$" << 1000;
    QTest::newRow("a home page that refreshes to another at once") << "home refreshes" << 1 << fresh << "^$" << 0;
    QTest::newRow("a result page that refreshes twice") << "refresh chain" << 1 << fresh << "^$" << 2000;
    QTest::newRow("a result page whose script puts in a refresh")
        << "refresh by a script" << 1 << fresh << "^$" << 1000;
    // One that reloads now and then is read as it stands.
    QTest::newRow("a result page that reloads itself") << "reloads itself" << 1 << fresh << "^$" << 0;
    QTest::newRow("results by pushState") << "results by pushState" << 1 << fresh << "^$" << 0;
    // Its request outlasts the quiet a rule that acted is given.
    QTest::newRow("results by pushState from a slow request")
        << "results by pushState, slow" << 1 << fresh << "^$" << 2500;
    QTest::newRow("results by a fragment") << "results by a fragment" << 1 << fresh << "^$" << 0;
    // A deadline that passes names what held the page.
    QTest::newRow("long poll past the deadline")
        << "long poll past the deadline" << 2 << ""
        << "^Tomewatch: \\S+SearchResults\\S*: step 4 of 4: the deadline of \\d+ s passed while the page was "
           "waiting for a request \\(fetch or XHR\\) to 127\\.0\\.0\\.1:\\d+ \\(http://127\\.0\\.0\\.1:\\d+/never\\)\n$"
        << 0;
    // Refused once ready, never waited for.
    QTest::newRow("result address in small letters")
        << "result address in small letters" << 2 << ""
        << "^Tomewatch: \\S+/searchresults\\S*: step 4 of 4: the list led to a page whose address has "
           "\"SearchResults\" only in other letters: it is not taken for a result page\n$"
        << 0;
  }
  void pagesReadWhenReady() { ReadWhenReady(); }

  // A page read short, and then a title found below the remembered ones in
  // the part it did not show: the title is still news.
  void aShorterPageForgetsNothing() {
    m_kind = "plain";
    Serve();
    QTemporaryDir dir;
    m_titles = QStringList{"Alpha", "Beta", "Gamma"};
    QCOMPARE(Check(dir, {"-SETLAST-"}).status, 1);
    m_titles = QStringList{"Xeno", "Alpha"};  // the list shows two for a while
    Outcome r = Check(dir, {"-SETLAST-"});
    QCOMPARE(r.out, QString("Xeno\n"));
    m_titles = QStringList{"Xeno", "Alpha", "Yarrow", "Beta", "Gamma"};
    r = Check(dir, {"-SETLAST-"});
    QCOMPARE(r.status, 1);
    QCOMPARE(r.out, QString("Yarrow\n"));
  }

  // A page that fills its site storage leaves none of it behind.
  void siteStorageDoesNotStay() {
    m_kind = "fills site storage";
    Serve();
    QTemporaryDir dir;
    const Outcome r = Check(dir, {});
    QVERIFY2(r.status == 1, qPrintable(r.err));
    const QString profile = dir.path() + "/data/Utils/Tomewatch";
    for (const char* kept : {"IndexedDB", "Local Storage", "Service Worker", "Session Storage"})
      QVERIFY2(!QFileInfo::exists(profile + "/" + kept), kept);
    const qint64 bytes = FolderBytes(profile);
    qInfo("profile after a page that stored about 40 MB: %lld KiB", bytes / 1024);
    QVERIFY2(bytes < 20 * 1024 * 1024, qPrintable(QString::number(bytes)));
    QVERIFY(QFileInfo::exists(profile + "/Cookies"));
  }

  // A renderer that dies is named at once, given one fresh walk, and not
  // waited out; what a dead renderer left unanswered does the process no
  // harm as it ends, after its verdict and the store's write. Several checks
  // a row: a damaged heap does not show in every run (under the sanitizers
  // it does).
  void deadRenderers_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<int>("deaths");  // walks whose result page loses its renderer
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");  // a regular expression over all of standard error
    const QString all = "First Light\nSecond Wind\nThird Rail\n";
    const QString firstNote = "^Tomewatch: \\S+: nothing was acknowledged yet for tag 3, so every title on the first "
                              "result page is new; the list may go on beyond it\n$";
    const QString stopped = "^Tomewatch: \\S+: step 4 of 4: the page's renderer stopped: ";
    const QString oom = "--js-flags=--max-old-space-size=64";
    QTest::newRow("killed") << "renderer killed" << "" << 2 << 2 << ""
                            << stopped + "was killed \\(signal 9\\) after 2 attempts\n$";
    QTest::newRow("killed, then the page") << "renderer killed" << "" << 1 << 1 << all << firstNote;
    QTest::newRow("out of memory") << "out of memory" << oom << 2 << 2 << ""
                                   << stopped + "out of memory \\(signal 5\\) after 2 attempts\n$";
    QTest::newRow("out of memory, then the page") << "out of memory" << oom << 1 << 1 << all << firstNote;
    QTest::newRow("killed before the home page came") << "renderer killed before the home page" << "" << 1 << 1 << all
                                                      << firstNote;
    QTest::newRow("killed before the home page came, each slow")
        << "renderer killed before the home page, each slow" << "" << 1 << 1 << all << firstNote;
  }
  void deadRenderers() {
    QFETCH(QString, kind);
    QFETCH(QString, flags);
    QFETCH(int, deaths);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    m_kind = kind;
    Serve();
    QMap<QString, QString> env;
    if (!flags.isEmpty()) env.insert("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    for (int run = 1; run <= 3; ++run) {
      m_deathsLeft = deaths;
      m_renderersKilled = 0;
      QTemporaryDir dir;
      // A walk that never ends shows as one, not as the default deadline.
      const Outcome r = Check(dir, {"-SETLAST-", "-DEADLINE-", "30"}, env);
      qInfo("run %d: %lld ms, %d renderers killed, status %d: %s", run, r.ms, m_renderersKilled, r.status,
            qPrintable(r.err));
      QVERIFY2(QRegularExpression(err).match(r.err).hasMatch(), qPrintable(r.err));
      QCOMPARE(r.status, status);
      QCOMPARE(r.out, out);
      // What a verdict with titles acknowledges was stored.
      QCOMPARE(QSettings(dir.path() + "/config/Utils/Tomewatch.conf", QSettings::IniFormat)
                   .value("General/3.LastTitle").toString(),
               status == 1 ? QString("First Light") : QString());
      QCOMPARE(m_deathsLeft, 0);
      if (kind.startsWith("renderer killed")) QCOMPARE(m_renderersKilled, deaths);
      // The default deadline is 120 s: far from it.
      QVERIFY2(r.ms < 30000, qPrintable(QString::number(r.ms)));
    }
  }

  // Addresses that are no web page are refused before the engine starts;
  // a password in the address is never printed.
  void addresses_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("err");
    const QString refused = ": not a web address: only http:// and https:// addresses can be scanned\n$";
    QTest::newRow("typo in the scheme") << "htp://catalogue.example.org/" << "^Tomewatch: htp://catalogue\\.example\\.org/" + refused;
    QTest::newRow("ftp") << "ftp://catalogue.example.org/" << "^Tomewatch: ftp://catalogue\\.example\\.org/" + refused;
    QTest::newRow("about:blank") << "about:blank" << "^Tomewatch: about:blank" + refused;
    QTest::newRow("javascript") << "javascript:alert(1)" << "^Tomewatch: javascript:alert\\(1\\)" + refused;
    QTest::newRow("file") << "file:///etc/passwd" << "^Tomewatch: file:///etc/passwd" + refused;
    QTest::newRow("password not printed") << "CREDENTIALS"
                                          << "^Tomewatch: http://127\\.0\\.0\\.1:\\d+/nowhere: step 1 of 4: the page could "
                                             "not be loaded: no such page \\(HTTP status 404\\)\n$";
  }
  void addresses() {
    QFETCH(QString, url);
    m_kind = "plain";
    Serve();
    if (url == "CREDENTIALS") url = m_server.Url("/nowhere").toString().replace("://", "://reader:s3cret@");
    QTemporaryDir dir;
    Surroundings s;
    s.configHome = dir.path() + "/config";
    s.dataHome = dir.path() + "/data";
    const Outcome r = RunProgram({"-URL-", url, "-CHECK-"}, s);
    QFETCH(QString, err);
    QVERIFY2(QRegularExpression(err).match(r.err).hasMatch(), qPrintable(r.err));
    QVERIFY(!r.err.contains("s3cret"));
    QCOMPARE(r.status, 2);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.ms < 10000, qPrintable(QString::number(r.ms)));
  }
};

TW_PROCESS_TEST_MAIN(TstPages)
#include "tst_pages.moc"
