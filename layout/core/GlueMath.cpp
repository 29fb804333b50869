#include "layout/core/GlueMath.h"

namespace glue {
QRect GrowRect(const QRect& current, int cx, int cy, int nRight, int nBottom) {
  const int left = current.left(), top = current.top();
  return QRect(left, top, cx - nRight - left, cy - nBottom - top);
}

QRect RightRect(const QRect& current, int cx, int nLeft, int nRight) {
  return QRect(nLeft, current.top(), cx - nRight - nLeft, current.height());
}

QVector<QPair<int, int>> GripRows(int cx, int cy) {
  QVector<QPair<int, int>> rows;
  rows.reserve(cy);
  for (int y = 0; y < cy; ++y) {
    // The strip [0, cx - y) is taken away; what is left of [0, cx) stays.
    const int start = qMax(0, cx - y);
    rows.append({start, cx});
  }
  return rows;
}
}  // namespace glue
