#pragma once
#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>

// Time as a scan session sees it: milliseconds since the process started,
// and pauses after which something runs. Handed in, so that a test can
// hold time still and move it on by hand. What decides what a scan says
// reads it: the deadline, the retry pauses, the walk's give-up after quiet,
// the waits for another process's locks (the store, the history, "Mark as
// seen") and the window's wait for an open window's answer. What measures
// the engine stays on real time: the page's readiness (its quiet, its
// requests' bounds, the result page's grace) and a page call's deadline.
class ScanClock {
 public:
  virtual ~ScanClock() = default;
  virtual qint64 NowMs() const = 0;
  // The time of day, for what is dated or shown to a person.
  virtual QDateTime WallNow() const = 0;
  // Runs `fn` on `context`'s thread `ms` from now, unless `context` is gone.
  virtual void After(qint64 ms, QObject* context, std::function<void()> fn) = 0;
  // The thread waits `ms` and runs nothing meanwhile, as it does between
  // tries of a lock another process holds.
  virtual void Hold(qint64 ms) = 0;
};

// The process's own clock, counted by the kernel from its start.
ScanClock& ProcessClock();

// Asks `ready` until it holds, at most `waitMs` on `clock`, holding the
// thread between tries for `firstStepMs`, then twice as long each time up
// to `maxStepMs`. `ready` must not wait itself.
bool WaitOn(ScanClock& clock, qint64 waitMs, const std::function<bool()>& ready, qint64 firstStepMs,
            qint64 maxStepMs);

class QLockFile;
// Takes `lock`, waiting at most `waitMs` on `clock` for another process
// that holds it (negative: as long as it takes). False when not had, and at
// once when the lock cannot be made at all (`lock.error()` tells which).
bool LockWithin(QLockFile& lock, qint64 waitMs, ScanClock& clock);

// A single wait on a ScanClock that can be called off and begun again, as a
// single-shot QTimer can: what decides a scan's outcome waits on the clock
// its session was handed, so that a test can move it by hand.
class ClockTimer {
 public:
  explicit ClockTimer(std::function<void()> fn) : m_fn(std::move(fn)) {}
  void SetClock(ScanClock& clock) { m_clock = &clock; }
  ScanClock& Clock() const { return *m_clock; }
  // Begins the wait anew: one begun before is called off.
  void Start(qint64 ms);
  void Stop() { m_armed.reset(); }
  bool Active() const { return m_armed != nullptr; }

 private:
  std::function<void()> m_fn;
  ScanClock* m_clock = &ProcessClock();
  // The context of the wait under way: gone, its run is called off.
  std::unique_ptr<QObject> m_armed;
};
