// Every offset reader and writer gives the same text whatever the process
// locale: here under a locale whose decimal point is a comma.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>

#include "default_offset.h"
#include "lens_offset.h"
#include "locale/test_locale.h"
#include "offset_convert.h"
#include "offset_parser.h"
#include "window_crop_convert.h"

namespace zor {
namespace {

// Returns 29 strings in a fixed order, nine for each default layout and two more, so that two runs
// can be compared element by element. s is reused throughout, so each push must directly follow
// the call that wrote it.
std::vector<std::string> RunAll() {
  std::vector<std::string> out;
  for (const char* text : {DefaultOffset::kLegacy, DefaultOffset::kV2, DefaultOffset::kV3}) {
    Offset o;
    o.setOffset(text);
    std::string s;
    o.getOffset(s);
    out.push_back(s);
    ZorvalenLens::CameraParamsVec p;
    ZorvalenLens::OffsetParser::Parse(text, p);
    ZorvalenLens::OffsetParser::ParamsToOffset(p, s);
    out.push_back(s);
    OffsetConvert::convertToOffsetV1(text, s);
    out.push_back(s);
    OffsetConvert::convertToOffsetV2(text, s);
    out.push_back(s);
    OffsetConvert::convertOffset(text, s, 3040, 3040, 2880, 2880, 1440, 1440, 2.5f, 0.f);
    out.push_back(s);
    OffsetConvert::convertOffset(text, s, static_cast<OffsetConvert::STEREOCONVERTTYPE>(29));
    out.push_back(s);
    OffsetConvert::alignOffsetForNuvrelFishEye(text, s, 90.f, 1);
    out.push_back(s);
    OffsetConvert::reverseTarnVosk283FishEyeModule(text, s);
    out.push_back(s);
    ZorvalenLens::OffsetConvert::convertOffset(text, s, {1440, 1440, 1080, 1080, 0.5, 0});
    out.push_back(s);
  }
  std::string s;
  // The fractions matter: a number reader that follows a comma locale stops at the point and takes
  // 1800.5 as 1800.
  OffsetConvert::alignOffsetForWideAngle("1_1800.5_2000.25_1500.75_10.5_5_-3_4000_3000_1314", s, 90.f, 0, 1);
  out.push_back(s);
  ZorvalenLens::OffsetConvert::mixV1V2ToV3Offset(
      "1_1480.5_2000_1500_0.25_0.5_0.75_4000_3000_1322",
      "1_1470.5_2000_1500_0.3_0.6_0.7_0_0_0_1_0.01_-0.02_0.003_4000_3000_42_131072",
      "1_1.71_1001.25_1002.5_1440.5_1441.25_0.5_1.25_-0.75_0_0_0_0.01_-0.02_0.003_0.0001_-0.0002_2880_2880_58_197888",
      s);
  out.push_back(s);
  return out;
}

TEST(OffsetLocale, CommaDecimalLocaleChangesNothing) {
  // The reference run has to come before the locale changes. The comma check also catches a
  // process that already started in a comma locale, where both runs could agree on wrong text.
  const std::vector<std::string> expected = RunAll();
  for (const std::string& s : expected) EXPECT_EQ(s.find(','), std::string::npos) << s;

  std::vector<std::string> actual;
  {
    test::TestLocale comma;  // a comma-decimal locale made for this test
    ASSERT_TRUE(comma.ok()) << "localedef could not make de_DE";
    // Proves that the locale is really in force. Without this, both runs could use a point and the
    // final comparison would pass without testing anything.
    ASSERT_STREQ(localeconv()->decimal_point, ",");
    actual = RunAll();
  }
  EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace zor
