// The application object that knows whether an earlier instance with the
// same id is alive for the same user. The instance list, its lock and every
// instance's peer lock and socket lie in the runtime folder.
#pragma once

#include <QApplication>
#include <QObject>
#include <QString>

namespace corvel {

class SoloLocalPeer;

class SoloApplication : public QApplication {
  Q_OBJECT

 public:
  SoloApplication(const QString& appId, int& argc, char** argv);
  ~SoloApplication() override;

  // -1 asks about the first live earlier instance found at construction.
  bool isRunning(qint64 pid);
  // True once the own peer lock is held: later instances see this one. False
  // when the guard could not be set up (no private runtime folder, a lock
  // not taken).
  bool isGuarded() const { return guarded_; }
  bool event(QEvent* event) override;

  QString instanceListPath() const;
  QString instanceLockPath() const;

 signals:
  void fileOpenRequest(const QString& file);

 protected slots:
  virtual void onMessageReceived(const QString& message, QObject* socket);

 private:
  qint64 firstPeer_ = -1;
  bool hasList_ = false;
  bool locking_ = false;  // the runtime folder's locks can be taken
  bool guarded_ = false;
  SoloLocalPeer* pidPeer_ = nullptr;
  QString appId_;
  QString sessionId_;
};

}  // namespace corvel
