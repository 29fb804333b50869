/*
 * Sorts the requests a page makes and, while light, keeps images, favicons and pings off the
 * network. An http(s) image is redirected to an address under kLightScheme, and that request comes
 * back to the scheme handler, which replies from a fixed table in memory. The two halves share
 * only the short names "png" and "svg", so a new kind needs both a table entry and a branch in
 * StandFor. The scheme must be registered before either half can work.
 */
#include "browser/engine/LightLoad.h"

#include <QBuffer>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <vector>

#include "browser/engine/WebDom.h"

namespace webdom {
const QByteArray kLightScheme = QByteArrayLiteral("tw-light");

namespace {
// Tiny valid images, one per type a light load answers with. 64 pixels
// square, so that a natural size scaled down by a srcset's density (200w
// shown at 100px) stays above zero, as the real image's does.
struct Stand {
  // Compared with the whole path of the request, so it has no leading slash: tw-light:svg has the
  // path "svg".
  const char* path;
  const char* type;
  QByteArray bytes;
};
const std::vector<Stand>& Stands() {
  static const std::vector<Stand> stands = {
      {"png", "image/png",
       QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAQAAAAAYLlVAAAAHklEQVR42u3BAQEAAACCIP+vbkhAAQAAAAAAAADvBiBAAAGYAb79AAAAAElFTkSuQmCC")},
      {"svg", "image/svg+xml",
       QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"/>")},
  };
  return stands;
}
}  // namespace

void LightAnswers::requestStarted(QWebEngineUrlRequestJob* job) {
  const QString path = job->requestUrl().path();
  for (const Stand& s : Stands()) {
    if (path != QLatin1String(s.path)) continue;
    // The job owns the buffer: the engine reads it after this function returns, and it is deleted
    // with the job.
    auto* body = new QBuffer(job);
    body->setData(s.bytes);
    body->open(QIODevice::ReadOnly);
    job->reply(s.type, body);
    return;
  }
  // A name the table lacks, say tw-light:gif, fails like a missing page instead of leaving the
  // request unanswered.
  job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

void LightInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QString scheme = info.requestUrl().scheme();
  const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
  if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame) {
    if (web) info.setHttpHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("max-age=0"));
    if (m_onRequest) m_onRequest(info.requestUrl(), std::nullopt);
    return;
  }
  const auto type = info.resourceType();
  const bool leftOut = m_bLight && (type == QWebEngineUrlRequestInfo::ResourceTypeFavicon ||
                                    type == QWebEngineUrlRequestInfo::ResourceTypePing ||
                                    type == QWebEngineUrlRequestInfo::ResourceTypeImage);
  // Told before any redirect, with the page's own address. Types not named here, such as
  // stylesheets and fonts, go out as Other.
  if (web && !leftOut && m_onRequest)
    m_onRequest(info.requestUrl(), type == QWebEngineUrlRequestInfo::ResourceTypeXhr        ? RequestKind::Fetch
                                   : type == QWebEngineUrlRequestInfo::ResourceTypeSubFrame ? RequestKind::Frame
                                   : type == QWebEngineUrlRequestInfo::ResourceTypeScript   ? RequestKind::Script
                                                                                            : RequestKind::Other);
  if (!m_bLight) return;
  switch (info.resourceType()) {
    // Images under other schemes, such as data:, need no fetch from a server and load as they are.
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
      if (info.requestUrl().scheme() == QLatin1String("http") || info.requestUrl().scheme() == QLatin1String("https"))
        info.redirect(QUrl(QString::fromLatin1(kLightScheme) + u':' + StandFor(info.requestUrl())));
      break;
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
    case QWebEngineUrlRequestInfo::ResourceTypePing:
      info.block(true);
      break;
    default:
      break;
  }
}

// Only the path counts, in any case: /a/Logo.SVG?v=2 gives "svg", while /img?f=a.svg gives "png",
// as does a .jpg.
QString LightInterceptor::StandFor(const QUrl& url) {
  const QString path = url.path().toLower();
  if (path.endsWith(QLatin1String(".svg"))) return QStringLiteral("svg");
  return QStringLiteral("png");
}

void RegisterSchemes() {
  // An unregistered name yields a scheme with an empty name, so a second call ends here.
  if (QWebEngineUrlScheme::schemeByName(kLightScheme).name() == kLightScheme) return;
  QWebEngineUrlScheme scheme(kLightScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  // Loadable wherever the image it stands in for was: from secure pages,
  // under any content policy, and by requests made in CORS mode.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                  QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
  // Qt wants custom schemes registered before the application object is created.
  QWebEngineUrlScheme::registerScheme(scheme);
}
}  // namespace webdom
