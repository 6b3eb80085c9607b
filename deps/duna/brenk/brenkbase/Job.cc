#include "Job.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>

namespace brenk {

const char* const kJobNotifyProgress = "progress";
const char* const kJobNotifyStatus = "status";

int Job::GetStatus() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

void Job::WaitEnd() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [&] { return status_ == kFinished || status_ == kCancelled; });
}

std::pair<Any, int64_t> Job::GetResult() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {result_, resultCode_};
}

void Job::SetStatus(int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = status;
  cv_.notify_all();
}

Job::Outcome Job::Execute() {
  if (IsCancelled() || !work_) return {kCancelled, Any(), 0};
  SetStatus(kRunning);
  Outcome outcome{kFinished, Any(), -1};
  try {
    outcome.code = work_(*this, &outcome.result);
  } catch (const std::exception& e) {
    zor::StreamCString(LOG(3) << "job threw: ", e.what());
  } catch (...) {
    LOG(3) << "job threw an unknown exception";
  }
  return outcome;
}

void Job::End(Outcome outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  result_ = std::move(outcome.result);
  resultCode_ = outcome.code;
  status_ = outcome.status;
  cv_.notify_all();
}

JobWeaver::JobWeaver(int maxThreads, const std::string& name)
    : maxThreads_(std::max(1, maxThreads)), name_(name) {}

JobWeaver::~JobWeaver() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!finish_ && jobs_.empty() && executingJobs_.empty()) FinishLocked(lock);
  CHECK(finish_) << "JobWeaver still has job running, must Finish() before destruct. (" << name_ << ")";
  CHECK(jobs_.empty());
  CHECK(executingJobs_.empty());
}

bool JobWeaver::AddJob(const std::shared_ptr<Job>& job) {
  if (!job) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  if (finish_) {
    lock.unlock();
    job->SetStatus(Job::kCancelled);
    return false;
  }
  JoinExited(lock);
  job->SetStatus(Job::kQueued);
  jobs_.push_back(job);
  if (idleThreads_ == 0 && liveThreads_ < maxThreads_) {
    ++liveThreads_;
    threads_.emplace_back(&JobWeaver::WorkerLoop, this);
  }
  cv_.notify_all();
  return true;
}

void JobWeaver::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  FinishLocked(lock);
}

void JobWeaver::FinishLocked(std::unique_lock<std::mutex>& lock) {
  auto itr = std::find(activeThreads_.begin(), activeThreads_.end(), gettid());
  CHECK(itr == activeThreads_.end()) << "Can't call Finish in job working thread";
  finish_ = true;
  cv_.notify_all();
  cv_.wait(lock, [&] {
    return jobs_.empty() && executingJobs_.empty() && activeThreads_.empty() && liveThreads_ == 0;
  });
  // Workers have left; they need the lock no more.
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  exited_.clear();
}

// Joins workers that left on their idle timeout.
void JobWeaver::JoinExited(std::unique_lock<std::mutex>& /*lock*/) {
  for (auto id : exited_) {
    auto it = std::find_if(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == id; });
    if (it != threads_.end()) {
      it->join();
      threads_.erase(it);
    }
  }
  exited_.clear();
}

void JobWeaver::WorkerLoop() {
  const pid_t tid = gettid();
  std::unique_lock<std::mutex> lock(mutex_);
  activeThreads_.push_back(tid);
  for (;;) {
    while (jobs_.empty() && !finish_) {
      ++idleThreads_;
      bool woke = cv_.wait_for(lock, std::chrono::milliseconds(idleTimeoutMs_),
                               [&] { return !jobs_.empty() || finish_; });
      --idleThreads_;
      if (!woke) break;
    }
    if (jobs_.empty()) break;  // finishing, or idle too long
    std::shared_ptr<Job> job = jobs_.front();
    jobs_.pop_front();
    executingJobs_.push_back(job);
    lock.unlock();
    Job::Outcome outcome = job->Execute();
    lock.lock();
    // Off the list before waiters wake, so an owner may destroy the runner
    // right after the last WaitEnd.
    executingJobs_.remove(job);
    job->End(std::move(outcome));
    cv_.notify_all();
  }
  activeThreads_.erase(std::find(activeThreads_.begin(), activeThreads_.end(), tid));
  --liveThreads_;
  if (!finish_) exited_.push_back(std::this_thread::get_id());
  cv_.notify_all();
}

}  // namespace brenk
