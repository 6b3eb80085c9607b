// Asynchronous jobs and the named runner that executes them on worker threads.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Any.h"

namespace brenk {

extern const char* const kJobNotifyProgress;  // "progress"
extern const char* const kJobNotifyStatus;    // "status"

class Job {
 public:
  enum Status {
    kCreated = 0,
    kQueued = 1,
    kRunning = 2,
    kFinished = 3,   // the work ran
    kCancelled = 4,  // ended without running
  };
  // Fills the result and returns the result code; should look at
  // IsCancelled() from time to time.
  using Work = std::function<int64_t(const Job& job, Any* result)>;

  explicit Job(Work work) : work_(std::move(work)) {}

  // Returns the previous value of the flag.
  bool CancelAsync() { return cancel_.exchange(true); }
  bool IsCancelled() const { return cancel_.load(); }
  int GetStatus() const;
  void WaitEnd();
  std::pair<Any, int64_t> GetResult() const;

 private:
  friend class JobWeaver;
  struct Outcome {
    int status;
    Any result;
    int64_t code;
  };
  void SetStatus(int status);
  // Runs the work unless cancelled; End() publishes the outcome.
  Outcome Execute();
  void End(Outcome outcome);

  Work work_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int status_ = kCreated;
  Any result_;
  int64_t resultCode_ = 0;
  std::atomic<bool> cancel_{false};
};

class JobWeaver {
 public:
  // maxThreads: workers running at most (at least 1).
  JobWeaver(int maxThreads, const std::string& name);
  ~JobWeaver();

  // Queues the job; after Finish the job is ended as cancelled and false returned.
  bool AddJob(const std::shared_ptr<Job>& job);
  // Runs every queued job to its end and joins the workers.
  void Finish();

  // How long an idle worker waits for a job before it exits, in ms.
  int idleTimeoutMs_ = 5000;

  JobWeaver(const JobWeaver&) = delete;
  JobWeaver& operator=(const JobWeaver&) = delete;

 private:
  void FinishLocked(std::unique_lock<std::mutex>& lock);
  void WorkerLoop();
  void JoinExited(std::unique_lock<std::mutex>& lock);

  int maxThreads_;
  std::string name_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::list<std::shared_ptr<Job>> jobs_;
  std::list<std::shared_ptr<Job>> executingJobs_;
  std::vector<pid_t> activeThreads_;
  std::list<std::thread> threads_;
  bool finish_ = false;
  int liveThreads_ = 0;  // started and not yet exited
  int idleThreads_ = 0;
  std::vector<std::thread::id> exited_;
};

}  // namespace brenk
