// The DIS engine's state; public for the facade's and the tests' read-outs.
#pragma once

#include <opencv2/video/tracking.hpp>

#include <vector>

#include "dis_flow.h"

namespace lumo {
namespace flow {

// Holds the settings, the per-level pyramids and the work buffers in one object. calc overwrites
// the buffers, so two calls must not run on the same instance at once.
class DISOpticalFlowImpl : public DISOpticalFlow {
 public:
  DISOpticalFlowImpl();

  void calc(cv::InputArray I0, cv::InputArray I1, cv::InputOutputArray flow, cv::InputArray masks,
            cv::InputArray motion) override;
  void collectGarbage() override;
  int getFinestScale() const override { return finest_scale; }
  void setFinestScale(int val) override { finest_scale = val; }
  void setMaxCoarsestScale(int val) override { max_coarsest_scale = val; }
  int getPatchSize() const override { return patch_size; }
  // The border around the second image must be at least one patch wide. It is only ever raised:
  // going from 24 back to 8 leaves it at 24.
  void setPatchSize(int val) override {
    patch_size = val;
    if (border_size < val) border_size = val;
  }
  int getPatchStride() const override { return patch_stride; }
  void setPatchStride(int val) override { patch_stride = val; }
  int getGradientDescentIterations() const override { return grad_descent_iter; }
  void setGradientDescentIterations(int val) override { grad_descent_iter = val; }
  int getVariationalRefinementIterations() const override { return variational_refinement_iter; }
  void setVariationalRefinementIterations(int val) override { variational_refinement_iter = val; }
  float getVariationalRefinementAlpha() const override { return variational_refinement_alpha; }
  void setVariationalRefinementAlpha(float val) override { variational_refinement_alpha = val; }
  float getVariationalRefinementDelta() const override { return variational_refinement_delta; }
  void setVariationalRefinementDelta(float val) override { variational_refinement_delta = val; }
  float getVariationalRefinementGamma() const override { return variational_refinement_gamma; }
  void setVariationalRefinementGamma(float val) override { variational_refinement_gamma = val; }
  bool getUseMeanNormalization() const override { return use_mean_normalization; }
  void setUseMeanNormalization(bool val) override { use_mean_normalization = val; }
  bool getUseSpatialPropagation() const override { return use_spatial_propagation; }
  void setUseSpatialPropagation(bool val) override { use_spatial_propagation = val; }
  int getSparseMedianSize() const override { return sparse_median_size; }
  void setSparseMedianSize(int val) override { sparse_median_size = val; }
  // Switches the limit on for good, as no setter turns it off again. The pair bounds the
  // horizontal and vertical components.
  void setMaxDisparity(float x, float y) override {
    max_disparity = cv::Vec2f(x, y);
    use_max_disparity = true;
  }
  // When true, masks already stored for the same image size win over those passed to calc.
  void setStaticMasks(bool val) override { static_masks = val; }
  void setUseMaskedSSD(bool val) override { use_masked_ssd = val; }

  // calc passes this, coarsest_scale and patch_size to the level choice, so a getter can return
  // another value after a call than the one that was set.
  int finest_scale = 2;
  int coarsest_scale = 10;
  int max_coarsest_scale = -1;
  int patch_size = 8;
  int patch_stride = 4;
  int grad_descent_iter = 16;
  int variational_refinement_iter = 5;
  float variational_refinement_alpha = 20.f;
  float variational_refinement_gamma = 10.f;
  float variational_refinement_delta = 5.f;
  bool use_mean_normalization = true;
  bool use_spatial_propagation = true;
  int sparse_median_size = 0;
  // Pixels replicated on each side of I1s_ext and I1_masks_ext. Never below patch_size while the
  // search runs.
  int border_size = 16;
  // Pixel size and patch grid of the level being processed. They change with each step of the
  // level loop and hold the finest level's values after a call.
  int w = 0, h = 0, ws = 0, hs = 0;
  cv::Vec2f max_disparity{1e10f, 1e10f};
  std::vector<cv::Vec2f> level_max_disparity;
  bool use_masked_ssd = false;
  bool static_masks = true;
  bool use_max_disparity = false;

  // Indexed by level number, with no images below finest_scale. initial_Ux and initial_Uy outlive
  // a call and are refilled when a new initial flow is given.
  std::vector<cv::Mat> I0s, I1s, I1s_ext, I0xs, I0ys, Ux, Uy, initial_Ux, initial_Uy;
  std::vector<cv::Mat> I0_masks, I1_masks, I1_masks_ext;
  // Sized for the finest level. Sx and Sy hold one displacement per patch, packed by the current
  // ws and not by the matrix width.
  cv::Mat U, Sx, Sy;
  cv::Mat I0xx_buf, I0yy_buf, I0xy_buf, I0x_buf, I0y_buf;
  cv::Mat I0xx_buf_aux, I0yy_buf_aux, I0xy_buf_aux, I0x_buf_aux, I0y_buf_aux;
  std::vector<cv::Ptr<cv::VariationalRefinement>> variational_refinement_processors;

  // Sizes the kept pyramids were made for; a different size clears them.
  cv::Size pyramid_image_size;

 private:
  void calcMats(const cv::Mat& I0, const cv::Mat& I1, cv::InputOutputArray flow, cv::InputArray masks,
                cv::InputArray motion);
  void prepareBuffers(const cv::Mat& I0, const cv::Mat& I1, const cv::Mat& flow, bool use_flow,
                      const std::vector<cv::Mat>& masks);
  void updateFlowUsingMotionPyramid(const std::vector<cv::Mat>& pyramid, int i);
  bool levelMasks(int i) const;
  bool levelInitialFlow(int i) const;
};

}  // namespace flow
}  // namespace lumo
