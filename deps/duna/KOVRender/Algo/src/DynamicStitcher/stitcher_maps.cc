// The colour-adjust and fisheye-alpha maps the stitching objects ask for once.
#include <opencv2/imgproc.hpp>

#include "stitcher_impl.h"

namespace kovrender {

// Builds the map on the first request and keeps it for later ones. blenderMutex_ is held
// throughout, because StillwakeAndBlenderToMap sets up and uses the same blender under it. The
// caller must handle nullptr, which comes back without a ready blender or when the blender yields
// no map.
std::shared_ptr<ImageCPUData> StitcherImpl::GetColorAdjustMap(int width, int height) {
  std::lock_guard<std::recursive_mutex> lock(blenderMutex_);
  if (!blender_) {
    LOG(3) << "calculate color adjust map fail, because no blender";
    return nullptr;
  }
  if (!blenderInited_) return nullptr;
  // A single map is kept, so a request for another size replaces it.
  if (colorAdjustMap_ && colorAdjustMap_->GetWidth() == width && colorAdjustMap_->GetHeight() == height)
    return colorAdjustMap_;
  cv::Mat mat;
  blender_->calcFisheyeLuminaceCompensateAlpha(mat, width, height);
  if (mat.empty() || mat.total() == 0 || mat.dims == 0) {
    LOG(3) << "calculate color adjust map fail, because not support lens type";
    return nullptr;
  }
  // The buffer size below counts four bytes per pixel, which holds only for one float channel.
  CHECK(mat.type() == CV_32FC1);
  // The blender makes the lenses' own layout (two lenses side by side, 2 height x height, or stacked);
  // the shaders read it at normalised lens positions, so another size is the same map resampled.
  cv::Mat packed = mat.isContinuous() ? mat : mat.clone();
  if (width > 0 && height > 0 && (packed.cols != width || packed.rows != height)) {
    cv::Mat resized;
    cv::resize(packed, resized, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    packed = resized;
  }
  colorAdjustMap_ = std::make_shared<ImageCPUData>(
      ImageCPUData::kColorAdjust, brenk::ReadOnlyBufferRef(packed.ptr<uint8_t>(), width * height * 4), width, height);
  return colorAdjustMap_;
}

// The result holds both lens masks in one image of 2 * width by height, hence the doubled width in
// the cache test. A width of 512 gives a map 1024 wide.
std::shared_ptr<ImageCPUData> StitcherImpl::GetFisheyeAlphaMap(int width, int height, float blendAngle) {
  std::lock_guard<std::recursive_mutex> lock(blenderMutex_);
  if (!blenderInited_) return nullptr;
  if (fisheyeAlphaMap_ && fisheyeAlphaMap_->GetWidth() == 2 * width && fisheyeAlphaMap_->GetHeight() == height &&
      std::abs(blendAngle - fisheyeAlphaMapAngle_) < 1e-6f)
    return fisheyeAlphaMap_;
  const auto start = std::chrono::steady_clock::now();
  std::vector<cv::Mat> masks;
  blender_->calcFisheyeMaskv(masks, width, height, blendAngle);
  if (masks.size() != 2) {
    LOG(3) << "calcFisheyeMaskv failed. return empty map.";
    // Zero masks stand in when the blender does not deliver two, so the caller still gets a map,
    // and that map is cached for this size and angle.
    masks = {cv::Mat::zeros(height, width, CV_32FC1), cv::Mat::zeros(height, width, CV_32FC1)};
  }
  cv::Mat joined, resized;
  cv::hconcat(masks[0], masks[1], joined);
  // Whatever size the blender chose for its masks, this brings the joined image to the size that
  // the buffer length below assumes.
  cv::resize(joined, resized, cv::Size(2 * width, height), 0, 0, cv::INTER_LINEAR);
  fisheyeAlphaMap_ = std::make_shared<ImageCPUData>(
      ImageCPUData::kOptStitchMap, brenk::ReadOnlyBufferRef(resized.ptr<uint8_t>(), 2 * width * height * 4),
      2 * width, height);
  fisheyeAlphaMapAngle_ = blendAngle;
  const double ms =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() / 1000.0;
  if (ms > 30.0) LOG(2) << "calculate fisheye alpha map cost: " << std::fixed << ms << "ms";
  return fisheyeAlphaMap_;
}

}  // namespace kovrender
