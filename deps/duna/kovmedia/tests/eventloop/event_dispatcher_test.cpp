#include "event_dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zor {
namespace {

using Clock = std::chrono::steady_clock;

// Records the events it gets; can be told to act on a given type.
class RecordingHandler : public EventHandler {
 public:
  std::function<void(const std::shared_ptr<Event>&)> onEvent;

  void HandleEvent(const std::shared_ptr<Event>& event) override {
    if (onEvent) onEvent(event);
    std::lock_guard<std::mutex> lock(m_);
    types_.push_back(event->Type());
    threads_.push_back(std::this_thread::get_id());
    times_.push_back(Clock::now());
    cv_.notify_all();
  }
  // Waits until `count` events have arrived.
  void WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return types_.size() >= count; });
  }
  std::vector<uint32_t> Types() {
    std::lock_guard<std::mutex> lock(m_);
    return types_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(m_);
    return threads_;
  }
  Clock::time_point TimeOf(size_t i) {
    std::lock_guard<std::mutex> lock(m_);
    return times_.at(i);
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<uint32_t> types_;
  std::vector<std::thread::id> threads_;
  std::vector<Clock::time_point> times_;
};

class EventDispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatcher_ = std::make_shared<EventDispatcher>();
    dispatcher_->name_ = "test";
    handler_ = std::make_shared<RecordingHandler>();
  }
  void TearDown() override {
    dispatcher_->Stop();
    dispatcher_->Release();
  }
  void Post(uint32_t type, int delay = 0) {
    auto e = NewEvent(type, handler_, dispatcher_);
    if (delay == 0) {
      e->Post();
    } else {
      e->PostWithDelay(delay);
    }
  }

  std::shared_ptr<EventDispatcher> dispatcher_;
  std::shared_ptr<RecordingHandler> handler_;
};

TEST_F(EventDispatcherTest, EventsArriveInOrderOnTheLoopThread) {
  dispatcher_->Run();
  Post(1);
  Post(2);
  Post(3);
  handler_->WaitFor(3);
  EXPECT_EQ(handler_->Types(), (std::vector<uint32_t>{1, 2, 3}));
  auto threads = handler_->Threads();
  EXPECT_NE(threads[0], std::this_thread::get_id());
  EXPECT_EQ(threads[0], threads[2]);
}

TEST_F(EventDispatcherTest, DelaysOrderDeliveryAndCountFromPosting) {
  dispatcher_->Run();
  auto posted = Clock::now();
  Post(50, 50);
  Post(0, 0);
  Post(99, -5);  // negative: at once
  handler_->WaitFor(3);
  EXPECT_EQ(handler_->Types(), (std::vector<uint32_t>{0, 99, 50}));
  EXPECT_GE(handler_->TimeOf(2) - posted, std::chrono::milliseconds(50));
}

TEST_F(EventDispatcherTest, PostsFromManyThreadsAndFromHandlersAllArrive) {
  dispatcher_->Run();
  handler_->onEvent = [this](const std::shared_ptr<Event>& e) {
    if (e->Type() < 1000) NewEvent(e->Type() + 1000, handler_, dispatcher_)->Post();
  };
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) Post(uint32_t(t * 100 + i));
    });
  }
  for (auto& p : posters) p.join();
  handler_->WaitFor(400);
  auto types = handler_->Types();
  // Each poster's events keep their order.
  for (int t = 0; t < 4; ++t) {
    int last = -1;
    for (uint32_t v : types) {
      if (v < 1000 && int(v) / 100 == t) {
        EXPECT_GT(int(v), last);
        last = int(v);
      }
    }
    EXPECT_EQ(last, t * 100 + 49);
  }
}

TEST_F(EventDispatcherTest, RegisterBeforeRunIsDropped) {
  testing::internal::CaptureStderr();
  Post(7);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("try to regsiter when not runnig:test what:7"), std::string::npos) << err;
  dispatcher_->Run();
  Post(8);
  handler_->WaitFor(1);
  EXPECT_EQ(handler_->Types(), (std::vector<uint32_t>{8}));
}

TEST_F(EventDispatcherTest, EventOfDestroyedHandlerIsDropped) {
  dispatcher_->Run();
  auto gone = std::make_shared<RecordingHandler>();
  auto orphan = NewEvent(5, gone, dispatcher_);
  gone.reset();
  testing::internal::CaptureStdout();
  orphan->Post();
  Post(6);  // handled after the orphan
  handler_->WaitFor(1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("invalid handler session "), std::string::npos) << out;
  EXPECT_EQ(handler_->Types(), (std::vector<uint32_t>{6}));
}

TEST_F(EventDispatcherTest, PostingToAGoneDispatcherIsDropped) {
  auto event = NewEvent(1, handler_, dispatcher_);
  dispatcher_.reset();
  testing::internal::CaptureStdout();
  event->Post();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("weak dispatcher is invalid now"), std::string::npos) << out;
  dispatcher_ = std::make_shared<EventDispatcher>();  // for TearDown
}

TEST_F(EventDispatcherTest, StopFromInsideHandlerEndsLoopAfterIt) {
  dispatcher_->Run();
  std::mutex m;
  std::condition_variable cv;
  bool stopped = false;
  handler_->onEvent = [&](const std::shared_ptr<Event>& e) {
    if (e->Type() != 1) return;
    dispatcher_->Stop();
    std::lock_guard<std::mutex> lock(m);
    stopped = true;
    cv.notify_all();
  };
  Post(1);
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return stopped; });
  }
  Post(2);  // not running any more
  dispatcher_->Release();
  EXPECT_EQ(handler_->Types(), (std::vector<uint32_t>{1}));
}

TEST_F(EventDispatcherTest, StopFromOwnerAndReleaseDropPendingTimers) {
  dispatcher_->Run();
  auto timed = NewEvent(9, handler_, dispatcher_);
  timed->PostWithDelay(60000);
  Post(1);
  handler_->WaitFor(1);  // the timer is armed by now
  EXPECT_EQ(timed.use_count(), 2);
  dispatcher_->Stop();
  dispatcher_->Stop();  // second call does nothing
  dispatcher_->Release();
  EXPECT_EQ(timed.use_count(), 1);  // freed with its timer, never delivered
  EXPECT_EQ(handler_->Types(), (std::vector<uint32_t>{1}));
}

TEST_F(EventDispatcherTest, HandlerExceptionIsCaughtAndLogged) {
  dispatcher_->Run();
  handler_->onEvent = [](const std::shared_ptr<Event>& e) {
    if (e->Type() == 1) throw std::runtime_error("boom");
    if (e->Type() == 2) throw 42;
  };
  testing::internal::CaptureStderr();
  Post(1);
  Post(2);
  Post(3);
  handler_->WaitFor(1);  // only 3 gets recorded: 1 and 2 threw before it
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(handler_->Types(), (std::vector<uint32_t>{3}));
  EXPECT_NE(err.find("[test] handler threw on event 1: boom"), std::string::npos) << err;
  EXPECT_NE(err.find("[test] handler threw on event 2: unknown exception"), std::string::npos) << err;
}

TEST_F(EventDispatcherTest, NamedParameters) {
  dispatcher_->Run();
  struct Info {
    int width;
  };
  auto source = std::make_shared<Info>(Info{1920});
  auto event = NewEvent(0, handler_, dispatcher_)
                   ->SetData("exporterSource", source)
                   ->SetData("exporterInfo", std::string("first"))
                   ->SetData("exporterInfo", std::string("second"));
  std::shared_ptr<Info> gotSource;
  std::string gotInfo;
  bool gotAll = false;
  handler_->onEvent = [&](const std::shared_ptr<Event>& e) {
    gotAll = e->GetDataCopy("exporterSource", gotSource) && e->GetDataCopy("exporterInfo", gotInfo);
  };
  event->Post();
  handler_->WaitFor(1);
  EXPECT_TRUE(gotAll);
  EXPECT_EQ(gotSource, source);
  EXPECT_EQ(gotInfo, "second");

  int number = 3;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(event->GetDataCopy("missing", number));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("unable to find key: missing"), std::string::npos) << out;
  EXPECT_NE(out.find(" I event.h:"), std::string::npos) << out;
  EXPECT_EQ(number, 3);

  testing::internal::CaptureStderr();
  EXPECT_THROW(event->GetDataCopy("exporterInfo", number), std::bad_cast);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(std::string("any_cast badcast. name: ") + typeid(int).name()), std::string::npos) << err;
  EXPECT_EQ(number, 3);
}

TEST(EventDispatcherLifetimeTest, NeverRunDispatcherReleasesQuietly) {
  auto dispatcher = std::make_shared<EventDispatcher>();
  dispatcher->Stop();
  dispatcher->Release();
}

}  // namespace
}  // namespace zor
