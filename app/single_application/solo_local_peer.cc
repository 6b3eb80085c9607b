#include "single_application/solo_local_peer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PrivateFolder.h"
#include "llog.h"

namespace corvel {

namespace {

// The wait for more of a message once its bytes stop coming.
constexpr int kMessageWaitMs = 2000;

// The kernel's word on who connected, whatever the socket file's mode.
bool FromThisUser(const QLocalSocket& socket) {
  struct ucred peer {};
  socklen_t size = sizeof(peer);
  return getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         size == sizeof(peer) && peer.uid == geteuid();
}

// One connection's message as it comes in: its length once read and its bytes so far. A child
// of the socket, so it goes with it.
struct PendingMessage : QObject {
  explicit PendingMessage(QObject* socket) : QObject(socket) {
    wait.setSingleShot(true);
    wait.setInterval(kMessageWaitMs);
  }
  qint32 length = -1;
  QByteArray body;
  QTimer wait;
};

}  // namespace

QString SoloLocalPeer::appSessionId(const QString& id) {
  const QByteArray bytes = id.toUtf8();
  const quint16 sum = qChecksum(bytes.constData(), static_cast<uint>(bytes.size()));
  return QString("soloapplication-") + QString::number(sum, 16) + "-" + QString::number(::getuid(), 16);
}

QString SoloLocalPeer::FallbackRuntimeFolder() { return QDir::tempPath() + "/runtime-" + QString::number(::getuid()); }

QString SoloLocalPeer::RuntimeFolder() {
  // XDG_RUNTIME_DIR only when it is this user's own folder and not a link; a relative name is
  // no folder at all, as each start would find its own below its working folder.
  const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
  if (xdg.startsWith('/') && brenk::IsOwnPrivateFolder(xdg.toStdString())) return QFile::decodeName(xdg);
  // One name, the same for every instance of the user. What another user put there may be taken
  // away again, and a later instance would then make its own folder beside the first one's: no
  // other name is tried, and without this one no instance starts.
  const QString folder = FallbackRuntimeFolder();
  if (brenk::MakeOwnPrivateFolder(QFile::encodeName(folder).toStdString())) return folder;
  LOG(3) << "SoloLocalPeer: no private runtime folder at " << folder.toStdString();
  return QString();
}

SoloLocalPeer::SoloLocalPeer(QObject* parent, const QString& id) : QObject(parent), id_(id) {
  if (id_.isEmpty()) id_ = QCoreApplication::applicationFilePath();
  socketName_ = appSessionId(id_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  const QString folder = RuntimeFolder();
  if (folder.isEmpty()) return;  // no lock file: the peer owns nothing
  lockFile_.setFileName(folder + "/" + socketName_ + "-lockfile");
  lockFile_.openReadWrite();
}

QString SoloLocalPeer::socketPath() const { return RuntimeFolder() + "/" + socketName_; }

bool SoloLocalPeer::isClient() {
  if (lockFile_.isLocked()) return false;
  if (!lockFile_.isOpen()) return true;  // no lock to hold: never serves the name
  if (!lockFile_.lock(SoloLockedFile::WriteLock, false)) return true;

  const QString path = socketPath();
  if (!QLocalServer::removeServer(path)) LOG(3) << "SoloCoreApplication: could not cleanup socket";
  if (!server_->listen(path)) {
    LOG(3) << "SoloCoreApplication: listen on local socket failed, " << server_->errorString().toStdString();
  }
  connect(server_, &QLocalServer::newConnection, this, &SoloLocalPeer::receiveConnection);
  return false;
}

void SoloLocalPeer::receiveConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (!FromThisUser(*socket)) {
      LOG(3) << "SoloLocalPeer: connection of another user refused";
      socket->abort();
      socket->deleteLater();
      continue;
    }
    readMessage(socket);
  }
}

void SoloLocalPeer::readMessage(QLocalSocket* socket) {
  // Read as the bytes come, never waiting in the event loop's thread: a peer that stalls or
  // drips holds back no other peer and no window.
  auto* pending = new PendingMessage(socket);
  // Ends the reading: no more signals of the socket reach it.
  const auto finish = [socket, pending] {
    pending->wait.stop();
    QObject::disconnect(socket, nullptr, pending, nullptr);
  };
  const auto refuse = [socket, finish](const std::string& why) {
    finish();
    LOG(3) << "SoloLocalPeer: Message refused, " << why;
    socket->abort();
    socket->deleteLater();
  };
  const auto deliver = [this, socket, pending, finish] {
    finish();
    if (socket->state() == QLocalSocket::ConnectedState) {
      socket->write("ack", 3);
      socket->flush();
    }
    // Queued: a receiver may delete the socket, which must not happen inside its own signal.
    QMetaObject::invokeMethod(
        this, [this, socket, message = QString::fromUtf8(pending->body)] { emit messageReceived(message, socket); },
        Qt::QueuedConnection);
  };
  // True once the message is whole or refused.
  const auto take = [socket, pending, refuse, deliver] {
    if (pending->length < 0) {
      if (socket->bytesAvailable() < static_cast<qint64>(sizeof(qint32))) return false;
      char head[sizeof(qint32)];
      socket->read(head, sizeof(head));
      const qint32 length = qFromBigEndian<qint32>(head);
      if (length < 0 || length > kMaxMessageBytes) {
        refuse("length " + std::to_string(length));
        return true;
      }
      pending->length = length;
    }
    pending->body += socket->read(pending->length - pending->body.size());
    if (pending->body.size() < pending->length) return false;
    deliver();
    return true;
  };
  // A length cut short is dropped; of a message that stops coming, what came is taken.
  const auto stopped = [pending, refuse, deliver] {
    if (pending->length < 0) {
      refuse("cut short in its length");
    } else {
      deliver();
    }
  };
  connect(socket, &QLocalSocket::readyRead, pending, [pending, take] {
    if (!take()) pending->wait.start();
  });
  connect(&pending->wait, &QTimer::timeout, pending, stopped);
  connect(socket, &QLocalSocket::disconnected, pending, [take, stopped] {
    if (!take()) stopped();
  });
  pending->wait.start();
  if (socket->bytesAvailable() > 0 && take()) return;
  if (socket->state() != QLocalSocket::ConnectedState) stopped();
}

}  // namespace corvel
