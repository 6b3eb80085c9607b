// The one entry for usage events: builds, serialises and queues an event on
// the caller's thread; the sender thread posts it later.
#pragma once

#include <QString>
#include <QThread>
#include <memory>

#include "module/data_report/event.h"

namespace repair {

class EventSender;

class EventTracker {
 public:
  // Before the first getInstance: the queue database's path.
  static void SetDbPath(const QString& path);
  static EventTracker& getInstance();

  void reportEvent(const std::shared_ptr<EventProperties>& properties, TrackEventName::EventName name) const;
  // Ends the sender thread (bounded wait); after it, events are no longer queued.
  void Shutdown();
  // Shutdown of the tracker when one was made; never opens the queue.
  static void ShutdownIfStarted();

 private:
  EventTracker() = default;
  void init();

  EventSender* sender_ = nullptr;
  QThread* thread_ = nullptr;
  static QString db_path_;
};

}  // namespace repair
