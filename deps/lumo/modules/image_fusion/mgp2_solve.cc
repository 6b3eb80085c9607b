// MGP2 per frame: seam equations, the conjugate-gradient solve per YCbCr
// channel with warm starts, and the correction of the adjust region.
#include <tbb/parallel_for.h>

#include <Eigen/IterativeLinearSolvers>
#include <algorithm>
#include <cstdio>
#include <opencv2/imgproc.hpp>

#include "mgp2.h"

namespace lumo {

// Channel 0 carries the red weight and channel 2 the blue one. The constant 128 cancels when two
// results are subtracted, so the seam equations see pure differences.
cv::Vec3f Mgp2ToYCbCr(const uchar* p) {
  const float p0 = p[0], p1 = p[1], p2 = p[2];
  return cv::Vec3f(0.299f * p0 + 0.587f * p1 + 0.114f * p2,
                   -0.168736f * p0 - 0.331264f * p1 + 0.5f * p2 + 128.0f,
                   0.5f * p0 - 0.418688f * p1 - 0.081312f * p2 + 128.0f);
}

// Inverse of Mgp2ToYCbCr. Rounding and clamping to 0..255 happen here, so offsets that push a
// channel out of range are cut off.
void Mgp2FromYCbCr(const cv::Vec3f& ycc, uchar* p) {
  const float y = ycc[0], cb = ycc[1] - 128.0f, cr = ycc[2] - 128.0f;
  p[0] = cv::saturate_cast<uchar>(y + 1.402f * cr);
  p[1] = cv::saturate_cast<uchar>(y - 0.34414f * cb - 0.71414f * cr);
  p[2] = cv::saturate_cast<uchar>(y + 1.772f * cb);
}

// Runs one frame after init. The regions are cloned, so the measurement and the equations read
// input values even when the results are the input images themselves. An empty mask excludes
// nothing; nonzero mask pixels are kept out of the percentile statistics, not out of the
// equations.
void MGP2::generateColorConsistencyImage(const cv::Mat top, const cv::Mat bottom, cv::Mat& top_result,
                                         cv::Mat& bottom_result, const cv::Mat mask) {
  // The unknowns are numbered over the solver's width.
  CV_Assert(top.cols == width_ && top.size() == bottom.size() && top.type() == bottom.type());
  top_region_ = top(adjust_rect_).clone();
  bottom_region_ = bottom(adjust_rect_).clone();
  getValidOverlap(top_region_, bottom_region_, cv::Rect(), valid_overlap_, mask);
  top.copyTo(top_result);
  bottom.copyTo(bottom_result);
  if (valid_overlap_.data && valid_overlap_.total() > 0) globalSeamLeveling(top_result, bottom_result);
}

void MGP2::globalSeamLeveling(cv::Mat& top_result, cv::Mat& bottom_result) {
  std::vector<Eigen::Triplet<float, int>> triplets;
  std::vector<cv::Vec<float, 3>> b;
  // Both builders return the number of rows they wrote, which equals the length of b; the matrix
  // height and the right side depend on that match.
  const int m = triangularization_ ? fillAAndB1(top_region_, bottom_region_, triplets, b)
                                   : fillAAndB(top_region_, bottom_region_, triplets, b);
  SpMat A(m, unknown_count_);
  A.setFromTriplets(triplets.begin(), triplets.end());
  // Normal equations of the seam rows plus the smoothness term. gamma_matrix_ has to come from the
  // same numbering, or the sizes would not fit.
  SpMat N = SpMat(A.transpose()) * A + gamma_matrix_;
  N.makeCompressed();
  // The predicate names the entries to keep: diagonal and below. The solver is set to Eigen::Lower
  // to match, so changing one calls for changing the other.
  N.prune([](int row, int col, float) { return row >= col; });
  solveCorrectionColor(A, N, b, m, unknown_count_, x_);
  if (!triangularization_) {
    CorrectColor(x_, top_result, bottom_result);
  } else {
    // Vertices get their solved offsets first, the pixels between them are interpolated from
    // those, and only then can the maps be stretched over the images.
    ConvertXToMap(x_, top_offset_map_, bottom_offset_map_);
    FillAllPixels(masks_[0], masks_[1], top_offset_map_, bottom_offset_map_);
    CorrectColor1(top_offset_map_, bottom_offset_map_, top_result, bottom_result);
  }
}

namespace {

// Equations w * (top offset - bottom offset) = bottom - top on the rated seam pixels.
int AppendSeamEquations(const cv::Mat& top, const cv::Mat& bottom, const cv::Rect& seam, const cv::Mat& overlap,
                        const std::vector<cv::Mat>& ids, float scale,
                        std::vector<Eigen::Triplet<float, int>>& triplets, std::vector<cv::Vec<float, 3>>& b) {
  int q = 0;
  for (int i = seam.y; i < seam.y + seam.height; ++i)
    for (int j = seam.x; j < seam.x + seam.width; ++j) {
      const int v = overlap.at<uchar>(i - seam.y, j);
      const int a = ids[0].at<int>(i, j), c = ids[1].at<int>(i, j);
      // A seam pixel without an unknown on both sides has nothing to tie.
      if (v == 0 || a < 0 || c < 0) continue;
      // Rating 1 gives weight 1; rating 21 at scale 0.2 gives 5. The right side isn't multiplied
      // by w, so a high rating asks for a smaller gap between the offsets: a difference of 10 at
      // weight 5 aims at 2.
      const float w = float(v - 1) * scale + 1.0f;
      triplets.emplace_back(q, a, w);
      triplets.emplace_back(q, c, -w);
      b.push_back(Mgp2ToYCbCr(bottom.ptr<uchar>(i, j)) - Mgp2ToYCbCr(top.ptr<uchar>(i, j)));
      ++q;
    }
  return q;
}

}  // namespace

int MGP2::fillAAndB(const cv::Mat& top, const cv::Mat& bottom, std::vector<Eigen::Triplet<float, int>>& triplets,
                    std::vector<cv::Vec<float, 3>>& b) {
  if (seam_rect_.height <= 0 || seam_rect_.width <= 0) return 0;
  return AppendSeamEquations(top, bottom, seam_rect_, valid_overlap_, x_ids_, weight_scale_, triplets, b);
}

// Uses a fixed weight scale of 0.05 for the seam and adds equations x = 0 for the unknowns on the
// region's first row in the top image and last row in the bottom image, which pull the offsets at
// the outer edges toward zero.
int MGP2::fillAAndB1(const cv::Mat& top, const cv::Mat& bottom, std::vector<Eigen::Triplet<float, int>>& triplets,
                     std::vector<cv::Vec<float, 3>>& b) {
  if (seam_rect_.height <= 0 || seam_rect_.width <= 0) return 0;
  int q = AppendSeamEquations(top, bottom, seam_rect_, valid_overlap_, x_ids_, 0.05f, triplets, b);
  const int A = adjust_size_.height;
  for (int j = 0; j < x_ids_[0].cols; ++j) {
    const int k = x_ids_[0].at<int>(0, j);
    if (k == -1) continue;
    triplets.emplace_back(q++, k, 1.0f);
    b.emplace_back(0.0f, 0.0f, 0.0f);
  }
  for (int j = 0; j < x_ids_[1].cols && A > 0; ++j) {
    const int k = x_ids_[1].at<int>(A - 1, j);
    if (k == -1) continue;
    triplets.emplace_back(q++, k, 1.0f);
    b.emplace_back(0.0f, 0.0f, 0.0f);
  }
  return q;
}

// Solves the three channels separately, each starting from its result of the previous frame. The
// solution gets one row per unknown and one column per channel.
void MGP2::solveCorrectionColor(SpMat& A, SpMat& N, std::vector<cv::Vec<float, 3>>& b, int equations, int unknowns,
                                Solution& solution) {
  int iterations = 100;
  // The first solve after init has no start value and may take 100 iterations; later ones start
  // close to the answer and make do with the limit set by getValidOverlap.
  if (last_solutions_.empty())
    last_solutions_.assign(3, Eigen::VectorXf());
  else
    iterations = max_iterations_;
  solution.resize(unknowns, 3);
  std::vector<int> used(3, 0);
  // The channels share N and A for reading only and write to their own slot and column, so they
  // need no lock.
  tbb::parallel_for(0, 3, [&](int c) {
    Eigen::ConjugateGradient<SpMat, Eigen::Lower, Eigen::DiagonalPreconditioner<float>> cg;
    cg.setMaxIterations(iterations);
    cg.setTolerance(1e-4f);
    cg.compute(N);
    Eigen::VectorXf bc(equations);
    for (int k = 0; k < equations; ++k) bc[k] = b[size_t(k)][c];
    // With no seam equations this is a zero vector, for which conjugate gradients returns zero
    // offsets and the images keep their colours.
    const Eigen::VectorXf rhs = A.transpose() * bc;
    Eigen::VectorXf x;
    // A guess fits only while the number of unknowns stays the same.
    if (last_solutions_[size_t(c)].size() != unknowns)
      x = cg.solve(rhs);
    else
      x = cg.solveWithGuess(rhs, last_solutions_[size_t(c)]);
    used[size_t(c)] = int(cg.iterations());
    // On the grid, all equations are differences, so a common shift is left open. Removing the
    // mean splits the correction between the images: with equal counts, offsets 10 on top and 0
    // below become 5 and -5.
    const float mean = unknowns > 0 ? x.sum() / float(unknowns) : 0.0f;
    last_solutions_[size_t(c)] = x.array() - mean;
    solution.col(c) = last_solutions_[size_t(c)];
  });
  last_iterations_ = *std::max_element(used.begin(), used.end());
}

// Adds the solved offsets directly to the pixels that have an unknown; rows outside the adjust
// region stay as they are. The region row is shifted by adjust_rect_.y to reach the image row.
void MGP2::CorrectColor(Solution& solution, cv::Mat& top, cv::Mat& bottom) {
  const int A = adjust_size_.height;
  for (int d = 0; d < A; ++d) {
    const int row = adjust_rect_.y + d;
    for (int i = 0; i < top.cols; ++i) {
      const int kt = x_ids_[0].at<int>(d, i);
      if (kt != -1) {
        uchar* p = top.ptr<uchar>(row, i);
        Mgp2FromYCbCr(Mgp2ToYCbCr(p) + cv::Vec3f(solution(kt, 0), solution(kt, 1), solution(kt, 2)), p);
      }
      const int kb = x_ids_[1].at<int>(d, i);
      if (kb != -1) {
        uchar* p = bottom.ptr<uchar>(row, i);
        Mgp2FromYCbCr(Mgp2ToYCbCr(p) + cv::Vec3f(solution(kb, 0), solution(kb, 1), solution(kb, 2)), p);
      }
    }
  }
}

// Spreads the solution over the region as one three-channel map per image; pixels without an
// unknown get zero until FillAllPixels interpolates them.
void MGP2::ConvertXToMap(const Solution& solution, cv::Mat& top_map, cv::Mat& bottom_map) {
  const int A = adjust_size_.height, W = adjust_size_.width;
  top_map.create(A, W, CV_32FC3);
  bottom_map.create(A, W, CV_32FC3);
  for (int i = 0; i < A; ++i)
    for (int j = 0; j < W; ++j) {
      const int kt = x_ids_[0].at<int>(i, j), kb = x_ids_[1].at<int>(i, j);
      top_map.at<cv::Vec3f>(i, j) =
          kt == -1 ? cv::Vec3f() : cv::Vec3f(solution(kt, 0), solution(kt, 1), solution(kt, 2));
      bottom_map.at<cv::Vec3f>(i, j) =
          kb == -1 ? cv::Vec3f() : cv::Vec3f(solution(kb, 0), solution(kb, 1), solution(kb, 2));
    }
}

// Fills the upper half of the top map and the lower half of the bottom map from the triangle
// corners. Vertices are skipped, so the values being read are not overwritten while the map is
// filled in place.
void MGP2::FillAllPixels(const cv::Mat& top_mask, const cv::Mat& bottom_mask, cv::Mat& top_map, cv::Mat& bottom_map) {
  const int A = adjust_size_.height, W = adjust_size_.width;
  const int total = A * W;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < A; ++i) {
      const bool upper = i < A / 2;
      const cv::Mat& mask = upper ? top_mask : bottom_mask;
      cv::Mat& map = upper ? top_map : bottom_map;
      const cv::Mat& w = tri_weights_[upper ? 0 : 1];
      const cv::Mat& ids = tri_vertex_ids_[upper ? 0 : 1];
      // The corner indices address the map as one run of pixels, which needs rows without padding,
      // as ConvertXToMap creates them.
      const float* flat = map.ptr<float>(0);
      for (int j = 0; j < W; ++j) {
        if (mask.at<uchar>(i, j)) continue;
        const cv::Vec3f& wt = w.at<cv::Vec3f>(i, j);
        const cv::Vec3i& id = ids.at<cv::Vec3i>(i, j);
        float sum = 0.0f;
        // A pixel no triangle covered has zero weights and so ends up with offset zero.
        for (int q = 0; q < 3; ++q)
          if (id[q] >= 0 && id[q] < total) sum += wt[q] * flat[size_t(id[q]) * 3 + size_t(c)];
        map.at<cv::Vec3f>(i, j)[c] = sum;
      }
    }
}

// Stretches the region's offsets over the whole images. Height 1000 with a region of 200 rows has
// h = 498: top map rows 0 to 97 are resized to rows 0 to 497, the seam rows go unscaled to 498 to
// 501, and bottom map rows 102 to 199 fill 502 to 999.
void MGP2::CorrectColor1(const cv::Mat& top_map, const cv::Mat& bottom_map, cv::Mat& top, cv::Mat& bottom) {
  const int A = adjust_size_.height, W = width_, H = height_;
  if (top_map.channels() != 3) {
    std::printf("top channel must be 3 channels\n");
    return;
  }
  if (top_map.rows != A) {
    std::printf("crop height invalid\n");
    return;
  }
  const int Y0 = seam_rect_.y, E = seam_rect_.height, h = adjust_rect_.y + Y0;
  cv::Mat full_top = cv::Mat::zeros(H, W, top_map.type());
  cv::Mat full_bottom = cv::Mat::zeros(H, W, top_map.type());
  // A resize needs at least one source and one target row, so an empty part above the seam is left
  // at zero.
  if (h > 0 && Y0 > 0) {
    cv::Mat part;
    cv::resize(top_map.rowRange(0, Y0), part, cv::Size(seam_rect_.width, h), 0, 0, cv::INTER_LINEAR);
    part.copyTo(full_top(cv::Rect(0, 0, part.cols, h)));
  }
  top_map.rowRange(Y0, Y0 + E).copyTo(full_top.rowRange(h, h + E));
  if (h > 0 && Y0 + E < A) {
    cv::Mat part;
    cv::resize(bottom_map.rowRange(Y0 + E, A), part, cv::Size(W, h), 0, 0, cv::INTER_LINEAR);
    part.copyTo(full_bottom.rowRange(h + E, std::min(2 * h + E, H)).colRange(0, W));
  }
  bottom_map.rowRange(Y0, Y0 + E).copyTo(full_bottom.rowRange(h, h + E));
  for (int i = 0; i < H; ++i) {
    // Fades the correction out over the 20 outermost rows: the top image gets factor 0 in row 0,
    // 0.5 in row 10 and 1 from row 20 on, and the bottom image mirrors this at its last row.
    const float ft = i < 20 ? 0.05f * float(i) : 1.0f;
    const float fb = i > H - 21 ? 0.05f * float(H - 1 - i) : 1.0f;
    for (int j = 0; j < W; ++j) {
      uchar* pt = top.ptr<uchar>(i, j);
      // Below the seam the top image's map is zero, as is the bottom image's map above it, so
      // those rows only pass through the colour conversion.
      Mgp2FromYCbCr(Mgp2ToYCbCr(pt) + full_top.at<cv::Vec3f>(i, j) * ft, pt);
      uchar* pb = bottom.ptr<uchar>(i, j);
      Mgp2FromYCbCr(Mgp2ToYCbCr(pb) + full_bottom.at<cv::Vec3f>(i, j) * fb, pb);
    }
  }
}

}  // namespace lumo
