#include "app/engine/KCheckRunner.h"

#include <QEventLoop>

#include "base/Console.h"
#include "base/Clock.h"
#include "base/Format.h"
#include "app/dbus/DesktopNotifier.h"
#include "scanner/core/TitleList.h"

namespace {
// How long a check may go on after its verdict, when it waits on its
// notice: the wait, and the bounded calls around it.
constexpr qint64 kAfterVerdictMs = kNoticeWaitSec * 1000LL + 30000;
// Another process holds the store's lock only for a write; waited for on
// the session's clock.
constexpr int kSeenLockWaitMs = 5000;
}  // namespace

KCheckRunner::KCheckRunner(const ScanRequest& request, ScanClock& clock) : m_session(request, clock), m_clock(clock) {
  connect(&m_session, &ScanSession::Progress, this, [this](int step) {
    if (!m_bDone) Console::SetNetPrefix(FailureLine(m_session.ScanUrl(), step, QString()));
  });
  connect(&m_session, &ScanSession::Finished, this, &KCheckRunner::Verdict);
  connect(&m_session, &ScanSession::Failed, this, [this](const ScanFailure& f) {
    // The -TRIES- rule the session applied holds the notice back too.
    if (!f.heldBack && m_session.Request().check.bNotify) m_strFailure = f.line;
    EndCheck(2, {}, f.line);
  });
  connect(&m_session, &ScanSession::SectionsListed, this, [this](const QStringList& texts) {
    QStringList lines;
    for (const QString& t : texts) lines << PrintableTitle(t);
    EndCheck(0, lines);
  });
}

KCheckRunner::~KCheckRunner() = default;

int KCheckRunner::Run() {
  QEventLoop loop;
  m_pLoop = &loop;
  Console::SetNetPrefix(FailureLine(m_session.Request().strUrl, 1, QString()));
  m_session.Start();
  if (!m_bDone) loop.exec();
  m_pLoop = nullptr;
  if (m_bNews || !m_strFailure.isEmpty()) Announce();
  return m_nExitStatus;
}

void KCheckRunner::Announce() {
  // The verdict and its status stand; the guard now bounds what follows.
  Console::RearmGuard(kAfterVerdictMs);
  QString why;
  if (!m_bNews) {
    if (!ShowFailureNotice(m_strFailure, &why)) Console::Err(NoNoticeLine(why));
    return;
  }
  const ScanVerdict& v = m_session.Verdict();
  DesktopNotifier notifier;
  if (!notifier.Open(&why)) {
    Console::Err(NoNoticeLine(why));
    return;
  }
  const Notice notice = NewsNotice(m_session.Request().strLinkText, v.readable, v.links, notifier.Server());
  if (!notifier.Show(notice, &why)) {
    Console::Err(NoNoticeLine(why));
    return;
  }
  if (!notice.HasActions()) return;
  QEventLoop wait;
  QString action;
  connect(&notifier, &DesktopNotifier::ActionInvoked, &wait, [&](const QString& key) {
    action = key;
    wait.quit();
  });
  connect(&notifier, &DesktopNotifier::Closed, &wait, &QEventLoop::quit);
  m_clock.After(kNoticeWaitSec * 1000LL, &wait, [&wait] { wait.quit(); });
  m_pWait = &wait;
  wait.exec();
  m_pWait = nullptr;
  // No button stays that nobody listens to.
  notifier.Close();
  const QString url = v.pageUrl;
  if (action == kOpenListAction) {
    if (!OpenWebPage(notifier.Bus(), ShownUrl(url), &why))
      Console::Err(FailureLine(url, kStepTotal, QStringLiteral("the list could not be opened: ") + why));
  } else if (action == kSeenAction) {
    if (m_session.AcknowledgeVerdict(kSeenLockWaitMs, &why))
      emit MarkedSeen();
    else
      Console::Err(FailureLine(url, kStepTotal, QStringLiteral("the titles could not be marked as seen: ") + why));
  }
}

void KCheckRunner::Verdict() {
  // A check goes by the titles that are new, not by the first one alone: a
  // withdrawn or moved title is no news.
  const ScanVerdict& v = m_session.Verdict();
  const bool links = m_session.Request().check.bLinks;
  QStringList lines;
  for (qsizetype i = 0; i < v.readable.size(); ++i)
    lines << (links ? PrintableTitle(v.readable[i]) + u'\t' + PrintableTitle(v.links.value(i))
                    : PrintableTitle(v.readable[i]));
  m_bNews = !v.readable.isEmpty() && m_session.Request().check.bNotify;
  // A history that could not be written is said, and changes no verdict.
  QString err = v.note;
  if (!v.historyProblem.isEmpty())
    err += QLatin1String(err.isEmpty() ? "" : "\n") + QStringLiteral("Tomewatch: ") + v.historyProblem;
  EndCheck(v.CheckStatus(), lines, err, v.acknowledge);
}

void KCheckRunner::EndCheck(int status, const QStringList& out, const QString& err, bool acknowledge) {
  if (m_bDone) return;
  m_bDone = true;
  // Nothing that still waits on the page may hold the process now.
  m_session.Walk().m_browser.EndWaits();
  if (m_pLoop) m_pLoop->quit();
  if (!Console::Claim()) return;  // the safety net has spoken already

  QString why;
  bool written = true;
  for (const QString& l : out)
    if (!(written = Console::Out(l, &why))) break;
  if (written && !out.isEmpty()) written = Console::FlushOut(&why);
  // The note (of a verdict with titles) comes first, delivered or not; one
  // that cannot be written leaves the verdict as it is: the titles are out.
  if (!err.isEmpty()) Console::Err(err);
  const QString url = m_session.ScanUrl();
  QString failure;
  if (!written) {
    status = 2;
    acknowledge = false;
    // A section list is read at the home page, the first step.
    const bool sections = m_session.Request().check.bSections;
    failure = FailureLine(url, sections ? 1 : kStepTotal,
                          Format(QStringLiteral("the %s could not be written to standard output: %s"),
                                 sections ? QStringLiteral("sections") : QStringLiteral("new titles"), why));
    Console::Err(failure);
  }
  if (status != 2 && acknowledge && !m_session.Acknowledge(m_session.LockWaitMs(), &why)) {
    // The titles may be out already; the store says they were not seen.
    failure = FailureLine(url, kStepTotal, why);
    Console::Err(failure);
    status = 2;
  }
  // The notice tells what the status says: news that failed here is a
  // failed check, with its line.
  if (!failure.isEmpty() && m_bNews) {
    m_bNews = false;
    m_strFailure = failure;
  }
  Console::Settle(status);  // delivered and stored: nothing after changes the status
  m_session.Conclude(status);
  m_nExitStatus = status;
}

void KCheckRunner::FailCheck(const QString& reason) {
  // After the verdict, a request to end ends the wait on the notice.
  if (m_pWait) m_pWait->quit();
  m_session.Fail(reason);
}
