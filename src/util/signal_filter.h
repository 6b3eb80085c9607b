// Debounce: a burst of onSignalSend calls gives one timeout, the interval
// after the last call.
#pragma once

#include <QObject>
#include <QTimer>

namespace repair {

class SignalFilter : public QObject {
  Q_OBJECT

 public:
  SignalFilter(int intervalMs, QObject* parent);

 signals:
  void timeout();

 public slots:
  void onSignalSend();

 private:
  QTimer timer_;
};

}  // namespace repair
