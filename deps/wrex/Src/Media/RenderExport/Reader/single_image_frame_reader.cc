/*
 * Makes the endless samples of a still image by counting frames and turning the count into a time.
 */
#include "single_image_frame_reader.h"

#include "llog.h"
#include "sample_time.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace wrex {

SingleImageFrameReader::SingleImageFrameReader(AVRational frameRate, double, int64_t)
    : frameInterval_(av_inv_q(frameRate)) {}

SingleImageFrameReader::~SingleImageFrameReader() { LOG(1) << " SingleImageFrameReader destruct " << this; }

std::shared_ptr<FError> SingleImageFrameReader::NextSample(std::vector<std::shared_ptr<zor::MediaSample>>& outSamples) {
  // Worked out from the index, so rounding does not add up: at 30 fps frame 1 is 33333333 ns, or
  // 33.333333 ms.
  const double t = double(av_rescale_q(frameIndex_, frameInterval_, zor::kNanosecondTimeBase)) / 1e6;
  // A null frame: the sample carries times and the isImageSample flag only.
  auto sample = std::make_shared<zor::MediaSample>(std::shared_ptr<AVFrame>());
  sample->meta->SetExtra("isImageSample", true);
  sample->meta->srcIdxTimed = zor::IdxTimed(0, 0.0);
  SetSrcTime(sample, t);
  SetSrcProgressTime(sample, t);
  SetMediaTime(sample, t);
  outSamples.push_back(sample);
  ++frameIndex_;
  return kWrexNoError;
}

}  // namespace wrex
