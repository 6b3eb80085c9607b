/*
 * Turns an image into a new media sample through the frame mapper it holds, giving null for an
 * empty image or a failed conversion; SetFrameMapper must come first, or the CHECK in either
 * method fires.
 */
#include "frame_mapper_manager.h"

#include "llog.h"

namespace wrex {

FErrorPtr NewFrameMapError(const std::string& what) {
  return NewWrexError(kFrameMapErrorCode, what, kWrexErrorDomain);
}

std::shared_ptr<zor::MediaSample> FrameMapperManager::MatToSample(const cv::Mat& mat) {
  CHECK(frameMapper_ != nullptr) << " MatToSample but frameMapper_ null";
  if (mat.empty()) {
    LOG(3) << " MatToSample empty image";
    return nullptr;
  }
  auto frame = frameMapper_->MapCVMat2AVFrame(mat);
  if (!frame) return nullptr;
  return std::make_shared<zor::MediaSample>(frame);
}

int FrameMapperManager::GetImageType() const {
  CHECK(frameMapper_ != nullptr) << " GetImageType but frameMapper_ null";
  return frameMapper_->GetCVMatColorType();
}

}  // namespace wrex
