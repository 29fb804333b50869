#pragma once
// The requests a page has started and not yet been seen to finish. Those
// that can still change what a step reads (fetch and XHR, frames, a refresh
// the page declared to another address) hold the step, each for a bounded
// time; the others only name what a page that stopped loading was waiting
// for.
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

enum class RequestKind { Fetch, Frame, Script, Other, Refresh };

class PageHolds {
 public:
  // A long poll, or a request that failed without an entry in the page's
  // timeline, holds no longer than this.
  static constexpr qint64 kBoundMs = 5000;
  // Kept at most; the oldest go first (a page of a thousand images).
  static constexpr int kKept = 2048;

  void Started(const QUrl& url, RequestKind kind, qint64 nowMs, qint64 boundMs = kBoundMs);
  // One request to `url` finished.
  void Finished(const QUrl& url);
  // A new top-level document: what the one before started counts no more.
  void Clear() { m_pending.clear(); }
  // Whether a request of `kind` was started and not seen to finish, bound
  // or not (an awaited script: the parser may be waiting on it).
  bool Has(RequestKind kind) const;
  // A request that holds (of `kind`, where given) in flight and within its
  // bound.
  bool Holding(qint64 nowMs, std::optional<RequestKind> kind = std::nullopt) const;
  // When the bound of the last request that holds passes; -1 when none holds.
  qint64 HoldsUntil(qint64 nowMs) const;
  // What the page waits for, for a person: a request that holds first,
  // then a script, then anything; empty when nothing.
  QString HeldBy(qint64 nowMs) const;

  static QString Key(const QUrl& url);

 private:
  struct Pending {
    QString key;
    QUrl url;
    RequestKind kind;
    qint64 since;
    qint64 bound;
  };
  static bool Holds(const Pending& p, qint64 nowMs) {
    return (p.kind == RequestKind::Fetch || p.kind == RequestKind::Frame || p.kind == RequestKind::Refresh) &&
           nowMs - p.since < p.bound;
  }
  QList<Pending> m_pending;
};
