/*
 * Checks lower-casing and the prefix and suffix tests, each of the latter in an exact and a
 * case-blind form.
 */
#include "brenkbase/StringUtil.h"

#include <gtest/gtest.h>

namespace brenk {
namespace {

TEST(StringUtilTest, LowerCaseChangesAsciiLettersOnly) {
  EXPECT_EQ(StringToLowerCase("VIDEO_01.MP4"), "video_01.mp4");
  // The first two bytes are one non-ASCII capital in UTF-8. They must pass unchanged, or the
  // sequence would break.
  EXPECT_EQ(StringToLowerCase("\xC3\x84Z"), "\xC3\x84z");
  EXPECT_EQ(StringToLowerCase(""), "");
}

TEST(StringUtilTest, PrefixAndSuffixTable) {
  struct Case {
    const char* text;
    const char* affix;
    bool starts, ends, startsIc, endsIc;
  } cases[] = {
      {"VIDEO.MP4", ".mp4", false, false, false, true},
      {"VIDEO.MP4", ".MP4", false, true, false, true},
      {"ab", "abc", false, false, false, false},
      {"abc", "", true, true, true, true},
      {"", "", true, true, true, true},
      {"HTTPS://h/", "https", false, false, true, false},
      {"abc", "abc", true, true, true, true},
  };
  for (const auto& c : cases) {
    // An empty affix matches any text, even an empty one, while an affix longer than the text
    // never does.
    SCOPED_TRACE(std::string(c.text) + " / " + c.affix);
    EXPECT_EQ(StringStartsWith(c.text, c.affix), c.starts);
    EXPECT_EQ(StringEndsWith(c.text, c.affix), c.ends);
    EXPECT_EQ(StringStartsWithIgnoreCase(c.text, c.affix), c.startsIc);
    EXPECT_EQ(StringEndsWithIgnoreCase(c.text, c.affix), c.endsIc);
  }
}

}  // namespace
}  // namespace brenk
