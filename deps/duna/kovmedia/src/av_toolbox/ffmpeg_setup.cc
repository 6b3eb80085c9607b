#include "av_toolbox/ffmpeg_setup.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/bprint.h>
#include <libavutil/log.h>
}

#include <map>
#include <mutex>
#include <string>

#include "av_toolbox/iosource/io_source_param.h"
#include "llog.h"

namespace zor {

namespace {

std::once_flag g_init_once;
// Plain read from FFmpeg's logging threads; a change applies to later messages.
volatile int g_filter_level = kFFmpegLogInfo;

const std::map<int, std::string>& LevelNames() {
  static const std::map<int, std::string> names = {
      {kFFmpegLogTrace, "TRACE"},   {kFFmpegLogDebug, "DEBUG"}, {kFFmpegLogVerbose, "VERBOSE"},
      {kFFmpegLogInfo, "INFO"},     {kFFmpegLogWarn, "WARN"},   {kFFmpegLogError, "ERROR"},
  };
  return names;
}

const char* ItemName(void* context) {
  if (!context) return "null";
  const AVClass* avc = *static_cast<const AVClass**>(context);
  if (!avc || !avc->item_name || !avc->class_name) return "null2";
  return avc->item_name(context);
}

int ProgramLevel(int level) {
  switch (level) {
    case AV_LOG_FATAL:
    case AV_LOG_ERROR:
      return 3;
    case AV_LOG_WARNING:
      return 2;
    case AV_LOG_VERBOSE:
    case AV_LOG_DEBUG:
    case AV_LOG_TRACE:
      return 0;
    default:
      return 1;
  }
}

void FFmpegLogOutput(void* context, int level, const char* format, va_list args) {
  AVBPrint prefix;
  AVBPrint message;
  av_bprint_init(&prefix, 0, 128);
  av_bprint_init(&message, 0, 1024);
  av_bprintf(&prefix, "%s @ %p", ItemName(context), context);
  va_list copy;
  va_copy(copy, args);
  av_vbprintf(&message, format, copy);
  va_end(copy);
  {
    LLogMessage line("ffmpeg", "Output", 0, ProgramLevel(level));
    StreamCString(line.self(), prefix.str) << " ";
    if (message.str)
      line << RedactUrlQueries(message.str);
    else
      line << "null";
  }
  av_bprint_finalize(&prefix, nullptr);
  av_bprint_finalize(&message, nullptr);
}

}  // namespace

void FFmpegLogCallback(void* context, int level, const char* format, va_list args) {
  int mapped = -1;
  switch (level) {
    case AV_LOG_FATAL: mapped = 1000; break;
    case AV_LOG_ERROR: mapped = 6; break;
    case AV_LOG_WARNING: mapped = 5; break;
    case AV_LOG_INFO: mapped = 4; break;
    case AV_LOG_VERBOSE: mapped = 3; break;
    case AV_LOG_DEBUG: mapped = 2; break;
    case AV_LOG_TRACE: mapped = 1; break;
    default: break;
  }
  const int filter = g_filter_level;
  if (mapped >= 0) {
    if (filter >= mapped) return;
  } else {
    if (level > 64 && filter > kFFmpegLogDebug) return;
    Log.w("ffmpeg", "unknown ffmpeg log level: %d", level);
  }
  FFmpegLogOutput(context, level, format, args);
}

std::ostream& operator<<(std::ostream& os, FFmpegLogLevel level) {
  auto it = LevelNames().find(int(level));
  return os << (it != LevelNames().end() ? it->second : std::string("?"));
}

void SetFFmpegLogLevel(FFmpegLogLevel level) {
  LOG(1) << "set ffmpeg lovel: " << level;
  g_filter_level = int(level);
  av_log_set_callback(&FFmpegLogCallback);
}

FFmpegLogLevel GetFFmpegLogLevel() { return FFmpegLogLevel(int(g_filter_level)); }

void InitFFmpeg() {
  std::call_once(g_init_once, [] {
    LOG(1) << "ffmpeg init";
    avformat_network_init();
    SetFFmpegLogLevel(kFFmpegLogWarn);
  });
}

}  // namespace zor

extern "C" void SetFFmpegDebugLogC(int level) { zor::SetFFmpegLogLevel(zor::FFmpegLogLevel(level)); }
