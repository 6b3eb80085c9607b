// Steps shared by the inverse-search flow engines: pyramid depth, per-patch
// gradient sums, the patch search over stripes and the densification.
#pragma once

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace lumo {
namespace flow {

// Sets every NaN or infinite component of a CV_32FC2 flow to 0; a caller's
// flow is taken in this way before an engine starts from it.
void ZeroNonFiniteFlow(cv::Mat& flow);

// Coarsest level from the image size and the patch size; negative when the
// image is too small (or empty, or the patch size is not positive).
int AutoCoarsestScale(int rows, int cols, int patch_size);

// Deepest level whose sides stay at least patch_size after repeated halving
// (-1 when the image itself is smaller).
int DeepestLevelForPatch(int rows, int cols, int patch_size);

// Pyramid depth of one call: the automatic depth, the cap, the choice from the
// width when the depth falls below the finest level, then bounded so that at
// most ten levels run and every level is at least a patch on each side.
// Raises the size error when no level fits.
void ChooseLevels(int rows, int cols, int max_coarsest_scale, int& coarsest_scale, int& finest_scale,
                  int& patch_size);

// Cells of a sparse patch buffer along a side of `size` pixels: size / s, or
// the whole patch grid when a stride above the patch leaves more patches.
inline int SparseCells(int size, int p, int s) { return std::max(size / s, (size - p) / s + 1); }

// Per-patch sums of Ix², Iy², IxIy, Ix, Iy (and of a weight map when wsum and
// weights are given) over a p x p patch grid with stride s, by running sums.
// Outputs are dense ws x hs arrays, aux arrays dense h x ws.
struct TensorBuffers {
  float *xx, *yy, *xy, *x, *y, *wsum;
  float *xx_aux, *yy_aux, *xy_aux, *x_aux, *y_aux, *w_aux;
};
void PrecomputeStructureTensor(const cv::Mat& I0x, const cv::Mat& I0y, const cv::Mat& weights, int p, int s,
                               const TensorBuffers& b);

// One level of the patch search. Arrays are dense: level images w wide, the
// bordered second image and its mask w + 2b wide, patch arrays ws wide.
struct PatchSearchLevel {
  int p = 8, s = 4, b = 16, w = 0, h = 0, ws = 0, hs = 0;
  const uint8_t* I0 = nullptr;
  const uint8_t* I1ext = nullptr;
  const int16_t* I0x = nullptr;
  const int16_t* I0y = nullptr;
  const uint8_t* m0 = nullptr;     // null: no masks
  const uint8_t* m1ext = nullptr;  // null: no masks
  const float *xx = nullptr, *yy = nullptr, *xy = nullptr, *sx = nullptr, *sy = nullptr;
  const float* wsum = nullptr;  // per-patch weight sums (low-texture test, weights)
  const float* Ux = nullptr;
  const float* Uy = nullptr;
  float* Sx = nullptr;
  float* Sy = nullptr;
  const float* initUx = nullptr;  // temporal candidates, null: none
  const float* initUy = nullptr;
  bool mean_norm = true;
  bool spatial_propagation = true;
  bool masked_ssd = false;
  bool gate_with_masked_ssd = true;  // top-left gate also when masked costs are on
  int masked_mean_min_count = 0;     // masked mean-normalised cost is INF unless n > this
  int grad_descent_iter = 16;
  int num_iter = 2;
  int nstripes = 8;
  int stripe_sz = 0;
  // Texture weights (only with the mean-normalised kernels).
  const float* tw = nullptr;
  const std::vector<bool>* weight_rows = nullptr;
  // Descent decision: 0 always, 1 never, 2 gated by the cost change.
  int descent_mode = 0;
  float* ssd_map = nullptr;
  const float* prev_ssd_map = nullptr;
  bool gated_descent_on_level = false;  // finest level with a previous map
  bool gated_first_frame = false;
  bool gated_period_hit = false;
  float ssd_margin = 1.f;
  // Acceptance bounds. Inclusive symmetric (|u| <= bx) or strict between lo and hi.
  bool use_bounds = false;
  bool strict_bounds = false;
  cv::Vec2f lo, hi;
  bool use_low_texture = false;  // strict |u| < |lt| for patches below lt_threshold
  cv::Vec2f lt;
  float lt_threshold = 0.f;
};

// Runs the search on stripes [begin, end) of the level.
void PatchSearchStripes(const PatchSearchLevel& L, int begin, int end);

// Runs all stripes of the level as a TBB parallel loop.
void RunPatchSearch(const PatchSearchLevel& L);

// Cost of candidate (u, v) for patch (is, js); exposed for tests.
float PatchCandidateCost(const PatchSearchLevel& L, int is, int js, float u, float v);

// Densification: every pixel (where mask is non-zero, when given) gets the
// photometrically weighted mean of the flows of the patches covering it.
struct DensifyLevel {
  int p = 8, s = 4, w = 0, h = 0, ws = 0;
  const float* Sx = nullptr;
  const float* Sy = nullptr;
  const cv::Mat* I0 = nullptr;
  const cv::Mat* I1 = nullptr;
  const cv::Mat* mask = nullptr;  // null or empty: every pixel
  cv::Mat* Ux = nullptr;
  cv::Mat* Uy = nullptr;
};
void RunDensification(const DensifyLevel& D, int nstripes);

// The densification by kernel: the per-pixel rule alone, 4 pixels at a time (SSE2) or 8 (AVX2 where the processor
// runs it and the level suits it, else SSE2), all with the per-pixel rule's floats for finite flows. The call
// above takes the widest; exposed for tests.
enum class DensifyKernel { kScalar, kSse2, kAvx2 };
void RunDensification(const DensifyLevel& D, int nstripes, DensifyKernel kernel);

// Level 0 is motion itself, each next level an area-interpolated halving.
void BuildMotionPyramid(const cv::Mat& motion, int coarsest_scale, std::vector<cv::Mat>& pyramid);

// U = k·U + (1 − k)·R per pixel, k = 0.02 where the motion level is 0, else 1.
void BlendTowardReference(const cv::Mat& motion_level, cv::Mat& Ux, cv::Mat& Uy, const cv::Mat& RU,
                          const cv::Mat& RV);

}  // namespace flow
}  // namespace lumo
