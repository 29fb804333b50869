#include "browser/core/PageReadiness.h"

void PageReadiness::DocumentRequested() {
  m_bRefreshGoing = m_bRefreshGoing || m_holds.Has(RequestKind::Refresh);
  m_bNextDocument = true;
  m_holds.Clear();
  m_bQuietSaid = false;
  m_bParsing = true;
  m_bReadySent = false;
  m_nChanges = 0;
  m_nLoadedAt = -1;
  m_bHandlersRan = false;
}

void PageReadiness::Started(const QUrl& url, RequestKind kind, qint64 nowMs) { m_holds.Started(url, kind, nowMs); }

qint64 PageReadiness::Finished(const QStringList& urls, qint64 nowMs) {
  const bool held = m_holds.Holding(nowMs);
  for (const QString& u : urls) m_holds.Finished(QUrl(u));
  return held && !m_holds.Holding(nowMs) ? nowMs + kAfterRequestMs : -1;
}

void PageReadiness::Changed() {
  m_bQuiet = false;
  m_bReadySent = false;
  ++m_nChanges;
}

void PageReadiness::Quiet(bool parsing, qint64 nowMs) {
  if (!m_bQuiet || !m_bQuietSaid) m_nQuietAt = nowMs;
  m_bQuiet = true;
  m_bQuietSaid = true;
  m_bParsing = parsing;
}

void PageReadiness::Parsed() {
  m_bNextDocument = false;
  m_bRefreshGoing = false;
  m_bParsing = false;
  m_bReadySent = false;
}

void PageReadiness::Loaded(qint64 nowMs) {
  m_bParsing = false;
  m_bReadySent = false;
  m_nLoadedAt = nowMs;
}

void PageReadiness::RefreshDeclared(const QUrl& url, int delayMs, qint64 nowMs) {
  m_holds.Started(url, RequestKind::Refresh, nowMs, qint64(delayMs) + PageHolds::kBoundMs);
}

void PageReadiness::HandlersRan() {
  // Until the next document is parsed, the word is the page before's, said
  // late (seen when a rule acted at that page's load).
  if (!m_bNextDocument) m_bHandlersRan = true;
}

void PageReadiness::Stayed(qint64 nowMs) {
  m_bNextDocument = false;
  m_bRefreshGoing = false;
  m_bParsing = false;
  m_bQuiet = true;
  m_bQuietSaid = true;
  m_bReadySent = false;
  m_nLoadedAt = nowMs - m_nLoadGraceMs;
}

// Ready once quiet, not parsing (unless a script holds the parser, which may
// never come), and nothing that could change the page is in flight; a
// request past its bound no longer counts.
PageReadiness::Decision PageReadiness::Decide(qint64 nowMs) {
  if (!m_bQuiet || m_bReadySent) return {};
  // The page a declared refresh leaves may still report its own load (one
  // engine does so after the next document was asked for): it is no page
  // to act on.
  if (m_bRefreshGoing) return {};
  if (m_holds.Holding(nowMs)) return {false, m_holds.HoldsUntil(nowMs) + 1, true};
  if (m_bParsing && !m_holds.Has(RequestKind::Script)) return {};
  // Before its load event a new document is timed from its own quiet, not
  // from that of the page it replaced.
  if (m_nLoadedAt < 0 && !m_bQuietSaid) return {};
  const qint64 at = m_nLoadedAt < 0 ? m_nQuietAt + kBeforeLoadMs : m_nLoadedAt + (m_bHandlersRan ? 0 : m_nLoadGraceMs);
  if (at > nowMs) return {false, at};
  m_bReadySent = true;
  return {true, -1};
}
