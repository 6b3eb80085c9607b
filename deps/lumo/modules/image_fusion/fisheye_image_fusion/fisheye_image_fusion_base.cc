/*
 * Prepares the seam band of the fisheye fusion and decides when its ratio maps are out of date.
 * Init sizes the buffers from the map and builds rotation maps; SetFish2SphereMap reads both lens
 * maps through them into small band maps, which the per-frame code samples. Init clears the band
 * maps, so the lens maps have to be set again after it. CheckIfUpdateRatioMap compares the sampled
 * band images with stored block means.
 */
#include "fisheye_image_fusion_base.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "lumo_check.h"

namespace lumo {

namespace {

// Zeroed unless it already has that size and type.
void CreateZeroed(cv::Mat& m, int rows, int cols, int type) {
  if (m.rows == rows && m.cols == cols && m.type() == type) return;
  m = cv::Mat::zeros(rows, cols, type);
}

// One wrapped column on each side lets interpolation across the left and right edges blend the
// last column with the first instead of with the zero border. Map column j sits at column j + 1 of
// the wide copy, which band_x addresses.
void BandOfMap(const cv::Mat& map, const cv::Mat& band_x, const cv::Mat& band_y, cv::Mat& band) {
  cv::Mat wide(map.rows, map.cols + 2, map.type());
  map.copyTo(wide(cv::Rect(1, 0, map.cols, map.rows)));
  map.col(map.cols - 1).copyTo(wide.col(0));
  map.col(0).copyTo(wide.col(map.cols + 1));
  cv::remap(wide, band, band_x, band_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
}

}  // namespace

aError FisheyeImageFusionBase::Init(int map_width, int map_height) {
  LUMO_FAIL_IF(map_width <= 0, -10);
  // The four band rows need a map of more than three rows.
  LUMO_FAIL_IF(map_height <= 3, -10);
  map_width_ = map_width;
  map_height_ = map_height;
  fusion_ = std::make_shared<ImageFusion2>(eComputeType::CPU, fusion_algo_);
  LUMO_FAIL_IF(nullptr == fusion_, -10);
  aError err = fusion_->Init(map_width_, map_height_);
  if (err.code != 0) {
    LOG(3) << "lumo: " << err;
    return err;
  }
  // The band lies around the centre row: a height of 1000 gives c = 499.5, y0 = 498 and last =
  // 501, so four rows.
  const float c = float(map_height_ - 1) * 0.5f;
  const int y0 = int(c - 2.0f) + 1, last = int(c + 2.0f);
  band_rect_ = cv::Rect(0, y0, map_width_, last - y0 + 1);
  // The samplers skip position (0, 0), so no band pixel is sampled until SetFish2SphereMap has
  // filled these.
  left_band_map_ = cv::Mat::zeros(band_rect_.size(), CV_32FC2);
  right_band_map_ = cv::Mat::zeros(band_rect_.size(), CV_32FC2);
  band_mask_ = cv::Mat::zeros(band_rect_.size(), CV_8UC1);
  ScaledRotationMap(0.0f, kFusionHalfPi, 0.0f, cv::Size(map_width_, map_height_), rotate_map_x_, rotate_map_y_);
  CreateZeroed(left_band_bgr_, sample_height_, sample_width_, CV_8UC3);
  CreateZeroed(right_band_bgr_, sample_height_, sample_width_, CV_8UC3);
  CreateZeroed(left_pano_bgr_, map_height_, map_width_, CV_8UC3);
  CreateZeroed(right_pano_bgr_, map_height_, map_width_, CV_8UC3);
  initialized_ = true;
  return aError(0, "");
}

aError FisheyeImageFusionBase::SetFish2SphereMap(const cv::Mat& left_map, const cv::Mat& right_map) {
  LUMO_FAIL_IF(!initialized_, -11);
  LUMO_FAIL_IF(left_map.cols != map_width_, -10);
  LUMO_FAIL_IF(right_map.rows != map_height_, -10);
  LUMO_FAIL_IF(CV_32FC2 != left_map.type() || CV_32FC2 != right_map.type(), -10);
  const cv::Mat bx = rotate_map_x_(band_rect_), by = rotate_map_y_(band_rect_);
  BandOfMap(left_map, bx, by, left_band_map_);
  BandOfMap(right_map, bx, by, right_band_map_);
  for (int r = 0; r < band_mask_.rows; ++r) {
    const cv::Vec2f* l = left_band_map_.ptr<cv::Vec2f>(r);
    const cv::Vec2f* rr = right_band_map_.ptr<cv::Vec2f>(r);
    uchar* m = band_mask_.ptr<uchar>(r);
    for (int j = 0; j < band_mask_.cols; ++j) {
      // Positions are normalised to 0..1; a band pixel is masked when either lens has a coordinate
      // outside that range.
      const float v[4] = {l[j][0], l[j][1], rr[j][0], rr[j][1]};
      for (float x : v)
        if (x < 0.0f || x > 1.0f) m[j] = 255;
    }
  }
  return aError(0, "");
}

bool FisheyeImageFusionBase::CheckIfUpdateRatioMap() {
  // Blocks stay inside the sampled band images, also for maps wider than them.
  const int bw = std::min(map_width_, left_band_bgr_.cols) / block_count_;
  cur_left_means_.resize(size_t(block_count_));
  cur_right_means_.resize(size_t(block_count_));
  for (int i = 0; i < block_count_; ++i) {
    // For a map 2000 wide and 800 sampled columns bw is 266, so three blocks cover columns 0 to
    // 797.
    const cv::Rect block(i * bw, 0, bw, left_band_bgr_.rows);
    cur_left_means_[size_t(i)] = cv::mean(left_band_bgr_(block));
    cur_right_means_[size_t(i)] = cv::mean(right_band_bgr_(block));
  }
  bool changed = prev_left_means_.empty() || prev_right_means_.empty();
  for (int i = 0; i < block_count_ && !changed; ++i)
    for (int c = 0; c < 3; ++c)
      if (std::fabs(cur_left_means_[size_t(i)][c] - prev_left_means_[size_t(i)][c]) > 3.0 ||
          std::fabs(cur_right_means_[size_t(i)][c] - prev_right_means_[size_t(i)][c]) > 3.0)
        changed = true;
  // The stored means move only when a change is reported, so slow drift adds up: at one level per
  // frame, the fourth frame exceeds 3.0.
  if (changed) {
    prev_left_means_ = cur_left_means_;
    prev_right_means_ = cur_right_means_;
  }
  return changed;
}

}  // namespace lumo
