// A playlist: segments read as one clip, and the time mappings between clip and segments.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asset/idx_timed.h"

namespace zor {

struct EmSegment {
  EmSegment(const std::string& url, double totalSrcDurationMs, bool isValid);
  // Not empty and marked valid.
  bool Usable() const { return isValid && !url.empty(); }

  bool isValid;
  double totalSrcDurationMs;
  bool isRemote;
  std::string url;
};

class EmPlaylist {
 public:
  // Tolerance of every time comparison, in milliseconds.
  static constexpr double kEpsilonMs = 1e-5;

  explicit EmPlaylist(const std::vector<EmSegment>& segments);

  const EmSegment& GetSegment(int index) const;
  int SegmentCount() const { return int(segments_.size()); }
  double TotalDurationMs() const { return totalDurationMs_; }
  bool SameBaseName() const { return sameBaseName_; }
  // First usable segment, or 0 when there is none.
  int GetFirstValidSegmentIndex() const;
  bool HasUsableSegment() const;

  // Each mapping always writes `out`; false means the input lay outside and `out` is clamped.
  bool MapClipSrcTimeToSegmentSrcTime(double clipMs, IdxTimed& out) const;
  bool MapSegmentSrcTimeToClipSrcTime(IdxTimed position, double& clipMs) const;
  bool MapClipSrcTsToSegmentSrcTs(int64_t clipTs, AVRational timeBase, IdxTimestamp& out) const;
  bool MapSegmentSrcTsToClipSrcTs(IdxTimestamp position, AVRational timeBase, int64_t& clipTs) const;
  // The segment's stream and the clip counting in time bases of their own.
  bool MapSegmentSrcTsToClipSrcTs(IdxTimestamp position, AVRational segmentTimeBase, AVRational clipTimeBase,
                                  int64_t& clipTs) const;

  std::string ToString() const;

 private:
  void CheckValidRange() const;

  double totalDurationMs_ = 0.0;
  std::vector<EmSegment> segments_;
  bool sameBaseName_ = true;
};

}  // namespace zor
