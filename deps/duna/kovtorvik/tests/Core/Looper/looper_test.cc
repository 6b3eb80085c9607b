/*
 * Tests message delivery through Looper, CoreHandler and Message on a real libev loop. A test
 * posts messages carrying a closure, then drives the loop on its own thread with runUntil or
 * runFor until a condition holds or time runs out. Covered are order, repeat timing, posts from
 * several threads, lifetimes of handler and looper, and assertions. Timeouts are upper limits, so
 * a slow machine delays a test before it fails one.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CoreHandler.h"
#include "Core/Looper/Looper.h"
#include "Core/Looper/LooperImpl.h"
#include "Core/Looper/Message.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Does nothing itself; the timer that calls it exists to wake the loop.
void wakeTick(struct ev_loop*, ev_timer*, int) {}

// The run step the engine leaves out: runs the looper's libev loop until
// done() holds or timeoutMs pass.
bool runUntil(Looper& looper, const std::function<bool()>& done, int timeoutMs) {
  struct ev_loop* loop = looper.EventLoop();
  ev_timer tick;
  // EVRUN_ONCE blocks until an event arrives. The 5 ms tick makes it return even when no message
  // is due, so done() and the deadline are checked again.
  ev_timer_init(&tick, wakeTick, 0.005, 0.005);
  ev_timer_start(loop, &tick);
  looper.Impl()->setRunning(true);
  const auto deadline = Clock::now() + milliseconds(timeoutMs);
  while (!done() && Clock::now() < deadline) ev_run(loop, EVRUN_ONCE);
  // Has to be cleared before returning, because a looper destroyed while marked as running
  // asserts.
  looper.Impl()->setRunning(false);
  // The timer lives on this stack frame, so the loop must let go of it before the function ends.
  ev_timer_stop(loop, &tick);
  // Asks once more, so a condition met in the last pass counts even if the deadline has gone by.
  return done();
}

void runFor(Looper& looper, int ms) {
  runUntil(looper, [] { return false; }, ms);
}

// The fixture holds the owning pointers to looper and handler. Neither is kept alive by a message,
// and the handler does not keep the looper alive, so a test can end one by resetting its member.
struct LooperFixture : testing::Test {
  std::shared_ptr<Looper> looper = std::make_shared<Looper>();
  std::shared_ptr<CoreHandler> handler = std::make_shared<CoreHandler>(looper);

  std::shared_ptr<Message> message(uint32_t what, Closure closure) {
    auto msg = std::make_shared<Message>(handler, what);
    msg->Set<Closure>("closure", closure);
    return msg;
  }
};

TEST_F(LooperFixture, RunOnceRunsOnce) {
  int runs = 0;
  message(CoreHandler::RunOnce, [&runs] { runs++; })->PostWithDelayMs(0);
  EXPECT_TRUE(runUntil(*looper, [&] { return runs == 1; }, 2000));
  // Runs on for a while to catch an unwanted second run.
  runFor(*looper, 50);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(looper->Impl()->numPending(), 0);
  EXPECT_EQ(looper->Impl()->numTimers(), 0);
}

TEST(CoreHandler, RepeatSchedule) {
  // A made-up time point, so the table does not depend on the real clock. The hour leaves room for
  // plans that lie before t0.
  const Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);
  struct Case {
    const char* name;
    bool swappy;
    Clock::time_point planned;
    Clock::duration closureTime;
    Clock::time_point executeTime;
    int64_t delayMs;
  };
  // The closure starts at t0 and the interval is 100 ms. The delay is executeTime minus the
  // closure's end, in whole milliseconds: a plan of t0 - 40 gives t0 + 60, and with the end at t0
  // + 10 that leaves 50. When the old plan plus the interval has already passed, the next time is
  // counted from the start, or is the closure's end if that is later: t0 + 100 after 60 ms of
  // work, t0 + 250 after 250 ms.
  const Case cases[] = {
      {"quick closure", false, t0, milliseconds(10), t0 + milliseconds(100), 90},
      {"planned earlier keeps the rhythm", false, t0 - milliseconds(40), milliseconds(10), t0 + milliseconds(60), 50},
      {"fraction of a millisecond truncates", false, t0, std::chrono::microseconds(10500),
       t0 + milliseconds(100), 89},
      {"fallen behind drops beats", false, t0, milliseconds(250), t0 + milliseconds(250), 0},
      {"behind, start plus interval later than now", false, t0 - milliseconds(500), milliseconds(60),
       t0 + milliseconds(100), 40},
      {"swappy posts at once", true, t0, milliseconds(10), t0 + milliseconds(10), 0},
  };
  for (const Case& c : cases) {
    CoreHandler::RepeatPlan plan = CoreHandler::PlanRepeat(c.swappy, 100.0, c.planned, t0, t0 + c.closureTime);
    EXPECT_EQ(plan.executeTime, c.executeTime) << c.name;
    EXPECT_EQ(plan.delayMs, c.delayMs) << c.name;
  }
}

// A beat that runs before its plan plus the interval moves the plan by
// exactly the interval; a beat later than that (a loaded machine) drops beats.
TEST_F(LooperFixture, LiveRepeatAdvancesThePlanByTheInterval) {
  std::vector<Clock::time_point> plans, starts;
  // The message stores the closure, so capturing a shared pointer to it would form a cycle and the
  // message would never be freed.
  std::weak_ptr<Message> self;
  auto msg = message(CoreHandler::RunRepeat, [&plans, &starts, &self] {
    Clock::time_point planned;
    if (self.lock()->Find<Clock::time_point>("executeTime", &planned)) {
      plans.push_back(planned);
      starts.push_back(Clock::now());
    }
  });
  msg->Set<double>("interval", 100.0);
  self = msg;
  msg->PostWithDelayMs(0);
  // From here the message lives through its posts alone, which also shows that each repeat keeps
  // it alive.
  msg.reset();
  ASSERT_TRUE(runUntil(*looper, [&] { return plans.size() == 5; }, 5000));
  int onTime = 0;
  for (size_t i = 0; i + 1 < plans.size(); i++) {
    // Leaves out beats that started less than 5 ms before the limit, or after it, since those may
    // drop beats. With a plan of 0, a start at 96 is skipped and a start at 3 is checked.
    if (starts[i] + milliseconds(5) >= plans[i] + milliseconds(100)) continue;
    onTime++;
    EXPECT_EQ(plans[i + 1] - plans[i], milliseconds(100)) << "beat " << i;
  }
  // Without this the test would pass even if the loop had skipped each beat.
  EXPECT_GE(onTime, 1);
}

TEST_F(LooperFixture, DelayedMessagesByDueTimeAfterImmediateOnes) {
  std::vector<std::string> order;
  // Posted out of order on purpose: the result must follow the due times, not the order of
  // posting.
  for (int delay : {30, 10, 20}) {
    message(0, [&order, delay] { order.push_back(std::to_string(delay)); })->PostWithDelayMs(delay);
  }
  message(0, [&order] { order.push_back("a"); })->PostWithDelayMs(0);
  message(0, [&order] { order.push_back("b"); })->PostWithDelayMs(0);
  ASSERT_TRUE(runUntil(*looper, [&] { return order.size() == 5; }, 2000));
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "10", "20", "30"}));
  EXPECT_EQ(looper->Impl()->numTimers(), 0);
}

TEST_F(LooperFixture, PostsFromFourThreadsArriveOnceInOrder) {
  const int kPerThread = 200;
  std::vector<std::vector<int>> got(4);
  std::atomic<int> total{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; t++) {
    // Each closure runs on the test's thread inside runUntil, so got needs no lock. Order is
    // checked within one poster; nothing is expected between posters.
    posters.emplace_back([this, t, &got, &total] {
      for (int i = 0; i < kPerThread; i++) {
        message(0, [t, i, &got, &total] {
          got[t].push_back(i);
          total++;
        })->PostWithDelayMs(0);
      }
    });
  }
  bool done = runUntil(*looper, [&] { return total == 4 * kPerThread; }, 5000);
  // Joined before any ASSERT can return, because destroying a joinable thread ends the process.
  // The second run collects messages posted after the first one timed out.
  for (auto& p : posters) p.join();
  done = done || runUntil(*looper, [&] { return total == 4 * kPerThread; }, 2000);
  ASSERT_TRUE(done);
  for (int t = 0; t < 4; t++) {
    ASSERT_EQ(got[t].size(), static_cast<size_t>(kPerThread));
    for (int i = 0; i < kPerThread; i++) ASSERT_EQ(got[t][i], i) << "thread " << t;
  }
}

TEST_F(LooperFixture, DeadHandlerOnlyLogs) {
  int runs = 0;
  auto msg = message(5, [&runs] { runs++; });
  msg->PostWithDelayMs(0);
  // The handler goes away between post and dispatch, so the first log line comes from the loop.
  // The post further down finds it gone at once and logs the second line.
  handler.reset();
  testing::internal::CaptureStdout();
  runUntil(*looper, [this] { return looper->Impl()->numPending() == 0; }, 3000);
  msg->PostWithDelayMs(0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "dispatching message 5, found handler doesn't exit now\npost message 5, handler not exits now\n");
  EXPECT_EQ(runs, 0);
}

TEST_F(LooperFixture, DeadLooperOnlyLogs) {
  auto msg = message(6, [] {});
  looper.reset();
  testing::internal::CaptureStdout();
  msg->PostWithDelayMs(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "post message 6, looper not exits now\n");
}

TEST_F(LooperFixture, DestroyedLooperReleasesPendingMessages) {
  int runs = 0;
  std::weak_ptr<Message> delayed, immediate;
  {
    auto d = message(0, [&runs] { runs++; });
    d->PostWithDelayMs(10000);
    delayed = d;
  }
  // The delayed message now waits on a timer.
  ASSERT_TRUE(runUntil(*looper, [this] { return looper->Impl()->numTimers() == 1; }, 3000));
  {
    auto m = message(0, [&runs] { runs++; });
    m->PostWithDelayMs(0);
    immediate = m;
  }
  // The loop has not run since this post, so the message is still queued. Both local pointers are
  // out of scope, leaving the looper as the owner.
  EXPECT_EQ(looper->Impl()->numPending(), 1);
  looper.reset();
  EXPECT_TRUE(delayed.expired());
  EXPECT_TRUE(immediate.expired());
  EXPECT_EQ(runs, 0);
}

TEST_F(LooperFixture, MessageValues) {
  auto msg = std::make_shared<Message>(handler, 0);
  double d = 0;
  EXPECT_FALSE(msg->Find<double>("interval", &d));
  msg->Set<double>("interval", 2.5);
  ASSERT_TRUE(msg->Find<double>("interval", &d));
  EXPECT_EQ(d, 2.5);
  // Setting a name again replaces the value and its type. Reading it as the old type asserts,
  // whereas a name that was not set just returns false.
  msg->Set<bool>("interval", true);
  bool b = false;
  ASSERT_TRUE(msg->Find<bool>("interval", &b));
  EXPECT_TRUE(b);
  EXPECT_TORVIK_DEATH(msg->Find<double>("interval", &d), "TORVIK ASSERT: Is<U>\\(\\)");
}

TEST_F(LooperFixture, Assertions) {
  auto noClosure = std::make_shared<Message>(handler, 0);
  // Posting succeeds; the assertion comes at dispatch, so the loop has to run inside the
  // statement.
  EXPECT_TORVIK_DEATH(
      {
        noClosure->PostWithDelayMs(0);
        runFor(*looper, 5000);
      },
      "TORVIK ASSERT: msg->Find<Closure>\\(\"closure\", &closure\\)");
  auto empty = message(0, Closure());
  EXPECT_TORVIK_DEATH(
      {
        empty->PostWithDelayMs(0);
        runFor(*looper, 5000);
      },
      "TORVIK ASSERT: closure\n  msg=empty closure");
  // Messages with what 1 take the repeating path, which needs an interval as well as a closure.
  auto noInterval = message(1, [] {});
  EXPECT_TORVIK_DEATH(
      {
        noInterval->PostWithDelayMs(0);
        runFor(*looper, 5000);
      },
      "TORVIK ASSERT: msg->Find<double>\\(\"interval\", &intervalMs\\)");
  auto thrower = message(0, [] { throw std::runtime_error("closure failed"); });
  EXPECT_TORVIK_DEATH(
      {
        thrower->PostWithDelayMs(0);
        runFor(*looper, 5000);
      },
      "TORVIK ASSERT: no exception escapes a message dispatch\n  msg=closure failed");
  // A negative delay is refused while posting, so no loop is needed here.
  EXPECT_TORVIK_DEATH(looper->SendMessageWithDelayMs(noClosure, -1), "TORVIK ASSERT: ms >= 0");
  EXPECT_TORVIK_DEATH(
      {
        looper->Impl()->setRunning(true);
        looper.reset();
        handler.reset();
      },
      "TORVIK ASSERT: !mRunning");
}

}  // namespace
}  // namespace Torvik
