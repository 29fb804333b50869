#pragma once
// The document model over Qt WebEngine. Every operation runs one script in an
// isolated world and waits for its answer in a nested event loop with a
// deadline; a missed deadline answers null/empty and is counted by the
// control that made the call.
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWebEnginePage>

#include "browser/DocModel.h"
#include "browser/SimpleBrowser.h"

class QWebEngineView;
class QWebEngineProfile;

namespace webdom {
QWebEngineProfile* Profile();
// Registers the scheme that answers what a light load leaves out; the engine
// takes schemes only before the application object exists.
void RegisterSchemes();
// Removes what pages stored for themselves in the profile (databases, local
// storage, workers and their caches); cookies and the HTTP cache stay. Only
// while no profile is open: before it is made, or, as arranged by
// ForgetSiteStorageAtExit, once the engine has shut down at exit.
void ForgetSiteStorage();
void ForgetSiteStorageAtExit();
// The profile's HTTP cache bound.
constexpr int kHttpCacheBytes = 50 * 1024 * 1024;
}  // namespace webdom

class TwPage;

// Makes the engine control for a host: the IWebBrowser2 and its view.
ComPtr<IWebBrowser2> CreateEngineControl(SimpleBrowser* host, QWidget** view);

class WebContext {
 public:
  explicit WebContext(QWebEnginePage* page) : m_page(page) {}
  // Runs one operation; invalid QVariant when it has no answer.
  QVariant Call(const QString& op, const QVariant& target, const QVariantList& args);
  ComPtr<IUnknown> Wrap(const QVariant& ref);
  // One script, waited for with the deadline; invalid when it missed.
  QVariant RunAndWait(const QString& script);
  QPointer<QWebEnginePage> m_page;
  QPointer<SimpleBrowser> m_host;  // told when a call may navigate
  std::weak_ptr<WebContext> m_self;
  int m_nCalls = 0;
  int m_nMissed = 0;   // no answer within the deadline
  int m_nRefused = 0;  // inside the engine's own callback, or after the run
  int m_nDeadlineMs = 10000;
  // The page's renderer stopped; cleared when a new load starts one.
  bool m_bRendererGone = false;
};
