// Byte sources and a local HTTP server for the media library's tests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "av_toolbox/iosource/io_source.h"

namespace zor {
namespace test {

// Bytes i % 251, so every position can be checked.
std::vector<uint8_t> Pattern(size_t size);

// Seekable source over memory. Optionally fails reads past `fail_at` with
// `fail_error`, or blocks every read until interrupted (`block_reads`).
class MemorySource : public IOSource {
 public:
  explicit MemorySource(std::vector<uint8_t> data) : data_(std::move(data)) {}

  bool Seekable() override { return seekable_; }
  bool Writable() override { return false; }
  int32_t Read(uint8_t* buffer, int32_t length) override;
  int32_t Write(const uint8_t*, int32_t) override { return AVERROR(EINVAL); }
  int64_t Seek(int64_t offset, int32_t whence) override;
  void Interrupt() override;
  void Dispose() override {}
  IOSourceState GetIOSourceState() override { return IOSourceState(); }
  int64_t GetFileSize() override { return int64_t(data_.size()); }
  int32_t GetError() override { return error_; }

  // Waits until a read has started (and, with block_reads, is blocked).
  void WaitForReadStarted();
  // Waits until a read is blocked by block_reads_, or WakeWaiters is called.
  void WaitForBlockedRead();
  void WakeWaiters();

  bool seekable_ = true;
  std::atomic<bool> block_reads_{false};  // may be switched on while a reader runs
  int blocked_reads_ = 0;
  int64_t fail_at_ = -1;
  int32_t fail_error_ = AVERROR(EIO);
  int fail_next_seeks_ = 0;  // that many positioning seeks fail with AVERROR(EIO)
  std::atomic<int> seek_calls_{0};     // positioning seeks (not size queries)
  std::atomic<int> reads_started_{0};
  std::vector<int64_t> seek_targets_;  // SEEK_SET targets, in order

 private:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
  int32_t error_ = 0;
  std::mutex mutex_;
  std::condition_variable cond_;
  bool interrupted_ = false;
  bool woken_ = false;
};

// HTTP/1.1 server on 127.0.0.1 serving one body to every GET (with Range
// support). From request number `stall_from` on (1-based; 0 never) it sends
// the headers and then nothing until it is stopped.
class LocalHttpServer {
 public:
  LocalHttpServer(std::vector<uint8_t> body, int stall_from);
  ~LocalHttpServer();
  std::string Url(const std::string& path) const;
  // Waits until a stalled response's headers are out.
  void WaitForStall();
  // Requests answered so far.
  int Requests() const { return requests_.load(); }
  // Later requests get this body.
  void SetBody(std::vector<uint8_t> body);
  // Requests numbered `request` and later (1-based, since start) stall.
  void StallFrom(int request);

 private:
  void Serve();
  void Answer(int fd, int number);

  std::vector<uint8_t> body_;
  int stall_from_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable cond_;
  bool stalled_ = false;
  std::vector<int> open_fds_;
  std::atomic<int> requests_{0};
};

// A tmpfs of `bytes` at dir, in a mount namespace of this (child) process
// only; as an ordinary user through a user namespace. False when the system
// allows neither.
bool MountSmallTmpfs(const std::string& dir, size_t bytes);

// Runs `body` in a forked child; its result is the child's exit code, and a
// signal that ends the child gives 128 + the signal number.
int ExitCodeInChild(const std::function<int()>& body);

// Captures the program log (stdout and stderr) of a scope.
class LogCapture {
 public:
  LogCapture();
  std::string Stop();
  ~LogCapture();

 private:
  bool running_ = true;
};

}  // namespace test
}  // namespace zor
