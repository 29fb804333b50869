#include "base/Console.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
int g_out = 1;
int g_err = 2;
// Closed when the process started: what goes there is lost, as a write to a
// closed stream would be, and must fail the same way.
bool g_closed[3] = {false, false, false};

QString ErrnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

bool WriteAll(int fd, bool closed, const QByteArray& bytes, QString* why) {
#ifdef Q_OS_UNIX
  if (closed) {
    if (why) *why = ErrnoText(EBADF);
    return false;
  }
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (why) *why = n < 0 ? ErrnoText(errno) : QStringLiteral("nothing was written");
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
#else
  Q_UNUSED(closed);
  FILE* f = fd == g_out ? stdout : stderr;
  const bool ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) == size_t(bytes.size()) &&
                  std::fflush(f) == 0;
  if (!ok && why) *why = QStringLiteral("the write failed");
  return ok;
#endif
}

// The net. What a signal handler or an exit handler touches is prepared
// beforehand: two prefix buffers, switched atomically.
constexpr size_t kPrefixMax = 2048;
char g_prefix[2][kPrefixMax];
std::atomic<size_t> g_prefixLen[2];
std::atomic<int> g_prefixSlot{0};
std::atomic<bool> g_armed{false};
// 0 no verdict yet, 1 a verdict is being written, 2 it is out.
std::atomic<int> g_state{0};
std::atomic<int> g_status{2};

#ifdef Q_OS_UNIX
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

// Async-signal-safe: writes the prefix, the reason and a line end.
void RawLine(const char* reason, long number = -1) {
  const int slot = g_prefixSlot.load();
  RawWrite(g_prefix[slot], g_prefixLen[slot].load());
  RawWrite(reason, std::strlen(reason));
  if (number >= 0) {
    char digits[24];
    size_t i = sizeof digits;
    do {
      digits[--i] = char('0' + number % 10);
      number /= 10;
    } while (number > 0 && i > 0);
    RawWrite(digits + i, sizeof digits - i);
  }
  RawWrite("\n", 1);
}

// Ends the process for the net: the verdict's own status once it is out;
// before that, or while it is being written (titles half out, the store not
// written), a line and 2.
[[noreturn]] void NetEnd(const char* reason, long number = -1) {
  if (g_state.exchange(1) == 2) _exit(g_status.load());
  RawLine(reason, number);
  _exit(2);
}

void OnExit() {
  if (g_armed.load() && g_state.load() != 2) NetEnd("the process was ended before a verdict (an exit from inside a library)");
}

void OnSignal(int sig) { NetEnd("the process was ended by signal ", sig); }
#endif
}  // namespace

namespace Console {
void GuardStandardFds() {
#ifdef Q_OS_UNIX
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    g_closed[fd] = true;
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // open() takes the lowest free slot, which is this one; anything else is
    // moved there.
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
#endif
}

void Silence() {
#ifdef Q_OS_UNIX
  std::fflush(stdout);
  std::fflush(stderr);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  // Each stream on its own: a copy that cannot be made leaves that stream
  // where it was, the other is still silenced.
  const int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (out >= 0 && ::dup2(null, 1) >= 0) g_out = out;
  const int err = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (err >= 0 && ::dup2(null, 2) >= 0) g_err = err;
  ::close(null);
#endif
}

bool Out(const QString& line, QString* why) { return WriteAll(g_out, g_closed[1], (line + u'\n').toUtf8(), why); }
bool Err(const QString& line, QString* why) { return WriteAll(g_err, g_closed[2], (line + u'\n').toUtf8(), why); }

bool FlushOut(QString* why) {
#ifdef Q_OS_UNIX
  // Writes go straight to the descriptor; only a file has more to make
  // durable (a full disk may tell only now).
  struct stat st {};
  if (::fstat(g_out, &st) != 0 || !S_ISREG(st.st_mode)) return true;
  while (::fdatasync(g_out) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == EROFS) return true;
    if (why) *why = ErrnoText(errno);
    return false;
  }
#else
  Q_UNUSED(why);
#endif
  return true;
}

void SetNetPrefix(const QString& prefix) {
  const QByteArray bytes = prefix.toUtf8().left(kPrefixMax);
  const int slot = 1 - g_prefixSlot.load();
  std::memcpy(g_prefix[slot], bytes.constData(), size_t(bytes.size()));
  g_prefixLen[slot] = size_t(bytes.size());
  g_prefixSlot = slot;
}

void ArmNet(qint64 hardLimitMs) {
#ifdef Q_OS_UNIX
  if (g_armed.exchange(true)) return;
  std::atexit(OnExit);
  // A write to a reader that has gone must fail with EPIPE, not end us.
  std::signal(SIGPIPE, SIG_IGN);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) {
    // What the caller ignores (nohup, a shell's background job) stays ignored.
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &sa, nullptr);
  }
  // The main thread can be held where no timer of its own fires; this one
  // ends the process regardless.
  std::thread([hardLimitMs] {
    std::this_thread::sleep_for(std::chrono::milliseconds(hardLimitMs));
    NetEnd("the check did not end within its deadline");
  }).detach();
#else
  Q_UNUSED(hardLimitMs);
#endif
}

bool Claim() {
  int expected = 0;
  return g_state.compare_exchange_strong(expected, 1);
}

namespace {
void (*g_critical)(const QString&) = nullptr;

void OnMessage(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  if (type != QtFatalMsg && type != QtCriticalMsg) return;
  QString reason = QStringLiteral("the toolkit reported: ") + msg;
  for (QChar& c : reason)
    if (c.category() == QChar::Other_Control) c = u' ';
  if (type == QtFatalMsg) FailNow(reason);
  if (g_critical) g_critical(reason);
}
}  // namespace

void CatchMessages(void (*critical)(const QString& reason)) {
  g_critical = critical;
  qInstallMessageHandler(OnMessage);
}

void Settle(int status) {
  g_status = status;
  g_state = 2;
}

void FailNow(const QString& reason) {
#ifdef Q_OS_UNIX
  const QByteArray text = reason.toUtf8();
  NetEnd(text.constData());
#else
  Err(reason);
  std::_Exit(2);
#endif
}
}  // namespace Console
