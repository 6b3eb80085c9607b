#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Gate.h"
#include "brenkbase/DispatchQueue.h"
#include "brenkbase/DispatchQueue2.h"

namespace brenk {

// Lets the tests wait until a destructor has raised the stop flag.
class DispatchQueueTestPeer {
 public:
  static bool Stopping(DispatchQueue& q) { return q.stop_; }
  static bool Stopping(DispatchQueue2& q) {
    std::lock_guard<std::mutex> lock(q.mutex_);
    return q.stop_;
  }
};

namespace {

using std::chrono::seconds;


// Records task ids in the order they run.
class Recorder {
 public:
  void Add(int id) {
    std::lock_guard<std::mutex> lock(m_);
    ids_.push_back(id);
  }
  std::vector<int> Ids() {
    std::lock_guard<std::mutex> lock(m_);
    return ids_;
  }

 private:
  std::mutex m_;
  std::vector<int> ids_;
};

// Runs `fn` on another thread; true when it returned within a generous bound
// (the bound only turns a hang into a failure).
bool Returns(std::future<void>& f) { return f.wait_for(seconds(30)) == std::future_status::ready; }

template <typename Queue>
void PutBlockingTask(Queue& q, Gate& gate, std::promise<void>& started, std::atomic<bool>* finished = nullptr) {
  q.AddAsyncTask([&gate, &started, finished] {
    started.set_value();
    gate.Wait();
    if (finished) *finished = true;
  });
  started.get_future().wait();
}

TEST(DispatchQueueTest, TasksRunInOrderAddedOnANamedThread) {
  Recorder rec;
  std::string threadName;
  {
    DispatchQueue q(3, "a-rather-long-queue-name");
    q.AddAsyncTask([&] {
      char name[32] = {0};
      pthread_getname_np(pthread_self(), name, sizeof(name));
      threadName = name;
    });
    for (int i = 0; i < 100; ++i) q.AddAsyncTask([&rec, i] { rec.Add(i); });
    q.WaitForAllFinished();
    EXPECT_TRUE(q.IsFinished());
  }
  std::vector<int> expect(100);
  for (int i = 0; i < 100; ++i) expect[i] = i;
  EXPECT_EQ(rec.Ids(), expect);
  EXPECT_EQ(threadName, "a-rather-long-q");

  DispatchQueue2 q2(2, "FormatClr");
  std::promise<std::string> name2;
  q2.AddAsyncTask([&] {
    char name[32] = {0};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    name2.set_value(name);
  });
  EXPECT_EQ(name2.get_future().get(), "FormatClr");
}

TEST(DispatchQueueTest, UnboundedCapacityNeverBlocks) {
  for (int capacity : {0, -1}) {
    DispatchQueue q(capacity, "unbounded");
    Gate gate;
    std::promise<void> started;
    PutBlockingTask(q, gate, started);
    auto adding = std::async(std::launch::async, [&] {
      for (int i = 0; i < 50; ++i) q.AddAsyncTask([] {});
    });
    EXPECT_TRUE(Returns(adding)) << capacity;
    gate.Open();
    q.WaitForAllFinished();
  }
}

TEST(DispatchQueueTest, FullQueueBlocksUntilRunningTaskEnds) {
  DispatchQueue q(1, "cap1");
  Gate gate;
  std::promise<void> started;
  std::atomic<bool> firstDone{false};
  PutBlockingTask(q, gate, started, &firstDone);

  std::atomic<bool> adding{false};
  auto second = std::async(std::launch::async, [&] {
    adding = true;
    q.AddAsyncTask([] {});
    // The running task counts: room appears only once it has returned.
    EXPECT_TRUE(firstDone.load());
  });
  while (!adding) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the adder reach the wait
  EXPECT_FALSE(q.IsFinished());
  gate.Open();
  EXPECT_TRUE(Returns(second));
  q.WaitForAllFinished();
}

TEST(DispatchQueueTest, IsFinishedAndWaitForAllFinishedTrackTheRunningTask) {
  DispatchQueue q(0, "wait");
  EXPECT_TRUE(q.IsFinished());
  q.WaitForAllFinished();  // idle: returns at once

  Gate gate;
  std::promise<void> started;
  std::atomic<bool> lastDone{false};
  PutBlockingTask(q, gate, started, &lastDone);
  EXPECT_FALSE(q.IsFinished());  // nothing waits behind it, but it runs
  auto waiter = std::async(std::launch::async, [&] {
    q.WaitForAllFinished();
    EXPECT_TRUE(lastDone.load());
  });
  gate.Open();
  EXPECT_TRUE(Returns(waiter));
  EXPECT_TRUE(q.IsFinished());
}

TEST(DispatchQueueTest, TaskMayAddToItsOwnQueue) {
  Recorder rec;
  DispatchQueue q(3, "self");
  q.AddAsyncTask([&] {
    rec.Add(1);
    q.AddAsyncTask([&] { rec.Add(2); });
  });
  // The follower is queued while the first task still counts.
  q.WaitForAllFinished();
  EXPECT_EQ(rec.Ids(), (std::vector<int>{1, 2}));
}

template <typename Queue>
void DestroyWithRunningTask() {
  auto q = std::make_unique<Queue>(0, "destroy");
  Gate gate;
  std::promise<void> started;
  std::atomic<bool> finished{false};
  PutBlockingTask(*q, gate, started, &finished);
  std::atomic<int> ran{0};
  auto token = std::make_shared<int>(0);
  for (int i = 0; i < 3; ++i) q->AddAsyncTask([&ran, token] { ++ran; });
  EXPECT_EQ(token.use_count(), 4);

  Queue* raw = q.get();
  auto destroying = std::async(std::launch::async, [&] { q.reset(); });
  while (!DispatchQueueTestPeer::Stopping(*raw)) std::this_thread::yield();
  gate.Open();
  EXPECT_TRUE(Returns(destroying));
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(token.use_count(), 1);  // dropped tasks were destroyed
}

TEST(DispatchQueueTest, DestructionLetsRunningTaskEndAndDropsTheOthers) {
  DestroyWithRunningTask<DispatchQueue>();
  DestroyWithRunningTask<DispatchQueue2>();
}

TEST(DispatchQueue2Test, TasksRunInOrderAndPriorityIsNotApplied) {
  Recorder rec;
  std::promise<void> done;
  DispatchQueue2 q(5, "order2");
  EXPECT_FALSE(q.SetPriority(10));
  for (int i = 0; i < 50; ++i) q.AddAsyncTask([&rec, i] { rec.Add(i); });
  q.AddAsyncTask([&] { done.set_value(); });
  done.get_future().wait();
  EXPECT_EQ(rec.Ids().size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(rec.Ids()[i], i);
}

TEST(DispatchQueue2Test, DiscardModeDropsOldestWaitingTask) {
  DispatchQueue2 q(2, "discard");
  q.overflowMode_ = 1;
  Gate gate;
  std::promise<void> started;
  PutBlockingTask(q, gate, started);

  Recorder rec;
  auto tokenA = std::make_shared<int>(0);
  q.AddAsyncTask([&rec, tokenA] { rec.Add(1); });  // waits behind the running task
  EXPECT_EQ(tokenA.use_count(), 2);
  std::promise<void> bRan;
  q.AddAsyncTask([&] {  // full: A goes, B takes its place
    rec.Add(2);
    bRan.set_value();
  });
  EXPECT_EQ(tokenA.use_count(), 1);
  gate.Open();
  bRan.get_future().wait();
  EXPECT_EQ(rec.Ids(), (std::vector<int>{2}));
}

TEST(DispatchQueue2Test, DiscardModeWaitsWhenOnlyTheRunningTaskFillsIt) {
  DispatchQueue2 q(1, "discard1");
  q.overflowMode_ = 1;
  Gate gate;
  std::promise<void> started;
  std::atomic<bool> firstDone{false};
  PutBlockingTask(q, gate, started, &firstDone);

  std::atomic<bool> adding{false};
  std::promise<void> secondRan;
  auto second = std::async(std::launch::async, [&] {
    adding = true;
    q.AddAsyncTask([&] { secondRan.set_value(); });
    EXPECT_TRUE(firstDone.load());
  });
  while (!adding) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the adder reach the wait
  gate.Open();
  EXPECT_TRUE(Returns(second));
  secondRan.get_future().wait();  // nothing was discarded
}

TEST(DispatchQueue2Test, WaitModeBlocksAtCapacity) {
  DispatchQueue2 q(2, "wait2");
  Gate gate;
  std::promise<void> started;
  std::atomic<bool> firstDone{false};
  PutBlockingTask(q, gate, started, &firstDone);
  Recorder rec;
  q.AddAsyncTask([&] { rec.Add(1); });
  std::promise<void> thirdRan;
  auto third = std::async(std::launch::async, [&] {
    q.AddAsyncTask([&] {
      rec.Add(3);
      thirdRan.set_value();
    });
    EXPECT_TRUE(firstDone.load());
  });
  gate.Open();
  EXPECT_TRUE(Returns(third));
  thirdRan.get_future().wait();
  EXPECT_EQ(rec.Ids(), (std::vector<int>{1, 3}));  // nothing dropped in wait mode
}

}  // namespace
}  // namespace brenk
