#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Gate.h"
#include "brenkbase/AutoQueue.h"

namespace brenk {
namespace {

using std::chrono::seconds;

// Counts producer calls and lets a test wait until a number of them has begun.
class Calls {
 public:
  int Begin() {
    std::lock_guard<std::mutex> lock(m_);
    const int n = count_++;
    cv_.notify_all();
    return n;
  }
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, seconds(30), [&] { return count_ >= n; });
  }
  int Count() {
    std::lock_guard<std::mutex> lock(m_);
    return count_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int count_ = 0;
};

TEST(AutoQueueTest, ItemsComeInOrderAndTheProducerStaysAtMostCapacityAhead) {
  Calls calls;
  AutoQueue<int> queue(3, [&](bool* end) {
    const int n = calls.Begin();
    *end = n == 9;
    return n;
  });
  EXPECT_FALSE(queue.IsStarted());
  queue.Start();
  queue.Start();  // once only
  EXPECT_TRUE(queue.IsStarted());
  ASSERT_TRUE(calls.WaitFor(3));
  // With nothing taken the thread waits for room: whatever the timing, never a fourth call.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(calls.Count(), 3);

  std::vector<int> got;
  for (int i = 0; i < 10; ++i) {
    got.push_back(queue.Next());
    EXPECT_LE(calls.Count(), int(got.size()) + 3 + 1);
  }
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(calls.Count(), 10);  // the end flag stopped the thread
}

TEST(AutoQueueTest, NextStartsTheThreadAndWaitsForTheItem) {
  Gate gate;
  AutoQueue<int> queue(3, [&](bool* end) {
    gate.Wait();
    *end = true;
    return 7;
  });
  auto next = std::async(std::launch::async, [&] { return queue.Next(); });
  EXPECT_EQ(next.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_TRUE(queue.IsStarted());
  gate.Open();
  ASSERT_EQ(next.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_EQ(next.get(), 7);
}

TEST(AutoQueueTest, DestructionWakesAProducerWaitingForRoomAndJoinsIt) {
  Calls calls;
  std::atomic<bool> ended{false};
  auto destroyed = std::async(std::launch::async, [&] {
    AutoQueue<int> queue(2, [&](bool*) { return calls.Begin(); });
    queue.Start();
    EXPECT_TRUE(calls.WaitFor(2));
    ended = true;
  });
  ASSERT_EQ(destroyed.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_TRUE(ended);
  EXPECT_EQ(calls.Count(), 2);
}

TEST(AutoQueueTest, DestructionLetsTheItemBeingProducedFinish) {
  Gate inside, release;
  std::atomic<bool> finished{false};
  auto queue = std::make_unique<AutoQueue<int>>(3, [&](bool*) {
    inside.Open();
    release.Wait();
    finished = true;
    return 1;
  });
  queue->Start();
  inside.Wait();
  auto destroyed = std::async(std::launch::async, [&] { queue.reset(); });
  EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.Open();
  ASSERT_EQ(destroyed.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_TRUE(finished);
}

TEST(AutoQueueTest, DestroyingAnUnstartedQueueCallsNothing) {
  bool called = false;
  { AutoQueue<int> queue(3, [&](bool*) { return called = true, 0; }); }
  EXPECT_FALSE(called);
}

TEST(AutoQueueDeathTest, TakingAfterTheLastItemStops) {
  EXPECT_DEATH(
      {
        AutoQueue<int> queue(3, [](bool* end) {
          *end = true;
          return 1;
        });
        queue.Next();
        queue.Next();
      },
      "lastOneConsumed_");
}

}  // namespace
}  // namespace brenk
