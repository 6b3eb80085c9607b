// The decoded samples of one video time point: one main sample per stream
// or lens, and the cutscene samples while a transition runs.
#pragma once

#include <memory>
#include <vector>

#include "asset/media_sample.h"

namespace zor {

struct VideoSampleGroup {
  std::vector<std::shared_ptr<MediaSample>> mainSamples;
  std::vector<std::shared_ptr<MediaSample>> cutsceneSamples;  // empty outside transitions
};

}  // namespace zor
