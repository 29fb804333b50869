// The signal net under a check: whatever ends the process before its
// verdict says so in one line, and nothing after the verdict changes its
// status.
#include <QObject>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include "base/Console.h"
#include "base/ConsoleShared.h"

using namespace Console::detail;

namespace {
// The net. Everything a handler touches is prepared before it can run: two
// prefix buffers switched atomically, the signals' names, the pipe.
constexpr size_t kPrefixMax = 2048;
char g_prefix[2][kPrefixMax];
std::atomic<size_t> g_prefixLen[2];
std::atomic<int> g_prefixSlot{0};
std::atomic<bool> g_armed{false};

// The speaker's line is whole: a second entrant may end the process now.
std::atomic<bool> g_lineDone{false};

// "15 (SIGTERM)", by signal number.
constexpr int kMaxSignal = 65;
char g_sigText[kMaxSignal][32];
// A request to end waiting in the pipe for the event loop; the guard names it.
std::atomic<int> g_requested{0};
std::atomic<bool> g_listening{false};
int g_pipe[2] = {-1, -1};
// Big enough for the handler's frame and its line buffer; a stack overflow of
// the main thread lands here.
alignas(16) char g_altStack[64 * 1024];

void RawWrite(const char* p, size_t n) {
  if (g_closed[2]) return;
  while (n > 0) {
    const ssize_t w = ::write(g_err, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

void Append(char* buf, size_t& len, size_t cap, const char* p, size_t n) {
  n = n < cap - len ? n : cap - len;
  std::memcpy(buf + len, p, n);
  len += n;
}

// Async-signal-safe: one write of "[prefix]reason[signal text]\n", so that a
// reader never sees it cut by another writer's bytes.
void RawLine(bool withPrefix, const char* reason, int sig = 0) {
  char line[kPrefixMax + 512];
  size_t len = 0;
  const size_t cap = sizeof line - 1;
  if (withPrefix) {
    const int slot = g_prefixSlot.load();
    Append(line, len, cap, g_prefix[slot], g_prefixLen[slot].load());
  }
  Append(line, len, cap, reason, std::strlen(reason));
  if (sig > 0 && sig < kMaxSignal) Append(line, len, cap, g_sigText[sig], std::strlen(g_sigText[sig]));
  line[len++] = '\n';
  RawWrite(line, len);
}

void Pause(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// For whoever comes second while the net speaks: let the first finish its
// line and end the process; only if it never does, go on.
void AwaitSpeaker() {
  for (int i = 0; i < 500 && !g_lineDone.load(); ++i) Pause(10);
  Pause(5000);
}

// Takes the word for the net; kSettled or kNetSpoke when someone had it.
int TakeWord() {
  int s = g_state.load();
  while (s == kOpen || s == kWriting)
    if (g_state.compare_exchange_weak(s, kNetSpoke)) return kOpen;
  return s;
}

// Ends the process for the net, status 2, unless the verdict is out (its
// status stands) or another entrant is ending it.
[[noreturn]] void NetEnd(const char* reason, int sig = 0) {
  const int had = TakeWord();
  if (had == kSettled) _exit(g_status.load());
  if (had == kOpen) {
    RawLine(true, reason, sig);
    g_lineDone = true;
  } else {
    AwaitSpeaker();
  }
  _exit(2);
}

void OnExit() {
  if (g_armed.load()) {
    if (g_state.load() == kSettled) _exit(g_status.load());
    NetEnd("the process was ended before a verdict (an exit from inside a library)");
  }
}

// The default action of `sig`, as if the net had never been there: the
// status is the signal's and the kernel may keep a core.
[[noreturn]] void Reraise(int sig) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  _exit(128 + sig);
}

void OnCrash(int sig) {
  static std::atomic<bool> afterSaid{false};
  const int had = TakeWord();
  if (had == kSettled) {
    // The titles are delivered and stored: that verdict is the truth.
    if (!afterSaid.exchange(true)) {
      RawLine(false, "Tomewatch: the process crashed after its verdict, which stands: signal ", sig);
      g_lineDone = true;
    } else {
      AwaitSpeaker();
    }
    _exit(g_status.load());
  }
  if (had == kOpen) {
    RawLine(true, "the process crashed: signal ", sig);
    g_lineDone = true;
  } else {
    AwaitSpeaker();
  }
  Reraise(sig);
}

// The hard limit on the boot clock.
std::atomic<qint64> g_limitBootMs{0};

// The guard: SIGALRM at the hard limit, or 2 s after a request to end that
// the event loop did not take up; or someone else's SIGALRM.
void OnGuard(int sig) {
  if (const int requested = g_requested.load()) NetEnd("the process was ended by signal ", requested);
  if (BootMs() + 100 < g_limitBootMs.load()) NetEnd("the process was ended by signal ", sig);
  NetEnd("the check did not end within its deadline");
}

void OnRequest(int sig) {
  const int saved = errno;
  const int s = g_state.load();
  if (s != kSettled && s != kNetSpoke) {
    if (!g_listening.load()) NetEnd("the process was ended by signal ", sig);
    int expected = 0;
    g_requested.compare_exchange_strong(expected, sig);
  }
  // After the verdict too: a check waiting on its notice takes it away.
  if (s != kNetSpoke && g_listening.load()) {
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
  }
  // However the main thread is held, the process is gone 2 s from now.
  const unsigned left = ::alarm(2);
  if (left != 0 && left < 2) ::alarm(left);
  errno = saved;
}

void PrepareSignalTexts() {
  for (int sig = 1; sig < kMaxSignal; ++sig) {
    const char* abbrev = sig >= SIGRTMIN && sig <= SIGRTMAX ? nullptr : ::sigabbrev_np(sig);
    if (abbrev)
      std::snprintf(g_sigText[sig], sizeof g_sigText[sig], "%d (SIG%s)", sig, abbrev);
    else if (sig >= SIGRTMIN && sig <= SIGRTMAX)
      std::snprintf(g_sigText[sig], sizeof g_sigText[sig], "%d (SIGRTMIN+%d)", sig, sig - SIGRTMIN);
    else
      std::snprintf(g_sigText[sig], sizeof g_sigText[sig], "%d", sig);
  }
}

void SetGuard(qint64 left) {
  g_limitBootMs = BootMs() + left;
  itimerval guard {};
  guard.it_value.tv_sec = time_t(left / 1000);
  guard.it_value.tv_usec = suseconds_t(left % 1000 * 1000);
  ::setitimer(ITIMER_REAL, &guard, nullptr);
}

void Install(int sig, void (*handler)(int), int flags, bool keepIgnore) {
  // What the caller ignores (nohup, a shell's background job) stays ignored.
  struct sigaction old {};
  if (keepIgnore && ::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK | flags;
  ::sigaction(sig, &sa, nullptr);
}
}  // namespace

namespace Console {
void SetNetPrefix(const QString& prefix) {
  // Once the net has spoken, a handler may still be reading either buffer.
  if (g_state.load() == kNetSpoke) return;
  const QByteArray bytes = prefix.toUtf8().left(kPrefixMax);
  const int slot = 1 - g_prefixSlot.load();
  std::memcpy(g_prefix[slot], bytes.constData(), size_t(bytes.size()));
  g_prefixLen[slot] = size_t(bytes.size());
  g_prefixSlot = slot;
}

void ArmNet(qint64 hardLimitMs) {
  if (g_armed.exchange(true)) return;
  PrepareSignalTexts();
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  stack_t current {};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t alt {};
    alt.ss_sp = g_altStack;
    alt.ss_size = sizeof g_altStack;
    ::sigaltstack(&alt, nullptr);
  }
  std::atexit(OnExit);
  // A write to a reader that has gone fails with EPIPE; one past the file
  // size limit (the engine's caches under `ulimit -f`) with EFBIG: the writer
  // reports it, as a failed write, instead of the process ending unheard.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Faults end the process whatever the caller ignores.
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) Install(sig, OnCrash, 0, false);
  for (int sig : {SIGQUIT, SIGXCPU}) Install(sig, OnCrash, 0, true);
  // Only someone else sends these: each asks the check to end.
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT})
    Install(sig, OnRequest, SA_RESTART, true);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) Install(sig, OnRequest, SA_RESTART, true);
  Install(SIGALRM, OnGuard, SA_RESTART, false);
  // The main thread can be held where no timer of its own fires; the kernel's
  // timer ends the process regardless. From the start, so that a slow library
  // load counts too.
  SetGuard(qMax<qint64>(1, hardLimitMs - SinceStartMs()));
}

void RearmGuard(qint64 ms) {
  if (g_armed.load()) SetGuard(qMax<qint64>(1, ms));
}

void OnEndRequest(QObject* context, std::function<void(const QString& reason)> ended) {
  if (!g_armed.load() || g_pipe[0] < 0) return;
  auto* notifier = new QSocketNotifier(qintptr(g_pipe[0]), QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [ended] {
    unsigned char sigs[64];
    int first = 0;
    for (ssize_t n; (n = ::read(g_pipe[0], sigs, sizeof sigs)) > 0;)
      if (!first) first = sigs[0] % kMaxSignal;
    // The first request ends the check; later ones find it ended.
    if (first) ended(QStringLiteral("the process was ended by signal ") + QString::fromLatin1(g_sigText[first]));
  });
  QObject::connect(notifier, &QObject::destroyed, [] { g_listening = false; });
  g_listening = true;
}

namespace {
void OnMessage(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  if (type != QtFatalMsg) return;
  QString reason = QStringLiteral("the toolkit reported: ") + msg;
  for (QChar& c : reason)
    if (c.category() == QChar::Other_Control) c = u' ';
  FailNow(reason);
}
}  // namespace

void CatchMessages() { qInstallMessageHandler(OnMessage); }

void FailNow(const QString& reason) {
  const QByteArray text = reason.toUtf8();
  NetEnd(text.constData());
}
}  // namespace Console
