#pragma once
// The light load: what a hidden scan's page fetches, and what stands in for
// what it leaves out.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <optional>

#include "browser/core/PageHolds.h"

namespace webdom {
// The scheme the stand-ins are answered under (see RegisterSchemes).
extern const QByteArray kLightScheme;

// Answers a left-out request as a successful load of a tiny resource would.
class LightAnswers : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

// While light, images are answered with a tiny valid image of our own instead
// of being fetched: page scripts see a load as in a full one (load event,
// complete, a natural size, decode()). Kinds that cannot be stood in for
// without the page noticing (fonts change text metrics, media report
// durations, prefetch links fire their own events) are fetched as usual; what
// no page can observe (favicons, pings) is left out.
//
// Every document of the walk is validated with the server, whatever its
// caching headers said (a 304 may answer; sub-resources keep their cache).
// And the requests a document starts are told, so that a step can wait for
// those that may still change the page.
class LightInterceptor : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  bool m_bLight = false;
  // Told of each web request the page makes (not one stood in for or left
  // out), and of each top-level document asked for (`kind` unset).
  std::function<void(const QUrl&, std::optional<RequestKind> kind)> m_onRequest;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
  // The type the address asks for, when it names one we have; PNG otherwise.
  static QString StandFor(const QUrl& url);
};
}  // namespace webdom
