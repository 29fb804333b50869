#include "app/widgets/WatchHandover.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <functional>

namespace {
const QByteArray kAsk = "scan\n";
const QByteArray kTaken = "taken\n";
// "Mark as seen" on a check's notice: the window reads the store again.
const QByteArray kSeen = "seen\n";
const QByteArray kRead = "read\n";

// Asks the socket at once, then after 1, 2, 4 ... ms, at most 50 ms apart.
bool WaitOn(ScanClock& clock, qint64 ms, const std::function<bool()>& ready) {
  return ::WaitOn(clock, ms, ready, 1, 50);
}

bool Connect(QLocalSocket& socket, const QString& path, ScanClock& clock) {
  socket.connectToServer(path);
  // A listener whose queue is full is tried again by the socket itself.
  WaitOn(clock, WatchHandover::kAnswerMs,
         [&] { return socket.state() != QLocalSocket::ConnectingState || socket.waitForConnected(0); });
  return socket.state() == QLocalSocket::ConnectedState;
}

// The answer to `question`: a line, or what came before the wait ran out or
// the window went.
QByteArray Ask(QLocalSocket& socket, const QByteArray& question, qsizetype most, ScanClock& clock) {
  const auto gone = [&] { return socket.state() != QLocalSocket::ConnectedState; };
  QByteArray answer;
  socket.write(question);
  WaitOn(clock, WatchHandover::kAnswerMs,
         [&] { return socket.bytesToWrite() == 0 || socket.waitForBytesWritten(0) || gone(); });
  if (socket.bytesToWrite() > 0) return answer;
  const qint64 end = clock.NowMs() + WatchHandover::kAnswerMs;
  while (!answer.endsWith('\n') && answer.size() <= most) {
    const bool came = WaitOn(clock, end - clock.NowMs(),
                             [&] { return socket.bytesAvailable() > 0 || socket.waitForReadyRead(0) || gone(); });
    if (!came || socket.bytesAvailable() == 0) break;
    answer += socket.readAll();
  }
  return answer;
}
}  // namespace

WatchHandover::WatchHandover(int tag, const QString& url, const QString& linkText, ScanClock& clock)
    : m_clock(clock) {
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
  LockWithin(lock, kAnswerMs, m_clock);
  {
    QLocalSocket socket;
    if (Connect(socket, m_strPath, m_clock)) {
      const QByteArray answer = Ask(socket, kAsk, kTaken.size(), m_clock);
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
  if (!Connect(socket, m_strPath, m_clock)) return false;
  return Ask(socket, kSeen, kRead.size(), m_clock) == kRead;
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
