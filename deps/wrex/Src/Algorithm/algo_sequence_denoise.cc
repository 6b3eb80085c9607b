/*
 * Feeds frames to lumo::sequenceDenoise and turns its codes into FError results. Prepare fixes the
 * back-end once and keeps the parameters; Reset opens a new denoiser from them, dropping frames
 * held by the old one. A failed open is remembered in error_, which Denoise checks before anything
 * else.
 */
#include "algo_sequence_denoise.h"

#include "algo_compute_type.h"
#include "llog.h"
#include "sequence_denoise.h"

namespace wrex {

AlgoSequenceDenoise::AlgoSequenceDenoise() = default;
AlgoSequenceDenoise::~AlgoSequenceDenoise() = default;

FErrorPtr AlgoSequenceDenoise::Prepare(std::shared_ptr<AlgoSequenceDenoiseParam> param) {
  CHECK(denoise_ == nullptr) << " prepare twice ";
  // Written into the caller's shared object. Reset does not repeat this choice, so it uses
  // whatever computeType holds by then.
  param->computeType = GetLUMOComputeType(param->computeType);
  denoiseParam_ = std::move(param);
  return Open();
}

FErrorPtr AlgoSequenceDenoise::Reset() {
  CHECK(denoiseParam_ != nullptr) << " reset but denoiseParam_ null";
  return Open();
}

FErrorPtr AlgoSequenceDenoise::Open() {
  const AlgoSequenceDenoiseParam& p = *denoiseParam_;
  denoise_ = std::make_shared<lumo::sequenceDenoise>();
  lumo::aError err = denoise_->open(lumo::eComputeType(p.computeType));
  denoise_->setNoiseLevel(float(p.noiseLevel));
  if (!err.ok()) {
    LOG(3) << "Open denoise failed! error code = " << err.code << " type " << p.computeType << " denoise level "
           << p.noiseLevel;
    // Nothing sets this back to no error, so Denoise keeps returning it even after a later Reset
    // succeeds.
    error_ = NewWrexError(err.code, "", kWrexErrorDomain);
    return error_;
  }
  LOG(1) << " init sequence denoise type " << p.computeType;
  denoise_->setPixelFormat(lumo::ePixelFormat(p.pixelFormat));
  return kWrexNoError;
}

FErrorPtr AlgoSequenceDenoise::Denoise(const cv::Mat& mat, std::vector<cv::Mat>& out, bool& again) {
  if (error_) return error_;
  // An empty frame is the end marker that DenoiseEof sends, so one passed here would end the
  // stream.
  CHECK(!mat.empty()) << " sequence denoise mat empty ";
  lumo::aError err = denoise_ ? denoise_->denoiseVideoFrame(mat, out) : lumo::aError(-11, "not open");
  if (err.code == 0) return kWrexNoError;
  if (err.code == -20) {
    // Only ever set to true, so the caller clears it before the call.
    again = true;
    return kWrexNoError;
  }
  if (err.code == -21)
    LOG(3) << "sequence denoise EOF?";
  else
    LOG(3) << "sequence denoise failed! error code = " << err.code;
  return NewWrexError(err.code, "", kWrexErrorDomain);
}

FErrorPtr AlgoSequenceDenoise::DenoiseEof(std::vector<cv::Mat>& out) {
  lumo::aError err = denoise_ ? denoise_->denoiseVideoFrame(cv::Mat(), out) : lumo::aError(-11, "not open");
  if (err.code == 0) return kWrexNoError;
  if (err.code == -20)
    LOG(3) << " sequence denoise eof eagain?";
  else
    LOG(3) << "sequence denoise eof failed! error code = " << err.code;
  return NewWrexError(err.code, "", kWrexErrorDomain);
}

}  // namespace wrex
