// A check's lines: its standard streams, and the one verdict written to them.
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Console.h"
#include "base/ConsoleShared.h"

namespace Console::detail {
int g_out = 1;
int g_err = 2;
bool g_closed[3] = {false, false, false};
std::atomic<int> g_state{kOpen};
std::atomic<int> g_status{2};
}  // namespace Console::detail

using namespace Console::detail;

namespace {
QString ErrnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

bool WriteAll(int fd, bool closed, const QByteArray& bytes, QString* why) {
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
}
}  // namespace

namespace Console {
void GuardStandardFds() {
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
}

void Silence() {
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
}

bool Out(const QString& line, QString* why) { return WriteAll(g_out, g_closed[1], (line + u'\n').toUtf8(), why); }
bool Err(const QString& line, QString* why) { return WriteAll(g_err, g_closed[2], (line + u'\n').toUtf8(), why); }
int ErrFd() { return g_closed[2] ? -1 : g_err; }

bool FlushOut(QString* why) {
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
  return true;
}

bool Claim() {
  int expected = kOpen;
  return g_state.compare_exchange_strong(expected, kWriting);
}

void Settle(int status) {
  g_status = status;
  int s = g_state.load();
  // The net's word, once given, is final.
  while (s != kNetSpoke && !g_state.compare_exchange_weak(s, kSettled)) {
  }
}
}  // namespace Console
