#pragma once
#include <QRect>
#include <QVector>

// Arithmetic of the control glue, apart from the widgets.
namespace glue {
// Grow rule: keeps the top left corner, right and bottom distances.
QRect GrowRect(const QRect& current, int cx, int cy, int nRight, int nBottom);
// Right rule: registered left edge, current top and height, right distance.
QRect RightRect(const QRect& current, int cx, int nLeft, int nRight);
// The grip's staircase triangle: for each row y the [start, end) run of kept
// pixels (row y keeps its rightmost y pixels).
QVector<QPair<int, int>> GripRows(int cx, int cy);
}  // namespace glue
