// What the frame exporter hands out: the decoded frame of each file and the
// times and flags of the (first) frame.
#pragma once

#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "asset/idx_timed.h"
#include "asset/media_sample.h"

namespace wrex {

struct FrameExporterSampleMeta {
  double srcTime = -1.0;
  double mediaTime = -1.0;
  double rotate = 0.0;
  bool mirrored = false;     // shown mirrored left to right before the turn
  double pixelAspect = 1.0;  // a pixel's width over its height as shown
  bool isKeyFrame = false;
  zor::IdxTimed srcIdxTimed;
};

struct FrameExporterSample {
  std::vector<std::shared_ptr<AVFrame>> frames;  // url order
  std::shared_ptr<FrameExporterSampleMeta> meta;
};

// The first sample gives the meta; the list must not be empty.
std::shared_ptr<FrameExporterSample> MediaSampleToExporterSample(
    const std::vector<std::shared_ptr<zor::MediaSample>>& mediaSamples);
std::shared_ptr<FrameExporterSampleMeta> MediaSampleMetaToFrameExporterSampleMeta(
    const std::shared_ptr<zor::MediaSampleMeta>& meta);

}  // namespace wrex
