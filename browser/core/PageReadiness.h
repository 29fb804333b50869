#pragma once
// When a page is ready for a step to read, from what the page said (what a
// step reads changed, or is quiet), the requests it made, and its load
// event. Times are milliseconds of a clock the owner hands in; the owner
// asks Decide() after each event and again at the time it answers.
#include <QStringList>

#include "browser/core/PageHolds.h"

class PageReadiness {
 public:
  // A request that finished may bring changes a moment later: this long
  // without one, the page is taken as quiet.
  static constexpr int kAfterRequestMs = 150;
  // Before its load event a page may yet start requests that write it, so
  // it is taken as ready only once it has been quiet this long (a script
  // or image that never comes holds the load event for good).
  static constexpr int kBeforeLoadMs = 1000;

  // A new top-level document may be on its way (or none, for a 204 or a
  // download: the page that stays keeps its quiet).
  void DocumentRequested();
  void Started(const QUrl& url, RequestKind kind, qint64 nowMs);
  // Answers when to decide again: a request that held the page no longer
  // does, and its answer may still write the page; -1 otherwise.
  qint64 Finished(const QStringList& urls, qint64 nowMs);
  void Changed();
  // `parsing`: the page's document state was still "loading".
  void Quiet(bool parsing, qint64 nowMs);
  // The document is parsed (and committed): a word on readiness said before
  // counted against the document before, so it is said again.
  void Parsed();
  // Its load event: the parser is done and so are the page's load handlers.
  void Loaded(qint64 nowMs);
  // The page's load handlers have run, and so have the zero-delay timers
  // they set: a request they started has been asked for, and the grace
  // after the load event is over.
  void HandlersRan();
  // The document declares a refresh to another address `delayMs` from
  // now: the page a person sees is the one it leads to. Held until that
  // document is asked for, and at most the delay and a request's bound.
  void RefreshDeclared(const QUrl& url, int delayMs, qint64 nowMs);
  // A load that replaced nothing: the document stays, loaded, as ready as
  // before.
  void Stayed(qint64 nowMs);
  // The page's load handlers may start requests, which may reach us after
  // the load's own word: for a step that reads and moves on, not one that
  // tries again as the page changes, they are waited for until the page
  // says its handlers ran, and at most this long.
  void SetLoadGrace(int ms) { m_nLoadGraceMs = ms; }

  struct Decision {
    bool ready = false;   // tell the walk now (told once until the next change)
    qint64 againAt = -1;  // decide again at this time; -1: at the page's next word
    bool held = false;    // a request holds the page until againAt; a time already set stands
  };
  Decision Decide(qint64 nowMs);

  bool Holding(qint64 nowMs) const { return m_holds.Holding(nowMs); }
  // A declared refresh may still come, or a document was asked for while
  // one was declared and has not been parsed yet.
  bool RefreshPending(qint64 nowMs) const { return m_bRefreshGoing || m_holds.Holding(nowMs, RequestKind::Refresh); }
  QString HeldBy(qint64 nowMs) const { return m_holds.HeldBy(nowMs); }
  int Changes() const { return m_nChanges; }

 private:
  PageHolds m_holds;
  bool m_bQuiet = false;      // what a step reads is not changing
  bool m_bQuietSaid = true;   // by the document in place, not only the one before
  bool m_bRefreshGoing = false;
  bool m_bNextDocument = false;  // asked for, not parsed yet
  bool m_bParsing = true;     // the parser has more of the document to come
  bool m_bReadySent = false;  // since the last change
  bool m_bHandlersRan = false;
  int m_nChanges = 0;
  qint64 m_nQuietAt = 0;    // when the page last said it was quiet
  qint64 m_nLoadedAt = -1;  // its load event; -1 before
  int m_nLoadGraceMs = 0;
};
