/*
 * Compares the two numbers of a journal stream text with what fstat reports for a descriptor, and
 * words the line of a failure that is held back.
 */
#include "base/Journal.h"

#include <QList>
#include <sys/stat.h>

#include "base/Format.h"

namespace {
// Decimal digits alone, as systemd writes them; false on anything else or
// on a value past 64 bits.
bool Decimal(const QByteArray& text, unsigned long long& value) {
  if (text.isEmpty()) return false;
  // Checked by hand because toULongLong would also take surrounding white space.
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  bool ok = false;
  value = text.toULongLong(&ok, 10);
  return ok;
}
}  // namespace

bool IsJournalStream(const QByteArray& journalStream, int fd) {
  const QList<QByteArray> parts = journalStream.split(':');
  unsigned long long device = 0, inode = 0;
  if (parts.size() != 2 || !Decimal(parts[0], device) || !Decimal(parts[1], inode)) return false;
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == device && static_cast<unsigned long long>(st.st_ino) == inode;
}

QString HeldBackFailureLine(int count, int tries, const QString& line) {
  // With tries 3, a count of 7 gives 1 of 3. The test for a positive tries keeps the remainder
  // from dividing by zero.
  const int k = tries > 0 ? count % tries : count;
  return Format(QStringLiteral("%d of %d failed checks in a row: %s"), k, tries, line);
}
