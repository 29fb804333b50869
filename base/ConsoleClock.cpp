// The process clock: time since the kernel started this process.
#include <QElapsedTimer>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "base/Console.h"
#include "base/ConsoleShared.h"

namespace {
// The process's start on the boot clock, from the kernel (field 22 of
// /proc/self/stat, in clock ticks since boot); -1 when it cannot be read.
qint64 ReadStartBootMs() {
  char buf[1024];
  const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return -1;
  buf[n] = '\0';
  // The command name may hold blanks and brackets; the fields follow its last ')'.
  const char* p = std::strrchr(buf, ')');
  if (!p) return -1;
  for (int field = 2; field < 22 && p; ++field) p = std::strchr(p + 1, ' ');
  if (!p) return -1;
  const long ticks = ::sysconf(_SC_CLK_TCK);
  const unsigned long long start = std::strtoull(p + 1, nullptr, 10);
  return ticks > 0 ? qint64(start * 1000 / (unsigned long long)ticks) : -1;
}
}  // namespace

namespace Console {
namespace detail {
qint64 BootMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
}  // namespace detail

qint64 SinceStartMs() {
  static const qint64 startBoot = ReadStartBootMs();
  static QElapsedTimer sinceFirstAsked = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  if (startBoot < 0) return sinceFirstAsked.elapsed();
  return qMax<qint64>(0, detail::BootMs() - startBoot);
}

QDeadlineTimer FromStart(qint64 ms) {
  // A negative count would mean "never".
  return QDeadlineTimer(qMax<qint64>(0, ms - SinceStartMs()), Qt::PreciseTimer);
}
}  // namespace Console
