#include "browser/widgets/BrowserWindow.h"

#include <QWebEngineView>

#include "browser/engine/WebDom.h"
#include "layout/widgets/DialogBuilder.h"

PageViewFactory& PageViews() {
  static PageViewFactory factory;
  return factory;
}

SimpleBrowserWindow::~SimpleBrowserWindow() {
  // The view goes before the page it shows.
  delete m_wndBrowser;
  Teardown();
  DropWindows();
}

void SimpleBrowserWindow::DropWindows() {
  // The view is a child of either the stage or the window, so it goes before both. The QPointers
  // turn null by themselves, which makes a repeated delete do nothing; m_stage is a plain pointer
  // and must be reset by hand.
  delete m_wndBrowser;
  delete m_stage;
  m_stage = nullptr;
  delete m_wnd;
}

void SimpleBrowserWindow::Stage(bool staged) {
  if (!m_wndBrowser || !m_wnd) return;
  const QSize size = m_wnd->size();
  if (staged) {
    if (!m_stage) {
      m_stage = new QWidget;
      m_stage->setAttribute(Qt::WA_DontShowOnScreen);
      m_stage->setObjectName(QStringLiteral("stage"));
    }
    if (m_wndBrowser->parentWidget() == m_stage) return;
    m_stage->resize(size);
    m_wndBrowser->setParent(m_stage);
    m_wndBrowser->setGeometry(QRect(QPoint(), size));
    // Changing the parent hides a widget, so each move needs its own show.
    m_wndBrowser->show();
    m_stage->show();
  } else {
    if (m_wndBrowser->parentWidget() == m_wnd) return;
    m_wndBrowser->setParent(m_wnd);
    m_wndBrowser->setGeometry(QRect(QPoint(), size));
    m_wndBrowser->show();
    if (m_stage) m_stage->hide();
  }
}

bool SimpleBrowserWindow::eventFilter(QObject* watched, QEvent* e) {
  // Spontaneous events come from the window system, such as a minimise; only the program's own
  // show and hide move the view.
  if (m_wnd && watched == m_wnd->window() && !e->spontaneous()) {
    if (e->type() == QEvent::Show) Stage(false);
    if (e->type() == QEvent::Hide) Stage(true);
  }
  if (m_wnd && watched == m_wnd.data() && e->type() == QEvent::Resize) {
    if (m_pBrowser && m_wndBrowser && m_wndBrowser->parentWidget() == m_wnd) m_wndBrowser->setGeometry(m_wnd->rect());
    if (m_stage) m_stage->resize(m_wnd->size());
  }
  return SimpleBrowser::eventFilter(watched, e);
}

bool SimpleBrowserWindow::Create(const QRect& rect, QWidget* parent, QObject* owner) {
  delete m_wndBrowser;
  DropWindows();
  if (!MakeControl(owner ? owner : parent)) return false;
  m_wnd = new QWidget(parent);
  m_wnd->setObjectName(QStringLiteral("1007"));
  m_wnd->setGeometry(rect);
  m_wndBrowser = PageViews() ? PageViews()(this, m_wnd) : nullptr;
  if (m_wndBrowser) m_wndBrowser->setGeometry(0, 0, rect.width(), rect.height());
  m_wnd->installEventFilter(this);
  m_wnd->show();
  if (QWidget* top = m_wnd->window(); top && top != m_wnd) {
    top->installEventFilter(this);
    // A dialog that has not been shown yet sends no Hide, so the view's first place is chosen
    // here.
    Stage(!top->isVisible());
  }
  return true;
}

bool SimpleBrowserWindow::CreateInPlaceOf(QWidget* dialog, int placeholderId, QObject* owner) {
  QWidget* placeholder = GetDlgItem(dialog, placeholderId);
  if (!placeholder) return false;
  // Copied now, because the placeholder is gone by the time Create needs it.
  const QRect rect = placeholder->geometry();
  delete placeholder;
  return Create(rect, dialog, owner);
}

QWidget* CreateEngineView(SimpleBrowser* host, QWidget* parent) {
  const QPointer<QWebEnginePage> page = PageOf(host);
  // Not for a page whose renderer died and that has none yet: the engine's
  // view then takes hold of what the dead one left (seen: a crash in
  // setPage). The next load brings a renderer, and a view can come then.
  if (!page || host->RendererLost()) return nullptr;
  auto* view = new QWebEngineView(parent);
  view->setObjectName(QStringLiteral("59648"));
  view->setPage(page);
  // A view that goes leaves its page hidden; no one looks at it now, but its
  // scripts must still see a visible tab.
  QObject::connect(view, &QObject::destroyed, page, [page] {
    if (page) page->setVisible(true);
  });
  return view;
}
