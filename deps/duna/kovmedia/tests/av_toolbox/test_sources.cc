/*
 * Supplies helpers for the media tests: a memory byte source with scripted failures and blocking,
 * a loopback HTTP server, a child process runner, a size-limited tmpfs and output capture.
 * MemorySource and LocalHttpServer each signal progress through a condition variable, so a test
 * can wait for an exact moment instead of sleeping. The server's single thread answers one
 * connection before it accepts the next. MountSmallTmpfs changes the namespaces of the calling
 * process, so it belongs inside a body run by ExitCodeInChild.
 */
#include "test_sources.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "FileUtil.h"

extern "C" {
#include <libavformat/avio.h>
}

namespace zor {
namespace test {

bool MountSmallTmpfs(const std::string& dir, size_t bytes) {
  // Both ids are read before unshare, because in a new user namespace they show as the overflow id
  // until the maps are written.
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  if (uid != 0) {
    auto put = [](const char* file, const std::string& text) {
      return brenk::WriteFile(file, text.data(), long(text.size()));
    };
    // The order matters: the kernel refuses an unprivileged gid_map until setgroups is denied. For
    // user 1000 the map "0 1000 1" makes that one id root inside the namespace.
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  // Turns off mount propagation, so the tmpfs does not show up outside this namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("none", dir.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
}

int ExitCodeInChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
  // otherwise run or be flushed twice.
  if (child == 0) _exit(body());
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  // A child ended by signal 9 gives 137; a failed fork or wait gives -1.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> v(size);
  // 251 is prime, so the pattern does not line up with power-of-two blocks: byte 256 holds 5, not
  // 0.
  for (size_t i = 0; i < size; ++i) v[i] = uint8_t(i % 251);
  return v;
}

int32_t MemorySource::Read(uint8_t* buffer, int32_t length) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counted before any other check, so reads that go on to block or fail also wake
  // WaitForReadStarted.
  ++reads_started_;
  cond_.notify_all();
  if (block_reads_) {
    ++blocked_reads_;
    cond_.notify_all();
    // Waiting releases the mutex, which lets Interrupt in. The flag is not cleared again, so later
    // reads return AVERROR_EXIT.
    cond_.wait(lock, [&] { return interrupted_; });
  }
  if (interrupted_) return AVERROR_EXIT;
  if (fail_at_ >= 0 && pos_ >= fail_at_) return error_ = fail_error_;
  int64_t end = int64_t(data_.size());
  // Bytes before the failure point are still delivered: with fail_at_ 100, a read of 64 at
  // position 80 returns 20 and the next one fails.
  if (fail_at_ >= 0) end = std::min(end, fail_at_);
  if (pos_ >= end) return AVERROR_EOF;
  int32_t n = int32_t(std::min<int64_t>(length, end - pos_));
  memcpy(buffer, data_.data() + pos_, size_t(n));
  pos_ += n;
  return n;
}

int64_t MemorySource::Seek(int64_t offset, int32_t whence) {
  std::lock_guard<std::mutex> lock(mutex_);
  whence &= ~AVSEEK_FORCE;
  // Size queries are answered even when the source is not seekable, and they do not count as
  // seeks.
  if (whence == AVSEEK_SIZE) return int64_t(data_.size());
  if (!seekable_) return AVERROR(ENOSYS);
  ++seek_calls_;
  if (fail_next_seeks_ > 0) {
    --fail_next_seeks_;
    return AVERROR(EIO);
  }
  int64_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? pos_ + offset : int64_t(data_.size()) + offset;
  // Noted before the range check, so a negative target is listed although it is refused.
  if (whence == SEEK_SET) seek_targets_.push_back(offset);
  if (target < 0) return AVERROR(EINVAL);
  pos_ = target;
  return pos_;
}

void MemorySource::Interrupt() {
  std::lock_guard<std::mutex> lock(mutex_);
  interrupted_ = true;
  cond_.notify_all();
}

void MemorySource::WaitForBlockedRead() {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait(lock, [&] { return blocked_reads_ > 0 || woken_; });
}

void MemorySource::WakeWaiters() {
  std::lock_guard<std::mutex> lock(mutex_);
  woken_ = true;
  cond_.notify_all();
}

void MemorySource::WaitForReadStarted() {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait(lock, [&] { return reads_started_ > 0; });
}

LocalHttpServer::LocalHttpServer(std::vector<uint8_t> body, int stall_from)
    : body_(std::move(body)), stall_from_(stall_from) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  EXPECT_EQ(bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  EXPECT_EQ(listen(listen_fd_, 8), 0);
  socklen_t len = sizeof(addr);
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  // Port 0 made the kernel choose a free port; this is the one it picked.
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread(&LocalHttpServer::Serve, this);
}

LocalHttpServer::~LocalHttpServer() {
  stop_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cond_.notify_all();
  }
  // The thread must be gone before the sockets are closed, as Answer may still add to open_fds_.
  // An idle Serve notices stop_ within its 50 ms poll.
  thread_.join();
  for (int fd : open_fds_) close(fd);
  close(listen_fd_);
}

std::string LocalHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LocalHttpServer::WaitForStall() {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait(lock, [&] { return stalled_; });
}

void LocalHttpServer::SetBody(std::vector<uint8_t> body) {
  std::lock_guard<std::mutex> lock(mutex_);
  body_ = std::move(body);
}

void LocalHttpServer::StallFrom(int request) {
  std::lock_guard<std::mutex> lock(mutex_);
  stall_from_ = request;
}

void LocalHttpServer::Serve() {
  int number = 0;
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    requests_++;
    Answer(fd, ++number);
  }
}

void LocalHttpServer::Answer(int fd, int number) {
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) {
      close(fd);
      return;
    }
    request.append(buf, size_t(n));
  }
  std::vector<uint8_t> body;
  int stall_from;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Working on copies keeps the lock free during network calls, and SetBody cannot change a
    // response that is already under way.
    body = body_;
    stall_from = stall_from_;
  }
  size_t start = 0;
  size_t at = request.find("Range: bytes=");
  // 13 is the length of "Range: bytes=". For "bytes=100-199" the number parsed is 100, and the
  // response runs from there to the end of the body.
  if (at != std::string::npos) start = std::stoul(request.substr(at + 13));
  if (start > body.size()) start = body.size();
  std::string head = std::string(start ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n") +
                     "Content-Length: " + std::to_string(body.size() - start) + "\r\n" +
                     "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(body.size() - 1) + "/" +
                     std::to_string(body.size()) + "\r\nAccept-Ranges: bytes\r\nConnection: close\r\n\r\n";
  // MSG_NOSIGNAL turns a client that hung up into an error return instead of a SIGPIPE that would
  // end the test program.
  send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  if (stall_from > 0 && number >= stall_from) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set only after the headers were sent, which is what WaitForStall relies on.
    stalled_ = true;
    open_fds_.push_back(fd);  // kept open and silent until the server stops
    cond_.notify_all();
    return;
  }
  send(fd, body.data() + start, body.size() - start, MSG_NOSIGNAL);
  close(fd);
}

LogCapture::LogCapture() {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
}

std::string LogCapture::Stop() {
  // Lets the destructor call Stop after the test did, without ending the same capture twice.
  if (!running_) return "";
  running_ = false;
  std::string out = testing::internal::GetCapturedStdout();
  return out + testing::internal::GetCapturedStderr();
}

LogCapture::~LogCapture() { Stop(); }

}  // namespace test
}  // namespace zor
