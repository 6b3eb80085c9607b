// A media program's source is the same under a comma-decimal locale: GLSL takes "2,0" for two numbers.
#include <gtest/gtest.h>

#include <string>

#include "locale/test_locale.h"
#include "media_fetch.h"

namespace kovrender {
namespace {

std::string Fragment() {
  MediaProgramDesc desc{"LocaleProgram", {}, {{"image", true}}, "", "void main() {}\n"};
  desc.boxThreshold = 1.5f;
  return MediaProgram(desc, MediaVariant::NV12).fragmentBody;
}

TEST(MediaProgramLocale, BoxThresholdKeepsTheDot) {
  const std::string expected = Fragment();
  EXPECT_NE(expected.find("box.x <= 1.5 && box.y <= 1.5"), std::string::npos) << expected;
  zor::test::TestLocale comma;
  ASSERT_TRUE(comma.ok()) << "localedef could not make de_DE";
  EXPECT_EQ(Fragment(), expected);
}

}  // namespace
}  // namespace kovrender
