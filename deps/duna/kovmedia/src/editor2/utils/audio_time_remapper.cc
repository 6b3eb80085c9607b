/*
 * Turns a list of speed segments into a gapless plan with precomputed output starts, then looks up
 * pieces of source audio in it. Build fills scales_; while that is empty, MapSrcTime maps time one
 * to one. Times before or after the plan are answered in MapSrcTime itself, the rest go through
 * Find to SplitBlocks, which cuts the piece at segment borders. lastIndex_ carries the last hit
 * from call to call, so even a lookup changes the object.
 */
#include "editor2/utils/audio_time_remapper.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "llog.h"

namespace zor {

namespace {

// Unity segment that fills a gap of the plan.
AudioTimeScale Gap(double start, double end) { return AudioTimeScale(start, end, 1.0, 30.0, false); }

}  // namespace

bool AudioTimeRemapper::Build(const std::vector<AudioTimeScale>& scales, std::string* error) {
  scales_.clear();
  enabled_ = false;
  lastIndex_ = -1;
  if (scales.empty()) return true;

  // Lets the first segment pass the overlap test whatever its start, even a negative one.
  double prevEnd = std::numeric_limits<double>::lowest();
  bool anyScale = false;
  std::vector<AudioTimeScale> kept;
  for (size_t i = 0; i < scales.size(); ++i) {
    const AudioTimeScale& s = scales[i];
    if (!s.IsValid()) {
      *error = " idx " + std::to_string(i) + " met invalid timescale: " + s.ToString();
      LOG(3) << *error;
      return false;
    }
    // Skipped before the overlap test, so an empty segment can neither fail the order nor move
    // prevEnd.
    if (TimeEqual(s.start, s.end)) {
      LOG(0) << "strip empty timescale, idx " << i << s.ToString();
      continue;
    }
    if (TimeGreater(prevEnd, s.start)) {
      *error = " idx " + std::to_string(i) + " met invalid timescale: " + s.ToString() + " prevEnd " +
               StringPrintf("%.6f", prevEnd);
      LOG(3) << *error;
      return false;
    }
    if (std::fabs(s.scale - 1.0) > kTimeScaleEpsilon) anyScale = true;
    kept.push_back(s);
    prevEnd = s.end;
  }
  if (kept.empty() || !anyScale) return true;

  enabled_ = true;
  if (TimeGreater(kept.front().start, 0)) scales_.push_back(Gap(0, kept.front().start));
  double prev = kept.front().start;
  for (const auto& k : kept) {
    if (TimeGreater(k.start, prev)) scales_.push_back(Gap(prev, k.start));
    scales_.push_back(k);
    prev = k.end;
  }
  for (size_t i = 0; i < scales_.size(); ++i) {
    if (i == 0) {
      scales_[i].dstStart = 0;
    } else {
      const AudioTimeScale& p = scales_[i - 1];
      scales_[i].dstStart = p.dstStart + (p.end - p.start) * p.scale;
    }
  }
  return true;
}

bool AudioTimeRemapper::MapSrcTime(double srcTime, double duration, double* dstTime, std::vector<Block>* blocks) {
  blocks->clear();
  if (scales_.empty()) {
    *dstTime = srcTime;
    blocks->push_back({duration, 1.0, false});
    return true;
  }
  const AudioTimeScale& last = scales_.back();
  // Segments are half open, so the plan's end itself belongs here and Find would miss it. In the
  // plan above the output ends at 4500, so source time 4100 maps to 4600.
  if (TimeGreater(srcTime, last.end) || TimeEqual(srcTime, last.end)) {
    lastIndex_ = -1;
    *dstTime = (srcTime - last.end) + last.dstStart + (last.end - last.start) * last.scale;
    blocks->push_back({duration, 1.0, false});
    return true;
  }
  if (TimeGreater(scales_.front().start, srcTime)) {
    lastIndex_ = -1;
    *dstTime = srcTime;
    blocks->push_back({duration, 1.0, false});
    return true;
  }
  const int index = Find(srcTime);
  if (index == -1) {
    LOG(2) << "map srcTime: " << srcTime << " failed.";
    return false;
  }
  return SplitBlocks(srcTime, duration, index, dstTime, blocks);
}

// Searches from the last hit onward, which suits pieces that come in order, and tries the earlier
// segments only after a jump back. A time on a border belongs to the later segment.
int AudioTimeRemapper::Find(double srcTime) const {
  auto inside = [&](int i) {
    const AudioTimeScale& s = scales_[size_t(i)];
    return (TimeGreater(srcTime, s.start) || TimeEqual(srcTime, s.start)) && TimeGreater(s.end, srcTime);
  };
  const int count = int(scales_.size());
  for (int i = std::max(lastIndex_, 0); i < count; ++i)
    if (inside(i)) return i;
  if (lastIndex_ > 0)
    for (int i = 0; i < lastIndex_; ++i)
      if (inside(i)) return i;
  return -1;
}

// In the plan above, a piece at 1900 lasting 300 starts at 1000 + 0.5 * 900 = 1450. It overruns
// its segment by 200, giving blocks of 100 at 0.5 and 200 at 1. The durations add up to the
// piece's own.
bool AudioTimeRemapper::SplitBlocks(double srcTime, double duration, int index, double* dstTime,
                                    std::vector<Block>* blocks) {
  lastIndex_ = index;
  const AudioTimeScale& s = scales_[size_t(index)];
  *dstTime = srcTime - s.start < -kTimeScaleEpsilon ? s.dstStart : s.dstStart + s.scale * (srcTime - s.start);
  const double over = (srcTime + duration) - s.end;
  if (over < -kTimeScaleEpsilon || TimeEqual(over, 0)) {
    blocks->push_back({duration, s.scale, s.muteAudio});
    return true;
  }
  blocks->push_back({duration - over, s.scale, s.muteAudio});
  double rem = over;
  for (size_t j = size_t(index) + 1; j < scales_.size(); ++j) {
    const AudioTimeScale& n = scales_[j];
    const double len = n.end - n.start;
    blocks->push_back({TimeGreater(len, rem) || TimeEqual(len, rem) ? rem : len, n.scale, n.muteAudio});
    rem -= len;
    if (rem < -kTimeScaleEpsilon || TimeEqual(rem, 0)) return true;
  }
  // What reaches past the last segment plays at normal speed.
  if (rem > kTimeScaleEpsilon) blocks->push_back({rem, 1.0, false});
  return true;
}

}  // namespace zor
