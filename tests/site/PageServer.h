#pragma once
// A small HTTP server on loopback that answers the way real sites do and the
// way networks fail: caching headers, bodies cut short of their announced
// length, chunked answers missing their last chunk, connections reset
// mid-page, answers that come late. Each path is answered by a handler the
// test sets; every request is kept for the test to look at.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <functional>

class QTcpSocket;

class PageServer {
 public:
  struct Request {
    QString path;
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers;  // names in small letters
  };
  struct Reply {
    int status = 200;
    QByteArray type = "text/html; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
    // How the body ends: whole; cut after `cutAt` bytes of the announced
    // length; chunked, without the last chunk after `cutAt` bytes; or
    // reset after `cutAt` bytes.
    enum class End { Whole, Short, ChunkedOpen, Reset } end = End::Whole;
    int cutAt = 0;
  };
  using Handler = std::function<Reply(const Request&)>;

  PageServer();
  quint16 Listen();
  QUrl Url(const QString& pathAndQuery = QStringLiteral("/")) const;
  void Route(const QString& path, Handler handler) { m_routes.insert(path, std::move(handler)); }
  void Clear() {
    m_routes.clear();
    m_requests.clear();
  }
  const QList<Request>& Requests() const { return m_requests; }
  int Count(const QString& path) const;

 private:
  void Serve(QTcpSocket* socket);
  void Answer(QTcpSocket* socket, const Reply& reply);
  QTcpServer m_server;
  QHash<QString, Handler> m_routes;
  QList<Request> m_requests;
};
