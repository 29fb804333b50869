#pragma once
// A clock that stands still until a test moves it on.
#include <QPointer>
#include <QTimeZone>
#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

#include "base/Clock.h"

class ManualClock final : public ScanClock {
 public:
  explicit ManualClock(qint64 startMs = 0) : m_now(startMs), m_start(startMs) {}
  qint64 NowMs() const override { return m_now; }
  // The time of day moves with the clock, from `m_wallAtStart`.
  QDateTime WallNow() const override { return m_wallAtStart.addMSecs(m_now - m_start); }
  QDateTime m_wallAtStart = QDateTime(QDate(2024, 3, 5), QTime(14, 2), QTimeZone::utc());
  void After(qint64 ms, QObject* context, std::function<void()> fn) override {
    m_asked.push_back(ms);
    m_askedBy.push_back(context);
    m_timers.push_back({m_now + qMax<qint64>(0, ms), m_seq++, context, std::move(fn)});
    if (m_onAsk) m_onAsk();
  }
  // The clock moves on; what falls due meanwhile runs at the next Advance,
  // as on a thread that was blocked.
  void Hold(qint64 ms) override {
    m_held.push_back(ms);
    m_now += qMax<qint64>(0, ms);
  }
  std::vector<qint64> m_held;
  // Called as each wait is asked for: a test that waits on events wakes.
  std::function<void()> m_onAsk;
  // Moves the clock on by `ms`, running what falls due on the way, each at
  // its own time.
  void Advance(qint64 ms) {
    const qint64 target = m_now + ms;
    for (;;) {
      auto next = std::min_element(m_timers.begin(), m_timers.end(), [](const Timer& a, const Timer& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
      });
      if (next == m_timers.end() || next->due > target) break;
      Timer t = std::move(*next);
      m_timers.erase(next);
      m_now = std::max(m_now, t.due);
      if (t.context) t.fn();
    }
    m_now = target;
  }
  // What is waiting, in ms from now; -1 when nothing.
  qint64 NextDueIn() const { return NextDueBefore(std::numeric_limits<qint64>::max()); }
  // The same, of what falls due before the clock reads `at`; with `of`,
  // only the waits asked for with that context.
  qint64 NextDueBefore(qint64 at, const QObject* of = nullptr) const {
    qint64 best = -1;
    for (const Timer& t : m_timers)
      if (t.context && (!of || t.context == of) && t.due < at && (best < 0 || t.due - m_now < best))
        best = t.due - m_now;
    return best;
  }
  // Every wait asked for, in ms, in order, and the context each was asked
  // for with.
  std::vector<qint64> m_asked;
  std::vector<const QObject*> m_askedBy;

 private:
  struct Timer {
    qint64 due;
    quint64 seq;
    QPointer<QObject> context;
    std::function<void()> fn;
  };
  qint64 m_now;
  qint64 m_start;
  quint64 m_seq = 0;
  std::vector<Timer> m_timers;
};
