/*
 * Formats engine messages and forwards them to the program log under one source name, once
 * InitTorvikLogger has registered the logger.
 */
#include "torvik_logger.h"

#include <mutex>
#include <string>

#include "Core/Log.h"
#include "Core/Memory.h"
#include "llog.h"

namespace kovrender {

namespace {
const char kSource[] = "TorvikLogger";
}

void TorvikLogger::VPrint(int32_t level, const char* fmt, va_list args) {
  std::string text;
  va_list copy;
  // Formatting consumes a va_list, so the copy leaves the caller's args usable.
  va_copy(copy, args);
  zor::StringAppendV(&text, fmt, copy);
  va_end(copy);
  // The two scales run in opposite directions: engine 1 becomes 3 and engine 4 becomes 0.
  const int programLevel = (level >= 1 && level <= 4) ? 4 - level : 1;
  zor::LLogMessage(kSource, "VPrint", __LINE__, programLevel).self() << text;
}

// Null strings get placeholders, as a null char pointer must not be streamed.
void TorvikLogger::AssertMsg(const char* cond, const char* msg, const char* file, int32_t line, const char* func) {
  zor::LLogMessage(kSource, "AssertMsg", __LINE__, 3).self()
      << "ASSERT " << (cond ? cond : "null") << " fail: " << (msg ? msg : "") << ". [" << (file ? file : "null")
      << "#" << line << " " << (func ? func : "null") << "]";
}

void InitTorvikLogger() {
  static std::once_flag once;
  std::call_once(once, [] { Torvik::Log::AddLogger(Torvik::Ptr<Torvik::Logger>(Torvik::Memory::New<TorvikLogger>())); });
}

}  // namespace kovrender
