// State of the fisheye fusion: the seam band of both lenses' fisheye-to-sphere
// maps, the sampled band images, the change test and the cached ratio maps.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "image_fusion2.h"
#include "lumo_error.h"
#include "lumo_types.h"

namespace lumo {

class FisheyeImageFusionBase {
 public:
  explicit FisheyeImageFusionBase(ImageFusion2::Algo algo) : fusion_algo_(algo) {}
  virtual ~FisheyeImageFusionBase() = default;

  virtual aError Init(int map_width, int map_height);
  virtual aError SetFish2SphereMap(const cv::Mat& left_map, const cv::Mat& right_map);
  // True when the band colours moved from those of the last recomputation.
  bool CheckIfUpdateRatioMap();

  ePixelFormat pixel_format_ = static_cast<ePixelFormat>(-1);
  eColorRange color_range_ = eColorRange::LIMITED;
  eYuvEnc yuv_enc_ = eYuvEnc::BT601;

 protected:
  std::shared_ptr<ImageFusion2> fusion_;
  ImageFusion2::Algo fusion_algo_;
  cv::Rect band_rect_{0, 0, 0, 0};
  cv::Mat rotate_map_x_, rotate_map_y_;
  cv::Mat left_band_map_, right_band_map_;
  cv::Mat band_mask_;
  cv::Mat left_band_bgr_, right_band_bgr_;
  cv::Mat left_pano_bgr_, right_pano_bgr_;
  cv::Mat left_ratio_map_, right_ratio_map_;
  std::vector<cv::Scalar> prev_left_means_, prev_right_means_;
  std::vector<cv::Scalar> cur_left_means_, cur_right_means_;
  int map_width_ = 0;
  int map_height_ = 0;
  int sample_width_ = 800;
  int sample_height_ = 16;
  int block_count_ = 3;
  bool initialized_ = false;
};

}  // namespace lumo
