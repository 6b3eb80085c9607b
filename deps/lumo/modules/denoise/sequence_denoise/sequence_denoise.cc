/*
 * Picks the CPU or Metal back end of the denoiser, sizes it from the first non-empty frame and
 * passes frames on to it. open has to come first, and the pixel format has to be set between open
 * and the first frame, because the luma height taken at initialisation depends on it. From then on
 * frames must keep their shape.
 */
#include "sequence_denoise.h"

#include "exception_guard.h"
#include "llog.h"
#include "sequence_denoise_cpu.h"
#include "sequence_denoise_metal.h"

namespace lumo {

aError sequenceDenoise::open(eComputeType type) {
  LOG(1) << "denoise compute type:" << type;
  if (type == eComputeType::CPU || type == eComputeType::SIMD)
    impl_ = std::make_shared<sequenceDenoiseCpu>();
  else if (type == eComputeType::METAL)
    impl_ = std::make_shared<sequenceDenoiseMetal>();
  else
    return aError(-3, "");
  // A new back end starts a new stream: it is initialised by the next frame.
  inited_ = false;
  return aError();
}

// The luma weights are tabulated when the first frame initialises the back end, so a level meant
// for them has to arrive after open and before that frame.
void sequenceDenoise::setNoiseLevel(float level) {
  if (impl_) impl_->set_noise_level(level);
}

aError sequenceDenoise::setPixelFormat(ePixelFormat fmt) {
  if (!impl_) return aError(-11, "");
  return impl_->setPixelFormat(fmt);
}

aError sequenceDenoise::denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& outs) {
  if (!impl_) {
    LOG(3) << "lumo: please open first";
    return aError(-11, "not open");
  }
  return CatchExceptions([&]() -> aError {
    if (!inited_) {
      if (frame.empty()) return aError(-21, "");
      const unsigned int rows = unsigned(frame.rows);
      // A YUV420 frame stacks luma and both chroma planes in one matrix: 1620 rows hold 1080 rows
      // of luma.
      const int height = impl_->pixel_format() == ePixelFormat::YUV420 ? int(rows * 2 / 3) : frame.rows;
      aError err = impl_->init(frame.cols, height, eMediaType::VIDEO);
      if (!err.ok()) return err;
      inited_ = true;
      media_type_ = eMediaType::VIDEO;
      frame_cols_ = frame.cols;
      frame_rows_ = frame.rows;
      frame_type_ = frame.type();
    }
    if (media_type_ != eMediaType::VIDEO) return aError(-10, "video media type change");
    // The back end's queues hold frames of the first frame's shape only.
    if (!frame.empty() && (frame.cols != frame_cols_ || frame.rows != frame_rows_ || frame.type() != frame_type_))
      return aError(-10, "video media type change");
    for (cv::Mat& m : outs) m.release();
    outs.clear();
    return impl_->denoiseVideoFrame(frame, outs);
  });
}

}  // namespace lumo
