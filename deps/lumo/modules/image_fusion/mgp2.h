// Colour-consistency solver of two images meeting at a horizontal seam: per
// channel of YCbCr one additive offset per pixel of an adjust region, found by
// sparse least squares (seam agreement plus smoothness) with conjugate gradients.
#pragma once

#include <Eigen/Sparse>
#include <opencv2/core.hpp>
#include <utility>
#include <vector>

#include "image_fusion_base.h"

namespace lumo {

using Triangle = cv::Vec<float, 6>;

// Scans the integer points of the triangle's bounding box, cut to clip, and appends those on an
// edge or inside to points and weights, without clearing either vector. The returned codes run
// parallel to the appended entries.
std::vector<int> GetPointsInTriangle(const Triangle tri, const cv::Rect_<int> clip, std::vector<cv::Point_<int>>& points,
                                     std::vector<std::vector<float>>& weights);
// Returns 1, 2 or 3 for a point on the edge between corners 1-2, 1-3 or 2-3, 0 for an interior
// point and -1 for a point outside. A point on a corner also gives -1, since a corner needs no
// interpolation.
int OnLineOfTriangle(const Triangle tri, cv::Point_<float> p, std::vector<float>& weights);
// Fills weights only when it returns true; they are inverse distances scaled to sum 1, not
// barycentric coordinates.
bool IsInTriangle(const Triangle tri, cv::Point_<float> p, std::vector<float>& weights);

// Needs init before the first frame; after that generateColorConsistencyImage runs a whole frame,
// from measuring the seam to correcting the pixels. The dense grid and the triangulation share the
// numbering in x_ids_ and the solver, and differ in masks, smoothness pairs and the way offsets
// reach the pixels.
class MGP2 : public ImageFusionBase {
 public:
  using SpMat = Eigen::SparseMatrix<float, 0, int>;
  using Solution = Eigen::Matrix<float, -1, 3, 1, -1, 3>;

  explicit MGP2(const bool& triangularization);
  ~MGP2() override = default;

  aError Init(int, int) override { return aError(0, ""); }
  aError GetRatioMap(cv::InputArray, cv::InputArray, cv::OutputArray, cv::OutputArray) override {
    return aError(0, "");
  }

  void init(int width, int height, int, float overlap_angle, int);
  // The flag picks both the set-up in init and the equations per frame, so a change calls for a
  // new init before the next frame.
  void setTriangularization(bool on) { triangularization_ = on; }
  // getValidOverlap derives the limit anew from the seam differences, which replaces a value set
  // here.
  void setMaxIterations(int n) { max_iterations_ = n; }
  // init turns the fraction into the adjust region, so a new value takes hold at the next init.
  void setAdjustRegionPercent(double p) { adjust_region_percent_ = p; }
  double getAdjustRegionPercent() const { return adjust_region_percent_; }
  // Makes the next measurement take its tolerance unsmoothed; the warm starts stay until init
  // clears them.
  void reset() { first_frame_ = true; }

  // Set-up steps.
  void GenerateXIds(std::vector<cv::Mat>& ids);
  void ComputeGammaMatrix();
  void GenerateMask(std::vector<cv::Mat>& masks);
  void GenerateWeightsByDelaunary(const std::vector<cv::Mat>& masks, std::vector<cv::Mat>& weights,
                                  std::vector<cv::Mat>& ids);
  void GenerateConnectByDelaunary(const std::vector<std::vector<cv::Vec<float, 4>>>& edges,
                                  std::vector<std::pair<int, int>>& pairs);
  void ComputeGammaMatrix1();

  // Per frame.
  void generateColorConsistencyImage(const cv::Mat top, const cv::Mat bottom, cv::Mat& top_result,
                                     cv::Mat& bottom_result, const cv::Mat mask);
  void globalSeamLeveling(cv::Mat& top_result, cv::Mat& bottom_result);
  int fillAAndB(const cv::Mat& top, const cv::Mat& bottom, std::vector<Eigen::Triplet<float, int>>& triplets,
                std::vector<cv::Vec<float, 3>>& b);
  int fillAAndB1(const cv::Mat& top, const cv::Mat& bottom, std::vector<Eigen::Triplet<float, int>>& triplets,
                 std::vector<cv::Vec<float, 3>>& b);
  // N has to hold the lower triangle of the normal matrix, the only part the solver reads.
  void solveCorrectionColor(SpMat& A, SpMat& N, std::vector<cv::Vec<float, 3>>& b, int equations, int unknowns,
                            Solution& solution);
  void CorrectColor(Solution& solution, cv::Mat& top, cv::Mat& bottom);
  void ConvertXToMap(const Solution& solution, cv::Mat& top_map, cv::Mat& bottom_map);
  void FillAllPixels(const cv::Mat& top_mask, const cv::Mat& bottom_mask, cv::Mat& top_map, cv::Mat& bottom_map);
  void CorrectColor1(const cv::Mat& top_map, const cv::Mat& bottom_map, cv::Mat& top, cv::Mat& bottom);

  // Seam measurement.
  void getValidOverlap(const cv::Mat top, const cv::Mat bottom, const cv::Rect_<int> rect, cv::Mat& overlap,
                       const cv::Mat mask);
  void GetMaskNcc(const cv::Mat top, const cv::Mat bottom, cv::Mat& result);

  // Read access for callers and tests.
  cv::Size adjust_size() const { return adjust_size_; }
  cv::Rect adjust_rect() const { return adjust_rect_; }
  cv::Rect seam_rect() const { return seam_rect_; }
  // The seam rows lie inside the adjust region (not so for working heights below 20 at fraction 0.2).
  bool seamFitsAdjustRegion() const {
    return seam_rect_.y >= 0 && seam_rect_.y + seam_rect_.height <= adjust_size_.height;
  }
  int unknown_count() const { return unknown_count_; }
  int diff_range() const { return diff_range_; }
  float weight_scale() const { return weight_scale_; }
  int max_iterations() const { return max_iterations_; }
  const std::vector<cv::Mat>& masks() const { return masks_; }
  const std::vector<cv::Mat>& x_ids() const { return x_ids_; }
  const SpMat& gamma_matrix() const { return gamma_matrix_; }
  const Solution& solution() const { return x_; }
  const cv::Mat& valid_overlap() const { return valid_overlap_; }
  const cv::Mat& ncc_mask() const { return ncc_mask_; }
  const std::vector<Eigen::VectorXf>& last_solutions() const { return last_solutions_; }
  int last_iterations() const { return last_iterations_; }
  void set_diff_range(int r) { diff_range_ = r; }
  void set_first_frame(bool f) { first_frame_ = f; }

 private:
  cv::Size adjust_size_{0, 0};
  float overlap_angle_ = 6.0f;
  bool first_frame_ = true;
  int unknown_count_ = 0;
  // Factor of each smoothness row; it enters gamma_matrix_ squared, so 0.1 acts as 0.01.
  float smooth_weight_ = 0.1f;
  cv::Rect adjust_rect_{0, 0, 0, 0};
  // Counted in rows of the adjust region, while adjust_rect_ is counted in rows of the whole
  // image.
  cv::Rect seam_rect_{0, 0, 0, 0};
  std::vector<int> ncc_offsets_;
  std::vector<cv::Mat> masks_;
  // One map per image, top then bottom, with the number of the unknown or -1 where the pixel has
  // none.
  std::vector<cv::Mat> x_ids_;
  cv::Mat ncc_mask_;
  cv::Mat valid_overlap_;
  cv::Mat top_region_;
  cv::Mat bottom_region_;
  SpMat gamma_matrix_;
  Solution x_;
  int diff_range_ = 20;
  float weight_scale_ = 0.2f;
  bool triangularization_;
  double adjust_region_percent_ = 0.2;
  cv::Mat top_offset_map_;
  cv::Mat bottom_offset_map_;
  std::vector<cv::Rect> tri_rects_;
  std::vector<std::vector<cv::Vec<float, 4>>> edge_lists_;
  std::vector<std::pair<int, int>> connections_;
  std::vector<cv::Mat> tri_weights_;
  // Triangle corners as flat pixel indices x + width * y, not as numbers of unknowns.
  std::vector<cv::Mat> tri_vertex_ids_;
  std::vector<Eigen::VectorXf> last_solutions_;
  int max_iterations_ = 1;
  int last_iterations_ = 0;  // largest iteration count of the last solve
};

// Colour space of the solver's equations and offsets.
cv::Vec3f Mgp2ToYCbCr(const uchar* p);
void Mgp2FromYCbCr(const cv::Vec3f& ycc, uchar* p);

}  // namespace lumo
