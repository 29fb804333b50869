#pragma once
#include <QDBusConnection>
#include <QObject>

#include "app/core/Notice.h"

// The desktop's notification server (org.freedesktop.Notifications on the
// session bus), for one notice at a time. Every call is bounded: a check
// must never hang on a bus or a server that does not answer.
class DesktopNotifier : public QObject {
  Q_OBJECT
 public:
  explicit DesktopNotifier(QObject* parent = nullptr);
  ~DesktopNotifier() override;

  // Reaches the session bus and asks the server what it can show; false
  // with the reason when there is no bus or no server.
  bool Open(QString* why);
  const NoticeServer& Server() const { return m_server; }
  const QDBusConnection& Bus() const { return m_bus; }
  // Shows `notice`; false with the reason when it was not shown.
  bool Show(const Notice& notice, QString* why);
  // Takes the notice away (its buttons would be dead once nobody listens).
  void Close();

  // How long one call may take.
  static constexpr int kCallMs = 3000;

 signals:
  // A person pressed the button of this key on the notice.
  void ActionInvoked(const QString& key);
  // The notice went away (expired, dismissed, or taken away).
  void Closed();

 private slots:
  void OnActionInvoked(uint id, const QString& key);
  void OnClosed(uint id, uint reason);

 private:
  QDBusConnection m_bus;
  NoticeServer m_server;
  uint m_nId = 0;
};

// Tells the desktop of a failed check (its line, as standard error shows
// it); false with the reason when no notice was shown. Needs an
// application object.
bool ShowFailureNotice(const QString& line, QString* why);

// Opens a web page in the person's browser: through the desktop's OpenURI
// portal, else xdg-open with the address as its one argument; only http(s)
// addresses. False with the reason when neither could be asked.
bool OpenWebPage(const QDBusConnection& bus, const QString& address, QString* why);
