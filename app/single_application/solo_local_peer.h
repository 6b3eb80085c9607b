// One instance's local-socket server and the lock that marks it alive. The
// socket and the lock file lie in the user's runtime folder.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include "single_application/solo_locked_file.h"

class QLocalSocket;

namespace corvel {

class SoloLocalPeer : public QObject {
  Q_OBJECT

 public:
  // Longest message accepted; longer or negative lengths are refused. A message is a big-endian
  // qint32 length and that many bytes of UTF-8, acknowledged with "ack"; connections of other
  // users are refused.
  static constexpr qint32 kMaxMessageBytes = 1 << 20;

  SoloLocalPeer(QObject* parent, const QString& id);

  static QString appSessionId(const QString& id);
  // The runtime folder (0700) that holds the locks, the list and the sockets:
  // XDG_RUNTIME_DIR when it is this user's private folder, else
  // FallbackRuntimeFolder() when it is or can be made one. Empty otherwise.
  static QString RuntimeFolder();
  static QString FallbackRuntimeFolder();

  // True when another live process owns this id; false when this process
  // owns it, and then the peer serves its socket.
  bool isClient();
  QString socketPath() const;

 signals:
  void messageReceived(const QString& message, QObject* socket);

 private slots:
  void receiveConnection();

 private:
  void readMessage(QLocalSocket* socket);

  QString id_;
  QString socketName_;
  QLocalServer* server_;
  SoloLockedFile lockFile_;
};

}  // namespace corvel
