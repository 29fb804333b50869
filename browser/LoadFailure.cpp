/*
 * Sorts load failures into those worth another try and those that are final, and gives the growing
 * pause between tries.
 */
#include "browser/LoadFailure.h"

#include <QStringList>

bool IsTransientLoadFailure(int httpStatus, const QString& netError) {
  // A nonzero status decides alone; netError is then not looked at.
  if (httpStatus != 0)
    return httpStatus == 408 || httpStatus == 429 || httpStatus == 500 || httpStatus == 502 || httpStatus == 503 ||
           httpStatus == 504;
  static const QStringList kTransient = {
      QStringLiteral("net::ERR_CONNECTION_REFUSED"), QStringLiteral("net::ERR_CONNECTION_RESET"),
      QStringLiteral("net::ERR_NAME_NOT_RESOLVED"),  QStringLiteral("net::ERR_TIMED_OUT"),
      QStringLiteral("net::ERR_CONNECTION_TIMED_OUT"),
      // A server that closes the connection without an answer, as one that
      // restarts does.
      QStringLiteral("net::ERR_EMPTY_RESPONSE"), QStringLiteral("net::ERR_CONNECTION_CLOSED")};
  return kTransient.contains(netError);
}

// Attempt 3 gives 1000 shifted by 2, so 4000 ms. The bound keeps the shift between 0 and 20:
// attempts below 1 wait one second, and the pause stops growing at attempt 21.
qint64 RetryPauseMs(int attempt) { return 1000LL << qBound(0, attempt - 1, 20); }
