#pragma once
#include <QDateTime>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>

#include "browser/core/DocModel.h"

struct NMHDR {
  QObject* hwndFrom = nullptr;
  int idFrom = 0;
  int code = 0;
};

// The engine names no target frame and hands over neither the request body
// nor extra headers of a navigation: a notification carries none of them.
struct BrowserNotification {
  NMHDR hdr;
  QString url;
  int progress = 0;
  int progressMax = 0;
  QString text;
};

enum BrowserNotifyCode {
  BeforeNavigate2 = 0,
  DocumentComplete = 1,
  DownloadBegin = 2,
  ProgressChange = 3,
  DownloadComplete = 4,
  NavigateComplete2 = 5,
  StatusTextChange = 6,
  TitleChange = 7,
  // 8 and 9 stand for print templates, which the engine does not have.
  // The page's own word on its readiness: what a step reads began to
  // change; it is quiet, and no request that could change it is in flight.
  PageChanged = 10,
  PageReady = 11,
};

// Sent synchronously to the host's parent; the receiver sets m_lResult.
class BrowserNotifyEvent : public QEvent {
 public:
  static QEvent::Type EventType();
  explicit BrowserNotifyEvent(BrowserNotification* n) : QEvent(EventType()), m_pNotify(n) {}
  BrowserNotification* m_pNotify;
  long m_lResult = 0;
};

// One engine event waiting for delivery.
struct PendingBrowserEvent {
  int code = 0;
  QString url;
  QString text;
  int progress = 0;
  int progressMax = 0;
  int readyState = -1;   // state the control reports from delivery on; -1 unchanged
  quint64 navSeq = 0;    // top-level navigation it belongs to
  QString error;         // DocumentComplete: why the document is not the page asked for
  bool transient = false;  // DocumentComplete: that error may pass when tried again
};

class IEngineControl;

// Carries the browser control and relays its events as notifications from
// control 1007 to its owner. The page has no window of its own: a page no one
// looks at needs no widget, and one that is looked at gets a view from the
// widgets that show it (SimpleBrowserWindow).
class SimpleBrowser : public QObject {
  Q_OBJECT
 public:
  SimpleBrowser();
  ~SimpleBrowser() override;

  // `owner` hears the notifications. The page is a visible tab all the same.
  bool CreateWindowless(QObject* owner);
  void Navigate(const QString& url);
  QString GetLocationURL();
  ComPtr<IHTMLDocument2> GetDocument();

  ComPtr<IWebBrowser2> m_pBrowser;

  // The engine's events, in this order; each sends its notification to the
  // owner.
  bool OnBeforeNavigate2(QString url);
  void OnDocumentComplete(QString url);
  void OnDownloadBegin();
  void OnProgressChange(int progress, int progressMax);
  void OnDownloadComplete();
  void OnNavigateComplete2(QString url);
  void OnStatusTextChange(QString text);
  void OnTitleChange(QString text);
  void OnPageChanged();
  void OnPageReady();

  // The engine control hands its events here; they reach the hooks one at a
  // time from the top-level event loop.
  void QueueEvent(const PendingBrowserEvent& e);
  // Events carry the number current when they were queued; a document
  // completion with another number is dropped. The number moves on when a
  // new document commits, and when the owner itself leaves the page (its
  // Navigate, or a click, event or choice it makes on the page), since the
  // owner has moved on from the page it leaves. A navigation that ends
  // without a commit (cancelled, 204, a download) restores it: the page
  // stays, and a navigation started by the page's own scripts never drops
  // its completion.
  quint64 NavigationSequence() const { return m_nNavSeq; }
  void CommitTopLevelNavigation() { m_nDocSeq = ++m_nNavSeq; }
  void LeaveTopLevelDocument() { ++m_nNavSeq; }
  void StayOnTopLevelDocument() { m_nNavSeq = m_nDocSeq; }
  // The owner acts on the page (a click, an event, a choice): a navigation
  // asked for meanwhile is the owner's. Within a notification handler it
  // lasts until the handler returns, as the request may come after the call.
  void BeginOwnerAction() {
    ++m_nActing;
    if (m_nDelivering > 0) m_bActedInDelivery = true;
  }
  void EndOwnerAction() { --m_nActing; }
  bool IsOwnerActing() const { return m_nActing > 0 || m_bActedInDelivery; }

  // Why the document last reported complete is not the page that was asked
  // for (an engine error or an HTTP error status); empty when it is.
  QString LoadError() const { return m_strLoadError; }
  // Whether that error may pass when the page is asked for again.
  bool LoadErrorTransient() const { return m_bLoadErrorTransient; }
  // Whether the page's renderer stopped or could not start; a new load
  // starts one again.
  bool RendererLost() const { return m_bRendererLost; }
  void SetRendererLost(bool lost) { m_bRendererLost = lost; }
  // The renderer stopped: the page cannot answer or move on. Said at once,
  // as the document's failure.
  void RendererStopped(const QString& reason);
  // The page that was loading, or shown, when the renderer stopped.
  QString RendererStoppedAt() const { return m_strStoppedAt; }
  // The top-level load in progress, if any, and since when.
  bool IsLoading() const { return m_bLoading; }
  QString LoadingUrl() const { return m_strLoadingUrl; }
  void SetLoading(bool loading, const QString& url = {});
  // Whether the page answers images with a small image of its own instead of
  // fetching them, and leaves out favicons and pings, none of which page
  // scripts can tell from a full load. Off until set.
  void SetLight(bool light);
  // See IEngineControl.
  void EndWaits();
  int MissedAnswers() const;
  QString MissedAnswerReason() const;
  QString FailedAnswerReason() const;

  // The engine's control when it is one (null for a stand-in).
  IEngineControl* Engine() const;
  // Completions dropped because a newer navigation was replacing their page.
  int DroppedCompletions() const { return m_nDroppedCompletions; }

  // Makes the control; installed by the application (the engine), or by
  // tests (a stand-in). Without one, Create fails.
  using ControlFactory = std::function<ComPtr<IWebBrowser2>(SimpleBrowser* host)>;
  static ControlFactory s_controlFactory;

 signals:
  // A document was reported complete to the parent.
  void DocumentCompleted(const QString& url);
  // The page's renderer stopped; LoadError() says why.
  void RendererGone(const QString& reason);

 protected:
  bool MakeControl(QObject* owner);
  void Teardown();
  // Who hears the notifications.
  QPointer<QObject> m_owner;

 private:
  void Deliver();
  void DeliverOne(const PendingBrowserEvent& e);
  long Notify(BrowserNotification& n);
  long Send(int code, const QString& url = {}, const QString& text = {}, int progress = 0, int progressMax = 0);
  std::deque<PendingBrowserEvent> m_queue;
  QTimer m_deliveryTimer;
  quint64 m_nNavSeq = 0;
  quint64 m_nDocSeq = 0;
  int m_nDelivering = 0;
  int m_nActing = 0;
  bool m_bActedInDelivery = false;
  QString m_strLoadError;
  bool m_bLoadErrorTransient = false;
  bool m_bRendererLost = false;
  QString m_strStoppedAt;
  bool m_bLoading = false;
  QString m_strLoadingUrl;
  int m_nDroppedCompletions = 0;
};

// Lets the host set the ready state its control reports.
class IEngineControl {
 public:
  virtual ~IEngineControl() = default;
  virtual void SetReportedReadyState(int state) = 0;
  // Light loading: images stood in for, no favicons or pings.
  virtual void SetLight(bool light) = 0;
  // The run is over: every document call of this control waiting now
  // returns at once, and its later ones are refused. Other controls' calls
  // go on.
  virtual void EndWaits() = 0;
  // Document calls that got no answer within their deadline, so far, and
  // how a rule says that of a page.
  virtual int MissedAnswers() const = 0;
  virtual QString MissedAnswerReason() const = 0;
  // Document calls the page answered with a failure (the page-side script
  // threw, or the element the call named is gone), so far; and how a rule
  // says that of a page: why this control's last call failed, empty when
  // it did not.
  virtual int FailedAnswers() const = 0;
  virtual QString FailedAnswerReason() const = 0;
  // A document call (of any control in this process) is waiting for its
  // answer in a nested loop: nothing may be delivered inside that wait.
  virtual bool CallWaiting() const = 0;
  // This control's document calls: made, and refused (inside the engine's
  // own callback, or once the run is over).
  virtual int Calls() const = 0;
  virtual int RefusedCalls() const = 0;
  // How long a document call waits for its answer; 10 s unless set.
  virtual void SetCallDeadline(int ms) = 0;
  virtual int CallDeadline() const = 0;
  // Whether a request that can still change the page (fetch, XHR, a frame)
  // is in flight within its bound.
  virtual bool Holding() const = 0;
  // What the page is waiting for, for a person; empty when nothing.
  virtual QString HeldBy() const = 0;
  // The document declared a refresh to another address that may still
  // come: a person sees that page, not this one.
  virtual bool RefreshPending() const = 0;
  // Times what a step reads began to change, in this document.
  virtual int PageChanges() const = 0;
  // How long after its load event a page is taken as ready, for requests
  // its load handlers start to be seen; 0 unless set.
  virtual void SetLoadGrace(int ms) = 0;
  // Empties what the page's origin stored for itself; cookies stay.
  virtual void ClearSiteStorage() = 0;
};
