#pragma once
// The document model over Qt WebEngine. Every operation runs one script in an
// isolated world and waits for its answer in a nested event loop with a
// deadline; a missed deadline answers null/empty and is counted by the
// control that made the call.
//
// In four files, by what changes together: the profile (WebProfile.cpp), the
// light load's request interceptor and scheme handler (LightLoad.cpp), the
// page class and its notifications (WebPage.cpp), and the document calls
// with the page-side library they run (WebDom.cpp).
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWebEnginePage>

#include "browser/core/DocModel.h"
#include "browser/engine/SimpleBrowser.h"

class QWebEngineProfile;

namespace webdom {
// The program's one profile. Its store folder is fixed when it is made (at
// the first call), under the data folder's Utils/<application name>.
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

// The page-side library (engine.js) and the names it answers to in the
// isolated world. Without it no page can be read: the first use ends the
// process with a line on standard error, status 2, when the resource
// cannot be read.
const QString& Library();
const QString& Nonce();
const QString& LibraryKey();
// The library's text read from `path`, the nonce put in; empty with the
// reason in `problem` when it cannot be read.
QString ReadLibrary(const QString& path, QString& problem);
}  // namespace webdom

// Makes the engine control for a host: the IWebBrowser2, with a page no
// view shows until one is given it.
ComPtr<IWebBrowser2> CreateEngineControl(SimpleBrowser* host);
// The engine's page of a host; null for a stand-in.
QWebEnginePage* PageOf(SimpleBrowser* host);

class WebContext {
 public:
  explicit WebContext(QWebEnginePage* page) : m_page(page) {}
  // Runs one operation; invalid QVariant when it has no answer.
  QVariant Call(const QString& op, const QVariant& target, const QVariantList& args);
  // Sends an operation without waiting for its answer; nothing when the
  // page side is not there.
  void Post(const QString& op);
  ComPtr<IUnknown> Wrap(const QVariant& ref);
  // The page's document, as the model's object.
  ComPtr<IUnknown> Document();
  // One script, waited for with the deadline; invalid when it missed.
  QVariant RunAndWait(const QString& script);
  // The script that runs `call` on the page side when it is there, else
  // evaluates to `otherwise`.
  static QString Guarded(const QString& call, const QString& otherwise);
  QPointer<QWebEnginePage> m_page;
  QPointer<SimpleBrowser> m_host;  // told when a call may navigate
  std::weak_ptr<WebContext> m_self;
  int m_nCalls = 0;
  int m_nMissed = 0;   // no answer within the deadline
  int m_nRefused = 0;  // inside the engine's own callback, after the run, or without a renderer
  int m_nFailed = 0;   // answered with a failure: the script threw, or the element is gone
  // Why the last call failed; empty when it did not.
  QString m_strFailure;
  int m_nDeadlineMs = 10000;
  // The page's renderer stopped; cleared when a new load starts one.
  bool m_bRendererGone = false;
  // This control's run is over: no call of it may hold the process.
  bool m_bWaitsEnded = false;

  // Of every control: the engine is inside one of its own callbacks into
  // us, where a nested wait never returns (calls are refused); and the
  // calls waiting right now, each in a nested loop of its own.
  static inline int s_nInEngineCallback = 0;
  static inline int s_nWaitingCalls = 0;
};
