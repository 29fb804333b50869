/*
 * Writes lines through two descriptors, at first 1 and 2, which Silence replaces with private
 * duplicates before redirecting the originals.
 */
#include "app/Console.h"

#include <cstdio>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
int g_out = 1;
int g_err = 2;

void WriteAll(int fd, const QString& line) {
  const QByteArray bytes = (line + u'\n').toUtf8();
#ifdef Q_OS_UNIX
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  // A write may take only part: 4 of 10 bytes leaves 6.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n <= 0) return;
    p += n;
    left -= n;
  }
#else
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), fd == g_out ? stdout : stderr);
  std::fflush(fd == g_out ? stdout : stderr);
#endif
}
}  // namespace

namespace Console {
void Silence() {
#ifdef Q_OS_UNIX
  // Text still buffered here would otherwise end up in the null device.
  std::fflush(stdout);
  std::fflush(stderr);
  // Close-on-exec keeps the caller's real output from programs started later.
  const int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  const int err = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (out < 0 || err < 0 || null < 0) return;
  g_out = out;
  g_err = err;
  ::dup2(null, 1);
  ::dup2(null, 2);
  ::close(null);
#endif
}

void Out(const QString& line) { WriteAll(g_out, line); }
void Err(const QString& line) { WriteAll(g_err, line); }
}  // namespace Console
