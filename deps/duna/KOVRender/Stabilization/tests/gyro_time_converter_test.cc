/*
 * Checks the conversion from video to gyro time against results worked out by hand. A table pairs
 * converters with a time, a lens and the expected value; members left out of an initialiser stay
 * empty, so a case shows the effect of the ones it sets. Segments without an offset and an
 * exposure method without data are tested apart, together with their log lines.
 */
#include "gyro_time_converter.h"

#include <gtest/gtest.h>

#include "stab_test_util.h"
#include "trailer_builder.h"

namespace kovrender {
namespace {

// Media time plus a fixed lead, as a retimed recording's map would give.
class ShiftMap : public TimeMapRawData {
 public:
  const uint8_t* Data() const override { return nullptr; }
  // Turns 50 into 100, which makes the map visible in the expected 100 + 100 + 5 = 205.
  double MapToOriginSrcTimeMs(double ms) const override { return 2 * ms; }
};

std::shared_ptr<FixedExposureRawData> Exposure(const std::vector<double>& exposures) {
  auto e = std::make_shared<FixedExposureRawData>(
      1000.0, test::MemBuffer(test::ExposureItems(test::Ramp(1000, 100, 4), exposures), 16), 1.0);
  e->SetFrameRate(10);  // one item per 100 ms of video
  return e;
}

// An index past the end, a negative one and a converter with no offsets all give 0, with nothing
// of the time 50 left in the result.
TEST(GyroTimeConverterTest, SegmentWithoutOffsetGivesZero) {
  GyroTimeConverter c;
  c.segmentOffsetsMs = {100, 200};
  for (int segment : {2, -1}) {
    test::Log log;
    EXPECT_EQ(c.ToGyroTimeMs(zor::IdxTimed(segment, 50), 0), 0);
    EXPECT_TRUE(log.Has("GyroTimeConverter can not get gyro time offset, segment: " + std::to_string(segment)));
  }
  EXPECT_EQ(GyroTimeConverter().ToGyroTimeMs(zor::IdxTimed(0, 50), 0), 0);
}

// A fixed time replaces the mapped one instead of adding to it: 7 + 100 + 5 = 112. In the last
// case 1150 takes the shutter of the item at 1200, 0.03 s, and so loses 15 ms.
TEST(GyroTimeConverterTest, ConversionsByMember) {
  auto timelapse = std::make_shared<FixedTimelapseRawData>(
      30.0, test::MemBuffer(test::Items(8, test::Ramp(5000, 100, 10)), 8));
  struct Case {
    const char* name;
    GyroTimeConverter converter;
    zor::IdxTimed time;
    int lens;
    double expected;
  } cases[] = {
      {"offset and shift", {{100, 200}, 5}, {1, 50}, 0, 255},
      {"time map first", {{100}, 5, {}, nullptr, std::make_shared<ShiftMap>()}, {0, 50}, 0, 205},
      {"fixed time over the map", {{100}, 5, {}, nullptr, std::make_shared<ShiftMap>(), {}, 7.0}, {0, 50}, 0, 112},
      // Timelapse: offset 5200 is frame 2 (66.7 ms); + 100 ms is frame 5 at 5500.
      {"timelapse frames", {{5200}, 1, {}, timelapse}, {0, 100}, 0, 5501},
      // Exposure: 200 ms of video is item 2 (1200); minus half the next item's shutter.
      {"exposure lens 0", {{0}, 10, {Exposure({0.01, 0.02, 0.03, 0.04})}, nullptr, nullptr, GyroTimestampFromExposure},
       {0, 200}, 0, 1210 - 500 * 0.04},
      {"exposure lens 1",
       {{0}, 10, {Exposure({0.01, 0.02, 0.03, 0.04}), Exposure({0.2, 0.2, 0.2, 0.2})}, nullptr, nullptr,
        GyroTimestampFromExposure},
       {0, 200}, 1, 1210 - 500 * 0.2},
      {"exposure lens out of range uses the first",
       {{0}, 10, {Exposure({0.01, 0.02, 0.03, 0.04}), Exposure({0.2, 0.2, 0.2, 0.2})}, nullptr, nullptr,
        GyroTimestampFromExposure},
       {0, 200}, 5, 1210 - 500 * 0.04},
      // Without the exposure method the exposure data still centres the time.
      {"plain time, exposure centring", {{1000}, 0, {Exposure({0.01, 0.02, 0.03, 0.04})}}, {0, 150}, 0,
       1150 - 500 * 0.03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.converter.ToGyroTimeMs(c.time, c.lens), c.expected, 1e-9);
  }

  test::Log log;
  // Falls back to 50 + 100 + 5 = 155; without an exposure entry there is no half-shutter step.
  GyroTimeConverter empty{{100}, 5};
  empty.resolveMethod = GyroTimestampFromExposure;
  EXPECT_EQ(empty.ToGyroTimeMs({0, 50}, 0), 155);
  EXPECT_TRUE(log.Has("use exposure data map gyro timestamp, but empty, stabilizer maybe bad effect"));
}

}  // namespace
}  // namespace kovrender
