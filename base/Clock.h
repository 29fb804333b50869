#pragma once
#include <QDateTime>
#include <QObject>
#include <functional>

// Time as a scan session sees it: milliseconds since the process started,
// and pauses after which something runs. Handed in, so that a test can
// hold time still and move it on by hand.
class ScanClock {
 public:
  virtual ~ScanClock() = default;
  virtual qint64 NowMs() const = 0;
  // The time of day, for what is dated or shown to a person.
  virtual QDateTime WallNow() const = 0;
  // Runs `fn` on `context`'s thread `ms` from now, unless `context` is gone.
  virtual void After(qint64 ms, QObject* context, std::function<void()> fn) = 0;
};

// The process's own clock, counted by the kernel from its start.
ScanClock& ProcessClock();
