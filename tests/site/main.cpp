// The sample catalogue site as a program, for the demo and benchmarks.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "CatalogueSite.h"

// The options are filled in before Listen, so the first request already meets them. The port goes
// to standard output; a failure goes to standard error with exit code 1.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser p;
  p.addHelpOption();
  p.addOption({"port", "Port (0: a free one).", "port", "0"});
  p.addOption({"title", "First title of the new-additions list.", "title"});
  p.addOption({"no-dropdown", "List pages without a drop-down."});
  p.addOption({"no-markers", "Result pages without title markers."});
  p.addOption({"slow", "Delay every answer by this many ms.", "ms", "0"});
  p.addOption({"selected", "Drop-down index on arrival (-1, 0, 2).", "index", "2"});
  p.addOption({"home-status", "HTTP status of the home page.", "status", "200"});
  p.addOption({"list-status", "HTTP status of the list pages.", "status", "200"});
  p.addOption({"never-answer", "Never answer paths that start with this.", "path"});
  p.addOption({"covers", "Cover images per page (realistic pages).", "n", "0"});
  p.addOption({"spin", "Result pages never yield their thread after loading."});
  p.addOption({"large-rows", "Rows after the result page's titles.", "n", "0"});
  p.addOption({"frames", "Every page of the walk holds a frame with a stylesheet and an image."});
  // Ends the program itself on --help or an unknown option, before a site exists.
  p.process(app);
  CatalogueSite site;
  auto& o = site.options();
  // Without --title the site keeps its own default, which a plain assignment would replace with an
  // empty title.
  if (p.isSet("title")) o.firstTitle = p.value("title");
  o.noDropDown = p.isSet("no-dropdown");
  o.noMarkers = p.isSet("no-markers");
  // toInt() gives 0 for text that is no number, so --slow abc means no delay.
  o.slowMs = p.value("slow").toInt();
  o.listSelected = p.value("selected").toInt();
  o.homeStatus = p.value("home-status").toInt();
  o.listStatus = p.value("list-status").toInt();
  o.neverAnswer = p.value("never-answer");
  o.covers = p.value("covers").toInt();
  o.largeRows = p.value("large-rows").toInt();
  o.spinResults = p.isSet("spin");
  o.frames = p.isSet("frames");
  const quint16 port = site.Listen(quint16(p.value("port").toUInt()));
  if (!port) {
    std::fprintf(stderr, "catalogue-site: cannot listen\n");
    return 1;
  }
  std::printf("%u\n", unsigned(port));
  // Piped output waits in a buffer and exec() does not return while the site serves, so without
  // the flush a reader would wait for the port in vain.
  std::fflush(stdout);
  return app.exec();
}
