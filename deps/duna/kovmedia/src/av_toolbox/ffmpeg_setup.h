// One-time FFmpeg initialisation and the route of FFmpeg's log into the program log.
#pragma once

#include <cstdarg>
#include <ostream>

namespace zor {

enum FFmpegLogLevel {
  kFFmpegLogTrace = 0,
  kFFmpegLogDebug = 1,
  kFFmpegLogVerbose = 2,
  kFFmpegLogInfo = 3,
  kFFmpegLogWarn = 4,
  kFFmpegLogError = 5,
};

// Runs once per process; concurrent callers wait for the first one.
void InitFFmpeg();

// Messages of FFmpeg below `level` are dropped; registers the log callback.
void SetFFmpegLogLevel(FFmpegLogLevel level);
FFmpegLogLevel GetFFmpegLogLevel();

std::ostream& operator<<(std::ostream& os, FFmpegLogLevel level);

// The callback handed to av_log_set_callback.
void FFmpegLogCallback(void* context, int level, const char* format, va_list args);

}  // namespace zor

extern "C" void SetFFmpegDebugLogC(int level);
