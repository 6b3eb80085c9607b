#include "llog.h"

#include <pthread.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace zor {

bool log_to_stderr = false;
bool warn_error_to_stderr = true;
STLog Log(1);

namespace {
const char* const kLevelLetters[4] = {"V", "I", "W", "E"};

const char* LevelLetter(int level) {
  return (level >= 0 && level < 4) ? kLevelLetters[level] : "?";
}

std::string BaseName(const std::string& file) {
  size_t pos = file.rfind('/');
  return pos == std::string::npos ? file : file.substr(pos + 1);
}
}  // namespace

Configuration& Configuration::GetInstance() {
  static Configuration instance;
  return instance;
}

namespace {
// The bracketed local time into out (64 bytes at least); its length.
size_t TimeText(char* out) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  int64_t us = int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
  time_t secs = time_t(us / 1000000);
  // The local time of a second is formatted once per thread: lines come thousands a second.
  thread_local time_t cachedSecs = -1;
  thread_local char buf[64] = {0};
  if (secs != cachedSecs) {
    struct tm local;
    localtime_r(&secs, &local);
    buf[0] = 0;
    strftime(buf, sizeof(buf), "%m-%d %T", &local);
    cachedSecs = secs;
  }
  int ms = int(us / 1000 - (us / 1000000) * 1000);
  size_t n = strnlen(buf, sizeof(buf) - 1);
  out[0] = '[';
  memcpy(out + 1, buf, n);
  const char digits[] = {'.', char('0' + ms / 100), char('0' + ms / 10 % 10), char('0' + ms % 10), ']'};
  memcpy(out + 1 + n, digits, sizeof(digits));
  return 1 + n + sizeof(digits);
}
}  // namespace

std::string GetTimeStr() {
  char text[80];
  return std::string(text, TimeText(text));
}

namespace {
// Every log line names its process and thread: both are asked of the system once, the process
// again in a child after fork.
// Threads logging at once may each set it, to the same value.
std::atomic<uint64_t> cachedPid{0};
void ForgetPid() { cachedPid.store(0, std::memory_order_relaxed); }
}  // namespace

uint64_t GetPid() {
  static const int registered = pthread_atfork(nullptr, nullptr, ForgetPid);
  (void)registered;
  uint64_t pid = cachedPid.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = uint64_t(getpid());
    cachedPid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

uint64_t GetTid() {
  thread_local uint64_t tid = 0;
  thread_local uint64_t pid = 0;
  // A child forked from this thread keeps the thread's variables but is a thread of its own.
  if (tid == 0 || pid != GetPid()) {
    tid = uint64_t(gettid());
    pid = GetPid();
  }
  return tid;
}

void StringAppendV(std::string* dst, const char* format, va_list ap) {
  char space[1024];
  va_list copy;
  va_copy(copy, ap);
  int result = vsnprintf(space, sizeof(space), format, copy);
  va_end(copy);
  if (result < 0) return;
  if (result < int(sizeof(space))) {
    dst->append(space, size_t(result));
    return;
  }
  std::vector<char> buf(size_t(result) + 1);
  va_copy(copy, ap);
  int again = vsnprintf(buf.data(), buf.size(), format, copy);
  va_end(copy);
  if (again >= 0 && again <= result) dst->append(buf.data(), size_t(again));
}

std::string StringPrintf(const char* format, ...) {
  std::string out;
  va_list ap;
  va_start(ap, format);
  StringAppendV(&out, format, ap);
  va_end(ap);
  return out;
}

std::ostream& StreamCString(std::ostream& os, const char* s) { return os << (s ? s : "null"); }

namespace {
constexpr size_t kHeadRoom = 1024;

char* PutUnsigned(char* p, unsigned long v) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) *p++ = digits[--n];
  return p;
}

// The head of a line written straight into out (kHeadRoom bytes), the text GetHead's formatting
// gives, without its temporary strings: lines come thousands a second. 0 where it does not fit
// or the line number is negative: the formatted way then writes it.
size_t FormatHead(char* out, const std::string& file, int line, int level) {
  size_t slash = file.rfind('/');
  const char* base = slash == std::string::npos ? file.data() : file.data() + slash + 1;
  size_t baseLength = file.size() - size_t(base - file.data());
  if (line < 0 || baseLength > kHeadRoom - 160) return 0;
  char* p = out + TimeText(out);
  *p++ = ' ';
  *p++ = ' ';
  p = PutUnsigned(p, (unsigned long)GetPid());
  *p++ = ' ';
  p = PutUnsigned(p, (unsigned long)GetTid());
  *p++ = ' ';
  const char* letter = LevelLetter(level);
  *p++ = letter[0];
  *p++ = ' ';
  memcpy(p, base, baseLength);
  p += baseLength;
  *p++ = ':';
  for (int width = line >= 1000 ? 0 : line >= 100 ? 1 : line >= 10 ? 2 : 3; width > 0; width--) *p++ = '0';
  p = PutUnsigned(p, (unsigned long)line);
  *p++ = ':';
  *p++ = ' ';
  *p++ = ' ';
  return size_t(p - out);
}
}  // namespace

LLogMessage::LLogMessage(const std::string& file, const std::string& /*function*/, int line, int level)
    : check_(false), level_(level) {
  char head[kHeadRoom];
  size_t n = FormatHead(head, file, line, level_);
  if (n > 0)
    this->write(head, std::streamsize(n));
  else
    *this << GetHead(file, line);
}

LLogMessage::LLogMessage(const std::string& condition, const std::string& file, const std::string& /*function*/,
                         int line)
    : check_(true), level_(3) {
  *this << GetHead(file, line) << "[" << "Check failed (" << condition << ")" << " " << BaseName(file) << ":" << line
        << "]";
}

LLogMessage::~LLogMessage() {
  LLog::Instance().Write(*this);
  if (check_) abort();
}

std::string LLogMessage::GetHead(const std::string& file, int line) const {
  char head[1024];
  int n = snprintf(head, sizeof(head), "%s  %lu %lu %s %s:%04d:  ", GetTimeStr().c_str(), (unsigned long)GetPid(),
                   (unsigned long)GetTid(), LevelLetter(level_), BaseName(file).c_str(), line);
  if (n >= 0 && n < int(sizeof(head))) return std::string(head, size_t(n));
  std::string place = StringPrintf("%s:%04d", BaseName(file).c_str(), line);
  return StringPrintf("%s  %lu %lu %s %s:  ", GetTimeStr().c_str(), (unsigned long)GetPid(), (unsigned long)GetTid(),
                      LevelLetter(level_), place.c_str());
}

LLog& LLog::Instance() {
  static LLog instance;
  return instance;
}

LLog::~LLog() {
  std::lock_guard<std::mutex> lock(fileMutex_);
  if (file_) fclose(file_);
  file_ = nullptr;
}

void LLog::Write(const LLogMessage& message) {
  if (message.level() < Configuration::GetInstance().minLevel) return;
  std::string text = message.str();
  // One line end: a text that carries its own (a quoted system message) gets no second.
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  bool toErr = log_to_stderr || ((message.level() == 2 || message.level() == 3) && warn_error_to_stderr);
  FILE* target = toErr ? stderr : stdout;
  fwrite(text.data(), 1, text.size(), target);
  if (!toErr) fflush(stdout);
  std::lock_guard<std::mutex> lock(fileMutex_);
  if (file_) {
    fwrite(text.data(), 1, text.size(), file_);
    fflush(file_);
  }
}

void LLog::DupLogToFile(const std::string& path, bool append) {
  FILE* f = fopen(path.c_str(), append ? "a+" : "w+");
  if (!f) {
    fputs(" open log file err........\n", stderr);
    fflush(stderr);
    return;
  }
  FILE* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(fileMutex_);
    old = file_;
    file_ = f;
  }
  // No writer holds the old file once it is swapped out under the lock.
  if (old) fclose(old);
}

void STLog::output(const char* tag, const char* level, const char* text) {
  char buf[1024] = {0};
  int n = snprintf(buf, sizeof(buf), "%s  %lu %lu %s %s:  %s\n", GetTimeStr().c_str(), (unsigned long)GetPid(),
                   (unsigned long)GetTid(), level, tag, text);
  if (n < 0) return;
  size_t len = std::min(size_t(n), sizeof(buf) - 1);
  int fd = fd_;
  if (fd == 1 && warn_error_to_stderr && level && (level[0] == 'W' || level[0] == 'E')) fd = 2;
  ssize_t written = write(fd, buf, len);
  if (written < ssize_t(len)) {
    fprintf(stderr, "log write not complete, %d/%d(%s)\n", int(written), int(len), strerror(errno));
  }
}

void STLog::w(const char* tag, const char* format, ...) {
  char buf[1024] = {0};
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof(buf), format, ap);
  va_end(ap);
  output(tag ? tag : "zor", "W", buf);
}

}  // namespace zor

PerformanceTrackingObj::~PerformanceTrackingObj() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
  ::zor::LLogMessage("llog.h", "~PerformanceTrackingObj", 317, 1).self()
      << "[" << name_ << "]" << " in [" << (ns / 1000000) << " ms]";
}
