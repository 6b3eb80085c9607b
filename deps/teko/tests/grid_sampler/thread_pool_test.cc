/*
 * Checks the life of a ThreadPool: threads start with the first task and carry the pool's name,
 * tasks hand results or exceptions back through futures, and the destructor lets queued tasks
 * finish while new ones are refused.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "thread_pool.h"

namespace teko {
namespace {

std::string ThreadName() {
  char name[32] = {};
  // Asks for the name of the calling thread, so it has to run as a pool task to see a worker's
  // name. Linux limits such names to 15 characters, well within the buffer.
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

TEST(ThreadPool, ThreadsStartWithTheFirstTaskAndCarryTheName) {
  const struct {
    const char* name;
    const char* thread;
  } names[] = {{"grid_sampler", "grid_sampler"}, {"", "teko"}};
  for (const auto& n : names) {
    ThreadPool pool(3, n.name);
    EXPECT_EQ(pool.StartedThreads(), 0u);
    // Waiting on the future ensures that a worker has run. One task is enough to start all three
    // threads, and an empty pool name falls back to teko.
    EXPECT_EQ(pool.enqueue(ThreadName).get(), n.thread);
    EXPECT_EQ(pool.StartedThreads(), 3u);
  }
  ThreadPool idle(4, "idle");
  EXPECT_EQ(idle.StartedThreads(), 0u);
}

TEST(ThreadPool, TasksRunInOrderWithArgumentsAndFinishBeforeTheJoin) {
  // A plain vector is enough because the single worker makes all the pushes, and the test reads it
  // after the pool is gone.
  std::vector<int> order;
  std::atomic<int> ran{0};
  {
    ThreadPool pool(1, "order");
    std::future<int> sum = pool.enqueue([](int a, int b) { return a + b; }, 2, 40);
    for (int i = 0; i < 20; ++i) pool.enqueue([&order, &ran, i] {
      order.push_back(i);
      ++ran;
    });
    EXPECT_EQ(sum.get(), 42);
  }
  // Nobody waits for these 20 tasks, so the full count shows that the destructor runs what is
  // still queued before it joins.
  EXPECT_EQ(ran.load(), 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[size_t(i)], i);
}

TEST(ThreadPool, TaskExceptionsComeBackThroughTheFuture) {
  ThreadPool pool(2, "throws");
  std::future<int> f = pool.enqueue([]() -> int { throw std::logic_error("task failed"); });
  try {
    // get rethrows the task's exception in this thread; reaching the next line means that it was
    // lost.
    f.get();
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "task failed");
  }
}

TEST(ThreadPool, AStoppingPoolRefusesTasks) {
  // Held by pointer so that another thread can start the destructor while the task still uses the
  // pool.
  ThreadPool* pool = new ThreadPool(1, "stop");
  std::string refused;
  std::atomic<bool> go{false};
  // The task waits until the destructor has set stop, then tries to queue another.
  pool->enqueue([&] {
    while (!go) std::this_thread::yield();
    // The time limit keeps the test from hanging if Stopped never turns true; refused then stays
    // empty and the check at the end fails.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pool->Stopped() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    try {
      pool->enqueue([] {});
    } catch (const std::runtime_error& e) {
      refused = e.what();
    }
  });
  // Deleting waits for the running task, and that task waits for go, so the delete needs its own
  // thread while this one sets the flag.
  std::thread destroyer([pool] { delete pool; });
  go = true;
  // After this join the worker has ended too, so refused can be read without a lock.
  destroyer.join();
  EXPECT_EQ(refused, "enqueue on stopped ThreadPool");
}

}  // namespace
}  // namespace teko
