#include "base/Clock.h"

#include <QLockFile>
#include <QThread>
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
  void Hold(qint64 ms) override { QThread::msleep(qMax<qint64>(0, ms)); }
};
}  // namespace

ScanClock& ProcessClock() {
  static RealClock clock;
  return clock;
}

bool WaitOn(ScanClock& clock, qint64 waitMs, const std::function<bool()>& ready, qint64 firstStepMs,
            qint64 maxStepMs) {
  const qint64 end = clock.NowMs() + waitMs;
  qint64 step = firstStepMs;
  for (;;) {
    if (ready()) return true;
    const qint64 left = end - clock.NowMs();
    if (left <= 0) return false;
    clock.Hold(qMin(step, left));
    step = qMin(step * 2, maxStepMs);
  }
}

bool LockWithin(QLockFile& lock, qint64 waitMs, ScanClock& clock) {
  if (waitMs < 0) return lock.lock();
  // Another process holds the store's locks only for a write: short tries
  // first, as QLockFile's own wait does, but not its 5 s steps. A lock that
  // cannot be made at all is not waited for.
  return WaitOn(clock, waitMs, [&] { return lock.tryLock(0) || lock.error() != QLockFile::LockFailedError; }, 10,
                200) &&
         lock.error() == QLockFile::NoError;
}

void ClockTimer::Start(qint64 ms) {
  m_armed = std::make_unique<QObject>();
  m_clock->After(ms, m_armed.get(), [this] {
    // Over before it runs, so that the run may begin another wait.
    const std::unique_ptr<QObject> done = std::move(m_armed);
    m_fn();
  });
}
