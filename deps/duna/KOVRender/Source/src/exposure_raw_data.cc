/*
 * Maps between video frame times, camera times and exposure values using a buffer of per-frame
 * items. The constructors find the first frame of each segment by matching its time offset to the
 * nearest item stamp. SystemTimestampMsFromVideoPts counts frames on from there, so SetFrameRate
 * has to be called before it. Stamps are stored in units of timeScale_ per millisecond, and the
 * searches need them in ascending order.
 */
#include "exposure_raw_data.h"

#include <cmath>

#include "llog.h"
#include "raw_items.h"
#include "stabilizer_util.h"

namespace kovrender {

void ExposureRawData::SetFrameRate(double fps) { frameRate_ = StabilizerUtil::CalculateRealFrameRate(fps); }

FixedExposureRawData::FixedExposureRawData(double timeOffsetMs, std::shared_ptr<RawDataMemBuffer> buffer,
                                           double timeScale)
    : ExposureRawData(timeOffsetMs), buffer_(std::move(buffer)), timeScale_(timeScale) {
  ComputeFirstFrames();
}

FixedExposureRawData::FixedExposureRawData(std::vector<double> timeOffsetsMs, std::shared_ptr<RawDataMemBuffer> buffer,
                                           double timeScale)
    : ExposureRawData(std::move(timeOffsetsMs)), buffer_(std::move(buffer)), timeScale_(timeScale) {
  ComputeFirstFrames();
}

// Does no bounds check, so index must be below Size().
int64_t FixedExposureRawData::Timestamp(size_t index) const {
  return ItemI64(buffer_->Data() + index * sizeof(RawExposureItem));
}

void FixedExposureRawData::ComputeFirstFrames() {
  // Without items there is no first frame; lookups refuse such a record.
  if (Size() == 0) return;
  for (double offset : exposureTimeOffsetListMs_) firstFrameIndexOffset_.push_back(int32_t(NearestIndex(offset * timeScale_)));
}

// Needs at least one item, as n - 1 would wrap on zero. A tie goes to the later item: with stamps
// 10 and 20, a time of 15 picks 20.
size_t FixedExposureRawData::NearestIndex(double t) const {
  size_t n = Size();
  if (n == 1) {
    LOG(2) << "exposure data only has one item, this is a unlikely path";
    return 0;
  }
  size_t lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    if (t > double(Timestamp(mid))) lo = mid; else hi = mid;
  }
  return std::fabs(double(Timestamp(hi)) - t) > std::fabs(double(Timestamp(lo)) - t) ? lo : hi;
}

double FixedExposureRawData::GetShutterSpeed(double timeMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = Size();
  if (n == 0) return 0.0;
  double target = timeMs * timeScale_;
  size_t lo = 0, hi = n;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (double(Timestamp(mid)) < target) lo = mid + 1; else hi = mid;
  }
  // A time past the last stamp takes the last item.
  if (lo == n) lo = n - 1;
  RawExposureItem item;
  if (!buffer_->Read(&item, lo)) return 0.0;
  return item.exposureTime;
}

double FixedExposureRawData::SystemTimestampMsFromVideoPts(zor::IdxTimed pts) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = Size();
  if (n == 0) {
    LOG(3) << "exposure data has no items";
    return -1.0;
  }
  if (!frameRate_) {
    LOG(3) << "Must call SetFrameRate if you use exposure data to map system timestamp";
    return -1.0;
  }
  if (pts.segmentIndex < 0 || size_t(pts.segmentIndex) >= firstFrameIndexOffset_.size()) {
    LOG(3) << "exposure data has no segment " << pts.segmentIndex;
    return -1.0;
  }
  if (std::isnan(pts.timeMs)) {
    LOG(3) << "exposure data has no frame at time " << pts.timeMs;
    return -1.0;
  }
  const size_t last = n - 1;
  const int64_t first = firstFrameIndexOffset_[size_t(pts.segmentIndex)];
  auto clamp = [&](double index) { return index < 0 ? size_t(0) : (index > double(last) ? last : size_t(index)); };
  double f = pts.timeMs / 1000.0 * *frameRate_;
  double rounded = std::round(f);
  // Within a hundredth of a frame the time counts as that frame, which absorbs rounding in the
  // pts.
  if (std::fabs(f - rounded) < double(0.01f)) return double(Timestamp(clamp(double(first) + rounded))) / timeScale_;
  size_t a = clamp(double(first) + std::floor(f));
  size_t b = clamp(double(first) + std::ceil(f));
  // Equal indexes, as when both were clamped to one end, would divide by zero below.
  if (a == b) return double(Timestamp(a)) / timeScale_;
  double ta = double(Timestamp(a)), tb = double(Timestamp(b));
  // At 25 fps, 90 ms is frame 2.25; with first 0, timeScale_ 1 and stamps 1000 and 1040 for frames
  // 2 and 3, the result is 1010.
  return (ta + (tb - ta) * (f + double(first) - double(a)) / double(b - a)) / timeScale_;
}

}  // namespace kovrender
