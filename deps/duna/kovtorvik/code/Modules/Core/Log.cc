#include "Core/Log.h"

#include <cstdio>
#include <mutex>

#include "Core/Containers/Array.h"
#include "Core/StackTrace.h"

namespace Torvik {
namespace {

const int32_t kThreshold = 4;

struct LogState {
  std::mutex mutex;
  Array<Ptr<Logger>> loggers;
};

// Made before main runs, released at exit.
LogState& state() {
  static LogState s;
  return s;
}
[[maybe_unused]] LogState& kMadeEarly = state();

}  // namespace

void Log::AddLogger(const Ptr<Logger>& logger) {
  if (!logger) return;
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.loggers.Add(logger);
}

void Log::vprint(int32_t level, const char* fmt, va_list args) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.loggers.Empty()) {
    va_list copy;
    va_copy(copy, args);
    std::vprintf(fmt, copy);
    va_end(copy);
    std::fflush(nullptr);
    return;
  }
  for (int32_t i = 0; i < s.loggers.Size(); i++) {
    Ptr<Logger> logger = s.loggers[i];
    va_list copy;
    va_copy(copy, args);
    logger->VPrint(level, fmt, copy);
    va_end(copy);
  }
}

#define TORVIK_LOG_AT(level)        \
  if (kThreshold >= (level)) {      \
    va_list args;                   \
    va_start(args, fmt);            \
    Log::vprint(level, fmt, args);  \
    va_end(args);                   \
  }

void Log::Error(const char* fmt, ...) { TORVIK_LOG_AT(LevelError) }
void Log::Warn(const char* fmt, ...) { TORVIK_LOG_AT(LevelWarn) }
void Log::Info(const char* fmt, ...) { TORVIK_LOG_AT(LevelInfo) }

void Log::AssertMsg(const char* cond, const char* msg, const char* file, int32_t line,
                    const char* func) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.loggers.Empty()) {
    char callstack[4096];
    StackTrace::Dump(callstack, sizeof(callstack));
    std::printf(
        "\n\n*** TORVIK ASSERT: %s\n  msg=%s\n  file=%s\n  line=%d\n  func=%s\n  callstack:\n%s\n",
        cond, msg ? msg : "none", file, line, func, callstack);
    std::fflush(stdout);
    return;
  }
  for (int32_t i = 0; i < s.loggers.Size(); i++) {
    s.loggers[i]->AssertMsg(cond, msg, file, line, func);
  }
}

}  // namespace Torvik
