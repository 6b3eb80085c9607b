/*
 * Converts between stream timestamps and milliseconds by way of whole nanoseconds, and uses this
 * to turn an IdxTimestamp into an IdxTimed and back.
 */
#include "asset/idx_timed.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include "llog.h"

namespace zor {

double TimestampToMs(int64_t timestamp, AVRational timeBase) {
  // At a time base of 1/90000, 3003 ticks become 33366667 ns and then 33.366667 ms.
  return double(av_rescale_q(timestamp, timeBase, kNanosecondTimeBase)) / 1e6;
}

int64_t MsToTimestamp(double ms, AVRational timeBase) {
  // The product must fit in int64_t, as casting a larger or non-finite value is undefined. 40 ms
  // gives 40000000 ns, which is 3600 ticks at 1/90000.
  return av_rescale_q(int64_t(ms * 1e6), kNanosecondTimeBase, timeBase);
}

// clipTimeMs keeps its default of -1; the caller has to fill it in.
IdxTimed::IdxTimed(const IdxTimestamp& ts, AVRational timeBase)
    : segmentIndex(ts.segmentIndex), timeMs(TimestampToMs(ts.timestamp, timeBase)) {}

IdxTimestamp IdxTimed::ToTimestamp(AVRational timeBase) const {
  return IdxTimestamp(segmentIndex, MsToTimestamp(timeMs, timeBase));
}

std::ostream& operator<<(std::ostream& os, IdxTimed value) {
  return os << StringPrintf("%d_%.2f", value.segmentIndex, value.timeMs);
}

std::ostream& operator<<(std::ostream& os, IdxTimestamp value) {
  return os << value.segmentIndex << "_" << value.timestamp;
}

}  // namespace zor
