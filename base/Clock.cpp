#include "base/Clock.h"

#include <QTimer>
#include <chrono>

#include "base/Console.h"

namespace {
class RealClock final : public ScanClock {
 public:
  qint64 NowMs() const override { return Console::SinceStartMs(); }
  QDateTime WallNow() const override { return QDateTime::currentDateTimeUtc(); }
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

void ClockTimer::Start(qint64 ms) {
  m_armed = std::make_unique<QObject>();
  m_clock->After(ms, m_armed.get(), [this] {
    // Over before it runs, so that the run may begin another wait.
    const std::unique_ptr<QObject> done = std::move(m_armed);
    m_fn();
  });
}
