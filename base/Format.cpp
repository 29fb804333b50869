/*
 * Fills the pattern in one pass from left to right, so a percent sign inside an argument's text is
 * never read as a placeholder.
 */
#include "base/Format.h"

namespace fmt_detail {
QString Apply(const QString& pattern, const QList<Arg>& args) {
  QString out;
  out.reserve(pattern.size() + 16);
  qsizetype next = 0;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern[i];
    if (c == u'%' && i + 1 < pattern.size()) {
      const QChar k = pattern[i + 1];
      if (k == u'%') { out += u'%'; ++i; continue; }
      if (k == u'd' || k == u's') {
        if (next < args.size()) out += args[next].text;
        // Counted even when the arguments have run out: such a placeholder leaves nothing in the
        // output.
        ++next;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}
}  // namespace fmt_detail
