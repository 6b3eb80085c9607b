// The export's speed change of one clip's audio, over the media library's
// speed filter, with checks of the timestamps going in and out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "editor2/utils/audio_scale_filter.h"
#include "wrex_error.h"

namespace wrex {

class AudioScaleFilter2 {
 public:
  AudioScaleFilter2(AVRational srcTimeBase, AVRational outputTimeBase, double startSrcMs,
                    const std::vector<zor::TimeScale>& segments);

  void MuteForScaleFactorLessThan(double factor) { filter_->MuteForScaleFactorLessThan(factor); }
  // A null block ends the clip.
  FErrorPtr Filter(const std::shared_ptr<zor::MediaSample>& block, std::vector<std::shared_ptr<zor::MediaSample>>& out);

 private:
  std::shared_ptr<zor::AudioScaleFilter> filter_;
  int64_t lastInputPts_ = -1;
  int64_t lastOutputPts_ = -1;
};

}  // namespace wrex
