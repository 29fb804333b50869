/*
 * Serves process time from Console, UTC wall time and Qt one-shot timers through one shared clock.
 */
#include "base/Clock.h"

#include <QTimer>
#include <chrono>

#include "base/Console.h"

namespace {
class RealClock final : public ScanClock {
 public:
  qint64 NowMs() const override { return Console::SinceStartMs(); }
  QDateTime WallNow() const override { return QDateTime::currentDateTimeUtc(); }
  // A negative wait counts as 0: -20 still runs `fn` from the event loop, not inside this call.
  void After(qint64 ms, QObject* context, std::function<void()> fn) override {
    // A coarse timer may end a wait 5 % early.
    QTimer::singleShot(std::chrono::milliseconds(qMax<qint64>(0, ms)), Qt::PreciseTimer, context, std::move(fn));
  }
};
}  // namespace

ScanClock& ProcessClock() {
  static RealClock clock;
  return clock;
}
