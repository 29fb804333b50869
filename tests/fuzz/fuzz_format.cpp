// Format's %d and %s over arbitrary patterns and values.
#include "FuzzCheck.h"
#include "base/Format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int number = int(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
  const QString rest = FuzzText(data + 4, size - 4);
  const qsizetype cut = rest.indexOf(u'\n');
  const QString pattern = cut < 0 ? rest : rest.left(cut);
  const QString text = cut < 0 ? QString() : rest.mid(cut + 1);

  const QString none = Format(pattern);
  if (!pattern.contains(u'%')) FUZZ_CHECK(none == pattern);
  FUZZ_CHECK(none.size() <= pattern.size());

  // Values go in verbatim, never expanded again, at most one per
  // placeholder: a value fenced by a character the pattern lacks.
  const QChar fence(0x0001);
  if (!pattern.contains(fence) && !text.contains(fence)) {
    const QString value = fence + text + fence;
    const QString one = Format(pattern, value);
    const QString two = Format(pattern, value, QString(fence));
    FUZZ_CHECK(QString(one).remove(value) == none);
    FUZZ_CHECK(one.count(fence) == 0 || one.count(fence) == 2);
    FUZZ_CHECK(two.count(fence) <= 3);
    FUZZ_CHECK(two.count(fence) == 0 || one.count(fence) == 2);
  }
  const QString digits = Format(QStringLiteral("%d"), number);
  FUZZ_CHECK(digits == QString::number(number));
  FUZZ_CHECK(Format(QStringLiteral("%s"), text) == text);
  return 0;
}
