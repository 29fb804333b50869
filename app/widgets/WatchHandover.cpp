#include "app/widgets/WatchHandover.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
const QByteArray kAsk = "scan\n";
const QByteArray kTaken = "taken\n";
// "Mark as seen" on a check's notice: the window reads the store again.
const QByteArray kSeen = "seen\n";
const QByteArray kRead = "read\n";
// Long enough for a window busy in a page call to answer, short enough that
// a window that hangs does not hold the next run.
constexpr int kAnswerMs = 5000;
}  // namespace

WatchHandover::WatchHandover(int tag, const QString& url, const QString& linkText) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArray::number(tag));
  hash.addData(QByteArrayView("\0", 1));
  hash.addData(url.toUtf8());
  hash.addData(QByteArrayView("\0", 1));
  hash.addData(linkText.toUtf8());
  // The runtime folder is the user's own (0700); without one, a folder of
  // ours under the cache, never a shared one such as /tmp.
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty() || !QDir(dir).exists())
    dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Tomewatch");
  QDir().mkpath(dir);
  m_strPath = dir + QStringLiteral("/tomewatch-") + QString::fromLatin1(hash.result().toHex().left(32));
  m_server.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&m_server, &QLocalServer::newConnection, this, &WatchHandover::OnConnection);
}

WatchHandover::~WatchHandover() = default;

WatchHandover::Outcome WatchHandover::HandOverOrListen() {
  // Two runs starting together must not both listen, nor both hand over.
  QLockFile lock(m_strPath + QStringLiteral(".lock"));
  lock.tryLock(kAnswerMs);
  {
    QLocalSocket socket;
    socket.connectToServer(m_strPath);
    if (socket.waitForConnected(kAnswerMs)) {
      socket.write(kAsk);
      QByteArray answer;
      if (socket.waitForBytesWritten(kAnswerMs))
        while (!answer.endsWith('\n') && socket.waitForReadyRead(kAnswerMs)) answer += socket.readAll();
      if (answer == kTaken) return Outcome::HandedOver;
      // Someone listens and says nothing (a window stopped or hung): a
      // second window beside it would wait on the same engine profile.
      if (socket.state() == QLocalSocket::ConnectedState) return Outcome::NoAnswer;
    }
  }
  // Nobody answers: what is there is left from a run that ended.
  QLocalServer::removeServer(m_strPath);
  m_server.listen(m_strPath);
  return Outcome::Listening;
}

bool WatchHandover::TellStoreChanged() {
  QLocalSocket socket;
  socket.connectToServer(m_strPath);
  if (!socket.waitForConnected(kAnswerMs)) return false;
  socket.write(kSeen);
  QByteArray answer;
  if (socket.waitForBytesWritten(kAnswerMs))
    while (!answer.endsWith('\n') && answer.size() <= kRead.size() && socket.waitForReadyRead(kAnswerMs))
      answer += socket.readAll();
  return answer == kRead;
}

void WatchHandover::OnConnection() {
  while (QLocalSocket* socket = m_server.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // One short question; anything else is not a run of ours.
      if (socket->bytesAvailable() > kAsk.size() * 2) {
        socket->abort();
        return;
      }
      if (!socket->canReadLine()) return;
      const QByteArray line = socket->readLine();
      if (line == kSeen) {
        socket->write(kRead);
        socket->flush();
        emit StoreChanged();
        return;
      }
      if (line != kAsk) {
        socket->abort();
        return;
      }
      socket->write(kTaken);
      socket->flush();
      emit RunHandedOver();
    });
  }
}
