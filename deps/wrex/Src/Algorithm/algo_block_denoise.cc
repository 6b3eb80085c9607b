/*
 * Drives lumo::BlockDenoise for the export and turns its numeric codes into FError results.
 * Prepare settles the back-end and keeps the parameters, Denoise takes frames, and DenoiseEof
 * drains what is still held. Reset opens again from the kept parameters with a new size, so it
 * needs an earlier Prepare.
 */
#include "algo_block_denoise.h"

#include "algo_compute_type.h"
#include "block_denoise.h"
#include "llog.h"

namespace wrex {

AlgoBlockDenoise::AlgoBlockDenoise() = default;
AlgoBlockDenoise::~AlgoBlockDenoise() = default;

FErrorPtr AlgoBlockDenoise::Prepare(std::shared_ptr<AlgoBlockDenoiseParam> param) {
  CHECK(denoise_ == nullptr) << " prepare twice ";
  // param is shared with the caller, who therefore sees the back-end that was chosen in place of
  // -1 or an unsupported one.
  param->computeType = GetLUMOComputeType(param->computeType);
  blockDenoiseParam_ = std::move(param);
  return Open();
}

FErrorPtr AlgoBlockDenoise::Reset(int width, int height) {
  CHECK(blockDenoiseParam_ != nullptr) << " reset but blockDenoiseParam_ null";
  blockDenoiseParam_->width = width;
  blockDenoiseParam_->height = height;
  LOG(1) << " block denoise reset width " << width << " height " << height;
  return Open();
}

FErrorPtr AlgoBlockDenoise::Open() {
  const AlgoBlockDenoiseParam& p = *blockDenoiseParam_;
  // A new object each time, so frames held by the previous denoiser are dropped. It is stored
  // before it is opened: after a failed open a second Prepare still aborts, and Reset is the way
  // to try again.
  denoise_ = std::make_shared<lumo::BlockDenoise>();
  lumo::aError err = denoise_->Open(lumo::eComputeType(p.computeType), p.width, p.height,
                                    lumo::BlockDenoise::Mode(p.referDirection), p.maxReferFrameNum);
  if (!err.ok()) {
    LOG(3) << "Open denoise failed! error code = " << err.code << " type " << p.computeType << " w " << p.width
           << " h " << p.height << " referDirection " << p.referDirection << " maxReferFrameNum "
           << p.maxReferFrameNum;
    return NewWrexError(err.code, "", kWrexErrorDomain);
  }
  LOG(1) << " init block denoise w " << p.width << " h " << p.height << " type " << p.computeType;
  denoise_->SetPixelFormat(lumo::ePixelFormat(p.pixelFormat));
  return kWrexNoError;
}

FErrorPtr AlgoBlockDenoise::Denoise(const cv::Mat& mat, int refRadius, int noiseLevel, std::vector<cv::Mat>& out,
                                    bool& again) {
  // Before Prepare there is no denoiser: answered as the library answers an unopened one.
  lumo::aError err = denoise_ ? denoise_->DenoiseVideoFrame(mat, out, refRadius, noiseLevel) : lumo::aError(-11, "");
  if (err.code == 0) return kWrexNoError;
  if (err.code == -20) {
    // again is only ever set to true here, so the caller must clear it before each call.
    again = true;
    return kWrexNoError;
  }
  LOG(3) << "Denoise failed! error code = " << err.code;
  return NewWrexError(err.code, "", kWrexErrorDomain);
}

FErrorPtr AlgoBlockDenoise::DenoiseEof(std::vector<cv::Mat>& out) {
  // An empty frame tells the library that the stream has ended.
  lumo::aError err = denoise_ ? denoise_->DenoiseVideoFrame(cv::Mat(), out, 3, 400) : lumo::aError(-11, "");
  if (err.code == 0) return kWrexNoError;
  // No more frames can follow the end, so a request for more is an error here.
  if (err.code == -20)
    LOG(3) << " Denoise eof eagain? denoiseResult size " << out.size();
  else
    LOG(3) << "Denoise eof failed! error code = " << err.code;
  return NewWrexError(err.code, "", kWrexErrorDomain);
}

}  // namespace wrex
