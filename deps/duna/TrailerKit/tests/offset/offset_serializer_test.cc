#include "offset/offset_serializer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "offset/base64.h"

namespace extra_info {
namespace {

const char kTwoLens[] = "2_1.5_2_3_4_5_6_7_8_9_10_11_12.25_3040_1520_10";

TEST(OffsetSerializer, ParsesTheOldestLayout) {
  CameraOffset o;
  ASSERT_TRUE(OffsetSerializer::Parse(kTwoLens, &o));
  ASSERT_EQ(o.lenses.size(), 2u);
  EXPECT_EQ(o.lenses[0][0], 1.5f);
  EXPECT_EQ(o.lenses[1][5], 12.25f);
  EXPECT_EQ(o.width, 3040u);
  EXPECT_EQ(o.height, 1520u);
  EXPECT_EQ(o.lens_type, 10);

  // Ending after the height keeps the earlier lens type; "." may separate
  // width and height.
  CameraOffset kept;
  kept.lens_type = 77;
  ASSERT_TRUE(OffsetSerializer::Parse("2_1_2_3_4_5_6_7_8_9_10_11_12_3040.1520", &kept));
  EXPECT_EQ(kept.lens_type, 77);
  EXPECT_EQ(kept.width, 3040u);
  EXPECT_EQ(kept.height, 1520u);
}

TEST(OffsetSerializer, RefusesMalformedTexts) {
  const char* bad[] = {
      "",
      "0_1_2_3_4_5_6_1920_1080_3",                    // no lens
      "2_1_2_3_4_5_6_7_8_9_1",                        // shorter than 12 per lens
      "2_1_2_3_4_5_6_7_8_9_10_11_12_3040_1520_0",     // lens type 0
      "2_1_2_3_4_5_6_7_8_9_10_11_12_3040_1520_-3",    // negative lens type
      "2_1_2_3_4_5_6_7_8_9_10_11_x_3040_1520_10",     // not a number
      "2_1_2_3_4_5_6_7_8_9_10_11,12_3040_1520_10",    // wrong separator
      "1_1_2_3_4_5_6_1920-1080_3",                    // width and height separator
      "1_1_2_3_4_5_6_1920_1080_",                     // lens type missing
      "-1_1_2_3_4_5_6_1920_1080_3",
      "1_1_2_3_4_5_6_1920_1080x3",
  };
  for (const char* text : bad) {
    CameraOffset o;
    EXPECT_FALSE(OffsetSerializer::Parse(text, &o)) << text;
    EXPECT_FALSE(OffsetSerializer::CheckOffsetString(text)) << text;
  }
  EXPECT_TRUE(OffsetSerializer::CheckOffsetString(kTwoLens));
}

TEST(OffsetSerializer, WritesWithChosenDecimalsAndRoundTrips) {
  CameraOffset o;
  o.lenses = {{1, 2, 3, 4, 5, 6}};
  o.width = 1920;
  o.height = 1080;
  o.lens_type = 3;
  EXPECT_EQ(OffsetSerializer::Serialize(o, 3), "1_1.000_2.000_3.000_4.000_5.000_6.000_1920_1080_3");
  EXPECT_EQ(OffsetSerializer::Serialize(o, 0), "1_1_2_3_4_5_6_1920_1080_3");

  CameraOffset parsed;
  ASSERT_TRUE(OffsetSerializer::Parse(kTwoLens, &parsed));
  const std::string text = OffsetSerializer::Serialize(parsed, 3);
  EXPECT_EQ(text, "2_1.500_2.000_3.000_4.000_5.000_6.000_7.000_8.000_9.000_10.000_11.000_12.250_3040_1520_10");
  CameraOffset again;
  ASSERT_TRUE(OffsetSerializer::Parse(text, &again));
  EXPECT_EQ(OffsetSerializer::Serialize(again, 3), text);
}

TEST(OffsetSerializer, Base64EncodedText) {
  // "1_1_2_3_4_5_6_1920_1080_3" in Base64.
  CameraOffset o;
  ASSERT_TRUE(OffsetSerializer::ParseBase64Encoded("MV8xXzJfM180XzVfNl8xOTIwXzEwODBfMw==", &o));
  EXPECT_EQ(o.lenses.size(), 1u);
  EXPECT_EQ(o.lens_type, 3);
  EXPECT_FALSE(OffsetSerializer::ParseBase64Encoded("!!!!", &o));
}

TEST(Base64, DecodesUpToTheFirstStop) {
  struct Case {
    const char* in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"TWFuTWE", "ManMa"},      // final group of three
      {"TWFuTQ", "ManM"},        // final group of two
      {"TWFuT", "Man"},          // a single left-over character gives nothing
      {"TWFu=TWFu", "Man"},      // stops at "="
      {"TWFu TWFu", "Man"},      // stops outside the alphabet
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      {"AAAA", std::string(3, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_decode(c.in), c.out) << c.in;
}

media_offset_s Record(int lenses) {
  media_offset_s r;
  std::memset(&r, 0xAB, sizeof(r));  // the unread bytes hold noise
  r.width = 3040;
  r.height = 1520;
  r.lens_type = 0x0C29;
  r.lens_count = static_cast<uint8_t>(lenses);
  const int32_t values[2][6] = {{1500, 1520000, -760500, 0, 1, -180000}, {1, 2, 3, 4, 5, 6}};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 6; ++k) r.lenses[i].values[k] = values[i][k];
  return r;
}

TEST(MediaOffset, RecordAsText) {
  EXPECT_EQ(SerializeMediaOffset(Record(2)),
            "2_1.500_1520.000_-760.500_0.000_0.001_-180.000_0.001_0.002_0.003_0.004_0.005_0.006_3040_1520_3113");
  EXPECT_EQ(SerializeMediaOffset(Record(1)), "1_1.500_1520.000_-760.500_0.000_0.001_-180.000_3040_1520_3113");
  // A count beyond the record's two slots reads only what the record holds.
  EXPECT_EQ(SerializeMediaOffset(Record(200)), SerializeMediaOffset(Record(2)));
  // The text form parses back.
  CameraOffset o;
  ASSERT_TRUE(OffsetSerializer::Parse(SerializeMediaOffset(Record(2)), &o));
  EXPECT_EQ(o.lens_type, 3113);
}

}  // namespace
}  // namespace extra_info
