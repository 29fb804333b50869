#include "app/dbus/DesktopNotifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QProcess>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The name Tomewatch is installed under: its icon and desktop entry.
const QString kIconName = QStringLiteral("tomewatch");

QDBusMessage Call(const QDBusConnection& bus, const QDBusMessage& message) {
  return bus.call(message, QDBus::Block, DesktopNotifier::kCallMs);
}

QString ErrorText(const QDBusMessage& reply) {
  return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}
}  // namespace

namespace {
const QString kConnection = QStringLiteral("tw-notify");

// The session bus's address: the variable, else the user manager's bus in
// the runtime folder. Never an autolaunched bus (dbus-launch on an X
// display), which no desktop listens on and which would outlive the check.
QString SessionBusAddress() {
  const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  if (!address.isEmpty()) return address;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists())
    return QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
  return QString();
}
}  // namespace

// A connection of our own: nothing else of the process shares its state.
DesktopNotifier::DesktopNotifier(QObject* parent)
    : QObject(parent),
      m_bus(SessionBusAddress().isEmpty() ? QDBusConnection(kConnection)
                                          : QDBusConnection::connectToBus(SessionBusAddress(), kConnection)) {}

DesktopNotifier::~DesktopNotifier() { QDBusConnection::disconnectFromBus(kConnection); }

bool DesktopNotifier::Open(QString* why) {
  if (SessionBusAddress().isEmpty()) {
    *why = QStringLiteral("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
    return false;
  }
  if (!m_bus.isConnected()) {
    const QString error = m_bus.lastError().message();
    *why = QStringLiteral("no session bus") + (error.isEmpty() ? QString() : QStringLiteral(" (") + error + u')');
    return false;
  }
  const QDBusMessage reply =
      Call(m_bus, QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities")));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    *why = QStringLiteral("no notification server answered on the session bus (") + ErrorText(reply) + u')';
    return false;
  }
  m_server = NoticeServer::FromCapabilities(reply.arguments().constFirst().toStringList());
  // Before the notice, so that an action taken at once is heard.
  m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(OnActionInvoked(uint, QString)));
  m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(OnClosed(uint, uint)));
  return true;
}

bool DesktopNotifier::Show(const Notice& notice, QString* why) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.urgency)));
  hints.insert(QStringLiteral("desktop-entry"), kIconName);
  // Stays until the check takes it away: its buttons are alive until then.
  const int expire = notice.HasActions() ? 0 : -1;
  call << QStringLiteral("Tomewatch") << uint(0) << kIconName << notice.summary << notice.body << notice.actions
       << hints << expire;
  const QDBusMessage reply = Call(m_bus, call);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    *why = QStringLiteral("the notification server did not take it (") + ErrorText(reply) + u')';
    return false;
  }
  m_nId = reply.arguments().constFirst().toUInt();
  return true;
}

void DesktopNotifier::Close() {
  if (m_nId == 0) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
  call << m_nId;
  m_nId = 0;
  Call(m_bus, call);
}

void DesktopNotifier::OnActionInvoked(uint id, const QString& key) {
  if (id != 0 && id == m_nId) emit ActionInvoked(key);
}

void DesktopNotifier::OnClosed(uint id, uint) {
  if (id != 0 && id == m_nId) {
    m_nId = 0;
    emit Closed();
  }
}

bool ShowFailureNotice(const QString& line, QString* why) {
  DesktopNotifier notifier;
  return notifier.Open(why) && notifier.Show(FailureNotice(line, notifier.Server()), why);
}

bool OpenWebPage(const QDBusConnection& bus, const QString& address, QString* why) {
  // Whatever the page linked to, only a web page is opened.
  if (!IsWebLink(address)) {
    *why = QStringLiteral("not a web address: ") + address;
    return false;
  }
  if (bus.isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenURI"));
    call << QString() << address << QVariantMap();
    if (Call(bus, call).type() == QDBusMessage::ReplyMessage) return true;
  }
  // One argument, no shell: nothing in the address can become a command.
  if (QProcess::startDetached(QStringLiteral("xdg-open"), {address})) return true;
  *why = QStringLiteral("neither the desktop's portal nor xdg-open could open ") + address;
  return false;
}
