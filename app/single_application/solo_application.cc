/*
 * Enters this process in a list of instances at start and takes it out at exit, so that a later
 * start can find an earlier live one. A listed id is only a hint: a temporary SoloLocalPeer
 * decides whether it lives by trying its lock. Construction and destruction each change the list
 * under one blocking lock, so instances starting or ending together take turns.
 */
#include "single_application/solo_application.h"

#include <QFileOpenEvent>

#include "llog.h"
#include "single_application/instance_list.h"
#include "single_application/solo_local_peer.h"
#include "single_application/solo_locked_file.h"

namespace corvel {

SoloApplication::SoloApplication(const QString& appId, int& argc, char** argv) : QApplication(argc, argv) {
  LOG(1) << "initialize application instance...";
  appId_ = appId;
  sessionId_ = SoloLocalPeer::appSessionId(appId_);
  LOG(1) << "app id: " << appId_.toStdString() << ", session id: " << sessionId_.toStdString();

  if (SoloLocalPeer::RuntimeFolder().isEmpty()) {
    LOG(3) << "Failed to initialize instances list: no private runtime folder";
    return;
  }
  LOG(1) << "start to create lockfile...";
  SoloLockedFile listLock(instanceLockPath());
  if (!listLock.openReadWrite() || !listLock.lock(SoloLockedFile::WriteLock, true)) {
    LOG(3) << "Failed to initialize instances list: " << listLock.errorString().toStdString();
    return;
  }
  // Set before the probes below, as isRunning answers false without it.
  locking_ = true;
  bool existed = false;
  std::vector<qint64> ids = ReadInstanceList(instanceListPath(), &existed);
  LOG(1) << "instance list opened...";

  if (existed) {
    for (qint64 id : ids) {
      // Probing stops at the first live id. A stale entry equal to the own pid counts as dead,
      // since pidPeer_ is still null.
      if (firstPeer_ == -1 && isRunning(id)) firstPeer_ = id;
    }
  }
  LOG(1) << "start to create socket connection...";
  // A start drops dead ids only when all 127 slots are used.
  if (static_cast<int>(ids.size()) >= kInstanceListMaxIds) {
    ids = FilterInstanceList(ids, [this](qint64 id) { return isRunning(id); });
  }
  const qint64 self = applicationPid();
  if (static_cast<int>(ids.size()) < kInstanceListMaxIds) {
    ids.push_back(self);
  } else {
    LOG(2) << "instance list full, own process id not listed";
  }
  if (!WriteInstanceList(instanceListPath(), ids)) {
    LOG(3) << "Failed to write instances list";
  }
  hasList_ = true;

  // Made before the list lock is released: otherwise another start could read this id, find its
  // peer lock free and take this instance for dead.
  pidPeer_ = new SoloLocalPeer(this, appId_ + "-" + QString::number(self));
  connect(pidPeer_, &SoloLocalPeer::messageReceived, this, &SoloApplication::onMessageReceived);
  // The own peer lock marks this instance alive to the others.
  guarded_ = !pidPeer_->isClient();
  if (!guarded_) LOG(3) << "Failed to lock the own peer file";
  listLock.unlock();
  LOG(1) << "single application initialized...";
}

SoloApplication::~SoloApplication() {
  if (!hasList_) return;
  SoloLockedFile listLock(instanceLockPath());
  if (!listLock.openReadWrite() || !listLock.lock(SoloLockedFile::WriteLock, true)) return;
  const qint64 self = applicationPid();
  // Each remaining id is probed, so entries of killed instances go too.
  const std::vector<qint64> kept = FilterInstanceList(
      ReadInstanceList(instanceListPath()), [&](qint64 id) { return id != self && isRunning(id); });
  if (kept.empty()) {
    QFile::remove(instanceListPath());
  } else {
    WriteInstanceList(instanceListPath(), kept);
  }
  listLock.unlock();
}

QString SoloApplication::instanceListPath() const {
  return SoloLocalPeer::RuntimeFolder() + "/" + sessionId_ + "-list";
}

QString SoloApplication::instanceLockPath() const {
  return SoloLocalPeer::RuntimeFolder() + "/" + sessionId_ + "-instances";
}

bool SoloApplication::isRunning(qint64 pid) {
  // Without a runtime folder a probe has no lock file, and isClient would report any id as live.
  if (!locking_) return false;
  if (pid == -1) pid = firstPeer_;
  if (pid == -1) return false;
  // A second lock of the own peer file would release the own lock on close.
  if (pid == applicationPid()) return pidPeer_ != nullptr;
  // If the lock is free, isClient takes it and listens briefly; the probe's destructor unlocks it
  // on return.
  SoloLocalPeer peer(this, appId_ + "-" + QString::number(pid));
  return peer.isClient();
}

bool SoloApplication::event(QEvent* event) {
  if (event->type() == QEvent::FileOpen) {
    emit fileOpenRequest(static_cast<QFileOpenEvent*>(event)->file());
    return true;
  }
  return QApplication::event(event);
}

void SoloApplication::onMessageReceived(const QString&, QObject* socket) {
  if (socket) socket->deleteLater();
}

}  // namespace corvel
