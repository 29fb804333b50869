#include "browser/core/LoadFailure.h"

#include <QHash>
#include <QStringList>

bool IsTransientLoadFailure(int httpStatus, const QString& netError) {
  if (httpStatus != 0)
    return httpStatus == 408 || httpStatus == 429 || httpStatus == 500 || httpStatus == 502 || httpStatus == 503 ||
           httpStatus == 504;
  static const QStringList kTransient = {
      QStringLiteral("net::ERR_CONNECTION_REFUSED"), QStringLiteral("net::ERR_CONNECTION_RESET"),
      QStringLiteral("net::ERR_NAME_NOT_RESOLVED"),  QStringLiteral("net::ERR_TIMED_OUT"),
      QStringLiteral("net::ERR_CONNECTION_TIMED_OUT"),
      // A server that closes the connection without an answer, as one that
      // restarts does.
      QStringLiteral("net::ERR_EMPTY_RESPONSE"), QStringLiteral("net::ERR_CONNECTION_CLOSED"),
      // A page cut short: the rest may come whole next time.
      QStringLiteral("net::ERR_CONTENT_LENGTH_MISMATCH"), QStringLiteral("net::ERR_INCOMPLETE_CHUNKED_ENCODING"),
      QStringLiteral("net::ERR_CONNECTION_ABORTED"), QStringLiteral("net::ERR_NETWORK_CHANGED")};
  return kTransient.contains(netError);
}

qint64 RetryPauseMs(int attempt) { return 1000LL << qBound(0, attempt - 1, 20); }

QString LoadFailureReason(int httpStatus, const QString& netError, bool secure) {
  static const QHash<int, QString> kHttp = {
      {401, QStringLiteral("sign-in required")},
      {403, QStringLiteral("access refused")},
      {404, QStringLiteral("no such page")},
      {407, QStringLiteral("sign-in to the proxy required")},
      {408, QStringLiteral("the server gave up waiting")},
      {410, QStringLiteral("no such page")},
      {429, QStringLiteral("too many requests")},
      {500, QStringLiteral("the server failed")},
      {502, QStringLiteral("the server's gateway failed")},
      {503, QStringLiteral("the service is unavailable")},
      {504, QStringLiteral("the server's gateway timed out")},
  };
  static const QHash<QString, QString> kNet = {
      {QStringLiteral("net::ERR_NAME_NOT_RESOLVED"), QStringLiteral("name not resolved")},
      {QStringLiteral("net::ERR_NAME_RESOLUTION_FAILED"), QStringLiteral("name not resolved")},
      {QStringLiteral("net::ERR_CONNECTION_REFUSED"), QStringLiteral("nothing listening at the address")},
      {QStringLiteral("net::ERR_CONNECTION_CLOSED"), QStringLiteral("connection closed without an answer")},
      {QStringLiteral("net::ERR_EMPTY_RESPONSE"), QStringLiteral("connection closed without an answer")},
      {QStringLiteral("net::ERR_CONNECTION_RESET"), QStringLiteral("connection reset")},
      {QStringLiteral("net::ERR_CONNECTION_ABORTED"), QStringLiteral("connection aborted")},
      {QStringLiteral("net::ERR_TIMED_OUT"), QStringLiteral("timed out")},
      {QStringLiteral("net::ERR_CONNECTION_TIMED_OUT"), QStringLiteral("timed out")},
      {QStringLiteral("net::ERR_ADDRESS_UNREACHABLE"), QStringLiteral("address unreachable")},
      {QStringLiteral("net::ERR_INTERNET_DISCONNECTED"), QStringLiteral("no network")},
      {QStringLiteral("net::ERR_TOO_MANY_REDIRECTS"), QStringLiteral("too many redirects")},
      {QStringLiteral("net::ERR_CONTENT_LENGTH_MISMATCH"), QStringLiteral("cut off mid-page")},
      {QStringLiteral("net::ERR_INCOMPLETE_CHUNKED_ENCODING"), QStringLiteral("cut off mid-page")},
      // What the engine makes of a sign-in it was not given.
      {QStringLiteral("net::ERR_TOO_MANY_RETRIES"), QStringLiteral("sign-in required")},
      {QStringLiteral("net::ERR_INVALID_AUTH_CREDENTIALS"), QStringLiteral("sign-in required")},
      {QStringLiteral("net::ERR_PROXY_AUTH_REQUESTED"), QStringLiteral("sign-in to the proxy required")},
      {QStringLiteral("net::ERR_PROXY_CONNECTION_FAILED"), QStringLiteral("the proxy cannot be reached")},
      {QStringLiteral("net::ERR_SSL_PROTOCOL_ERROR"), QStringLiteral("no secure connection (is it an http:// site?)")},
      {QStringLiteral("net::ERR_UNSAFE_PORT"), QStringLiteral("a port browsers refuse")},
      // Measured: what a small `ulimit -f` makes of the engine's shared memory.
      {QStringLiteral("net::ERR_INSUFFICIENT_RESOURCES"), QStringLiteral("out of system resources")},
  };
  if (httpStatus != 0) {
    const QString code = QStringLiteral("HTTP status %1").arg(httpStatus);
    QString plain = kHttp.value(httpStatus);
    if (plain.isEmpty()) plain = QStringLiteral("the server answered with an error");
    return QStringLiteral("%1 (%2)").arg(plain, code);
  }
  static const QStringList kPlainSiteAnswers = {
      QStringLiteral("net::ERR_CONNECTION_CLOSED"), QStringLiteral("net::ERR_EMPTY_RESPONSE"),
      QStringLiteral("net::ERR_SSL_PROTOCOL_ERROR"), QStringLiteral("net::ERR_CONNECTION_RESET")};
  if (secure && kPlainSiteAnswers.contains(netError))
    return QStringLiteral("the site did not answer a secure (https://) connection: if it is a plain site, give its "
                          "address with http:// (%1)")
        .arg(netError);
  QString plain = kNet.value(netError);
  if (plain.isEmpty() && (netError.startsWith(QLatin1String("net::ERR_CERT_")) ||
                          netError == QLatin1String("net::ERR_BAD_SSL_CLIENT_AUTH_CERT")))
    plain = QStringLiteral("certificate not trusted");
  if (plain.isEmpty()) plain = QStringLiteral("the browser engine reported an error");
  return QStringLiteral("%1 (%2)").arg(plain, netError);
}

QString RendererStopReason(int terminationStatus, int exitCode) {
  // A renderer that left a core file is reported with 128 added to its
  // signal (measured: SIGSEGV as 139 under `ulimit -c unlimited`, as 11
  // without); only an exit status is a number of its own.
  if (terminationStatus != 1 && exitCode > 128 && exitCode <= 128 + 64) exitCode -= 128;
  QString why;
  switch (terminationStatus) {
    case 3: why = QStringLiteral("was killed (signal %1)").arg(exitCode); break;
    // The engine traps on purpose when a page's memory runs out (measured:
    // a page past its heap limit ends so); other faults rarely trap.
    case 2:
      why = exitCode == 5 ? QStringLiteral("out of memory (signal 5)") : QStringLiteral("crashed (signal %1)").arg(exitCode);
      break;
    case 1: why = QStringLiteral("ended with status %1").arg(exitCode); break;
    default:
      // A signal the engine does not count as a crash still reaches us as
      // the code: the system's limits end a process with these.
      why = exitCode == 24   ? QStringLiteral("out of CPU time (signal 24)")
            : exitCode == 25 ? QStringLiteral("over the file size limit (signal 25)")
            : exitCode == 0  ? QStringLiteral("ended")
                             : QStringLiteral("ended (code %1)").arg(exitCode);
      break;
  }
  return QStringLiteral("the page's renderer stopped: ") + why;
}
