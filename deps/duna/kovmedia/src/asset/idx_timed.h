// Source positions in an asset: segment and milliseconds, or segment and stream timestamp.
#pragma once

#include <cstdint>
#include <ostream>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/rational.h>
}

namespace zor {

// Nanosecond time base through which every timestamp <-> millisecond conversion passes.
constexpr AVRational kNanosecondTimeBase = {1, 1000000000};

// Milliseconds of a stream timestamp (nearest nanosecond, then / 1e6).
double TimestampToMs(int64_t timestamp, AVRational timeBase);
// Stream timestamp of milliseconds (whole nanoseconds truncated toward zero).
int64_t MsToTimestamp(double ms, AVRational timeBase);

struct IdxTimestamp {
  int32_t segmentIndex = -1;
  int64_t timestamp = AV_NOPTS_VALUE;

  IdxTimestamp() = default;
  IdxTimestamp(int segment, int64_t ts) : segmentIndex(segment), timestamp(ts) {}
  bool Valid() const { return segmentIndex >= 0 && timestamp != AV_NOPTS_VALUE; }
};

struct IdxTimed {
  int32_t segmentIndex = -1;
  double timeMs = -1.0;
  double clipTimeMs = -1.0;

  IdxTimed() = default;
  IdxTimed(const IdxTimestamp& ts, AVRational timeBase);
  IdxTimed(int segment, double ms) : segmentIndex(segment), timeMs(ms) {}
  explicit IdxTimed(double ms) : segmentIndex(0), timeMs(ms) {}

  IdxTimestamp ToTimestamp(AVRational timeBase) const;
};

// "<segment>_<ms with two decimals>"
std::ostream& operator<<(std::ostream& os, IdxTimed value);
// "<segment>_<timestamp>"
std::ostream& operator<<(std::ostream& os, IdxTimestamp value);

}  // namespace zor
