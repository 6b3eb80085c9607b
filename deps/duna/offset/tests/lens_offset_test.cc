/*
 * Feeds underscore-separated lens strings to Offset and to ZorvalenLens::OffsetParser and checks
 * what they accept, store and write back. Two helpers build the input: one makes strings of a
 * given field count, the other edits single fields of a known good string, so that a refusal can
 * be tied to one value. The model tests load a string with setOffset, may change lists through the
 * setters, and then read the getters or getOffset, which either produces a whole string or returns
 * false and leaves its argument alone. Marker values put into output arguments beforehand show
 * whether a refused call wrote to them.
 */
#include "lens_offset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "default_offset.h"
#include "lens_fit.h"
#include "offset_parser.h"
#include "offset_text.h"

namespace zor {
namespace {

// "n_1000_1000_..._final" with `count` fields in all: every size, radius and
// focal length one a camera writes.
std::string Numbers(int n, int count, const std::string& final_field) {
  // The lens count and the final field are two of the fields, so the loop adds count - 2 more:
  // Numbers(1, 10, "3113") is "1", eight times "_1000", then "_3113".
  std::string s = std::to_string(n);
  for (int i = 2; i < count; ++i) s += "_1000";
  return s + "_" + final_field;
}

// The final field picks the layout, and the layout fixes the field count. Small finals such as
// 3113 are legacy: 10 fields for one lens, 16 for two, and 9 or 12 per lens plus 2 for three
// lenses (29 or 38) and eight (74 or 98). 134144 means 16 fields per lens plus 2, so 34 for two
// lenses; 199680 means 19 per lens plus 2, so 40.
TEST(OffsetValidity, GoodAndBadStringsOfEveryLayout) {
  struct Case {
    std::string text;
    int expected;
  };
  // A number may lack digits on one side of its point and may have a small e exponent; a capital
  // E, a comma, a second point or a trailing space is refused. The lens count has to be a plain
  // integer from 1 to 8: nine lenses fail although 83 = 9 * 9 + 2 fits the field rule.
  const Case cases[] = {
      {Numbers(1, 10, "3113"), 0},
      {Numbers(2, 16, "3113"), 0},
      {Numbers(3, 29, "12"), 0},
      {Numbers(3, 38, "12"), 0},
      {Numbers(8, 74, "0"), 0},
      {Numbers(8, 98, "65535"), 0},
      {Numbers(1, 18, "131072"), 0},  // 0x20000
      {Numbers(2, 34, "134144"), 0},
      {Numbers(2, 40, "199680"), 0},
      {Numbers(2, 40, "262143"), 0},  // 0x3FFFF
      {"1_1e3_.5_1._-1.5_0_0_1920_1080_3", 0},
      {Numbers(2, 15, "1000") + "_", 0},  // empty last field
      {DefaultOffset::kLegacy, 0},
      {DefaultOffset::kV2, 0},
      {DefaultOffset::kV3, 0},
      {"", -1},
      {"2", -1},
      {"2_", -1},
      {Numbers(1, 9, "3113") + "_1 ", -1},
      {"1_1,5_1_1_1_1_1_1_1_3", -1},
      {"1_1_1_1_1_1_1_1_1_a", -1},
      {"1_1E3_1_1_1_1_1_1_1_3", -1},
      {"2.0" + Numbers(2, 16, "3113").substr(1), -1},
      {"1_1.2.3_1_1_1_1_1_1_1_3", -1},
      {Numbers(0, 10, "1"), -1},
      {Numbers(9, 83, "1"), -1},
      {Numbers(1, 10, "65536"), -1},
      {Numbers(1, 21, "262144"), -1},  // 0x40000
      {Numbers(1, 10, "-1"), -1},
      {Numbers(3, 30, "12"), -1},
      {Numbers(2, 39, "199680"), -1},
      {Numbers(2, 41, "199680"), -1},
      {Numbers(2, 33, "134144"), -1},
      {Numbers(2, 35, "134144"), -1},
      {Numbers(2, 40, "134144"), -1},
      {Numbers(2, 34, "199680"), -1},
      {Numbers(1, 11, "3113"), -1},
      {Numbers(2, 17, "3113"), -1},
  };
  for (const auto& c : cases) {
    // The result is 0 for a good text and -1 for a bad one, so using it directly as a condition
    // would turn the meaning round.
    EXPECT_EQ(Offset::isValidOffset(c.text), c.expected) << c.text;
  }
}

// The text with field k (counted from 1) replaced by each given value.
std::string WithFields(const std::string& text, std::initializer_list<std::pair<size_t, const char*>> fields) {
  std::vector<std::string> f = offset_text::Split(text, '_');
  // at() throws when k is 0 or past the last field, so a wrong field number stops the test instead
  // of quietly leaving the text unedited.
  for (const auto& [k, value] : fields) f.at(k - 1) = value;
  std::string out = f[0];
  for (size_t i = 1; i < f.size(); ++i) out += "_" + f[i];
  return out;
}

// Well-formed texts whose numbers no camera writes: both readers refuse them,
// so the file reads as one without an offset.
TEST(OffsetValidity, NumbersNoCameraWritesAreRefused) {
  const std::string legacy = DefaultOffset::kLegacy;  // radii 2, 8; frame size 14, 15
  // A v2 lens spans 16 fields, so lens 1 starts at field 18 and its centre is in 19 and 20. A v3
  // lens spans 19, so lens 1 starts at 21 with fx in 22 and its centre in 24 and 25.
  const std::string v2 = DefaultOffset::kV2;          // lens 0: radius 2, size 15, 16; lens 1: size 31, 32
  const std::string v3 = DefaultOffset::kV3;          // lens 0: fx 3, fy 4, size 18, 19; lens 1: fx 22
  struct Case {
    const char* name;
    std::string text;
  };
  // Each row has the right field count and number syntax, so only the value can cause the refusal.
  // Limits are probed closely where possible: 16385 is one past the largest side, 6081 one past a
  // 6080 wide frame, and 1e39 is above the largest float, about 3.4e38. In the three-lens row each
  // lens is 1000 wide, and 3001 is refused as past the three of them.
  const Case cases[] = {
      {"100000 x 50000", WithFields(legacy, {{14, "100000"}, {15, "50000"}})},
      {"1 x 1", WithFields(legacy, {{14, "1"}, {15, "1"}})},
      {"0 x 0", WithFields(legacy, {{14, "0"}, {15, "0"}})},
      {"negative", WithFields(legacy, {{14, "-6080"}, {15, "-3040"}})},
      {"INT_MAX wide", WithFields(legacy, {{14, "2147483647"}})},
      {"beyond the int range", WithFields(legacy, {{15, "99999999999"}})},
      {"one side past the bound", WithFields(legacy, {{14, "16385"}})},
      {"v2 lens 1 INT_MAX", WithFields(v2, {{31, "2147483647"}, {32, "1"}})},
      {"v3 lens 0 of no height", WithFields(v3, {{19, "0"}})},
      {"v3 lens 1 INT_MAX", WithFields(v3, {{37, "2147483647"}})},
      {"focal 1e308", WithFields(v3, {{3, "1e308"}, {4, "1e308"}})},
      {"focal 0", WithFields(v3, {{3, "0"}, {4, "0"}})},
      {"negative focal", WithFields(v3, {{22, "-2325.444"}})},
      {"focal beyond a float", WithFields(v3, {{4, "1e39"}})},
      {"focal of 1e7 pixels", WithFields(v3, {{3, "10000000"}})},
      {"legacy radius 0", WithFields(legacy, {{2, "0"}})},
      {"legacy radius 1e308", WithFields(legacy, {{8, "1e308"}})},
      {"v2 radius 0", WithFields(v2, {{2, "0.000"}})},
      {"an infinite angle", WithFields(v3, {{7, "1e999"}})},
      {"an infinite translation", WithFields(v2, {{8, "-1e400"}})},
      {"legacy centre 1e30", WithFields(legacy, {{3, "1e30"}})},
      {"legacy centre NaN", WithFields(legacy, {{3, "nan"}})},
      {"v3 centre NaN", WithFields(v3, {{6, "nan"}})},
      {"legacy lens 1 centre past the frame", WithFields(legacy, {{9, "6081"}})},
      {"legacy centre above the image", WithFields(legacy, {{4, "-0.5"}})},
      {"v2 centre -1e30", WithFields(v2, {{3, "-1e30"}})},
      {"v2 lens 1 below the image", WithFields(v2, {{20, "3041"}})},
      {"v3 centre 1e30", WithFields(v3, {{5, "1e30"}, {6, "1e30"}})},
      {"v3 lens 1 centre past the frame", WithFields(v3, {{24, "6100"}})},
      {"three lenses, a centre past their frame", WithFields(Numbers(3, 29, "12"), {{3, "3001"}})},
  };
  // The unedited texts have to pass first, or the refusals below could come from the base text
  // rather than from the edited field.
  ASSERT_EQ(Offset::isValidOffset(legacy), 0);
  ASSERT_EQ(Offset::isValidOffset(v2), 0);
  ASSERT_EQ(Offset::isValidOffset(v3), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Offset::isValidOffset(c.text), -1) << c.text;
    Offset model;
    model.setOffset(c.text);
    // Starting at -1 shows that getCircleNum really writes the 0 of a model that has taken nothing
    // in.
    int n = -1;
    model.getCircleNum(n);
    EXPECT_EQ(n, 0);
    // One row with a marker width goes in. A failed Parse may neither resize the caller's list nor
    // overwrite its contents.
    ZorvalenLens::CameraParamsVec params(1);
    params[0].width = 77;
    EXPECT_EQ(ZorvalenLens::OffsetParser::Parse(c.text, params), -1) << c.text;
    ASSERT_EQ(params.rows(), 1);
    EXPECT_EQ(params[0].width, 77);
  }
  // Sides at the bounds are read, and centres on the edges of the image.
  const std::string least = WithFields(legacy, {{3, "8"}, {4, "8"}, {9, "24"}, {10, "8"}, {14, "32"}, {15, "16"}});
  const std::string most = WithFields(legacy, {{14, "16384"}, {15, "16384"}});
  // The bounds include the edge itself: 0, 3040 and 6080 pass in a 6080 x 3040 frame, while -0.5,
  // 3041 and 6081 are refused above.
  const std::string edges = WithFields(v3, {{5, "0"}, {6, "3040"}, {24, "6080"}, {25, "0"}});
  for (const std::string& text : {least, most, edges}) {
    EXPECT_EQ(Offset::isValidOffset(text), 0) << text;
    ZorvalenLens::CameraParamsVec params;
    EXPECT_EQ(ZorvalenLens::OffsetParser::Parse(text, params), 0) << text;
  }
  // The parser takes at most eight lenses.
  ZorvalenLens::CameraParamsVec params;
  // Both counts fit the short legacy form, 8 * 9 + 2 = 74 and 9 * 9 + 2 = 83, so the second text
  // fails for its lens count alone. The eight rows from the first call have to survive that
  // failure.
  EXPECT_EQ(ZorvalenLens::OffsetParser::Parse(Numbers(8, 74, "0"), params), 0);
  EXPECT_EQ(ZorvalenLens::OffsetParser::Parse(Numbers(9, 83, "0"), params), -1);
  EXPECT_EQ(params.rows(), 8);
}

// The comparison is literal, so the inputs are already in the form the writer prints, with three
// decimals for radii, centres and angles. A field given as "1480" would come back as "1480.000"
// and fail here. The three-lens texts have a different lens type in each lens, which shows that
// types are kept per lens in that form.
TEST(OffsetText, ParseThenWriteReproducesTheText) {
  const std::string texts[] = {
      DefaultOffset::kV2,
      DefaultOffset::kV3,
      "1_1480.000_1520.000_1520.500_-1.250_2.000_180.000_3040_3040_3113",
      "2_1480.000_1520.000_1520.000_0.000_0.000_180.000_1480.000_4560.000_1520.000_0.000_0.000_0.000_6080_3040_3113",
      "3_700.000_800.000_600.000_1.000_2.000_3.000_1600_1200_17_701.000_2400.000_600.000_4.000_5.000_6.000_1600_"
      "1200_24_702.000_4000.000_600.000_7.000_8.000_9.000_1600_1200_41_12",
      "3_700.000_800.000_600.000_1.000_2.000_3.000_1600_1200_17_0.100_0.200_0.300_701.000_2400.000_600.000_4.000_"
      "5.000_6.000_1600_1200_24_0.400_0.500_0.600_702.000_4000.000_600.000_7.000_8.000_9.000_1600_1200_41_0.700_"
      "0.800_0.900_12",
  };
  for (const auto& text : texts) {
    Offset o;
    o.setOffset(text);
    std::string out;
    ASSERT_TRUE(o.getOffset(out)) << text;
    EXPECT_EQ(out, text);
  }
}

TEST(OffsetModel, ReadsEveryLayoutIntoItsLists) {
  // The same model is loaded several times on purpose: the later steps check which lists a new
  // string replaces and which it leaves.
  Offset o;
  o.setOffset(DefaultOffset::kV2);
  int n = 0;
  o.getCircleNum(n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(o.getOffsetVersion(), 2);
  Lens::LENSVER version;
  o.getVersion(version);
  // The version sits above the low byte of the final field: 134144 - 2 * 65536 = 3072 = 12 * 256.
  EXPECT_EQ(version, Lens::LENSVER_12);
  float roll, pitch, yaw;
  ASSERT_TRUE(o.getEuler(roll, pitch, yaw, 1));
  EXPECT_FLOAT_EQ(yaw, -0.266f);  // the text holds yaw, pitch, roll
  EXPECT_FLOAT_EQ(pitch, 0.026f);
  EXPECT_FLOAT_EQ(roll, -0.357f);
  std::vector<cv::Vec3f> ts;
  o.getTs(ts);
  ASSERT_EQ(ts.size(), 2u);
  EXPECT_FLOAT_EQ(ts[1][2], -0.020999f);
  std::vector<std::vector<float>> d;
  o.getDistortion(d);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[1], (std::vector<float>{1.f, -0.14733031f, 0.26668262f, -0.11107022f}));
  std::vector<float> cx, cy, fx, fy, xi = {42.f};
  // The overload with focal lengths and xi refuses a version 2 model and leaves xi at its marker.
  EXPECT_FALSE(o.getCircle(cx, cy, fx, fy, xi));  // version 3 only
  EXPECT_EQ(xi, std::vector<float>{42.f});

  // Legacy two-lens form: one size and lens type for both lenses.
  o.setOffset(DefaultOffset::kLegacy);
  std::vector<Lens::LENSTYPE> types;
  o.getLensType(types);
  // For one or two lenses the legacy final field joins version and type: 3113 = 12 * 256 + 41.
  // Both lenses get type 41.
  EXPECT_EQ(types, (std::vector<Lens::LENSTYPE>{Lens::LENSTYPE(41), Lens::LENSTYPE(41)}));
  o.getVersion(version);
  EXPECT_EQ(version, 12);
  int w, h;
  ASSERT_TRUE(o.getSize(w, h, 1));
  EXPECT_EQ(w, 6080);
  EXPECT_EQ(h, 3040);
  float x, y, r;
  ASSERT_TRUE(o.getCircle(x, y, r, 1));
  EXPECT_EQ(x, 4560.f);
  // The legacy string leaves the earlier version-2 distortion in place.
  o.getDistortion(d);
  EXPECT_FLOAT_EQ(d[0][1], -0.15885615f);

  // A trailing "_" gives an empty final field: lens type and version 0.
  o.setOffset("2_1_2_3_4_5_6_7_8_9_10_11_12_1920_960_");
  o.getLensType(types);
  EXPECT_EQ(types, (std::vector<Lens::LENSTYPE>{Lens::LENSTYPE(0), Lens::LENSTYPE(0)}));
  o.getVersion(version);
  EXPECT_EQ(version, 0);

  // An invalid string afterwards changes nothing.
  std::string before;
  ASSERT_TRUE(o.getOffset(before));
  // Three fields match no layout, so setOffset has to refuse before it touches the stored lists.
  o.setOffset("2_1_2");
  std::string after;
  ASSERT_TRUE(o.getOffset(after));
  EXPECT_EQ(after, before);
}

TEST(OffsetModel, VersionThreeDerivesRadiiAndKeepsFiveCoefficients) {
  Offset o;
  o.setOffset(DefaultOffset::kV3);
  // Loading twice shows that the coefficients are replaced. If they were appended, each lens would
  // hold ten instead of five.
  o.setOffset(DefaultOffset::kV3);
  std::vector<float> cx, cy, radius;
  o.getCircle(cx, cy, radius);
  ASSERT_EQ(radius.size(), 2u);
  // Version 3 text has no radius, so it is computed for the ray at half the 200 degree field of
  // view. With xi 1.728586, sin 100 / (xi + cos 100) is about 0.6333 and its square u about
  // 0.4011. The three radial coefficients scale that by about 1.0037, and multiplying by the focal
  // length of about 2323.33 gives 1476.917.
  EXPECT_NEAR(radius[0], 1476.917, 1e-3);
  EXPECT_NEAR(radius[1], 1479.294, 1e-3);
  std::vector<std::vector<float>> d;
  o.getDistortion(d);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].size(), 5u);
  EXPECT_EQ(d[1].size(), 5u);
  std::vector<float> fx, fy, xi;
  ASSERT_TRUE(o.getCircle(cx, cy, fx, fy, xi));
  EXPECT_FLOAT_EQ(xi[1], 1.728586f);
  std::vector<float> focal;
  o.getFocalLength(focal);
  ASSERT_EQ(focal.size(), 2u);
  // The single focal length of a version 3 lens is the geometric mean of fx and fy, about 2325.466
  // here.
  EXPECT_FLOAT_EQ(focal[1], sqrtf(2325.444f * 2325.487f));

  // Lens 0 changed: xi 0.1 puts its 100-degree rim ray behind the projection
  // centre (0.1 + cos 100 < 0); a third coefficient of 3e38 lands it beyond
  // the float range; a first coefficient of -10 folds it back through the
  // centre (1 - 10 u < 0). None has a radius; lens 1 keeps its own.
  const std::string head = "2_1.728586_2323.371_2323.284_1521.635_1517.900_0.000_0.000_180.000_0.000000_0.000000_"
                           "0.000000_0.23352458_-0.17456722_-0.95872360_";
  const std::string tail = "-0.00036302_0.00003744_6080_3040_41_";
  const std::string lens1 = std::string(DefaultOffset::kV3).substr(head.size() + tail.size());
  // The edits below cut by character count, so the pieces must join up to exactly the default
  // text. This stops the test if that text changes.
  ASSERT_EQ(head + tail + lens1, DefaultOffset::kV3);
  // The first 10 characters are "2_1.728586", so only xi is exchanged. The cuts of 12 and 35
  // characters below remove the last radial coefficient and all three of them, each with its
  // underscore.
  const std::string behind = "2_0.1" + head.substr(10) + tail + lens1;
  const std::string huge = head.substr(0, head.size() - 12) + "3e38_0_0_6080_3040_41_" + lens1;
  const std::string folded = head.substr(0, head.size() - 35) + "-10_0_0_0_0_6080_3040_41_" + lens1;
  for (const std::string& text : {behind, huge, folded}) {
    SCOPED_TRACE(text);
    // These texts are still valid: a radius that cannot be computed becomes 0 and does not make
    // setOffset refuse the string.
    ASSERT_EQ(Offset::isValidOffset(text), 0);
    Offset v3;
    v3.setOffset(text);
    v3.getCircle(cx, cy, radius);
    EXPECT_EQ(radius[0], 0.f);
    EXPECT_NEAR(radius[1], 1479.294, 1e-3);
  }
}

TEST(OffsetModel, FinalFieldsOfEachLayout) {
  Offset o;
  o.setOffset(DefaultOffset::kV2);
  std::string out;
  ASSERT_TRUE(o.getOffset(out));
  // This is 2 * 65536 + 12 * 256. The lens type is not part of it, since in this layout each lens
  // has its own type field.
  EXPECT_EQ(out.substr(out.rfind('_') + 1), "134144");
  // The version alone is not enough to write version 3. It also needs fx, fy and xi, which version
  // 2 text lacks, and five coefficients per lens instead of four, so both setters follow. The lens
  // version 12 is carried over, giving 3 * 65536 + 12 * 256 = 199680.
  o.setOffsetVersion(3);
  o.setCircle(std::vector<float>{1, 2}, std::vector<float>{1, 2}, std::vector<float>{1, 2},
              std::vector<float>{1, 2}, std::vector<float>{1, 2});
  o.setDistortion({{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}});
  ASSERT_TRUE(o.getOffset(out));
  EXPECT_EQ(out.substr(out.rfind('_') + 1), "199680");
  EXPECT_EQ(Offset::isValidOffset(out), 0);

  // Short legacy form keeps the lens version unshifted.
  o.setOffset(Numbers(3, 29, "12"));
  ASSERT_TRUE(o.getOffset(out));
  EXPECT_EQ(out.substr(out.rfind('_') + 1), "12");
  Offset back;
  // Reading the written text back shows that reader and writer agree: with three lenses the final
  // field is the version itself, not version * 256 + type.
  back.setOffset(out);
  Lens::LENSVER version;
  back.getVersion(version);
  EXPECT_EQ(version, 12);

  // setOffsetVersion takes only 0, 2 and 3.
  o.setOffsetVersion(1);
  o.setOffsetVersion(4);
  // Loading the legacy text set the version to 0, and the refused values 1 and 4 leave it there.
  EXPECT_EQ(o.getOffsetVersion(), 0);
}

TEST(OffsetModel, TwoLensLegacyWritesLensZerosSizeAndType) {
  Offset o;
  o.setOffset(DefaultOffset::kLegacy);
  // setSize takes all widths, then all heights. Two-lens legacy text has room for one size and one
  // type, so 100 x 200 and type 7 of lens 1 are dropped; writing type 7 would have ended the text
  // in 3079.
  o.setSize({6080, 100}, {3040, 200});
  o.setLensType({Lens::LENSTYPE(41), Lens::LENSTYPE(7)});
  std::string out;
  ASSERT_TRUE(o.getOffset(out));
  EXPECT_EQ(out,
            "2_1480.000_1520.000_1520.000_0.000_0.000_180.000_1480.000_4560.000_1520.000_0.000_0.000_0.000_6080_3040_"
            "3113");
}

TEST(OffsetModel, LegacyDistortionAndFocalComeFromTheLensTables) {
  Offset o;
  o.setOffset(DefaultOffset::kLegacy);
  std::vector<float> d;
  // Legacy text carries no coefficients, so these four are derived from the stored lens type, 41.
  ASSERT_TRUE(o.getDistortion(d, 0));
  ASSERT_EQ(d.size(), 4u);
  EXPECT_FLOAT_EQ(d[0], 1.f);
  EXPECT_NEAR(d[1], -0.17691575, 1e-7);
  EXPECT_NEAR(d[2], 0.28348339, 1e-7);
  EXPECT_NEAR(d[3], -0.11358421, 1e-7);
  std::vector<float> focal;
  o.getFocalLength(focal);
  ASSERT_EQ(focal.size(), 2u);
  EXPECT_FLOAT_EQ(focal[0], getFocalFromLens(41, 1480.f));

  Offset empty;
  // An empty model has to clear the caller's list, not leave the old entry in it.
  focal = {1.f};
  empty.getFocalLength(focal);
  EXPECT_TRUE(focal.empty());
}

TEST(OffsetModel, OutOfRangeIndexesAndMismatchedListsAreRefused) {
  Offset o;
  o.setOffset(DefaultOffset::kV2);
  Lens::LENSTYPE type = Lens::LENSTYPE(99);
  int w = -7, h = -7;
  float a = -7, b = -7, c = -7;
  std::vector<float> d = {5.f};
  // The model has two lenses, so 2 is the first index past the end; -1 guards against a check of
  // the upper bound only.
  for (int index : {-1, 2, 1000}) {
    EXPECT_FALSE(o.getLensType(type, index));
    EXPECT_FALSE(o.getSize(w, h, index));
    EXPECT_FALSE(o.getCircle(a, b, c, index));
    EXPECT_FALSE(o.getEuler(a, b, c, index));
    EXPECT_FALSE(o.getDistortion(d, index));
  }
  EXPECT_EQ(type, 99);
  EXPECT_EQ(w, -7);
  EXPECT_EQ(a, -7);
  EXPECT_EQ(d, std::vector<float>{5.f});

  std::string text = "unchanged";
  // A lens count the lists do not follow.
  o.setCircleNum(3);
  EXPECT_FALSE(o.getOffset(text));
  std::vector<float> cx, cy, r;
  o.getCircle(cx, cy, r);  // padded to the lens count, never read beyond the lists
  EXPECT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2], 0.f);
  // The count is put back so that the next refusal can come only from the short coefficient list:
  // version 2 text prints four values per lens, and lens 0 now has three.
  o.setCircleNum(2);
  // Too few coefficients for the layout.
  o.setDistortion({{1, 0, 0}, {1, 0, 0, 0}});
  EXPECT_FALSE(o.getOffset(text));
  // A legacy model without heights.
  Offset legacy;
  legacy.setOffset(DefaultOffset::kLegacy);
  legacy.setSize({6080, 6080}, {});
  EXPECT_FALSE(legacy.getOffset(text));
  legacy.setLensType({});
  // The heights are restored after the types are emptied, which leaves the missing lens types as
  // the only reason to refuse.
  legacy.setSize({6080, 6080}, {3040, 3040});
  EXPECT_FALSE(legacy.getOffset(text));
  EXPECT_EQ(text, "unchanged");
}

TEST(OffsetModel, ValuesWithoutATextFormAreNotWritten) {
  // One printed value of each kind made infinite or NaN in each layout.
  using Change = std::function<void(Offset&, float)>;
  // Each change reads the complete lists, spoils one entry and sets them again, so lengths stay
  // right and only the value can stop the writer.
  const Change circle = [](Offset& o, float v) {
    std::vector<float> cx, cy, r;
    o.getCircle(cx, cy, r);
    r[1] = v;
    o.setCircle(cx, cy, r);
  };
  const Change angle = [](Offset& o, float v) {
    std::vector<float> roll, pitch, yaw;
    o.getEuler(roll, pitch, yaw);
    pitch[0] = v;
    o.setEuler(roll, pitch, yaw);
  };
  const Change shift = [](Offset& o, float v) {
    std::vector<cv::Vec3f> ts;
    o.getTs(ts);
    ts[1][2] = v;
    o.setTs(ts);
  };
  // Index 3 exists in both layouts that print coefficients, with four per lens in version 2 and
  // five in version 3.
  const Change coefficient = [](Offset& o, float v) {
    std::vector<std::vector<float>> d;
    o.getDistortion(d);
    d[0][3] = v;
    o.setDistortion(d);
  };
  const Change focal = [](Offset& o, float v) {
    std::vector<float> cx, cy, fx, fy, xi;
    o.getCircle(cx, cy, fx, fy, xi);
    fy[1] = v;
    o.setCircle(cx, cy, fx, fy, xi);
  };
  // This is the long legacy form of 12 fields per lens, 3 * 12 + 2 = 38. It prints translations,
  // which the two-lens legacy text does not, so the shift case needs it.
  const std::string threeLong =
      "3_500_500_500_0_0_0_1000_1000_41_1_2_3_500_500_500_0_0_0_1000_1000_41_1_2_3_500_500_500_0_0_0_1000_1000_41_"
      "1_2_3_12";
  struct Case {
    std::string in;
    Change change;
  };
  // A change is paired only with a layout that prints the value: legacy text has no coefficients,
  // and version 3 prints focal lengths in place of a radius.
  const Case cases[] = {
      {DefaultOffset::kLegacy, circle}, {DefaultOffset::kLegacy, angle}, {threeLong, shift},
      {DefaultOffset::kV2, circle},     {DefaultOffset::kV2, shift},     {DefaultOffset::kV2, coefficient},
      {DefaultOffset::kV3, focal},      {DefaultOffset::kV3, angle},     {DefaultOffset::kV3, coefficient},
  };
  for (const Case& c : cases) {
    for (float v : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
      SCOPED_TRACE(c.in + " " + std::to_string(v));
      Offset o;
      o.setOffset(c.in);
      std::string text = "unchanged";
      // Writing works before the change, so the later failure is due to the spoiled value. This
      // call overwrites text, which is why the marker is set again below.
      ASSERT_TRUE(o.getOffset(text));
      c.change(o, v);
      text = "unchanged";
      EXPECT_FALSE(o.getOffset(text));
      EXPECT_EQ(text, "unchanged");
    }
  }
}

}  // namespace
}  // namespace zor

namespace zor {
namespace {

TEST(OffsetModel, LensTypeWithoutFieldOfViewGivesDefinedValues) {
  // One version-3 lens of type 5 (no design), xi 0 on a 180 degree lens would
  // otherwise divide by zero; type 5 has no field of view, so the radius is 0.
  const std::string v3 =
      "1_0.000000_1000.000_1000.000_960.000_960.000_0.000_0.000_0.000_0.000000_0.000000_0.000000_0.10000000_"
      "0.00000000_0.00000000_0.00000000_0.00000000_1920_1920_5_196608";
  ASSERT_EQ(Offset::isValidOffset(v3), 0);
  Offset o;
  o.setOffset(v3);
  std::vector<float> cx, cy, r;
  o.getCircle(cx, cy, r);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], 0.f);
  std::string out;
  ASSERT_TRUE(o.getOffset(out));
  // The radius of 0 is derived and not printed, so the text survives the round trip unchanged.
  EXPECT_EQ(out, v3);

  Offset legacy;
  legacy.setOffset("1_960_960_960_0_0_0_1920_1920_5");
  std::vector<float> focal;
  legacy.getFocalLength(focal);
  ASSERT_EQ(focal.size(), 1u);
  // The final field 5 means type 5 and version 0. Without a field of view the focal length is
  // infinite, and the distortion falls back to the identity 1, 0, 0, 0.
  EXPECT_TRUE(std::isinf(focal[0]));
  std::vector<float> d;
  ASSERT_TRUE(legacy.getDistortion(d, 0));
  EXPECT_EQ(d, (std::vector<float>{1, 0, 0, 0}));
}

}  // namespace
}  // namespace zor
