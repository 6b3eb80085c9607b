// The engine log: standard output until a logger is registered, then the
// loggers in the order of registration. One mutex serialises all writing.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "Core/Logger.h"

namespace Torvik {

class Log {
 public:
  enum Level : int32_t { LevelError = 1, LevelWarn = 2, LevelInfo = 3 };

  static void AddLogger(const Ptr<Logger>& logger);

  static void Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
  static void Warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
  static void Info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
  static void vprint(int32_t level, const char* fmt, va_list args);

  // Reports a failed assertion and returns; the caller ends the process.
  static void AssertMsg(const char* cond, const char* msg, const char* file, int32_t line,
                        const char* func);
};

}  // namespace Torvik
