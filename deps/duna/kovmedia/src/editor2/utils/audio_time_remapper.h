// Validates a speed plan, fills its gaps with unity segments and maps pieces
// of source audio onto the output timeline.
#pragma once

#include <string>
#include <vector>

#include "editor2/utils/time_scale.h"

namespace zor {

class AudioTimeRemapper {
 public:
  // The part of one piece of source audio that falls into one segment.
  struct Block {
    double duration;  // source milliseconds
    double scale;
    bool muteAudio;
  };

  // False, with the reason in error, for an invalid, overlapping or backward
  // segment. A plan without a speed change leaves the remapper disabled.
  bool Build(const std::vector<AudioTimeScale>& scales, std::string* error);
  // Output start of the source piece [srcTime, srcTime + duration) and the
  // blocks it crosses; false when srcTime lies in no segment.
  bool MapSrcTime(double srcTime, double duration, double* dstTime, std::vector<Block>* blocks);

  bool enabled() const { return enabled_; }
  const std::vector<AudioTimeScale>& scales() const { return scales_; }

 private:
  int Find(double srcTime) const;
  bool SplitBlocks(double srcTime, double duration, int index, double* dstTime, std::vector<Block>* blocks);

  std::vector<AudioTimeScale> scales_;
  int lastIndex_ = -1;
  bool enabled_ = false;
};

}  // namespace zor
