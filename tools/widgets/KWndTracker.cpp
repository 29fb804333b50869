/*
 * Lets the user pick a page element by dragging from this widget. A left press grabs the mouse and
 * sets m_bTracking; the matching release clears both, maps the point into the page and opens
 * KDlgElement on the element found there. Painting follows the same flag, so each change of it is
 * paired with update().
 */
#include "tools/widgets/KWndTracker.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>
#include <QWebEngineView>

#include "layout/widgets/DialogBuilder.h"
#include "tools/widgets/KDlgBrowser.h"
#include "tools/widgets/KDlgElement.h"

void KWndTracker::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) OnLButtonDown(e->position().toPoint());
  QWidget::mousePressEvent(e);
}

void KWndTracker::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) OnLButtonUp(e->position().toPoint());
  QWidget::mouseReleaseEvent(e);
}

void KWndTracker::OnLButtonDown(const QPoint&) {
  // Without the grab, a release over the page would go to the browser widget and not come back
  // here.
  grabMouse();
  m_bTracking = true;
  update();
}

void KWndTracker::OnLButtonUp(const QPoint& point) {
  if (!m_bTracking) return;
  m_bTracking = false;
  // The grab has to end before the message box or dialog opens, or this widget would keep taking
  // their mouse input.
  releaseMouse();
  update();

  ComPtr<IHTMLElement> element;
  ComPtr<IHTMLDocument2> doc = m_pOwner->m_browser.GetDocument();
  // With no browser window or document, element stays null and the message below is shown.
  if (QWidget* browser = m_pOwner->m_browser.BrowserWindow(); browser && doc) {
    // Widget pixels are device-independent; the page wants CSS pixels.
    QPointF at = browser->mapFromGlobal(mapToGlobal(QPointF(point)));
    // At zoom 1.5, widget point (300, 150) becomes page point (200, 100).
    if (auto* view = qobject_cast<QWebEngineView*>(browser)) at /= view->zoomFactor();
    element = doc->elementFromPoint(int(at.x()), int(at.y()));
  }
  if (!element) {
    AppMessageBox(this, QStringLiteral("No element is under the mouse."));
    return;
  }
  KDlgElement dlg(QApplication::activeWindow());
  dlg.m_strTitle = QStringLiteral("Tracker");
  dlg.m_pElement = element;
  dlg.DoModal();
}

void KWndTracker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The sunken client edge: two pixels on each side; the client area is
  // what lies inside.
  const QBrush white(QColor(255, 255, 255));
  qDrawWinPanel(&p, rect(), palette(), true, &white);
  p.translate(kEdge, kEdge);
  // A width of 32 gives w = 28, so the horizontal line covers x = 3 to 24 and leaves three pixels
  // free at each end.
  const int w = width() - 2 * kEdge, h = height() - 2 * kEdge;
  p.setPen(Qt::black);
  if (m_bTracking) {
    p.drawText(QRect(0, 0, w, h), Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("T"));
  } else {
    // End points left out, as the system's line drawing does.
    p.drawLine(w / 2, 3, w / 2, h - 3 - 1);
    p.drawLine(3, h / 2, w - 3 - 1, h / 2);
  }
}
