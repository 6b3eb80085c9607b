/*
 * Turns each frame into two ratio maps. The band positions of both lenses are sampled into small
 * BGR images, which are resized into the band rows of two panoramas and handed to the fusion. The
 * GetColorRatioMap overloads run the same two steps, sampling and then UpdateRatioMaps, and differ
 * in the input they take. Init of the base class has to have succeeded, and SetFish2SphereMap
 * supplies the positions.
 */
#include "fisheye_image_fusion_cpu.h"

#include <opencv2/imgproc.hpp>

#include "lumo_check.h"
#include "remap_to_bgr.h"

namespace lumo {

namespace {

using PlaneSampler = aError (*)(ePixelFormat, eColorRange, eYuvEnc, const std::vector<cv::Mat>&, const cv::Mat&,
                                cv::Mat&);

// The template argument is the number of planes: one for packed colour, two for NV12, three for
// YUV420. A format that was never set ends in the null default, which SamplePlanes turns into an
// error.
PlaneSampler SamplerOf(ePixelFormat format) {
  switch (format) {
    case ePixelFormat::RGB24:
    case ePixelFormat::BGR24:
    case ePixelFormat::BGRA32:
    case ePixelFormat::RGBA32: return &InterpRemapToBGR<1>;
    case ePixelFormat::YUV420: return &InterpRemapToBGR<3>;
    case ePixelFormat::NV12: return &InterpRemapToBGR<2>;
    default: return nullptr;
  }
}

aError Logged(aError err) {
  if (err.code != 0) LOG(3) << "lumo: " << err;
  return err;
}

}  // namespace

aError FisheyeImageFusionCpu::SamplePlanes(const std::vector<cv::Mat>& left, const std::vector<cv::Mat>& right) {
  const PlaneSampler sampler = SamplerOf(pixel_format_);
  if (!sampler) return aError(-10, "PixelFormat was not set or incorrect");
  aError err = sampler(pixel_format_, color_range_, yuv_enc_, left, left_band_map_, left_band_bgr_);
  if (err.code != 0) return Logged(err);
  err = sampler(pixel_format_, color_range_, yuv_enc_, right, right_band_map_, right_band_bgr_);
  return Logged(err);
}

// The buffers are read one after the other, each locked only during its own call, so left and
// right may be the same buffer.
aError FisheyeImageFusionCpu::SampleBuffers(CVPixelBufferRef left, CVPixelBufferRef right) {
  aError err = CVPixelBufYUV420InnerInterp(left, pixel_format_, color_range_, yuv_enc_, left_band_bgr_, left_band_map_);
  if (err.code != 0) return Logged(err);
  err = CVPixelBufYUV420InnerInterp(right, pixel_format_, color_range_, yuv_enc_, right_band_bgr_, right_band_map_);
  return Logged(err);
}

aError FisheyeImageFusionCpu::UpdateRatioMaps(cv::Mat& left_ratio, cv::Mat& right_ratio) {
  // Until one recomputation succeeded the cache holds no maps to hand out.
  const bool changed = CheckIfUpdateRatioMap();
  if (changed || left_ratio_map_.empty() || right_ratio_map_.empty()) {
    // These are views into the panoramas. Their size and type already match the resize result, so
    // cv::resize writes in place; a mismatch would allocate new memory and leave the panoramas
    // unchanged.
    cv::Mat left_band = left_pano_bgr_(band_rect_), right_band = right_pano_bgr_(band_rect_);
    cv::resize(left_band_bgr_, left_band, band_rect_.size(), 0, 0, cv::INTER_AREA);
    cv::resize(right_band_bgr_, right_band, band_rect_.size(), 0, 0, cv::INTER_AREA);
    left_ratio.create(map_height_, map_width_, CV_32FC3);
    right_ratio.create(map_height_, map_width_, CV_32FC3);
    aError err = fusion_->GetRatioMapFast(left_pano_bgr_, right_pano_bgr_, left_ratio, right_ratio, band_mask_);
    if (err.code != 0) return Logged(err);
    // The cache is replaced only after a success, so a failed recomputation leaves the earlier
    // maps in it.
    left_ratio.copyTo(left_ratio_map_);
    right_ratio.copyTo(right_ratio_map_);
  } else {
    // Deep copies, so a caller that changes its maps does not alter the cache.
    left_ratio_map_.copyTo(left_ratio);
    right_ratio_map_.copyTo(right_ratio);
  }
  return aError(0, "");
}

aError FisheyeImageFusionCpu::GetColorRatioMap(const std::vector<cv::Mat>& left, const std::vector<cv::Mat>& right,
                                               cv::Mat& left_ratio, cv::Mat& right_ratio) {
  LUMO_FAIL_IF(!initialized_, -11);
  aError err = SamplePlanes(left, right);
  if (err.code != 0) return err;
  return UpdateRatioMaps(left_ratio, right_ratio);
}

aError FisheyeImageFusionCpu::GetColorRatioMap(const std::vector<cv::Mat>& frame, cv::Mat& left_ratio,
                                               cv::Mat& right_ratio) {
  LUMO_FAIL_IF(!initialized_, -11);
  // The one frame serves both lenses; only the band maps differ.
  aError err = SamplePlanes(frame, frame);
  if (err.code != 0) return err;
  return UpdateRatioMaps(left_ratio, right_ratio);
}

aError FisheyeImageFusionCpu::GetColorRatioMap(CVPixelBufferRef left, CVPixelBufferRef right, cv::Mat& left_ratio,
                                               cv::Mat& right_ratio) {
  LUMO_FAIL_IF(!initialized_, -11);
  // The buffer sampler reads two planes and ignores the format it is passed, so the format is
  // checked here.
  LUMO_FAIL_IF(ePixelFormat::NV12 != pixel_format_, -10);
  aError err = SampleBuffers(left, right);
  if (err.code != 0) return err;
  return UpdateRatioMaps(left_ratio, right_ratio);
}

aError FisheyeImageFusionCpu::GetColorRatioMap(CVPixelBufferRef frame, cv::Mat& left_ratio, cv::Mat& right_ratio) {
  LUMO_FAIL_IF(!initialized_, -11);
  LUMO_FAIL_IF(ePixelFormat::NV12 != pixel_format_, -10);
  aError err = SampleBuffers(frame, frame);
  if (err.code != 0) return err;
  return UpdateRatioMaps(left_ratio, right_ratio);
}

}  // namespace lumo
