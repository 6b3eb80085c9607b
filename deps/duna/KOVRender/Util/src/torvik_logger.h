// Routes the engine's log lines and assertion reports into the program log.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "Core/Logger.h"

namespace kovrender {

class TorvikLogger : public Torvik::Logger {
 public:
  // Engine levels 1..4 (error, warning, info, debug) become E, W, I, V; any other I.
  void VPrint(int32_t level, const char* fmt, va_list args) override;
  void AssertMsg(const char* cond, const char* msg, const char* file, int32_t line, const char* func) override;
};

// Adds one TorvikLogger to the engine's loggers; later calls do nothing.
void InitTorvikLogger();

}  // namespace kovrender
