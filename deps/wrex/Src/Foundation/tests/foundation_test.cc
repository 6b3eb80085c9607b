/*
 * Checks the small shared helpers: tolerant comparisons, sample times and flags, error objects and
 * the colour space switch. The comparison and timestamp tests run from tables, and the sample
 * tests work on real but empty frames from FrameSample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "compare.h"
#include "exporter2.h"
#include "sample_time.h"
#include "wrex_error.h"

namespace wrex {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Comparisons with NaN are false, so the operators give false for it, except notEqual, which
// negates equal and gives true.
TEST(Compare, TolerantOperators) {
  struct Case {
    const char* op;
    bool (*fn)(double, double);
    double a, b;
    bool expected;
  } cases[] = {
      {"equal", equal, 1.0, 1.0000009, true},
      {"equal", equal, 0.0, 0.000001, false},  // the tolerance is exclusive
      {"equal", equal, kNaN, kNaN, false},
      {"notEqual", notEqual, kNaN, kNaN, true},
      {"notEqual", notEqual, 1.0, 1.0000009, false},
      {"greate", greate, 2.0000005, 2.0, false},
      {"greate", greate, 2.1, 2.0, true},
      {"greate", greate, kNaN, 0.0, false},
      {"less", less, 2.0, 2.0000005, false},
      {"less", less, 1.9, 2.0, true},
      {"greateEqual", greateEqual, 2.0, 2.0000005, true},
      {"greateEqual", greateEqual, 1.9, 2.0, false},
      {"greateEqual", greateEqual, kNaN, kNaN, false},
      {"lessEqual", lessEqual, 2.0000005, 2.0, true},
      {"lessEqual", lessEqual, 2.1, 2.0, false},
      {"lessEqual", lessEqual, 0.0, kNaN, false},
      {"fpsEqual", fpsEqual, 29.97, 29.976, true},
      {"fpsEqual", fpsEqual, 30.0, 29.97, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.a, c.b), c.expected) << c.op << "(" << c.a << ", " << c.b << ")";
}

// The sample shares ownership of the frame. The deleter goes through its own copy of the pointer
// because av_frame_free takes an address and sets the pointer there to null.
std::shared_ptr<zor::MediaSample> FrameSample() {
  std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  return std::make_shared<zor::MediaSample>(frame);
}

// Each direction has its own table because the rounding differs. Two ticks of 1001/30000 s are
// 66.7333... ms and stop at 66.733333, the nearest nanosecond.
TEST(SampleTime, TimestampConversions) {
  struct Case {
    AVRational tb;
    int64_t pts;
    double ms;
  } toMs[] = {
      {{1, 90000}, 3600, 40.0},
      {{1, 30000}, 1001, 33.366667},  // nearest nanosecond, then / 1e6
      {{1001, 30000}, 2, 66.733333},
      {{1, 1000}, -5, -5.0},
  };
  for (const auto& c : toMs) {
    auto sample = FrameSample();
    sample->frame->pts = c.pts;
    SetMediaMsFromPts(sample, c.tb);
    EXPECT_DOUBLE_EQ(GetMediaTime(sample), c.ms) << c.pts << " in " << c.tb.num << "/" << c.tb.den;
  }
  struct Back {
    AVRational tb;
    double ms;
    int64_t pts;
  } toPts[] = {
      {{1, 90000}, 40.0, 3600},
      {{1, 90000}, -0.0000004, 0},  // whole nanoseconds toward zero first
      {{1001, 30000}, 33.366667, 1},
      {{1, 1000}, 0.9999999, 1},  // 999999.9 ns -> 999999 ns -> nearest ms
  };
  // -0.0000004 ms is -0.4 ns, which the cast turns into 0 before any rescaling.
  for (const auto& c : toPts) {
    auto sample = FrameSample();
    SetMediaTime(sample, c.ms);
    SetPtsFromMediaTime(sample, c.tb);
    EXPECT_EQ(GetPts(sample), c.pts) << c.ms << " ms in " << c.tb.num << "/" << c.tb.den;
  }
}

TEST(SampleTime, MetaFieldsAndVideoFlag) {
  auto sample = FrameSample();
  sample->frame->nb_samples = 1024;
  SetSrcTime(sample, 12.5);
  SetSrcProgressTime(sample, 13.5);
  EXPECT_DOUBLE_EQ(sample->meta->srcTimeMs, 12.5);
  EXPECT_DOUBLE_EQ(sample->meta->srcProgressTimeMs, 13.5);
  EXPECT_DOUBLE_EQ(GetAudioSampleCnt(sample), 1024.0);

  EXPECT_FALSE(IsMediaSampleVideo(sample));
  sample->meta->SetExtra("isVideoSample", true);
  EXPECT_TRUE(IsMediaSampleVideo(sample));
  sample->meta->SetExtra("isVideoSample", false);
  EXPECT_FALSE(IsMediaSampleVideo(sample));
  // An int is not converted to bool, so a marker stored with the wrong type throws rather than
  // reading as set.
  sample->meta->SetExtra("isVideoSample", 1);
  EXPECT_THROW(IsMediaSampleVideo(sample), std::bad_cast);
}

TEST(WrexError, MakeAndConvert) {
  auto made = NewWrexError(-4001, "no frame", kWrexErrorDomain);
  EXPECT_EQ(made->code, -4001);
  EXPECT_EQ(made->description, "no frame");
  EXPECT_EQ(made->domain, kWrexErrorDomain);
  EXPECT_FALSE(kWrexErrorDomain.empty());

  // The typed null pointer selects the overload that converts a zor::Error; no error in must give
  // no error out.
  EXPECT_EQ(NewWrexError(std::shared_ptr<zor::Error>()), kWrexNoError);
  EXPECT_EQ(kWrexNoError, nullptr);

  // The domain is the second argument here but the last one in the NewWrexError call above, so the
  // strings are easy to swap.
  auto media = zor::NewErrorWithDescription(-35, "SomeDomain", "again");
  auto converted = NewWrexError(media);
  // Stops the test on a null result, since the next lines dereference it.
  ASSERT_NE(converted, kWrexNoError);
  EXPECT_EQ(converted->code, -35);
  EXPECT_EQ(converted->domain, "SomeDomain");
  EXPECT_EQ(converted->description, "again");
}

// Reads the switch's initial value, so it relies on no earlier test in the process having changed
// it.
TEST(Exporter2, SupportsColorSpace709) { EXPECT_TRUE(Exporter2::GetSupportColorSpace709()); }

}  // namespace
}  // namespace wrex
