/*
 * Converts between a frame's playback time and its recorded camera time by way of the frame index.
 * One direction computes the index and reads that stamp; the other binary searches the stamps,
 * which must ascend, and computes a time from the index. Both hold the non-recursive mutex_, so
 * neither may call the other.
 */
#include "timelapse_raw_data.h"

#include <cmath>

#include "llog.h"
#include "raw_items.h"

namespace kovrender {
namespace {

bool Near(double a, double b) { return std::fabs(a - b) <= 1e-6; }

}  // namespace

int64_t FixedTimelapseRawData::Timestamp(size_t index) const {
  return ItemI64(buffer_->Data() + index * sizeof(RawTimelapseItem));
}

double FixedTimelapseRawData::SystemTimestampFromVideoPts(double ptsMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = Size();
  if (n == 0) return ptsMs;
  double rate = frameRate_;
  if (rate == 1.0) {
    LOG(1) << "fix frame rate to 30.0";
    rate = 30.0;
  }
  double index;
  if (Near(rate, 30.0)) {
    // A frame lasts 1001/30 ms here, and the 0.1 absorbs times that were rounded down: 66.7 /
    // 33.3667 is 1.999, which floor alone would make frame 1 instead of 2.
    index = std::floor(ptsMs / 33.36666666666667 + 0.1);
  } else if (Near(rate, 15.0)) {
    index = std::floor(ptsMs / 66.73333333333333 + 0.1);
  } else {
    index = std::round(ptsMs / 1000.0 * rate);
  }
  // The negated test also sends NaN to frame 0, so the cast to size_t sees a value in range.
  size_t i = !(index >= 1) ? 0 : (index > double(n - 1) ? n - 1 : size_t(index));
  return double(Timestamp(i)) / timeScale_;
}

double FixedTimelapseRawData::SystemTimestampToVideoPts(double timeMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = Size();
  if (n == 0) {
    LOG(3) << "timelapse data has no items";
    return 0.0;
  }
  double target = timeMs * timeScale_;
  size_t lo = 0, hi = n;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (double(Timestamp(mid)) < target) lo = mid + 1; else hi = mid;
  }
  if (lo == n) lo = n - 1;
  if (lo == 0) return 0.0;
  double before = std::fabs(target - double(Timestamp(lo - 1)));
  double after = std::fabs(double(Timestamp(lo)) - target);
  // A target halfway between two stamps goes to the later frame.
  size_t chosen = before < after ? lo - 1 : lo;
  double r = (Near(frameRate_, 30.0) || Near(frameRate_, 15.0)) ? 29.97002997002997 : frameRate_;
  return double(chosen) * 1000.0 / r;
}

std::vector<double> FixedTimelapseRawData::TimeList() const {
  std::vector<double> times;
  for (size_t i = 0; i < Size(); ++i) times.push_back(double(Timestamp(i)) / timeScale_);
  return times;
}

double FixedTimelapseRawData::Interval() const {
  size_t n = Size();
  if (n < 2) return 1.0;
  return double(Timestamp(n / 2) - Timestamp(n / 2 - 1)) / (timeScale_ * 1000.0);
}

}  // namespace kovrender
