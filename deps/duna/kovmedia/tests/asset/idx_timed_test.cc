/*
 * Checks the conversion between stream ticks and milliseconds, and the defaults, validity and
 * printed form of both time types. A time base gives the length of a tick, so 90000 ticks of
 * 1/90000 s are 1000 ms and convert back to 90000.
 */
#include "asset/idx_timed.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zor {
namespace {

template <typename T>
std::string Printed(T value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

TEST(IdxTimedTest, ConversionsPassThroughWholeNanoseconds) {
  const AVRational tb90k{1, 90000};
  const IdxTimed a(IdxTimestamp(3, 90000), tb90k);
  EXPECT_EQ(a.segmentIndex, 3);
  EXPECT_DOUBLE_EQ(a.timeMs, 1000.0);
  EXPECT_DOUBLE_EQ(a.clipTimeMs, -1.0);
  EXPECT_EQ(a.ToTimestamp(tb90k).segmentIndex, 3);
  EXPECT_EQ(a.ToTimestamp(tb90k).timestamp, 90000);

  const AVRational ms{1, 1000};
  EXPECT_DOUBLE_EQ(IdxTimed(IdxTimestamp(0, 1), ms).timeMs, 1.0);
  // 999999 ns rounds to the nearest millisecond tick.
  EXPECT_EQ(IdxTimed(0, 0.9999999).ToTimestamp(ms).timestamp, 1);
  // -0.4 ns is less than one whole nanosecond, so it becomes 0 before ticks are counted.
  EXPECT_EQ(IdxTimed(0, -0.0000004).ToTimestamp(ms).timestamp, 0);
  // Halves of a tick round away from zero.
  EXPECT_EQ(IdxTimed(0, 1.5).ToTimestamp({1, 1}).timestamp, 0);
  // 500 ms is exactly half of a one-second tick and goes up to 1.
  EXPECT_EQ(IdxTimed(0, 500.0).ToTimestamp({1, 1}).timestamp, 1);
}

TEST(IdxTimedTest, DefaultsValidityAndPrintedForms) {
  const IdxTimed none;
  EXPECT_EQ(none.segmentIndex, -1);
  EXPECT_DOUBLE_EQ(none.timeMs, -1.0);
  EXPECT_DOUBLE_EQ(IdxTimed(7.5).timeMs, 7.5);
  EXPECT_EQ(IdxTimed(7.5).segmentIndex, 0);
  EXPECT_DOUBLE_EQ(IdxTimed(7.5).clipTimeMs, -1.0);

  // Validity needs both a segment index of at least 0 and a set timestamp.
  EXPECT_FALSE(IdxTimestamp().Valid());
  EXPECT_FALSE(IdxTimestamp(0, AV_NOPTS_VALUE).Valid());
  EXPECT_FALSE(IdxTimestamp(-1, 0).Valid());
  EXPECT_TRUE(IdxTimestamp(0, 0).Valid());

  EXPECT_EQ(Printed(IdxTimed(2, 1500.256)), "2_1500.26");
  EXPECT_EQ(Printed(IdxTimed(0, 5.0)), "0_5.00");
  EXPECT_EQ(Printed(IdxTimestamp(0, 90000)), "0_90000");
}

}  // namespace
}  // namespace zor
