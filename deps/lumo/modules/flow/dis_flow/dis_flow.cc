/*
 * Estimates dense flow between two grey images from coarse to fine. calc checks the inputs, and
 * calcMats then picks the levels, has prepareBuffers build the pyramids and walks from the
 * coarsest level to the finest. A level sums its gradients, searches a sparse grid of patches,
 * spreads the result over its pixels, optionally refines it and hands the doubled flow to the next
 * finer level. Masks and initial flows stay in the object between calls and are dropped when the
 * image size changes, so one call can influence the next.
 */
#include "dis_flow.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

#include "dis_flow_impl.h"
#include "flow_check.h"
#include "inverse_search.h"

namespace lumo {
namespace flow {

namespace {

// The processor list is indexed by level number, so levels 0 to 9 have a processor.
constexpr int kRefinementLevels = 10;

void MakeRefinementProcessors(std::vector<cv::Ptr<cv::VariationalRefinement>>& v) {
  v.clear();
  for (int i = 0; i < kRefinementLevels; ++i) v.push_back(cv::VariationalRefinement::create());
}

inline bool HasData(const cv::Mat& m) { return m.data && m.total() > 0; }

}  // namespace

// A preset outside the three cases keeps the class defaults, which are the same four values as
// PRESET_FAST: finest scale 2, stride 4, 16 descent steps and 5 refinement steps.
std::shared_ptr<DISOpticalFlow> DISOpticalFlow::create(int preset) {
  auto dis = std::make_shared<DISOpticalFlowImpl>();
  dis->setPatchSize(8);
  if (preset == PRESET_ULTRAFAST) {
    dis->setFinestScale(2);
    dis->setPatchStride(4);
    dis->setGradientDescentIterations(12);
    dis->setVariationalRefinementIterations(0);
  } else if (preset == PRESET_FAST) {
    dis->setFinestScale(2);
    dis->setPatchStride(4);
    dis->setGradientDescentIterations(16);
    dis->setVariationalRefinementIterations(5);
  } else if (preset == PRESET_MEDIUM) {
    dis->setFinestScale(1);
    dis->setPatchStride(3);
    dis->setGradientDescentIterations(25);
    dis->setVariationalRefinementIterations(5);
  }
  return dis;
}

DISOpticalFlowImpl::DISOpticalFlowImpl() { MakeRefinementProcessors(variational_refinement_processors); }

// Masks count for a level when both exist and fit it: the first has the level's size, the second
// the size of the bordered second image. Otherwise the search gets no mask pointers.
bool DISOpticalFlowImpl::levelMasks(int i) const {
  if (i >= static_cast<int>(I0_masks.size()) || i >= static_cast<int>(I1_masks_ext.size())) return false;
  const cv::Mat& m0 = I0_masks[i];
  const cv::Mat& m1 = I1_masks_ext[i];
  return HasData(m0) && HasData(m1) && m0.size() == I0s[i].size() && m1.size() == I1s_ext[i].size();
}

// The initial flow is kept from call to call, so this can be true in a call that was given none.
// The size test rejects a level that was not filled for the current image.
bool DISOpticalFlowImpl::levelInitialFlow(int i) const {
  return i < static_cast<int>(initial_Ux.size()) && HasData(initial_Ux[i]) && HasData(initial_Uy[i]) &&
         initial_Ux[i].size() == I0s[i].size();
}

// Builds what the level loop reads. The lists are indexed by absolute level number, so entries
// below finest_scale get no images. The finest level is shrunk straight from the input and the
// others from the level before: 640x480 with finest_scale 2 gives 160x120, then 80x60.
void DISOpticalFlowImpl::prepareBuffers(const cv::Mat& I0, const cv::Mat& I1, const cv::Mat& flow, bool use_flow,
                                        const std::vector<cv::Mat>& masks) {
  const int n = coarsest_scale + 1;
  for (auto* v : {&I0s, &I1s, &I1s_ext, &I0xs, &I0ys, &Ux, &Uy, &I0_masks, &I1_masks, &I1_masks_ext}) v->resize(n);
  level_max_disparity.assign(n, max_disparity);
  cv::Mat fxy[2];
  if (use_flow) {
    cv::split(flow, fxy);
    initial_Ux.resize(n);
    initial_Uy.resize(n);
  }
  const bool two_masks = masks.size() == 2;
  const int s = patch_stride, b = border_size;
  int rows = 0, cols = 0;
  for (int i = 0; i <= coarsest_scale; ++i) {
    const int f = 1 << i;
    if (i >= finest_scale) {
      if (i == finest_scale) {
        rows = I0.rows / f;
        cols = I0.cols / f;
        cv::resize(I0, I0s[i], cv::Size(cols, rows), 0, 0, cv::INTER_AREA);
        cv::resize(I1, I1s[i], cv::Size(cols, rows), 0, 0, cv::INTER_AREA);
        // The automatic level choice can set a patch below the stride: the buffers still hold its grid.
        const int sr = SparseCells(rows, patch_size, s), sc = SparseCells(cols, patch_size, s);
        // Allocated once, for the finest level, whose grid is the largest. Coarser levels reuse
        // the front part of the same memory.
        Sx.create(sr, sc, CV_32F);
        Sy.create(sr, sc, CV_32F);
        for (cv::Mat* m : {&I0xx_buf, &I0yy_buf, &I0xy_buf, &I0x_buf, &I0y_buf}) m->create(sr, sc, CV_32F);
        for (cv::Mat* m : {&I0xx_buf_aux, &I0yy_buf_aux, &I0xy_buf_aux, &I0x_buf_aux, &I0y_buf_aux})
          m->create(rows, sc, CV_32F);
        U.create(rows, cols, CV_32FC2);
      } else {
        rows = I0s[i - 1].rows / 2;
        cols = I0s[i - 1].cols / 2;
        cv::resize(I0s[i - 1], I0s[i], cv::Size(cols, rows), 0, 0, cv::INTER_AREA);
        cv::resize(I1s[i - 1], I1s[i], cv::Size(cols, rows), 0, 0, cv::INTER_AREA);
      }
      // With static_masks on, masks that already fit this level are kept and the ones passed in
      // are not read. New masks of the same image size then take effect only after
      // setStaticMasks(false).
      const bool keep = static_masks && I0_masks[i].size() == cv::Size(cols, rows) &&
                        I1_masks[i].size() == cv::Size(cols, rows);
      if (two_masks && !keep) {
        const cv::Mat& src0 = i == finest_scale ? masks[0] : I0_masks[i - 1];
        const cv::Mat& src1 = i == finest_scale ? masks[1] : I1_masks[i - 1];
        // Nearest-neighbour sampling keeps mask values unmixed. Blending 255 with 0 would give
        // values that the test for exactly 255 below treats as invalid.
        cv::resize(src0, I0_masks[i], cv::Size(cols, rows), 0, 0, cv::INTER_NEAREST);
        cv::resize(src1, I1_masks[i], cv::Size(cols, rows), 0, 0, cv::INTER_NEAREST);
      }
      // The replicated border lets a patch that is shifted past the image edge still read pixels,
      // up to b of them on each side.
      cv::copyMakeBorder(I1s[i], I1s_ext[i], b, b, b, b, cv::BORDER_REPLICATE);
      const bool keep_ext =
          static_masks && I1_masks_ext[i].size() == cv::Size(cols + 2 * b, rows + 2 * b);
      if (two_masks && !keep_ext)
        cv::copyMakeBorder(I1_masks[i], I1_masks_ext[i], b, b, b, b, cv::BORDER_REPLICATE);
      cv::spatialGradient(I0s[i], I0xs[i], I0ys[i], 3, cv::BORDER_REFLECT_101);
      // Tests the stored mask and not the argument, so a mask kept from an earlier call also
      // applies when this call brings none. Zero gradients keep invalid pixels out of the sums
      // made from them.
      if (HasData(I0_masks[i]) && I0_masks[i].size() == I0s[i].size()) {
        cv::Mat invalid = I0_masks[i] != 255;
        I0xs[i].setTo(0, invalid);
        I0ys[i].setTo(0, invalid);
      }
      Ux[i].create(rows, cols, CV_32F);
      Uy[i].create(rows, cols, CV_32F);
      auto& vr = variational_refinement_processors[i];
      vr->setAlpha(variational_refinement_alpha);
      vr->setDelta(variational_refinement_delta);
      vr->setGamma(variational_refinement_gamma);
      vr->setSorIterations(5);
      vr->setFixedPointIterations(variational_refinement_iter);
      if (use_flow) {
        cv::resize(fxy[0], initial_Ux[i], cv::Size(cols, rows), 0, 0, cv::INTER_LINEAR);
        // Displacements shrink with the image: 8 pixels at full size are 2 pixels at level 2,
        // where f is 4.
        initial_Ux[i] *= 1.0 / f;
        cv::resize(fxy[1], initial_Uy[i], cv::Size(cols, rows), 0, 0, cv::INTER_LINEAR);
        initial_Uy[i] *= 1.0 / f;
      }
    }
    if (use_max_disparity) level_max_disparity[i] /= static_cast<float>(f * f);
  }
}

void DISOpticalFlowImpl::updateFlowUsingMotionPyramid(const std::vector<cv::Mat>& pyramid, int i) {
  if (i >= static_cast<int>(pyramid.size()) || h <= 0 || w <= 0) return;
  // Nothing to blend with before any initial flow was given.
  if (!levelInitialFlow(i) || pyramid[i].size() != Ux[i].size()) return;
  BlendTowardReference(pyramid[i], Ux[i], Uy[i], initial_Ux[i], initial_Uy[i]);
}

void DISOpticalFlowImpl::calc(cv::InputArray I0, cv::InputArray I1, cv::InputOutputArray flow_,
                              cv::InputArray masks_, cv::InputArray motion_) {
  LUMO_FLOW_CHECK(!I0.empty() && I0.depth() == CV_8U && I0.channels() == 1);
  LUMO_FLOW_CHECK(!I1.empty() && I1.depth() == CV_8U && I1.channels() == 1);
  LUMO_FLOW_CHECK(I0.sameSize(I1));
  LUMO_FLOW_CHECK(I0.isContinuous());
  LUMO_FLOW_CHECK(I1.isContinuous());
  LUMO_FLOW_CHECK(patch_stride > 0);
  LUMO_FLOW_CHECK(patch_stride <= patch_size);
  return calcMats(I0.getMat(), I1.getMat(), flow_, masks_, motion_);
}

void DISOpticalFlowImpl::calcMats(const cv::Mat& I0, const cv::Mat& I1, cv::InputOutputArray flow_,
                                  cv::InputArray masks_, cv::InputArray motion_) {

  bool use_flow = false;
  // The output argument is also an input: a matrix of the right size and type is taken as the
  // initial flow. A caller that reuses its result matrix therefore starts from the previous
  // result, and one that passes an empty matrix does not.
  if (flow_.size() == I0.size() && flow_.depth() == CV_32F && flow_.channels() == 2) {
    use_flow = true;
  } else {
    flow_.create(I1.size(), CV_32FC2);
  }
  cv::Mat flow = flow_.getMat();
  // Must come before the pyramids are built, since a NaN would spread to its neighbours in the
  // linear resizes.
  if (use_flow) ZeroNonFiniteFlow(flow);
  std::vector<cv::Mat> masks;
  // Masks count only as a std::vector<cv::Mat> and motion only as a cv::Mat. Other kinds are
  // passed over without an error.
  if (masks_.kind() == cv::_InputArray::STD_VECTOR_MAT) masks_.getMatVector(masks);
  cv::Mat motion;
  if (motion_.kind() == cv::_InputArray::MAT) motion = motion_.getMat();

  ChooseLevels(I0.rows, I0.cols, max_coarsest_scale, coarsest_scale, finest_scale, patch_size);
  // Repeated here because the level choice above can change patch_size without going through
  // setPatchSize.
  if (border_size < patch_size) border_size = patch_size;
  // collectGarbage empties the list, so a later call has to rebuild it before prepareBuffers
  // indexes it.
  if (variational_refinement_processors.size() < kRefinementLevels)
    MakeRefinementProcessors(variational_refinement_processors);
  // Pyramids kept from a call on another image size do not fit this one.
  if (pyramid_image_size != I0.size()) {
    for (auto* v : {&initial_Ux, &initial_Uy, &I0_masks, &I1_masks, &I1_masks_ext}) v->clear();
    pyramid_image_size = I0.size();
  }
  const int nthreads = std::max(1, cv::getNumThreads());

  prepareBuffers(I0, I1, flow, use_flow, masks);
  // The coarsest level has no coarser result to start from, and create() leaves the memory
  // uninitialised. Finer levels are filled by the upsampling at the end of the loop.
  Ux[coarsest_scale].setTo(0);
  Uy[coarsest_scale].setTo(0);
  std::vector<cv::Mat> motion_pyramid;
  BuildMotionPyramid(motion, coarsest_scale, motion_pyramid);

  const int p = patch_size, s = patch_stride;
  for (int i = coarsest_scale; i >= finest_scale; --i) {
    w = I0s[i].cols;
    h = I0s[i].rows;
    // Counts the patches that fit wholly in the level: a width of 160 with patch 8 and stride 4
    // gives 1 + 152 / 4 = 39.
    ws = 1 + (w - p) / s;
    hs = 1 + (h - p) / s;

    TensorBuffers tb{I0xx_buf.ptr<float>(), I0yy_buf.ptr<float>(), I0xy_buf.ptr<float>(), I0x_buf.ptr<float>(),
                     I0y_buf.ptr<float>(), nullptr, I0xx_buf_aux.ptr<float>(), I0yy_buf_aux.ptr<float>(),
                     I0xy_buf_aux.ptr<float>(), I0x_buf_aux.ptr<float>(), I0y_buf_aux.ptr<float>(), nullptr};
    PrecomputeStructureTensor(I0xs[i], I0ys[i], cv::Mat(), p, s, tb);

    PatchSearchLevel L;
    L.p = p;
    L.s = s;
    L.b = border_size;
    L.w = w;
    L.h = h;
    L.ws = ws;
    L.hs = hs;
    L.I0 = I0s[i].ptr<uint8_t>();
    L.I1ext = I1s_ext[i].ptr<uint8_t>();
    L.I0x = I0xs[i].ptr<int16_t>();
    L.I0y = I0ys[i].ptr<int16_t>();
    if (levelMasks(i)) {
      L.m0 = I0_masks[i].ptr<uint8_t>();
      L.m1ext = I1_masks_ext[i].ptr<uint8_t>();
    }
    L.xx = tb.xx;
    L.yy = tb.yy;
    L.xy = tb.xy;
    L.sx = tb.x;
    L.sy = tb.y;
    L.Ux = Ux[i].ptr<float>();
    L.Uy = Uy[i].ptr<float>();
    L.Sx = Sx.ptr<float>();
    L.Sy = Sy.ptr<float>();
    if (levelInitialFlow(i)) {
      L.initUx = initial_Ux[i].ptr<float>();
      L.initUy = initial_Uy[i].ptr<float>();
    }
    L.mean_norm = use_mean_normalization;
    L.spatial_propagation = use_spatial_propagation;
    L.masked_ssd = use_masked_ssd;
    // These two values have no setter. FDSFlow passes false and patch_size to the same search.
    L.gate_with_masked_ssd = true;
    L.masked_mean_min_count = 0;
    L.grad_descent_iter = grad_descent_iter;
    // With propagation the split depends on the grid alone, not on the thread count: 29 patch rows
    // give 8 stripes of ceil(3.625) = 4 rows. Without it the rows are divided among the threads,
    // rounded up, so 29 rows on 4 threads give stripes of 8.
    if (use_spatial_propagation) {
      L.nstripes = 8;
      L.stripe_sz = static_cast<int>(std::ceil(hs * 0.125));
      L.num_iter = 2;
    } else {
      L.nstripes = nthreads;
      L.stripe_sz = (hs + nthreads - 1) / nthreads;
      L.num_iter = 1;
    }
    if (use_max_disparity) {
      L.use_bounds = true;
      L.hi = level_max_disparity[i];
    }
    RunPatchSearch(L);

    if (i > finest_scale && sparse_median_size > 0) {
      // The headers wrap the front of Sx and Sy without copying, packed at ws floats per row, so
      // the blur writes back into the buffers that densification reads. For float data medianBlur
      // accepts only sizes 3 and 5.
      cv::Mat sx(hs, ws, CV_32F, Sx.ptr<float>()), sy(hs, ws, CV_32F, Sy.ptr<float>());
      cv::medianBlur(sx, sx, sparse_median_size);
      cv::medianBlur(sy, sy, sparse_median_size);
    }

    DensifyLevel D;
    D.p = p;
    D.s = s;
    D.w = w;
    D.h = h;
    D.ws = ws;
    D.Sx = Sx.ptr<float>();
    D.Sy = Sy.ptr<float>();
    D.I0 = &I0s[i];
    D.I1 = &I1s[i];
    D.Ux = &Ux[i];
    D.Uy = &Uy[i];
    RunDensification(D, nthreads);

    // Refinement runs on the two finest levels at most and starts from the densified flow, which
    // it updates in place.
    if (i <= finest_scale + 1 && variational_refinement_iter > 0)
      variational_refinement_processors[i]->calcUV(I0s[i], I1s[i], Ux[i], Uy[i]);
    updateFlowUsingMotionPyramid(motion_pyramid, i);
    if (i > finest_scale) {
      // The finer level starts its search from this flow. A pixel there covers half the distance,
      // so 1.5 pixels here become 3.
      cv::resize(Ux[i], Ux[i - 1], Ux[i - 1].size(), 0, 0, cv::INTER_LINEAR);
      cv::resize(Uy[i], Uy[i - 1], Uy[i - 1].size(), 0, 0, cv::INTER_LINEAR);
      Ux[i - 1] *= 2;
      Uy[i - 1] *= 2;
    }
  }
  cv::Mat planes[2] = {Ux[finest_scale], Uy[finest_scale]};
  cv::merge(planes, 2, U);
  // flow already has the target size and type, so resize writes into the caller's matrix. The
  // factor turns finest-level pixels into full-size ones, 4 for finest_scale 2.
  cv::resize(U, flow, flow.size(), 0, 0, cv::INTER_LINEAR);
  flow *= static_cast<float>(1 << finest_scale);
}

// Frees the pyramids and most work buffers but keeps the masks, the initial flows and
// pyramid_image_size, so a later call on the same image size still uses them.
void DISOpticalFlowImpl::collectGarbage() {
  for (auto* v : {&I0s, &I1s, &I1s_ext, &I0xs, &I0ys, &Ux, &Uy}) v->clear();
  for (cv::Mat* m : {&U, &Sx, &Sy, &I0xx_buf, &I0yy_buf, &I0xy_buf, &I0xx_buf_aux, &I0yy_buf_aux, &I0xy_buf_aux})
    m->release();
  // The size test matters before the first calc, when coarsest_scale is 10 and the list ends at
  // index 9, and on a repeated call, when the list is empty.
  for (int i = finest_scale; i <= coarsest_scale && i < static_cast<int>(variational_refinement_processors.size());
       ++i)
    variational_refinement_processors[i]->collectGarbage();
  variational_refinement_processors.clear();
}

}  // namespace flow
}  // namespace lumo
