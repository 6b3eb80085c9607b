#include "single_application/solo_local_peer.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <sys/stat.h>
#include <unistd.h>

#include "PrivateFolder.h"
#include "llog.h"

namespace corvel {

QString SoloLocalPeer::appSessionId(const QString& id) {
  const QByteArray bytes = id.toUtf8();
  const quint16 sum = qChecksum(bytes.constData(), static_cast<uint>(bytes.size()));
  return QString("soloapplication-") + QString::number(sum, 16) + "-" + QString::number(::getuid(), 16);
}

QString SoloLocalPeer::FallbackRuntimeFolder() { return QDir::tempPath() + "/runtime-" + QString::number(::getuid()); }

QString SoloLocalPeer::RuntimeFolder() {
  // XDG_RUNTIME_DIR only when it is this user's own folder and not a link.
  const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
  if (!xdg.isEmpty() && brenk::IsOwnPrivateFolder(xdg.toStdString())) return QFile::decodeName(xdg);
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
  QLocalSocket* socket = server_->nextPendingConnection();
  if (!socket) return;

  while (socket->bytesAvailable() < static_cast<qint64>(sizeof(qint32))) {
    if (!socket->isValid()) return;
    socket->waitForReadyRead(1000);
  }
  QDataStream stream(socket);
  qint32 length = 0;
  stream >> length;
  if (length < 0 || length > kMaxMessageBytes) {
    LOG(3) << "SoloLocalPeer: Message refused, length " << length;
    delete socket;
    return;
  }
  QByteArray buffer(length, '\0');
  qint64 missing = length;
  qint64 got = 0;
  bool failed = false;
  while (missing > 0) {
    const qint64 read = socket->read(buffer.data() + got, missing);
    if (read < 0) {
      failed = true;
      break;
    }
    got += read;
    missing -= read;
    if (missing == 0) break;
    if (!socket->waitForReadyRead(2000)) break;
  }
  if (failed) {
    LOG(3) << "SoloLocalPeer: Message reception failed" << socket->errorString().toStdString();
    delete socket;
    return;
  }
  buffer.truncate(static_cast<int>(got));
  const QString message = QString::fromUtf8(buffer);
  socket->write("ack", 3);
  socket->waitForBytesWritten(1000);
  emit messageReceived(message, socket);
}

}  // namespace corvel
