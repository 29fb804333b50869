/*
 * Keeps started requests in one list, oldest first, and judges them against the time the caller
 * passes in. No timer removes anything: an entry past its bound stays listed, but no longer holds
 * the page.
 */
#include "browser/core/PageHolds.h"

// Without the fragment, a finish reported for page#a still matches a start for page.
QString PageHolds::Key(const QUrl& url) { return url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded); }

void PageHolds::Started(const QUrl& url, RequestKind kind, qint64 nowMs, qint64 boundMs) {
  if (m_pending.size() >= kKept) m_pending.removeFirst();
  m_pending.append({Key(url), url, kind, nowMs, boundMs});
}

// Removes only the oldest entry with this key, so an address started twice needs two finishes; an
// unknown address changes nothing.
void PageHolds::Finished(const QUrl& url) {
  const QString key = Key(url);
  for (qsizetype i = 0; i < m_pending.size(); ++i)
    if (m_pending.at(i).key == key) {
      m_pending.removeAt(i);
      return;
    }
}

bool PageHolds::Has(RequestKind kind) const {
  for (const Pending& p : m_pending)
    if (p.kind == kind) return true;
  return false;
}

bool PageHolds::Holding(qint64 nowMs, std::optional<RequestKind> kind) const {
  for (const Pending& p : m_pending)
    if ((!kind || p.kind == *kind) && Holds(p, nowMs)) return true;
  return false;
}

// A request started at 1000 with bound 5000 gives 6000, when it has just stopped holding.
qint64 PageHolds::HoldsUntil(qint64 nowMs) const {
  qint64 until = -1;
  for (const Pending& p : m_pending)
    if (Holds(p, nowMs)) until = qMax(until, p.since + p.bound);
  return until;
}

QString PageHolds::HeldBy(qint64 nowMs) const {
  const Pending* named = nullptr;
  // The lowest rank wins and ties keep the earliest; a fetch past its bound falls to 2, behind
  // scripts.
  auto rank = [nowMs](const Pending& p) {
    return Holds(p, nowMs) ? 0 : p.kind == RequestKind::Script ? 1 : p.kind == RequestKind::Other ? 3 : 2;
  };
  for (const Pending& p : m_pending)
    if (!named || rank(p) < rank(*named)) named = &p;
  if (!named) return {};
  const QString host = named->url.port() > 0 ? QStringLiteral("%1:%2").arg(named->url.host()).arg(named->url.port())
                                             : named->url.host();
  const QString what = named->kind == RequestKind::Fetch     ? QStringLiteral("a request (fetch or XHR) to")
                       : named->kind == RequestKind::Frame   ? QStringLiteral("a frame from")
                       : named->kind == RequestKind::Refresh ? QStringLiteral("the refresh it declares to")
                       : named->kind == RequestKind::Script ? QStringLiteral("a script from")
                                                            : QStringLiteral("a resource from");
  // A single arg call fills all three places, so a %2 within the address is not taken for a
  // placeholder.
  return QStringLiteral("%1 %2 (%3)").arg(what, host, named->url.toDisplayString(QUrl::RemoveUserInfo));
}
