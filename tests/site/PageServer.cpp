/*
 * Answers HTTP by hand over plain sockets, so that what the head announces can differ from what is
 * sent. A new connection goes to Serve, which gathers bytes until the headers are complete,
 * records the request and asks the handler for its exact path for a reply. Answer then writes that
 * reply, at once or after its delay, and closes the connection in the way the reply asks for. A
 * route has to be set before its request comes in, or the answer is a 404.
 */
#include "PageServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <sys/socket.h>

namespace {
QByteArray Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 304: return "Not Modified";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    default: return "Status";
  }
}
}  // namespace

PageServer::PageServer() {
  // One signal can stand for several waiting connections, so the loop empties the queue.
  QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
    while (QTcpSocket* s = m_server.nextPendingConnection()) Serve(s);
  });
}

quint16 PageServer::Listen() { return m_server.listen(QHostAddress::LocalHost) ? m_server.serverPort() : 0; }

QUrl PageServer::Url(const QString& pathAndQuery) const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(pathAndQuery));
}

int PageServer::Count(const QString& path) const {
  int n = 0;
  // The query plays no part: /a?x=1 and /a?x=2 both count for /a.
  for (const Request& r : m_requests) n += r.path == path;
  return n;
}

void PageServer::Serve(QTcpSocket* socket) {
  QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  auto pending = std::make_shared<QByteArray>();
  QPointer<QTcpSocket> guard(socket);
  QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, guard, pending] {
    *pending += guard->readAll();
    // Headers can arrive in pieces; until the blank line is there, the bytes wait in pending for
    // the next readyRead.
    const qsizetype end = pending->indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> lines = pending->left(end).split('\n');
    pending->clear();
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    Request req;
    const QUrl url(QString::fromLatin1(first.value(1)));
    req.path = url.path();
    req.query = QUrlQuery(url);
    for (int i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0) req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Recorded before the lookup, so Count also sees paths that have no route.
    m_requests << req;
    const auto route = m_routes.constFind(req.path);
    Reply reply;
    if (route == m_routes.constEnd()) {
      reply.status = 404;
      reply.body = "<html><body>Not found</body></html>";
    } else {
      reply = (*route)(req);
    }
    if (reply.delayMs > 0)
      QTimer::singleShot(reply.delayMs, guard, [this, guard, reply] {
        if (guard) Answer(guard, reply);
      });
    else
      Answer(guard, reply);
  });
}

void PageServer::Answer(QTcpSocket* socket, const Reply& reply) {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + Reason(reply.status) + "\r\n";
  head += "Content-Type: " + reply.type + "\r\nConnection: close\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  const bool chunked = reply.end == Reply::End::ChunkedOpen;
  if (chunked)
    head += "Transfer-Encoding: chunked\r\n\r\n";
  else if (reply.status != 304)
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
  else
    head += "\r\n";
  socket->write(head);
  if (reply.status == 304) {
    socket->disconnectFromHost();
    return;
  }
  // The head has announced the full size: with a body of 100 bytes, End::Short and cutAt 40, it
  // says 100 and the client gets 40 before the close.
  const QByteArray body = reply.end == Reply::End::Whole ? reply.body : reply.body.left(reply.cutAt);
  if (chunked)
    socket->write(QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n");  // no "0\r\n\r\n"
  else
    socket->write(body);
  // Sent on now, since abort() below drops what is still in the socket's buffer.
  socket->flush();
  if (reply.end == Reply::End::Reset) {
    // Linger 0: the close sends a reset, as a dropped connection does.
    socket->waitForBytesWritten(1000);
    const linger hard{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    socket->abort();
    return;
  }
  socket->disconnectFromHost();
}
