#include "browser/engine/SimpleBrowser.h"

#include <QCoreApplication>

// Shared by all instances, and read each time a control is made, so it must be set before
// CreateWindowless.
SimpleBrowser::ControlFactory SimpleBrowser::s_controlFactory;

QEvent::Type BrowserNotifyEvent::EventType() {
  // Registered once per process: each call to registerEventType gives a new number, and receivers
  // compare against this one.
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

SimpleBrowser::SimpleBrowser() {
  // Out of the engine's callback, as soon as the loop is back: a 1 ms
  // interval cost each ready page a millisecond or more before its rule
  // ran. A nested wait for the engine started here is woken by its own
  // timer (WebContext::RunAndWait).
  m_deliveryTimer.setSingleShot(true);
  m_deliveryTimer.setInterval(0);
  connect(&m_deliveryTimer, &QTimer::timeout, this, &SimpleBrowser::Deliver);
}

SimpleBrowser::~SimpleBrowser() { Teardown(); }

// Waiting events go first, so none from the old control reaches the next owner. The delivery timer
// is a member without a parent, so it is not among the children deleted here. The navigation
// numbers are not reset and run on into the next control.
void SimpleBrowser::Teardown() {
  m_queue.clear();
  m_deliveryTimer.stop();
  m_pBrowser.reset();
  // The page is ours.
  qDeleteAll(findChildren<QObject*>(Qt::FindDirectChildrenOnly));
  m_owner = nullptr;
}

bool SimpleBrowser::MakeControl(QObject* owner) {
  Teardown();
  // Set before the control is made, so that a notification raised while making it finds its owner.
  m_owner = owner;
  ComPtr<IWebBrowser2> control = s_controlFactory ? s_controlFactory(this) : nullptr;
  if (!control) {
    // Also deletes whatever the factory had already parented to this object, and forgets the
    // owner.
    Teardown();
    return false;
  }
  m_pBrowser = control;
  Navigate(QStringLiteral("about:blank"));
  return true;
}

bool SimpleBrowser::CreateWindowless(QObject* owner) { return MakeControl(owner); }

void SimpleBrowser::Navigate(const QString& url) {
  if (!m_pBrowser) return;
  m_pBrowser->Navigate(url);
}

QString SimpleBrowser::GetLocationURL() {
  if (!m_pBrowser) return QString();
  const QString url = m_pBrowser->get_LocationURL();
  return url.isNull() ? QString() : url;
}

ComPtr<IHTMLDocument2> SimpleBrowser::GetDocument() {
  if (!m_pBrowser) return nullptr;
  return QueryInterface<IHTMLDocument2>(m_pBrowser->get_Document());
}

void SimpleBrowser::QueueEvent(const PendingBrowserEvent& e) {
  m_queue.push_back(e);
  // A running timer is left alone: restarting it at each event would put delivery off for as long
  // as events keep coming. An event queued by a handler starts it again, which lets a nested loop
  // deliver.
  if (!m_deliveryTimer.isActive()) m_deliveryTimer.start();
}

void SimpleBrowser::Deliver() {
  // All that is waiting goes out in this timer event, one after the other; a
  // handler's own nested loop may deliver some of them meanwhile.
  while (!m_queue.empty()) {
    // Never while a document call waits: the handler would nest inside it.
    if (IEngineControl* engine = Engine(); engine && engine->CallWaiting()) {
      // The event stays at the front of the queue and is tried again a millisecond later, so the
      // order holds.
      m_deliveryTimer.start();
      return;
    }
    // Copied and removed before it is handled: the handler may run a nested loop that enters
    // Deliver again, or tear the queue down, and the event must not go out twice.
    const PendingBrowserEvent e = m_queue.front();
    m_queue.pop_front();
    DeliverOne(e);
  }
}

void SimpleBrowser::DeliverOne(const PendingBrowserEvent& e) {
  // A document that a newer top-level navigation is replacing is not reported
  // complete.
  if (e.code == DocumentComplete && e.navSeq != m_nNavSeq) {
    // With document 4 in place, its completion carries 4. A click by the owner moves the number to
    // 5 and the completion is dropped; if that navigation ends without a commit before delivery,
    // the number is 4 again and it goes out.
    ++m_nDroppedCompletions;
    return;
  }
  // Word on readiness is dropped in the same way but not counted. Other events go out whatever
  // their number.
  if ((e.code == PageChanged || e.code == PageReady) && e.navSeq != m_nNavSeq) return;
  ++m_nDelivering;
  // Set before the hook runs, so that a handler asking for the ready state sees the one that
  // belongs to this event.
  if (e.readyState >= 0)
    if (IEngineControl* engine = Engine()) engine->SetReportedReadyState(e.readyState);

  switch (e.code) {
    case DocumentComplete:
      // Stored before the owner is told, as its handler may ask LoadError(). An empty error clears
      // that of the document before.
      m_strLoadError = e.error;
      m_bLoadErrorTransient = e.transient;
      OnDocumentComplete(e.url);
      emit DocumentCompleted(e.url);
      break;
    case DownloadBegin: OnDownloadBegin(); break;
    case ProgressChange: OnProgressChange(e.progress, e.progressMax); break;
    case DownloadComplete: OnDownloadComplete(); break;
    case NavigateComplete2: OnNavigateComplete2(e.url); break;
    case StatusTextChange: OnStatusTextChange(e.text); break;
    case TitleChange: OnTitleChange(e.text); break;
    case PageChanged: OnPageChanged(); break;
    case PageReady: OnPageReady(); break;
    default: break;
  }
  // Deliveries can nest, so the owner's action is forgotten only when the outermost handler
  // returns, not when an inner one takes the count from 2 to 1.
  if (--m_nDelivering == 0) m_bActedInDelivery = false;
}

IEngineControl* SimpleBrowser::Engine() const { return dynamic_cast<IEngineControl*>(m_pBrowser.get()); }

void SimpleBrowser::SetLight(bool light) {
  // Nothing is remembered here: without an engine the setting is lost, and a newly made control
  // has to be told again.
  if (IEngineControl* engine = Engine()) engine->SetLight(light);
}

void SimpleBrowser::EndWaits() {
  if (IEngineControl* engine = Engine()) engine->EndWaits();
}

int SimpleBrowser::MissedAnswers() const {
  const IEngineControl* engine = Engine();
  return engine ? engine->MissedAnswers() : 0;
}

QString SimpleBrowser::MissedAnswerReason() const {
  const IEngineControl* engine = Engine();
  return engine ? engine->MissedAnswerReason() : QString();
}

QString SimpleBrowser::FailedAnswerReason() const {
  const IEngineControl* engine = Engine();
  return engine ? engine->FailedAnswerReason() : QString();
}

void SimpleBrowser::SetLoading(bool loading, const QString& url) {
  m_bLoading = loading;
  m_strLoadingUrl = loading ? url : QString();
}

long SimpleBrowser::Notify(BrowserNotification& n) {
  // The owner is a QPointer, so one that was destroyed reads as null and the answer is 0.
  if (!m_owner) return 0;
  n.hdr.hwndFrom = this;
  n.hdr.idFrom = 1007;
  BrowserNotifyEvent ev(&n);
  // Returns only after the owner has handled it, which is why both the event and the notification
  // may live on the stack. A receiver must not keep the pointer.
  QCoreApplication::sendEvent(m_owner, &ev);
  return ev.m_lResult;
}

long SimpleBrowser::Send(int code, const QString& url, const QString& text, int progress, int progressMax) {
  BrowserNotification n;
  n.hdr.code = code;
  n.url = url;
  n.text = text;
  n.progress = progress;
  n.progressMax = progressMax;
  return Notify(n);
}

// True for any nonzero result; false when the owner sets none or there is no owner.
bool SimpleBrowser::OnBeforeNavigate2(QString url) { return Send(BeforeNavigate2, url) != 0; }

void SimpleBrowser::OnDocumentComplete(QString url) { Send(DocumentComplete, url); }
void SimpleBrowser::OnDownloadBegin() { Send(DownloadBegin); }
void SimpleBrowser::OnProgressChange(int progress, int progressMax) {
  Send(ProgressChange, {}, {}, progress, progressMax);
}
void SimpleBrowser::OnDownloadComplete() { Send(DownloadComplete); }
void SimpleBrowser::OnNavigateComplete2(QString url) { Send(NavigateComplete2, url); }
void SimpleBrowser::OnStatusTextChange(QString text) { Send(StatusTextChange, {}, text); }
void SimpleBrowser::OnTitleChange(QString text) { Send(TitleChange, {}, text); }
void SimpleBrowser::OnPageChanged() { Send(PageChanged); }
void SimpleBrowser::OnPageReady() { Send(PageReady); }

void SimpleBrowser::RendererStopped(const QString& reason) {
  m_bRendererLost = true;
  // Read before the loading flag is cleared below, or a page lost in mid-load would be named by
  // the control's current address.
  m_strStoppedAt = m_bLoading ? m_strLoadingUrl : GetLocationURL();
  m_bLoading = false;
  m_strLoadError = reason;
  m_bLoadErrorTransient = true;
  // Out of the engine's own callback before anyone acts on it; not at all
  // when the owner has moved on to a new page meanwhile, which brings a
  // renderer of its own.
  QPointer<SimpleBrowser> self(this);
  // If the number was 7 here and a new document makes it 8 before the timer fires, the signal is
  // not sent. Clearing the lost flag stops it too.
  const quint64 seq = m_nNavSeq;
  QTimer::singleShot(0, this, [self, reason, seq] {
    if (self && self->m_bRendererLost && self->m_nNavSeq == seq) emit self->RendererGone(reason);
  });
}
