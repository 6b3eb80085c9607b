/*
 * Follows a Job from queued through running to finished or cancelled, and the JobWeaver that runs
 * jobs on worker threads. The tests order the threads with Gate and promises, and poll with a
 * deadline where there is nothing to wait on. Jobs are held by shared pointer, so a test can still
 * read status and result after the weaver has run them.
 */
#include "brenkbase/Job.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "Gate.h"

namespace brenk {
namespace {

std::shared_ptr<Job> ValueJob(bool value, int64_t code) {
  // The two outputs are separate: GetResult gives the Any as first and the returned code as
  // second.
  return std::make_shared<Job>([value, code](const Job&, Any* result) {
    *result = value;
    return code;
  });
}

TEST(JobTest, CancelFlagAndEmptyResult) {
  Job job([](const Job&, Any*) { return int64_t(0); });
  EXPECT_FALSE(job.IsCancelled());
  // The return value tells whether the job had been cancelled before this call, so the first gives
  // false and the second true.
  EXPECT_FALSE(job.CancelAsync());
  EXPECT_TRUE(job.CancelAsync());
  EXPECT_TRUE(job.IsCancelled());
  auto result = job.GetResult();
  EXPECT_TRUE(result.first.IsEmpty());
  EXPECT_EQ(result.second, 0);
}

TEST(JobTest, JobsRunAndStoreTheirResults) {
  JobWeaver weaver(1, "SamplerUploader");
  // One hour, so the worker does not leave for idleness during the test.
  weaver.idleTimeoutMs_ = 3600000;
  std::vector<std::shared_ptr<Job>> jobs;
  for (int i = 0; i < 20; ++i) {
    jobs.push_back(ValueJob(i % 2 == 0, i));
    EXPECT_TRUE(weaver.AddJob(jobs.back()));
  }
  for (int i = 0; i < 20; ++i) {
    jobs[i]->WaitEnd();
    EXPECT_EQ(jobs[i]->GetStatus(), Job::kFinished);
    auto result = jobs[i]->GetResult();
    EXPECT_EQ(result.first.AnyCast<bool>(), i % 2 == 0);
    EXPECT_EQ(result.second, i);
  }
  jobs[0]->WaitEnd();  // already ended: returns at once
  weaver.Finish();
}

TEST(JobTest, WaitEndBlocksWhileRunningAndFinishDrainsQueue) {
  // A single worker, so the second job cannot start while the first holds the gate.
  JobWeaver weaver(1, "drain");
  Gate gate;
  std::promise<void> started;
  auto blocking = std::make_shared<Job>([&](const Job& self, Any* result) {
    started.set_value();
    gate.Wait();
    *result = self.IsCancelled();
    return int64_t(5);
  });
  ASSERT_TRUE(weaver.AddJob(blocking));
  auto queued = ValueJob(true, 9);
  ASSERT_TRUE(weaver.AddJob(queued));
  // Without this wait the worker might not have picked the job up yet, and its status could still
  // be kQueued.
  started.get_future().wait();
  EXPECT_EQ(blocking->GetStatus(), Job::kRunning);
  EXPECT_EQ(queued->GetStatus(), Job::kQueued);

  auto waiter = std::async(std::launch::async, [&] { blocking->WaitEnd(); });
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(10)), std::future_status::timeout);
  blocking->CancelAsync();  // the job sees the flag itself
  // Finish waits for the queue to drain, and the first job ends only after the gate opens below.
  // Called on this thread it would never return.
  auto finisher = std::async(std::launch::async, [&] { weaver.Finish(); });
  gate.Open();
  waiter.get();
  finisher.get();
  EXPECT_TRUE(blocking->GetResult().first.AnyCast<bool>());
  EXPECT_EQ(queued->GetStatus(), Job::kFinished);  // run, not dropped
  EXPECT_EQ(queued->GetResult().second, 9);

  auto late = ValueJob(true, 1);
  // A refused job is ended as cancelled, so WaitEnd on it returns instead of hanging.
  EXPECT_FALSE(weaver.AddJob(late));
  late->WaitEnd();
  EXPECT_EQ(late->GetStatus(), Job::kCancelled);
}

TEST(JobTest, CancelledBeforeStartEndsWithoutRunning) {
  JobWeaver weaver(2, "cancel");
  bool ran = false;
  auto job = std::make_shared<Job>([&](const Job&, Any*) {
    ran = true;
    return int64_t(1);
  });
  // Cancelled before it is handed over, so no worker can start it first.
  job->CancelAsync();
  weaver.AddJob(job);
  job->WaitEnd();
  EXPECT_EQ(job->GetStatus(), Job::kCancelled);
  EXPECT_FALSE(ran);
}

// Linux lists each live thread of a process under /proc/self/task, so a missing entry means that
// the thread itself has ended.
bool ThreadExists(pid_t tid) {
  return access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0;
}

// Polls until `done` holds or 10 s have passed.
template <typename F>
bool EventuallyTrue(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(JobTest, IdleWorkersLeaveAndComeBack) {
  JobWeaver weaver(2, "idle");
  weaver.idleTimeoutMs_ = 1;
  std::vector<pid_t> workers;
  for (int round = 0; round < 5; ++round) {
    std::atomic<pid_t> worker{0};
    auto job = std::make_shared<Job>([&worker, round](const Job&, Any*) {
      worker = gettid();
      return int64_t(round);
    });
    ASSERT_TRUE(weaver.AddJob(job));
    // A new worker must come for the job even though the last one left.
    ASSERT_TRUE(EventuallyTrue([&] { return job->GetStatus() == Job::kFinished; })) << round;
    EXPECT_EQ(job->GetResult().second, round);
    // The job stored its id before its status became kFinished, so the value is set by now.
    const pid_t tid = worker;
    EXPECT_EQ(std::count(workers.begin(), workers.end(), tid), 0) << "an idle worker stayed";
    workers.push_back(tid);
    // The worker leaves once it has been idle for the time-out.
    EXPECT_TRUE(EventuallyTrue([&] { return !ThreadExists(tid); })) << round;
  }
}

// No job was ever added, so destruction without Finish must not end the process.
TEST(JobTest, UnusedRunnerIsDestroyedSilently) { JobWeaver weaver(1, "unused"); }

TEST(JobDeathTest, MisuseEndsProcess) {
  // The "threadsafe" style runs the test binary anew for the child instead of only forking, which
  // matters as these tests start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto* weaver = new JobWeaver(1, "SamplerUploader");
        auto forever = std::make_shared<Job>([](const Job&, Any*) {
          // The temporary promise lives until the end of the full expression, so the wait gets
          // neither a value nor a broken promise.
          std::promise<void>().get_future().wait();
          return int64_t(0);
        });
        weaver->AddJob(forever);
        weaver->AddJob(ValueJob(true, 0));
        delete weaver;
      },
      "must Finish\\(\\) before destruct. \\(SamplerUploader\\)");

  EXPECT_DEATH(
      {
        JobWeaver weaver(1, "self");
        auto job = std::make_shared<Job>([&](const Job&, Any*) {
          // Finish waits for the workers, so a worker calling it would wait for itself.
          weaver.Finish();
          return int64_t(0);
        });
        weaver.AddJob(job);
        job->WaitEnd();
      },
      "Can't call Finish in job working thread");
}

}  // namespace
}  // namespace brenk
