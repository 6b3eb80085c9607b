// Stream logging used program-wide: LOG(level) << ...; CHECK(cond) << ...
#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>

namespace zor {

extern bool log_to_stderr;        // every line to stderr
extern bool warn_error_to_stderr; // W and E lines to stderr

// LLog::Write drops messages below minLevel; the levels are 0 for V, 1 for I, 2 for W and 3 for E.
struct Configuration {
  int minLevel = 0;
  static Configuration& GetInstance();
};

// One log line: the constructor streams in the head, the caller appends the text, and the
// destructor writes the result, which for the LOG macro is at the end of the statement.
class LLogMessage : public std::ostringstream {
 public:
  LLogMessage(const std::string& file, const std::string& function, int line, int level);
  // A failed check logs at level 3, and the destructor then aborts the process even when minLevel
  // suppresses the line.
  LLogMessage(const std::string& condition, const std::string& file, const std::string& function, int line);
  ~LLogMessage() override;

  std::string GetHead(const std::string& file, int line) const;
  // Lvalue access, so that every << after it works on std::ostream&.
  LLogMessage& self() { return *this; }
  int level() const { return level_; }
  bool isCheck() const { return check_; }

  // A copy would be written a second time by its own destructor.
  LLogMessage(const LLogMessage&) = delete;
  LLogMessage& operator=(const LLogMessage&) = delete;

 private:
  bool check_ = false;
  int level_ = 1;
};

class LLog {
 public:
  static LLog& Instance();
  // Flushes stdout and the duplicate file after each line, so the message of a failed check is out
  // before the abort.
  void Write(const LLogMessage& message);
  // Opens the new file before swapping it in, so a failed open leaves the current duplicate in
  // use.
  void DupLogToFile(const std::string& path, bool append);
  ~LLog();

 private:
  LLog() = default;
  // The duplicate file: threads write to it while another may point it elsewhere.
  std::mutex fileMutex_;
  FILE* file_ = nullptr;
};

// printf-style writer on a file descriptor (used by the FFmpeg log callback).
class STLog {
 public:
  explicit STLog(int fd) : fd_(fd) {}
  // Writes straight to the descriptor, bypassing minLevel and the duplicate file, and cuts the
  // line to 1023 bytes.
  void output(const char* tag, const char* level, const char* text);
  void w(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));

 private:
  int fd_;
};
extern STLog Log;

std::string GetTimeStr();
uint64_t GetPid();
uint64_t GetTid();
// Works on copies of ap and formats again into a heap buffer when the text exceeds 1023
// characters. A format error leaves dst unchanged.
void StringAppendV(std::string* dst, const char* format, va_list ap);
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::ostream& StreamCString(std::ostream& os, const char* s);

namespace detail {
// Makes the void branch of the LOG_IF / CHECK ternaries type-check.
struct Voidify {
  // The & binds looser than << but tighter than ?:, so the whole chain is streamed first and its
  // result then becomes void.
  void operator&(std::ostream&) {}
};
template <typename T>
std::ostream& PrintCheckValue(std::ostream& os, const T& v) { return os << v; }
template <typename T>
std::ostream& PrintCheckValue(std::ostream& os, T* v) {
  if (!v) return os << "null";
  return os << static_cast<const void*>(v);
}
inline std::ostream& PrintCheckValue(std::ostream& os, const char* v) { return StreamCString(os, v); }
inline std::ostream& PrintCheckValue(std::ostream& os, char* v) { return StreamCString(os, v); }
inline std::ostream& PrintCheckValue(std::ostream& os, std::nullptr_t) { return os << "null"; }
}  // namespace detail

}  // namespace zor

#define LOG(level) ::zor::LLogMessage(__FILE__, __func__, __LINE__, (level)).self()

// Values streamed after it are evaluated only when the line will be logged, whereas LOG formats
// first and leaves the filtering to LLog::Write.
#define LOG_IF(level, condition)                                                  \
  !(::zor::Configuration::GetInstance().minLevel <= (level) && (condition))      \
      ? (void)0                                                                   \
      : ::zor::detail::Voidify() & LOG(level)

#define CHECK(condition)                 \
  (condition) ? (void)0                  \
              : ::zor::detail::Voidify() & ::zor::LLogMessage(#condition, __FILE__, __func__, __LINE__).self()

// Each operand is evaluated once; the if-initialisers keep temporaries alive.
#define ZOR_CHECK_CMP_(a, b, op, text)                                                              \
  if (auto&& zor_check_a_ = (a); false) {                                                           \
  } else if (auto&& zor_check_b_ = (b); (zor_check_a_ op zor_check_b_)) {                          \
  } else                                                                                            \
    ::zor::detail::PrintCheckValue(                                                                 \
        ::zor::detail::PrintCheckValue(                                                             \
            ::zor::LLogMessage(text, __FILE__, __func__, __LINE__).self() << " (", zor_check_a_)   \
            << " , ",                                                                               \
        zor_check_b_)                                                                               \
        << ")"

// With n equal to 2, CHECK_EQ(n, 3) logs "Check failed (CHECK_EQ(n , 3))" with the place, then "(2
// , 3)", and aborts.
#define CHECK_EQ(a, b) ZOR_CHECK_CMP_(a, b, ==, "CHECK_EQ(" #a " , " #b ")")
#define CHECK_NE(a, b) ZOR_CHECK_CMP_(a, b, !=, "CHECK_NE(" #a " , " #b ")")
#define CHECK_OP(a, b, op) ZOR_CHECK_CMP_(a, b, op, "CHECK_OP(" #a " , " #b ", " #op ")")

// Logs "[name] in [N ms]" when the scope ends.
class PerformanceTrackingObj {
 public:
  explicit PerformanceTrackingObj(const std::string& name)
      : name_(name), start_(std::chrono::steady_clock::now()) {}
  // Divides down to whole milliseconds: 1999999 ns is logged as 1 ms.
  ~PerformanceTrackingObj();

 private:
  std::string name_;

 protected:
  std::chrono::steady_clock::time_point start_;
};
