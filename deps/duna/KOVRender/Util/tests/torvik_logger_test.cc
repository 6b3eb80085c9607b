/*
 * Checks the text a TorvikLogger prints to stderr and the rule by which IsRepeatFrame pairs two
 * samples. The logger tests switch zor::log_to_stderr on, capture stderr, log, then fetch the
 * capture and switch the flag off again. Matches are made on substrings, which leaves the rest of
 * a log line free to vary.
 */
#include "torvik_logger.h"

#include <cstdarg>
#include <string>

#include <gtest/gtest.h>

#include "llog.h"
#include "repeat_frame.h"

namespace kovrender {
namespace {

std::string Printed(int level, const char* fmt, ...) {
  zor::log_to_stderr = true;
  testing::internal::CaptureStderr();
  TorvikLogger logger;
  va_list args;
  va_start(args, fmt);
  logger.VPrint(level, fmt, args);
  va_end(args);
  std::string out = testing::internal::GetCapturedStderr();
  zor::log_to_stderr = false;
  return out;
}

TEST(TorvikLogger, EngineLevelsBecomeProgramLevels) {
  // Levels 0 and 9 lie outside 1 to 4 and are expected to print as I, the same as level 3.
  struct Case {
    int level;
    const char* letter;
  } cases[] = {{1, " E "}, {2, " W "}, {3, " I "}, {4, " V "}, {0, " I "}, {9, " I "}};
  for (const Case& c : cases) {
    const std::string line = Printed(c.level, "frame %d of %s", 7, "clip");
    EXPECT_NE(line.find(c.letter), std::string::npos) << c.level << ": " << line;
    EXPECT_NE(line.find("TorvikLogger"), std::string::npos) << line;
    EXPECT_NE(line.find("frame 7 of clip"), std::string::npos) << line;
  }
}

TEST(TorvikLogger, AssertionReportNamesEveryPartAndNullsAsNull) {
  zor::log_to_stderr = true;
  testing::internal::CaptureStderr();
  TorvikLogger logger;
  logger.AssertMsg("x > 0", "bad x", "a.cc", 12, "F");
  logger.AssertMsg(nullptr, nullptr, nullptr, 3, nullptr);
  const std::string out = testing::internal::GetCapturedStderr();
  zor::log_to_stderr = false;
  EXPECT_NE(out.find(" E "), std::string::npos);
  EXPECT_NE(out.find("ASSERT x > 0 fail: bad x. [a.cc#12 F]"), std::string::npos) << out;
  // A null message prints as nothing, while a null expression, file or function prints as the word
  // null.
  EXPECT_NE(out.find("ASSERT null fail: . [null#3 null]"), std::string::npos) << out;
}

TEST(IsRepeatFrame, SameSourceFrameRule) {
  zor::MediaSampleMeta a;
  a.repeatKeyC = 4;
  a.cutsceneClipIndex = 1;
  a.repeatKeyB = 2;
  a.srcTimeMs = 100.0;
  zor::MediaSampleMeta b = a;
  EXPECT_TRUE(IsRepeatFrame(a, b));
  b.srcTimeMs = 100.0005;
  EXPECT_TRUE(IsRepeatFrame(a, b));
  // A difference of 0.0005 still matches and 0.002 does not, so the tolerance lies between the
  // two.
  b.srcTimeMs = 100.002;
  EXPECT_FALSE(IsRepeatFrame(a, b));
  b = a;
  b.repeatKeyB = 3;
  EXPECT_FALSE(IsRepeatFrame(a, b));
  zor::MediaSampleMeta unset = a;
  // With this key at -1 a sample does not even match itself.
  unset.repeatKeyC = -1;
  EXPECT_FALSE(IsRepeatFrame(unset, unset));
  unset = a;
  unset.cutsceneClipIndex = -1;
  EXPECT_FALSE(IsRepeatFrame(unset, unset));
}

}  // namespace
}  // namespace kovrender
