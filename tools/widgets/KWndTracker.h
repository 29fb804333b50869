#pragma once
#include <QWidget>

class KDlgBrowser;

// The element picker: press on it, release over the page, and the element
// there opens in an inspector.
class KWndTracker : public QWidget {
  Q_OBJECT
 public:
  explicit KWndTracker(KDlgBrowser* owner) : m_pOwner(owner) {}
  KDlgBrowser* m_pOwner;
  static constexpr int kEdge = 2;  // width of the sunken client edge
  bool m_bTracking = false;

  void OnLButtonDown(const QPoint& point);
  void OnLButtonUp(const QPoint& point);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
};
