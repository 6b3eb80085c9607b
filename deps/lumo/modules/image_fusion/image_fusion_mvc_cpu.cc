/*
 * Evens out two lens panoramas by measuring their colour difference along the seam row and
 * spreading it smoothly over both images. GetRatioMap turns and widens the inputs, and
 * GetFusionImageByMVC corrects the widened copies in place: differences and reliability weights
 * per column feed a membrane, which is then applied with opposite signs. The corrected images are
 * folded and compared with the untouched turned ones to get the gains. Init must come first, as it
 * provides the control points and the distance table.
 */
#include "image_fusion_mvc_cpu.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumo {

// Ties compare equal and may end up in either order, which does no harm because the sorted list is
// read for its scores alone.
bool SortRule(const std::pair<float, int>& a, const std::pair<float, int>& b) { return a.first < b.first; }

aError ImageFusionMVCCpu::Init(int width, int height) {
  SetUpSeamView(width, height, to_rotated_map_x_, to_rotated_map_y_, from_rotated_map_x_, from_rotated_map_y_);
  // Width 200 gives 240 points, one for each column of an image widened by 0.1 on both sides.
  const int count = std::max(int(float(width) * 1.20001f), 0);
  control_point_count_ = count;
  control_points_.clear();
  for (int x = 0; x < count; ++x) control_points_.emplace_back(x, height / 2);
  int rows = 0, cols = 0;
  for (const auto& p : control_points_) {
    rows = std::max({rows, std::abs(p.y), std::abs(height - p.y)});
    cols = std::max({cols, std::abs(p.x), std::abs(count - p.x)});
  }
  // Entry (i, j) is the weight at i rows and j columns from a point, so no square root is needed
  // per pixel. The added 1 and the half row keep it finite: entry (0, 0) is 1 / sqrt(1.25), about
  // 0.894.
  inverse_distance_table_.create(rows, cols, CV_32FC1);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      inverse_distance_table_.at<float>(i, j) =
          1.0f / std::sqrt(float(j * j) + (float(i) + 0.5f) * (float(i) + 0.5f) + 1.0f);
  return aError(0, "");
}

aError ImageFusionMVCCpu::GetRatioMap(cv::InputArray left, cv::InputArray right, cv::OutputArray left_ratio,
                                      cv::OutputArray right_ratio) {
  myRemap(left.getMat(), to_rotated_map_x_, to_rotated_map_y_, left_rotated_);
  myRemap(right.getMat(), to_rotated_map_x_, to_rotated_map_y_, right_rotated_);
  ExtendImage(left_rotated_, left_extended_, 0.1f);
  ExtendImage(right_rotated_, right_extended_, 0.1f);
  // Changes the widened copies; left_rotated_ and right_rotated_ must keep their input values,
  // since the gains are measured against them.
  GetFusionImageByMVC(left_extended_, right_extended_);
  FuseLeftAndRightSide(left_extended_, left_folded_);
  FuseLeftAndRightSide(right_extended_, right_folded_);
  cv::Mat& O1 = left_ratio.getMatRef();
  cv::Mat& O2 = right_ratio.getMatRef();
  ComputeIntensityRatioMap(left_rotated_, right_rotated_, left_folded_, right_folded_, O1, O2);
  FinishRatioMaps(O1, O2, from_rotated_map_x_, from_rotated_map_y_);
  return aError(0, "");
}

// Empty input or a channel count other than 3 prints a message and leaves both images unchanged.
// Both must have the same size.
void ImageFusionMVCCpu::GetFusionImageByMVC(cv::Mat& a, cv::Mat& b) {
  if (!a.data || a.total() == 0 || !b.data || b.total() == 0) {
    std::printf("input empty in MVC\n");
    return;
  }
  if (a.channels() != 3 || b.channels() != 3) {
    std::printf("input must be three channels in MVC\n");
    return;
  }
  std::vector<cv::Point3_<float>> d;
  ComputeDifference(a, b, d);
  std::vector<float> weights(size_t(a.cols), 0.0f);
  ComputeWeights(a, b, weights);
  if (membrane_.rows != a.rows || membrane_.cols != a.cols || membrane_.type() != CV_32FC3)
    membrane_.create(a.rows, a.cols, CV_32FC3);
  ControlPointToMembrane(control_points_, d, weights, membrane_);
  CorrenctImageByMembrane(membrane_, a, b);
}

// Stores half the difference of the two-row means at the seam. With 120 in a and 100 in b the
// value is 10, so subtracting it from a and adding it to b brings both to 110.
void ImageFusionMVCCpu::ComputeDifference(const cv::Mat& a, const cv::Mat& b, std::vector<cv::Point3_<float>>& d) {
  if (a.channels() != 3) return;
  d.assign(size_t(a.cols), cv::Point3_<float>());
  const int m = a.rows / 2;
  if (m < 1) return;
  for (int x = 0; x < a.cols; ++x) {
    const cv::Vec3b a0 = a.at<cv::Vec3b>(m - 1, x), a1 = a.at<cv::Vec3b>(m, x);
    const cv::Vec3b b0 = b.at<cv::Vec3b>(m - 1, x), b1 = b.at<cv::Vec3b>(m, x);
    float v[3];
    for (int c = 0; c < 3; ++c) v[c] = (float(a0[c]) + float(a1[c]) - float(b1[c]) - float(b0[c])) * 0.25f;
    d[size_t(x)] = cv::Point3_<float>(v[0], v[1], v[2]);
  }
}

// Rates how far the seam difference can be relied on per column, by comparing small patches of
// both images. Similar structure scores near 1; the scores are then stretched to weights from 0 to
// 1.
void ImageFusionMVCCpu::ComputeWeights(const cv::Mat& a, const cv::Mat& b, std::vector<float>& weights) {
  const int R = a.rows, C = a.cols;
  weights.resize(size_t(C));
  if (R < 2 || C < 1) return;
  std::vector<std::pair<float, int>> scores;
  scores.reserve(size_t(C));
  for (int x = 0; x < C; ++x) {
    std::vector<float> va, vb;
    // Three rows by five columns by three channels give 45 samples. At column 0 just three columns
    // remain, so 27 samples, and N follows that count.
    for (int y = R / 2 - 1; y <= R / 2 + 1; ++y) {
      if (y < 0 || y >= R) continue;
      for (int k = x - 2; k <= x + 2; ++k) {
        if (k < 0 || k >= C) continue;
        const uchar* pa = a.ptr<uchar>(y, k);
        const uchar* pb = b.ptr<uchar>(y, k);
        for (int c = 0; c < 3; ++c) {
          va.push_back(pa[c]);
          vb.push_back(pb[c]);
        }
      }
    }
    const float N = float(va.size());
    float ma = 0, mb = 0;
    for (size_t i = 0; i < va.size(); ++i) {
      ma += va[i];
      mb += vb[i];
    }
    ma /= N;
    mb /= N;
    float Z = (ma + 0.1f) / (mb + 0.1f);
    if (Z < 1.0f) Z = 1.0f / Z;
    float sa = 0, sb = 0, sab = 0;
    for (size_t i = 0; i < va.size(); ++i) {
      sa += (va[i] - ma) * (va[i] - ma);
      sb += (vb[i] - mb) * (vb[i] - mb);
      sab += (va[i] - ma) * (vb[i] - mb);
    }
    const float m = std::min(ma, mb);
    float s;
    if (m > 250.0f) {
      s = 1.0f;
    } else {
      // A normalised correlation. The 16 * N terms keep flat patches from dividing by zero and
      // give them a score of 1.
      s = (sab + 16.0f * N) / (std::sqrt(sa * sb) + 16.0f * N);
      // A brightness ratio of 3.5 halves the score, and from 4 on it is 0.
      if (Z > 3.0f) s *= std::max(0.0f, 4.0f - Z);
      if (m > 220.0f) {
        // Between 220 and 250 the score slides toward the 1 used for brighter patches: at a mean
        // of 235 a score of 0.4 becomes 0.7.
        const float t = (m - 220.0f) / 30.0f;
        s = s * (1.0f - t) + t;
      }
    }
    scores.emplace_back(s, x);
  }
  // Saved before sorting, which loses the column order.
  std::vector<float> by_column(static_cast<size_t>(C));
  for (const auto& p : scores) by_column[size_t(p.second)] = p.first;
  std::sort(scores.begin(), scores.end(), SortRule);
  // The lower tenth and the median set the range, with floors of 0.5 and 0.8. If they are 0.6 and
  // 0.9, a score of 0.75 gets weight 0.5. The minimum range avoids a division by zero.
  const float lo = std::max(0.5f, scores[size_t(int(0.1f * float(C)))].first);
  const float hi = std::max(0.8f, scores[size_t(int(float(C) * 0.5f))].first);
  const float range = std::max(1e-6f, hi - lo);
  for (int x = 0; x < C; ++x)
    weights[size_t(x)] = std::min(std::max((by_column[size_t(x)] - lo) / range, 0.0f), 1.0f);
}

void ImageFusionMVCCpu::ControlPointToMembrane(const std::vector<cv::Point_<int>>& points,
                                               const std::vector<cv::Point3_<float>>& d,
                                               const std::vector<float>& weights, cv::Mat& membrane) {
  // Both early returns leave the membrane as it was, so the table from Init has to exist.
  if (membrane.empty() || membrane.rows < 2) return;
  const cv::Mat& table = inverse_distance_table_;
  if (table.empty()) return;
  // Points past the per-column data are skipped; offsets are clamped to the table.
  const size_t usable = std::min({points.size(), d.size(), weights.size()});
  const int rows = membrane.rows, cols = membrane.cols;
  tbb::parallel_for(0, (rows + 1) / 2, [&](int e) {
    // Evaluates one pixel per 2 x 2 block and copies it, a quarter of the work. Tasks write
    // separate row pairs, and the min bounds cut the last block at odd sizes.
    const int y = 2 * e;
    for (int x = 0; x < cols; x += 2) {
      float S = 0.0f;
      cv::Vec3f D(0, 0, 0);
      for (size_t j = 0; j < usable; ++j) {
        // With height 100 the table has 50 rows, so row 0, which is 50 away from the points, uses
        // entry 49.
        const int dy = std::min(std::abs(y - points[j].y), table.rows - 1);
        const int dx = std::min(std::abs(x - points[j].x), table.cols - 1);
        const float g = weights[j] * table.at<float>(dy, dx);
        S += g;
        D += g * cv::Vec3f(d[j].x, d[j].y, d[j].z);
      }
      // Without any weight the membrane corrects nothing.
      cv::Vec3f value(0, 0, 0);
      // A weighted mean: differences 8 and 2 with weights 0.5 and 0.25 give 4.5 / 0.75 = 6.
      if (S > 0.0f)
        for (int c = 0; c < 3; ++c) value[c] = (D[c] + 1e-8f) / (S + 1e-8f);
      for (int yy = y; yy < std::min(y + 2, rows); ++yy)
        for (int xx = x; xx < std::min(x + 2, cols); ++xx) membrane.at<cv::Vec3f>(yy, xx) = value;
    }
  });
}

// The opposite signs move both images toward each other, and the saturating cast holds the results
// within 0 to 255.
void ImageFusionMVCCpu::CorrenctImageByMembrane(const cv::Mat& membrane, cv::Mat& a, cv::Mat& b) {
  for (int y = 0; y < a.rows; ++y)
    for (int x = 0; x < a.cols; ++x) {
      const cv::Vec3f& v = membrane.at<cv::Vec3f>(y, x);
      uchar* pa = a.ptr<uchar>(y, x);
      uchar* pb = b.ptr<uchar>(y, x);
      for (int c = 0; c < 3; ++c) {
        pa[c] = cv::saturate_cast<uchar>(std::nearbyint(float(pa[c]) - v[c] + 0.5f));
        pb[c] = cv::saturate_cast<uchar>(std::nearbyint(float(pb[c]) + v[c] + 0.5f));
      }
    }
}

}  // namespace lumo
