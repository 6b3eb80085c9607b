/*
 * Each call restarts the same single-shot timer, dropping the pending timeout; the timer's own
 * signal is passed on.
 */
#include "util/signal_filter.h"

namespace repair {

SignalFilter::SignalFilter(int intervalMs, QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  timer_.setInterval(intervalMs);
  connect(&timer_, &QTimer::timeout, this, &SignalFilter::timeout);
}

void SignalFilter::onSignalSend() { timer_.start(); }

}  // namespace repair
