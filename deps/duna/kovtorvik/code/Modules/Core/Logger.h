// A sink for engine log output; registered with Log::AddLogger.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "Core/RefCounted.h"

namespace Torvik {

class Logger : public RefCounted {
 public:
  // Gets its own copy of the argument list.
  virtual void VPrint(int32_t level, const char* fmt, va_list args) {
    (void)level;
    (void)fmt;
    (void)args;
  }
  // The five arguments of Log::AssertMsg, unchanged; msg may be null.
  virtual void AssertMsg(const char* cond, const char* msg, const char* file, int32_t line,
                         const char* func) {
    (void)cond;
    (void)msg;
    (void)file;
    (void)line;
    (void)func;
  }
};

}  // namespace Torvik
