// Inverse-search flow engine for the frames of one video: validity masks,
// disparity bounds, texture-weighted costs, temporal candidates and median.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include <memory>
#include <vector>

#include "temporal_median_filter.h"

namespace lumo {
namespace flow {

// Holds the settings, image pyramids, patch-grid buffers and per-row flags of a flow search
// between two images, all as members that persist between calls. The row methods turn patch
// buffers of the finest grid into flags, one per patch row. updateTMFilterWorkRows and
// updateWeightSSDWorkRows merge those flags into work lists, so they must run after the row
// classes are up to date. These methods write members without locking, so calls on one instance
// must not overlap.
class FDSFlow {
 public:
  enum { PRESET_ULTRAFAST = 0, PRESET_FAST = 1, PRESET_MEDIUM = 2 };

  static std::shared_ptr<FDSFlow> create(int preset);
  FDSFlow();

  // Flow from I0 to I1; a flow of I0's size and CV_32FC2 is the input flow.
  // masks: a vector of two 8-bit validity masks; motion: 8-bit, 0 = static.
  void calc(cv::InputArray I0, cv::InputArray I1, cv::InputOutputArray flow, cv::InputArray masks,
            cv::InputArray motion);

  int finest_scale = 2;
  int coarsest_scale = 10;
  int max_coarsest_scale = -1;
  int patch_size = 8;
  // An image of R rows holds (R - patch_size) / patch_stride + 1 patch rows: 100 rows with size 8
  // and stride 4 give 24.
  int patch_stride = 4;
  int grad_descent_iter = 16;
  int variational_refinement_iter = 5;
  float variational_refinement_alpha = 20.f;
  float variational_refinement_gamma = 10.f;
  float variational_refinement_delta = 5.f;
  bool use_mean_normalization = true;
  bool use_spatial_propagation = true;
  int sparse_median_size = 0;
  int border_size = 16;
  int w = 0, h = 0, ws = 0, hs = 0;
  cv::Vec2f disparity_bound_a{1e10f, 1e10f};
  cv::Vec2f disparity_bound_b{1e10f, 1e10f};
  std::vector<cv::Vec2f> level_disparity_bound_a, level_disparity_bound_b;
  bool use_masked_ssd = false;
  // While true, block_mask is reused as long as its size matches the grid, so a changed mask of
  // the same size goes unnoticed.
  bool static_masks = true;
  bool use_max_disparity = false;
  bool use_row_analysis = false;
  bool use_ssd_gated_descent = false;
  bool use_temporal_median = false;
  int temporal_median_window = 10;
  bool temporal_median_on_sparse = true;
  bool use_hint_flow = false;
  int descent_period = 1;
  int frame_count = 0;
  bool hint_by_densi_mask = false;
  int texture_weight_mode = 1;
  // Indexed by pyramid level, then by patch row; levels below finest_scale get no rows from
  // updateWeightSSDWorkRows.
  std::vector<std::vector<bool>> weight_ssd_rows;
  std::vector<bool> tm_filter_rows;
  // An empty row class counts as not in use, and the merging methods skip it.
  std::vector<bool> small_disparity_rows;
  std::vector<bool> lack_of_texture_rows;
  // Feeds the median rows but not the weighted-cost rows.
  std::vector<bool> mono_texture_rows;
  bool record_row_disparity = false;
  // Mean absolute x displacement per patch row, written only when record_row_disparity is set.
  std::vector<float> row_disparity;
  std::vector<float> level_low_texture_threshold;
  float low_texture_threshold = 800.f;
  bool use_low_texture_constraint = false;
  std::shared_ptr<TemporalMedianFilter> temporal_median_filter;
  bool record_ssd_maps = false;

  std::vector<cv::Mat> I0s, I1s, I1s_ext, I0xs, I0ys, texture_weights, Ux, Uy;
  std::vector<cv::Mat> initial_Ux, initial_Uy, hint_Ux, hint_Uy;
  std::vector<cv::Mat> I0_masks, I1_masks, I1_masks_ext;
  cv::Mat U, Sx, Sy;
  std::vector<cv::Mat> ssd_maps, prev_ssd_maps;
  std::vector<float> level_ssd_margin;
  cv::Mat densi_mask;
  std::vector<std::vector<cv::Point>> hint_points;
  // The row methods read these as packed floats, patch (r, c) at r * ws + c, so ws must match the
  // grid they were filled for.
  cv::Mat I0xx_buf, I0yy_buf, I0xy_buf, I0x_buf, I0y_buf, I0w_buf;
  cv::Mat I0xx_buf_aux, I0yy_buf_aux, I0xy_buf_aux, I0x_buf_aux, I0y_buf_aux, I0w_buf_aux;
  std::vector<cv::Mat> motion_pyramid;
  std::vector<cv::Ptr<cv::VariationalRefinement>> variational_refinement_processors;
  // One byte per patch: 255 if it counts towards its row's disparity mean, 0 if not.
  cv::Mat block_mask;
  cv::Mat prev_flow;
  // Image size the kept pyramids were made for; a different size clears them.
  cv::Size pyramid_image_size;

  void prepareBuffers(const cv::Mat& I0, const cv::Mat& I1, const cv::Mat& flow, bool use_flow,
                      const std::vector<cv::Mat>& masks);
  void initMotionPyramid(const cv::Mat& motion, std::vector<cv::Mat>& pyramid);
  void updateFlowUsingMotionPyramid(const std::vector<cv::Mat>& pyramid, int i);
  void precomputeStructureTensor(int level, const cv::Mat& weights);
  void initDensiMask();
  void calcHintFlow();
  void densify(int level, cv::Mat& outUx, cv::Mat& outUy, const cv::Mat* mask);

  void updateRowsLackOfTexture(float threshold);
  void updateRowsOfMonoTexture(float threshold);
  void updateWeightSSDWorkRows();
  void updateTMFilterWorkRows();
  // ws and hs here are parameters that hide the members, so the caller must pass the grid that sx
  // was laid out for.
  void updateRowsOfSmallDisparity(const cv::Mat& sx, const cv::Mat& mask, int ws, int hs, float threshold,
                                  std::vector<bool>& rows);
  void GenerateBlockMask(const cv::Mat& mask, cv::Mat& blockMask, int ws, int hs, float ratio);

 private:
  void calcMats(const cv::Mat& I0, const cv::Mat& I1, cv::InputOutputArray flow, cv::InputArray masks,
                cv::InputArray motion);
  void setLevelGrid(int level);
  void searchLevel(int level, int nthreads);
  bool levelMasks(int i) const;
  bool levelFlow(const std::vector<cv::Mat>& v, int i) const;
};

}  // namespace flow
}  // namespace lumo
