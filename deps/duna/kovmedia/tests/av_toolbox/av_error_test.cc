/*
 * Checks the text, code and domain that error objects carry, and how they print to a stream.
 * Expected descriptions mostly come from FFmpegErrorToString itself, so the factories are held to
 * the linked FFmpeg's wording.
 */
#include "av_toolbox/av_error.h"

#include <gtest/gtest.h>

#include <sstream>

extern "C" {
#include <libavutil/error.h>
}

namespace zor {
namespace {

TEST(AVErrorTest, DescriptionIsFFmpegTextWithOptionalParenthesisedText) {
  const std::string eof = FFmpegErrorToString(AVERROR_EOF);
  EXPECT_EQ(eof, "End of file");

  auto plain = NewAVError(AVERROR_EOF, "");
  EXPECT_EQ(plain->code, AVERROR_EOF);
  EXPECT_STREQ(plain->domain, kFFmpegErrorDomain);
  EXPECT_EQ(plain->description, eof);

  auto withText = NewAVDecoderError(AVERROR(EAGAIN), "send packet");
  EXPECT_STREQ(withText->domain, kAVDecoderErrorDomain);
  // The caller's text is appended in parentheses with no space before them; with empty text, as
  // above, the parentheses disappear as well.
  EXPECT_EQ(withText->description, FFmpegErrorToString(AVERROR(EAGAIN)) + "(send packet)");

  EXPECT_STREQ(NewAVEncoderError(AVERROR_EXIT, "")->domain, kAVEncoderErrorDomain);
  EXPECT_STRNE(kFFmpegErrorDomain, kAVDecoderErrorDomain);
  EXPECT_STRNE(kAVDecoderErrorDomain, kAVEncoderErrorDomain);
  EXPECT_STRNE(kFFmpegErrorDomain, kAVEncoderErrorDomain);
}

TEST(AVErrorTest, PrintsDomainCodeAndDescription) {
  static const char* const kDomain = "org.example.reader";
  std::ostringstream empty;
  empty << *NewError(-7, kDomain);
  EXPECT_EQ(empty.str(), "domain:org.example.reader, code:-7, desc:");

  std::ostringstream described;
  described << *NewErrorWithDescription(12, kDomain, "bad header");
  EXPECT_EQ(described.str(), "domain:org.example.reader, code:12, desc:bad header");
}

TEST(AVErrorTest, UnknownCodeStillHasText) {
  EXPECT_FALSE(FFmpegErrorToString(-123456).empty());
  // AV_ERROR_MAX_STRING_SIZE is 64 with the terminating zero, which leaves at most 63 characters.
  EXPECT_LE(FFmpegErrorToString(-123456).size(), 63u);
}

}  // namespace
}  // namespace zor
