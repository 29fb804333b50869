// Prints figures for the engine-backed document model: one call, the
// drop-down search over a long page, and the three-page walk next to the bare
// engine loading the same pages.
#include <QApplication>
#include <QElapsedTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "BareWalk.h"
#include <algorithm>
#include <cstdio>

#include "CatalogueSite.h"
#include "app/widgets/KTomewatchApp.h"
#include "browser/core/DocQueries.h"
#include "browser/widgets/BrowserWindow.h"
#include "browser/engine/WebDom.h"

namespace {
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  return done();
}

// Walks home -> list -> results on notifications alone, as the scanner does.
class Walker : public QWidget {
 public:
  SimpleBrowserWindow host;
  int step = 0;
  QString title;
  bool done = false;
  bool event(QEvent* e) override {
    if (e->type() != BrowserNotifyEvent::EventType()) return QWidget::event(e);
    const int code = static_cast<BrowserNotifyEvent*>(e)->m_pNotify->hdr.code;
    if (code == DownloadComplete && step == 0 && host.m_pBrowser->get_ReadyState() == READYSTATE_INTERACTIVE) {
      auto doc = host.GetDocument();
      ElementFinder f(doc->get_links());
      ComPtr<IHTMLElement> link;
      while (f.NextMatch(link)) {
        auto gp = link->get_parentElement() ? link->get_parentElement()->get_parentElement() : nullptr;
        if (gp && gp->get_innerHTML().contains("New eBooks Additions")) {
          link->click();
          step = 1;
          break;
        }
      }
    } else if (code == DocumentComplete && step == 1) {
      ElementFinder f(host.GetDocument()->get_all(), "<select ");
      ComPtr<IHTMLElement> s;
      if (f.NextMatch(s)) {
        ChooseOption(s, 0);
        step = 3;
      }
    } else if (code == DocumentComplete && step == 3) {
      auto doc = host.GetDocument();
      if (doc->get_URL().contains("SearchResults")) {
        const QString m = GetDocumentMarkup(doc);
        const int a = m.indexOf("title=\"'") + 8;
        title = m.mid(a, m.indexOf("'\"", a) - a);
        done = true;
      }
    }
    return true;
  }
};
}  // namespace

int main(int argc, char** argv) {
  KTomewatchApp app(argc, argv);
  const int runs = argc > 1 ? atoi(argv[1]) : 20;
  CatalogueSite site;
  site.Listen();

  Walker w;
  QString lastCompleted;
  QObject::connect(&w.host, &SimpleBrowser::DocumentCompleted, [&](const QString& url) { lastCompleted = url; });
  w.resize(1000, 700);
  w.host.Create(QRect(0, 0, 1000, 700), &w);
  WaitFor([&] { return lastCompleted == "about:blank"; });

  // One call.
  w.host.Navigate(site.Url("/").toString());
  WaitFor([&] { return lastCompleted.endsWith("/"); });
  auto doc = w.host.GetDocument();
  std::vector<double> calls;
  for (int i = 0; i < 200; ++i) {
    QElapsedTimer t;
    t.start();
    doc->get_URL();
    calls.push_back(t.nsecsElapsed() / 1e6);
  }
  std::printf("document-model call: median %.3f ms over 200\n", Median(calls));

  // The drop-down search over 5,000 elements before the first drop-down.
  site.options().padding = 5000;
  w.host.Navigate(site.Url("/list/new").toString());
  WaitFor([&] { return lastCompleted.endsWith("/list/new"); });
  site.options().padding = 0;
  doc = w.host.GetDocument();
  std::vector<double> finds;
  for (int i = 0; i < 20; ++i) {
    QElapsedTimer t;
    t.start();
    ElementFinder f(doc->get_all(), "<select ");
    ComPtr<IHTMLElement> s;
    f.NextMatch(s);
    finds.push_back(t.nsecsElapsed() / 1e6);
  }
  std::printf("drop-down search, 5000 elements before it: median %.2f ms over 20 (goal <= 50)\n", Median(finds));

  // The three-page walk next to the bare engine on the same three pages:
  // loading the addresses, and clicking through the same path by script (the
  // same link click and drop-down change, with no document model, host or
  // rules). Runs are interleaved so that drift hits all three alike.
  QWidget bareOwner;
  bareOwner.resize(1000, 700);
  QWebEngineView view(&bareOwner);
  QWebEnginePage page(webdom::Profile(), &view);
  view.setPage(&page);
  view.setGeometry(0, 0, 1000, 700);
  const QList<QUrl> urls = {site.Url("/"), site.Url("/list/new"), site.Url("/SearchResults?list=new&facet=0")};
  std::vector<double> walks, bare, scripted;
  for (int i = 0; i < runs; ++i) {
    {
      w.step = 0;
      w.done = false;
      QElapsedTimer t;
      t.start();
      w.host.Navigate(site.Url("/").toString());
      if (!WaitFor([&] { return w.done; })) std::printf("walk %d did not finish\n", i);
      walks.push_back(t.nsecsElapsed() / 1e6);
    }
    {
      QElapsedTimer t;
      t.start();
      for (const QUrl& u : urls) {
        bool finished = false;
        auto c = QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { finished = true; });
        page.load(u);
        WaitFor([&] { return finished; });
        QObject::disconnect(c);
      }
      bare.push_back(t.nsecsElapsed() / 1e6);
    }
    {
      int stage = 0;
      auto c = QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) {
        if (stage == 0)
          page.runJavaScript(bare_walk::kClickMoreLink,
                             QWebEngineScript::ApplicationWorld);
        else if (stage == 1)
          page.runJavaScript(bare_walk::kChooseFirstOption,
                             QWebEngineScript::ApplicationWorld);
        ++stage;
      });
      QElapsedTimer t;
      t.start();
      page.load(urls[0]);
      WaitFor([&] { return stage == 3; });
      scripted.push_back(t.nsecsElapsed() / 1e6);
      QObject::disconnect(c);
    }
  }
  std::printf("three-page walk: median %.1f ms\n", Median(walks));
  std::printf("  bare engine loading the three addresses: median %.1f ms; ratio %.2f\n", Median(bare),
              Median(walks) / Median(bare));
  std::printf("  bare engine clicking through the same path by script: median %.1f ms; ratio %.2f (goal <= 1.3)\n",
              Median(scripted), Median(walks) / Median(scripted));
  // The title read on a result page of about 12 MB (100,000 rows after the
  // titles): from the page's completion, by the fast path (stopping at the
  // last title, as an unchanged list does; and reading every title), and
  // against writing out and shipping the whole markup.
  {
    site.options().largeRows = 100000;
    lastCompleted.clear();
    w.host.Navigate(site.Url("/SearchResults?list=new").toString());
    WaitFor([&] { return lastCompleted.endsWith("SearchResults?list=new"); }, 120000);
    site.options().largeRows = 0;
    auto results = w.host.GetDocument();
    const QString start = "title=\"'", end = "'\"", last = site.options().firstTitle;
    auto time = [](const std::function<void()>& f) {
      QElapsedTimer t;
      t.start();
      f();
      return t.nsecsElapsed() / 1e6;
    };
    const double first = time([&] { ReadMarkedTexts(results, start, end, last); });
    std::vector<double> stop, all, whole;
    for (int i = 0; i < 5; ++i) {
      stop.push_back(time([&] { ReadMarkedTexts(results, start, end, last); }));
      all.push_back(time([&] { ReadMarkedTexts(results, start, end); }));
      whole.push_back(time([&] { GetDocumentMarkup(results); }));
    }
    std::printf("title read on a 12 MB result page: first after completion %.1f ms (goal <= 100); "
                "median %.1f ms; every title %.1f ms; whole markup only shipped %.1f ms\n",
                first, Median(stop), Median(all), Median(whole));
  }

  std::printf("deadline misses: %d\n", w.host.MissedAnswers());
  return 0;
}
