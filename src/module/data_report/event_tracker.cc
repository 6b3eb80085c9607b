/*
 * Builds the one tracker and the thread its sender runs on. The first getInstance creates both
 * from the path SetDbPath stored, so a path set later has no effect. From then on reportEvent
 * passes each event to the sender on the caller's thread, until Shutdown stops the sender and
 * waits for its thread.
 */
#include "module/data_report/event_tracker.h"

#include <atomic>

#include "llog.h"
#include "module/data_report/event_sender.h"

namespace repair {

QString EventTracker::db_path_;

void EventTracker::SetDbPath(const QString& path) { db_path_ = path; }

namespace {
std::atomic<EventTracker*> g_started{nullptr};
}  // namespace

EventTracker& EventTracker::getInstance() {
  static EventTracker* instance = [] {
    auto* tracker = new EventTracker;
    tracker->init();
    g_started = tracker;
    return tracker;
  }();
  return *instance;
}

// Goes by g_started, since getInstance would build the tracker and start its thread merely to end
// it.
void EventTracker::ShutdownIfStarted() {
  if (EventTracker* tracker = g_started.load()) tracker->Shutdown();
}

void EventTracker::init() {
  sender_ = new EventSender(db_path_);
  thread_ = new QThread;
  thread_->setObjectName("EventSender");
  sender_->moveToThread(thread_);
  EventSender* sender = sender_;
  QObject::connect(thread_, &QThread::started, sender, [sender] { sender->run(); });
  QObject::connect(thread_, &QThread::finished, sender, &QObject::deleteLater);
  thread_->start();
}

void EventTracker::reportEvent(const std::shared_ptr<EventProperties>& properties,
                               TrackEventName::EventName name) const {
  if (!sender_) return;
  std::shared_ptr<TrackEvent> event = EventFactory::createTrackEvent(name);
  event->setEventProperties(properties);
  sender_->send(event);
}

// A second call returns at once, as the first clears sender_. The wait is at most 10 seconds.
void EventTracker::Shutdown() {
  if (!thread_ || !sender_) return;
  EventSender* sender = sender_;
  sender_ = nullptr;  // no more sends into a store that goes with the sender
  // The sender ends its thread once the answers of its last posts are in.
  sender->stop();
  if (!thread_->wait(10000)) LOG(3) << "event sender thread did not stop";
}

}  // namespace repair
