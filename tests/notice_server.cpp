// A notification server for the tests, on the session bus it is started
// on: owns org.freedesktop.Notifications (and, with --portal, the desktop's
// OpenURI portal), answers with the capabilities it is given, and records
// every call as a JSON line in the --record file. On standard input it
// takes "invoke <id> <key>" and "close <id>", sending ActionInvoked or
// NotificationClosed as a person's click or the server would. It says
// "ready" on standard output once it owns its names.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

namespace {
// The object registered in main and both signal senders use this path, so a client gets its
// signals from the same path it calls.
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Both D-Bus objects hold a reference to the one Recorder in main, so their calls land in one file
// in the order they were handled. main declares it before them, so it outlives both.
class Recorder {
 public:
  // Append does not truncate, so lines already in the file stay.
  explicit Recorder(const QString& path) : m_file(path) { m_file.open(QIODevice::Append); }
  void Record(const QJsonObject& call) {
    // Compact JSON has no line breaks of its own, and those inside strings are escaped, so one
    // call is exactly one line.
    m_file.write(QJsonDocument(call).toJson(QJsonDocument::Compact) + '\n');
    // Each slot records before it returns, and the reply leaves after that. With the flush, a
    // client that has its answer can already find the call in the file.
    m_file.flush();
  }

 private:
  QFile m_file;
};
}  // namespace

// ExportAllSlots turns the public slots into D-Bus methods under the interface named in
// Q_CLASSINFO. Invoke and Closed stand outside the slots section, so clients cannot call them.
class Notifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  Notifications(Recorder& recorder, QStringList capabilities)
      : m_recorder(recorder), m_capabilities(std::move(capabilities)) {}

 public slots:
  QStringList GetCapabilities() {
    m_recorder.Record({{"call", "GetCapabilities"}});
    return m_capabilities;
  }
  // QtDBus matches a call by its argument types, so the parameters must keep the signature
  // susssasa{sv}i.
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout) {
    QJsonObject h;
    // A hint sent as a D-Bus byte, such as the urgency, is made an int first, so that 2 is
    // recorded as the number 2.
    for (auto it = hints.begin(); it != hints.end(); ++it)
      h.insert(it.key(), it.value().typeId() == QMetaType::UChar ? QJsonValue(int(it.value().value<uchar>()))
                                                                 : QJsonValue::fromVariant(it.value()));
    // Counting up before use makes the first id 1. The id is recorded with the call, so a test can
    // name it in a later "invoke" or "close" line.
    const uint id = ++m_nLastId;
    m_recorder.Record({{"call", "Notify"}, {"id", int(id)}, {"app_name", appName}, {"replaces_id", int(replacesId)},
                       {"app_icon", appIcon}, {"summary", summary}, {"body", body},
                       {"actions", QJsonValue::fromVariant(actions)}, {"hints", h}, {"expire_timeout", expireTimeout}});
    return id;
  }
  void CloseNotification(uint id) {
    m_recorder.Record({{"call", "CloseNotification"}, {"id", int(id)}});
    // As a real server does: the notice is gone, whoever took it away.
    Closed(id, 3);
  }
  // The return value and the three reference parameters become the four values of the reply, in
  // this order: name, vendor, version, specification version.
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("notice_server");
  }

 public:
  static void Invoke(uint id, const QString& key) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
    signal << id << key;
    QDBusConnection::sessionBus().send(signal);
  }
  // The reason is 2 for a "close" line on standard input, dismissed by the user, and 3 for a
  // client's own CloseNotification.
  static void Closed(uint id, uint reason) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"));
    signal << id << reason;
    QDBusConnection::sessionBus().send(signal);
  }

 private:
  Recorder& m_recorder;
  QStringList m_capabilities;
  uint m_nLastId = 0;
};

// The desktop's portal, only what opening a web page asks of it.
class OpenUriPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")
 public:
  explicit OpenUriPortal(Recorder& recorder) : m_recorder(recorder) {}

 public slots:
  // The unnamed options map has to stay for the call's signature to match, though it is not
  // recorded.
  QDBusObjectPath OpenURI(const QString& parentWindow, const QString& uri, const QVariantMap&) {
    m_recorder.Record({{"call", "OpenURI"}, {"parent_window", parentWindow}, {"uri", uri}});
    return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1/t"));
  }

 private:
  Recorder& m_recorder;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  // A missing option gives index -1 and so picks the program's name here; the check below returns
  // before that value is used.
  const QString record = args.value(args.indexOf("--record") + 1);
  const QStringList capabilities = args.value(args.indexOf("--capabilities") + 1).split(u',', Qt::SkipEmptyParts);
  if (args.indexOf("--record") < 0 || args.indexOf("--capabilities") < 0) {
    std::fputs("usage: notice_server --record FILE --capabilities a,b,... [--portal]\n", stderr);
    return 2;
  }
  Recorder recorder(record);
  QDBusConnection bus = QDBusConnection::sessionBus();
  Notifications notifications(recorder, capabilities);
  OpenUriPortal portal(recorder);
  // The object is registered before the name is taken, so whoever sees the name appear finds the
  // object behind it.
  if (!bus.registerObject(kPath, &notifications, QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "notice_server: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  if (args.contains("--portal") &&
      (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                           QDBusConnection::ExportAllSlots) ||
       !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")))) {
    std::fprintf(stderr, "notice_server: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QByteArray pending;
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buf[512];
    // One read may bring half a line or several lines, so the bytes collect in pending until a
    // newline arrives.
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      app.quit();  // the test is gone
      return;
    }
    pending.append(buf, n);
    // The loop's last part removes the handled line with its newline. From "close 3\ninv" it
    // handles "close 3" and keeps "inv" for the next read.
    for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0; pending.remove(0, nl + 1)) {
      const QStringList words = QString::fromUtf8(pending.left(nl)).split(u' ', Qt::SkipEmptyParts);
      // A line with another word count is ignored, so a key cannot contain a space.
      if (words.value(0) == "invoke" && words.size() == 3) Notifications::Invoke(words[1].toUInt(), words[2]);
      if (words.value(0) == "close" && words.size() == 2) Notifications::Closed(words[1].toUInt(), 2);
    }
  });
  // Standard output to a pipe is buffered in blocks, so without the flush a waiting test would not
  // see the word.
  std::puts("ready");
  std::fflush(stdout);
  return app.exec();
}

#include "notice_server.moc"
