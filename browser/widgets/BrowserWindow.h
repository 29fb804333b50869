#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

#include "browser/engine/SimpleBrowser.h"

// A view of a host's page, or null where the control has none to give (a
// stand-in); installed by the application. The view does not own the page.
using PageViewFactory = std::function<QWidget*(SimpleBrowser* host, QWidget* parent)>;
PageViewFactory& PageViews();
// The engine's view of a host's page.
QWidget* CreateEngineView(SimpleBrowser* host, QWidget* parent);

// A browser host whose page is shown in a child window of a dialog.
class SimpleBrowserWindow : public SimpleBrowser {
  Q_OBJECT
 public:
  // With a child window of `parent`; `owner` (the parent unless given)
  // hears the notifications.
  bool Create(const QRect& rect, QWidget* parent, QObject* owner = nullptr);
  // Takes the place (and number) of a dialog's placeholder control.
  bool CreateInPlaceOf(QWidget* dialog, int placeholderId, QObject* owner = nullptr);
  // The child window carrying the control.
  QWidget* Window() const { return m_wnd; }
  // Where the page's coordinates start; null without a view.
  QWidget* BrowserWindow() const { return m_wndBrowser; }
  ~SimpleBrowserWindow() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // While the window holding the browser is hidden, the browser's window
  // waits on a stage of its own: shown, but never on any screen. A page in
  // a hidden window is a hidden tab to its scripts (no animation frames,
  // timers throttled); on the stage it is a visible one, as in a person's
  // browser.
  void Stage(bool staged);
  void DropWindows();
  QPointer<QWidget> m_wnd;
  QPointer<QWidget> m_wndBrowser;
  QWidget* m_stage = nullptr;
};
