/*
 * Checks how FFmpeg's log messages come out once the library's own log handler has them: which are
 * dropped, which level letter they get, and how context and URLs are written. Tests send one
 * message through LogOnce, which returns all output, and read the letter with LetterOf. The filter
 * is global and LogOnce leaves it changed, so tests that use it set it back to warnings at the
 * end.
 */
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "av_toolbox/ffmpeg_setup.h"

namespace zor {
namespace {

// Captures what one av_log call produces on stdout and stderr.
std::string LogOnce(FFmpegLogLevel filter, void* ctx, int level, const char* text) {
  SetFFmpegLogLevel(filter);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The text goes through "%s", so a percent sign in it is not taken as a format.
  av_log(ctx, level, "%s", text);
  std::string out = testing::internal::GetCapturedStdout();
  out += testing::internal::GetCapturedStderr();
  return out;
}

// Level letter of the line that carries `text`, or 0 when there is none.
char LetterOf(const std::string& out, const std::string& text) {
  size_t at = out.find(text);
  if (at == std::string::npos) return 0;
  size_t start = out.rfind('\n', at);
  // Only the part of the line before the text matters, since the level letter stands there.
  std::string line = out.substr(start == std::string::npos ? 0 : start + 1, at - start);
  size_t tag = line.find(" ffmpeg:0000");
  // The letter is the character right before the tag: in "x W ffmpeg:0000" the tag is found at 3
  // and the letter at 2. A '?' means that the message came out without a readable prefix, unlike 0
  // for no message.
  return tag == std::string::npos || tag < 2 ? '?' : line[tag - 1];
}

TEST(FFmpegLogTest, InitSetsWarnFilterOnce) {
  InitFFmpeg();
  InitFFmpeg();
  EXPECT_EQ(GetFFmpegLogLevel(), kFFmpegLogWarn);
}

TEST(FFmpegLogTest, FilterAndLevelsFollowTheTable) {
  // Several FFmpeg levels share a letter: fatal counts as E, and verbose, debug and trace all as
  // V. The rows with 0 check that a filter drops the next more detailed level.
  struct Case {
    FFmpegLogLevel filter;
    int level;
    char letter;  // 0: dropped
  } cases[] = {
      {kFFmpegLogWarn, AV_LOG_INFO, 0},       {kFFmpegLogInfo, AV_LOG_INFO, 'I'},
      {kFFmpegLogTrace, AV_LOG_INFO, 'I'},    {kFFmpegLogWarn, AV_LOG_WARNING, 'W'},
      {kFFmpegLogError, AV_LOG_WARNING, 0},   {kFFmpegLogError, AV_LOG_ERROR, 'E'},
      {kFFmpegLogError, AV_LOG_FATAL, 'E'},   {kFFmpegLogVerbose, AV_LOG_VERBOSE, 'V'},
      {kFFmpegLogInfo, AV_LOG_VERBOSE, 0},    {kFFmpegLogDebug, AV_LOG_DEBUG, 'V'},
      {kFFmpegLogDebug, AV_LOG_TRACE, 0},     {kFFmpegLogTrace, AV_LOG_TRACE, 'V'},
  };
  for (const auto& c : cases) {
    std::string out = LogOnce(c.filter, nullptr, c.level, "table message\n");
    SCOPED_TRACE("filter " + std::to_string(c.filter) + " level " + std::to_string(c.level));
    EXPECT_EQ(LetterOf(out, "table message"), c.letter) << out;
  }
  SetFFmpegLogLevel(kFFmpegLogWarn);
}

TEST(FFmpegLogTest, UnknownLevelsWarnThenPassOrAreDropped) {
  // AV_LOG_PANIC is 0 and has no entry of its own. It is reported as unknown and still printed as
  // I, even under the warning filter that drops ordinary info messages.
  std::string panic = LogOnce(kFFmpegLogWarn, nullptr, AV_LOG_PANIC, "panic message\n");
  EXPECT_NE(panic.find("unknown ffmpeg log level: 0"), std::string::npos) << panic;
  EXPECT_EQ(LetterOf(panic, "panic message"), 'I');

  // 72 lies beyond AV_LOG_TRACE, which is 56. The verbose filter drops it without a warning, while
  // the debug filter below lets it through with one.
  std::string dropped = LogOnce(kFFmpegLogVerbose, nullptr, 72, "deep message\n");
  EXPECT_EQ(dropped.find("unknown ffmpeg log level"), std::string::npos);
  EXPECT_EQ(dropped.find("deep message"), std::string::npos);

  std::string passed = LogOnce(kFFmpegLogDebug, nullptr, 72, "deep message\n");
  EXPECT_NE(passed.find("unknown ffmpeg log level: 72"), std::string::npos);
  EXPECT_EQ(LetterOf(passed, "deep message"), 'I');
  SetFFmpegLogLevel(kFFmpegLogWarn);
}

TEST(FFmpegLogTest, UrlQueriesNeverReachTheLog) {
  std::string out = LogOnce(kFFmpegLogWarn, nullptr, AV_LOG_ERROR,
                            "Opening 'https://cdn.example.org/v.mp4?sig=SECRET&e=1' failed\n");
  // The query is cut from the question mark up to the closing quote, and the words around the URL
  // must survive.
  EXPECT_NE(out.find("Opening 'https://cdn.example.org/v.mp4' failed"), std::string::npos) << out;
  EXPECT_EQ(out.find("SECRET"), std::string::npos) << out;
  SetFFmpegLogLevel(kFFmpegLogWarn);
}

TEST(FFmpegLogTest, PrefixNamesTheContext) {
  std::string null_ctx = LogOnce(kFFmpegLogWarn, nullptr, AV_LOG_ERROR, "no context\n");
  EXPECT_NE(null_ctx.find("null @ "), std::string::npos) << null_ctx;

  // av_log expects a context to begin with a pointer to its AVClass, so that is the first member
  // here. A null one must be told apart from a null context.
  struct NoClass {
    const AVClass* av_class = nullptr;
  } no_class;
  std::string classless = LogOnce(kFFmpegLogWarn, &no_class, AV_LOG_ERROR, "no class\n");
  EXPECT_NE(classless.find("null2 @ "), std::string::npos) << classless;

  // Static because a local struct's member initializer may not use an automatic variable of the
  // enclosing function.
  static const AVClass kClass = {"TestContext", av_default_item_name, nullptr, LIBAVUTIL_VERSION_INT};
  struct WithClass {
    const AVClass* av_class = &kClass;
  } with_class;
  std::string named = LogOnce(kFFmpegLogWarn, &with_class, AV_LOG_ERROR, "with class\n");
  char address[32];
  // The prefix must show the address of the context and not of its class, formatted by the same
  // "%p".
  snprintf(address, sizeof(address), "%p", static_cast<void*>(&with_class));
  EXPECT_NE(named.find(std::string("TestContext @ ") + address + " with class"), std::string::npos) << named;
  SetFFmpegLogLevel(kFFmpegLogWarn);
}

}  // namespace
}  // namespace zor
