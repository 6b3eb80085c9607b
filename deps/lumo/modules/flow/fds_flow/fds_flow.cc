/*
 * Estimates dense flow for a sequence of grey image pairs, from coarse to fine, and carries state
 * from one call to the next. Within a call, prepareBuffers builds the pyramids, then each level
 * goes through setLevelGrid, precomputeStructureTensor, searchLevel and densify, in that order,
 * because they share the grid members and the sparse buffers. Optional parts add texture weights
 * per row, matching costs kept from the previous frame, a temporal median on the horizontal flow,
 * and a hint mode in which the caller's flow is the hint and the previous result the starting
 * point. frame_count ties these together and advances at the end of a call.
 */
#include "fds_flow.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <set>

#include "flow_check.h"
#include "inverse_search.h"

namespace lumo {
namespace flow {

namespace {

constexpr int kRefinementLevels = 10;

inline bool HasData(const cv::Mat& m) { return m.data && m.total() > 0; }

// Leaves a matrix of the right size and type untouched. The initial flow that calcHintFlow wrote
// in the previous call relies on this to survive prepareBuffers.
void ZeroIfWrongSize(cv::Mat& m, int rows, int cols) {
  if (m.rows != rows || m.cols != cols || m.type() != CV_32F) {
    m.create(rows, cols, CV_32F);
    m.setTo(0);
  }
}

}  // namespace

std::shared_ptr<FDSFlow> FDSFlow::create(int preset) {
  auto fds = std::make_shared<FDSFlow>();
  fds->patch_size = 8;
  fds->border_size = std::max(fds->border_size, 8);
  // Columns are finest scale, patch stride, descent iterations and refinement iterations, with the
  // same values as the DISOpticalFlow presets. Another preset number keeps the class defaults.
  const int table[3][4] = {{2, 4, 12, 0}, {2, 4, 16, 5}, {1, 3, 25, 5}};
  if (preset >= 0 && preset <= 2) {
    fds->finest_scale = table[preset][0];
    fds->patch_stride = table[preset][1];
    fds->grad_descent_iter = table[preset][2];
    fds->variational_refinement_iter = table[preset][3];
  }
  return fds;
}

FDSFlow::FDSFlow() {
  for (int i = 0; i < kRefinementLevels; ++i)
    variational_refinement_processors.push_back(cv::VariationalRefinement::create());
}

bool FDSFlow::levelMasks(int i) const {
  if (i >= static_cast<int>(I0_masks.size()) || i >= static_cast<int>(I1_masks_ext.size())) return false;
  return HasData(I0_masks[i]) && HasData(I1_masks_ext[i]) && I0_masks[i].size() == I0s[i].size() &&
         I1_masks_ext[i].size() == I1s_ext[i].size();
}

// Guards the pointers taken from a kept flow pyramid: the level must exist, hold data and have the
// size of the current image level.
bool FDSFlow::levelFlow(const std::vector<cv::Mat>& v, int i) const {
  return i < static_cast<int>(v.size()) && HasData(v[i]) && v[i].size() == I0s[i].size();
}

// densify and searchLevel read these members and not the level's own size, so this must run for a
// level before they do. A width of 160 with patch 8 and stride 4 gives 39 patches, the last one
// starting at 152.
void FDSFlow::setLevelGrid(int level) {
  w = I0s[level].cols;
  h = I0s[level].rows;
  ws = (w - patch_size) / patch_stride + 1;
  hs = (h - patch_size) / patch_stride + 1;
}

void FDSFlow::prepareBuffers(const cv::Mat& I0, const cv::Mat& I1, const cv::Mat& flow, bool use_flow,
                             const std::vector<cv::Mat>& masks) {
  const int n = coarsest_scale + 1;
  for (auto* v : {&I0s, &I1s, &I1s_ext, &I0xs, &I0ys, &Ux, &Uy, &I0_masks, &I1_masks, &I1_masks_ext}) v->resize(n);
  level_disparity_bound_a.assign(n, disparity_bound_a);
  level_disparity_bound_b.assign(n, disparity_bound_b);
  level_low_texture_threshold.assign(n, low_texture_threshold);
  if (use_row_analysis) texture_weights.resize(n);
  const bool ssd = use_ssd_gated_descent || record_ssd_maps;
  // These lists only grow, so costs from the previous frame and margins already set stay in place.
  // New margins start at 1.
  if (ssd && static_cast<int>(ssd_maps.size()) < n) {
    ssd_maps.resize(n);
    prev_ssd_maps.resize(n);
  }
  if (ssd && static_cast<int>(level_ssd_margin.size()) < n) level_ssd_margin.resize(n, 1.f);
  cv::Mat fxy[2], hxy[2];
  if (use_flow) {
    // In hint mode the caller's flow goes to the hint pyramid and the search starts from
    // prev_flow. Otherwise the caller's flow itself is the starting point.
    if (use_hint_flow) {
      cv::split(prev_flow, fxy);
      cv::split(flow, hxy);
      hint_Ux.resize(n);
      hint_Uy.resize(n);
    } else {
      cv::split(flow, fxy);
    }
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
        Sx.create(sr, sc, CV_32F);
        Sy.create(sr, sc, CV_32F);
        for (cv::Mat* m : {&I0xx_buf, &I0yy_buf, &I0xy_buf, &I0x_buf, &I0y_buf}) m->create(sr, sc, CV_32F);
        for (cv::Mat* m : {&I0xx_buf_aux, &I0yy_buf_aux, &I0xy_buf_aux, &I0x_buf_aux, &I0y_buf_aux})
          m->create(rows, sc, CV_32F);
        if (use_row_analysis) {
          I0w_buf.create(sr, sc, CV_32F);
          // Without summed weights, as in texture_weight_mode 2, nothing fills this buffer, and
          // the search then reads these zeros.
          I0w_buf.setTo(0);
          I0w_buf_aux.create(rows, sc, CV_32F);
        }
        U.create(rows, cols, CV_32FC2);
      } else {
        rows = I0s[i - 1].rows / 2;
        cols = I0s[i - 1].cols / 2;
        cv::resize(I0s[i - 1], I0s[i], cv::Size(cols, rows), 0, 0, cv::INTER_AREA);
        cv::resize(I1s[i - 1], I1s[i], cv::Size(cols, rows), 0, 0, cv::INTER_AREA);
      }
      const cv::Size size(cols, rows);
      // With static_masks on, stored masks of the right size win over the ones passed in, so a
      // changed mask of the same image size is not picked up.
      const bool keep = static_masks && I0_masks[i].size() == size && I1_masks[i].size() == size;
      if (two_masks && !keep) {
        cv::resize(i == finest_scale ? masks[0] : I0_masks[i - 1], I0_masks[i], size, 0, 0, cv::INTER_NEAREST);
        cv::resize(i == finest_scale ? masks[1] : I1_masks[i - 1], I1_masks[i], size, 0, 0, cv::INTER_NEAREST);
      }
      cv::copyMakeBorder(I1s[i], I1s_ext[i], b, b, b, b, cv::BORDER_REPLICATE);
      const bool keep_ext = static_masks && I1_masks_ext[i].size() == cv::Size(cols + 2 * b, rows + 2 * b);
      if (two_masks && !keep_ext)
        cv::copyMakeBorder(I1_masks[i], I1_masks_ext[i], b, b, b, b, cv::BORDER_REPLICATE);
      cv::spatialGradient(I0s[i], I0xs[i], I0ys[i], 3, cv::BORDER_REFLECT_101);
      const bool mask0 = HasData(I0_masks[i]) && I0_masks[i].size() == size;
      cv::Mat invalid;
      if (mask0) {
        // Any value other than 255 is invalid. The stored mask is used, so it also applies when
        // this call was given none.
        invalid = I0_masks[i] != 255;
        I0xs[i].setTo(0, invalid);
        I0ys[i].setTo(0, invalid);
      }
      if (use_row_analysis) {
        cv::Mat ax, ay, tw;
        cv::Mat gx, gy;
        // The Sobel gradient of an 8-bit image reaches 1020, and its square would overflow 16
        // bits, so the weights are computed in float.
        I0xs[i].convertTo(gx, CV_32F);
        I0ys[i].convertTo(gy, CV_32F);
        // For gx = -3 and gy = 4 the weight is 3 in mode 0, 9 in mode 2 and 7 in any other mode.
        if (texture_weight_mode == 0) {
          tw = cv::abs(gx);
        } else if (texture_weight_mode == 2) {
          tw = gx.mul(gx);
        } else {
          tw = cv::abs(gx) + cv::abs(gy);
        }
        cv::GaussianBlur(tw, texture_weights[i], cv::Size(3, 3), 1.0, 0, cv::BORDER_REFLECT_101);
        // Has to follow the blur, which carries weight from valid pixels into their invalid
        // neighbours.
        if (mask0) texture_weights[i].setTo(0, invalid);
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
        ZeroIfWrongSize(initial_Ux[i], rows, cols);
        ZeroIfWrongSize(initial_Uy[i], rows, cols);
        if (use_hint_flow) {
          cv::resize(hxy[0], hint_Ux[i], size, 0, 0, cv::INTER_LINEAR);
          hint_Ux[i] *= 1.0 / f;
          cv::resize(hxy[1], hint_Uy[i], size, 0, 0, cv::INTER_LINEAR);
          hint_Uy[i] *= 1.0 / f;
        }
        // In this mode calcHintFlow writes the initial flow at the end of the previous frame's
        // search. Resizing prev_flow over it here would discard that result.
        if (!hint_by_densi_mask) {
          cv::resize(fxy[0], initial_Ux[i], size, 0, 0, cv::INTER_LINEAR);
          initial_Ux[i] *= 1.0 / f;
          cv::resize(fxy[1], initial_Uy[i], size, 0, 0, cv::INTER_LINEAR);
          initial_Uy[i] *= 1.0 / f;
        }
      }
      if (ssd) {
        // Sizes the cost map by the level's patch grid and leaves the members at the coarsest
        // level. calcMats therefore calls setLevelGrid again before it uses them.
        w = cols;
        h = rows;
        ws = (w - patch_size) / s + 1;
        hs = (h - patch_size) / s + 1;
        ssd_maps[i].create(hs, ws, CV_32F);
        // A patch that gets no cost in this frame keeps a very large one.
        ssd_maps[i].setTo(1e10f);
      }
    }
    if (use_max_disparity) {
      level_disparity_bound_a[i] /= static_cast<float>(f * f);
      level_disparity_bound_b[i] /= static_cast<float>(f * f);
    }
  }
  // Comes last because it needs the sizes of the levels built above.
  if (hint_by_densi_mask) initDensiMask();
}

void FDSFlow::initMotionPyramid(const cv::Mat& motion, std::vector<cv::Mat>& pyramid) {
  BuildMotionPyramid(motion, coarsest_scale, pyramid);
}

void FDSFlow::updateFlowUsingMotionPyramid(const std::vector<cv::Mat>& pyramid, int i) {
  if (i >= static_cast<int>(pyramid.size()) || w <= 0 || h <= 0) return;
  // The reference is the flow the caller gave: in hint mode it sits in the hint pyramid, since the
  // initial one then holds the previous result.
  const auto& RU = use_hint_flow ? hint_Ux : initial_Ux;
  const auto& RV = use_hint_flow ? hint_Uy : initial_Uy;
  // Nothing to blend with before any input flow was given.
  if (!levelFlow(RU, i) || !levelFlow(RV, i) || pyramid[i].size() != Ux[i].size()) return;
  BlendTowardReference(pyramid[i], Ux[i], Uy[i], RU[i], RV[i]);
}

void FDSFlow::precomputeStructureTensor(int level, const cv::Mat& weights) {
  // Null weight pointers go with an empty weight matrix, so both depend on the same condition.
  const bool with_w = use_row_analysis && HasData(weights);
  TensorBuffers tb{I0xx_buf.ptr<float>(),     I0yy_buf.ptr<float>(),
                   I0xy_buf.ptr<float>(),     I0x_buf.ptr<float>(),
                   I0y_buf.ptr<float>(),      with_w ? I0w_buf.ptr<float>() : nullptr,
                   I0xx_buf_aux.ptr<float>(), I0yy_buf_aux.ptr<float>(),
                   I0xy_buf_aux.ptr<float>(), I0x_buf_aux.ptr<float>(),
                   I0y_buf_aux.ptr<float>(),  with_w ? I0w_buf_aux.ptr<float>() : nullptr};
  PrecomputeStructureTensor(I0xs[level], I0ys[level], with_w ? weights : cv::Mat(), patch_size, patch_stride, tb);
}

// Spreads Sx and Sy over the pixels of a level. They must still hold that level's search result,
// and setLevelGrid must have run for it. The output need not be Ux and Uy: calcHintFlow writes to
// the initial flow.
void FDSFlow::densify(int level, cv::Mat& outUx, cv::Mat& outUy, const cv::Mat* mask) {
  DensifyLevel D;
  D.p = patch_size;
  D.s = patch_stride;
  D.w = w;
  D.h = h;
  D.ws = ws;
  D.Sx = Sx.ptr<float>();
  D.Sy = Sy.ptr<float>();
  D.I0 = &I0s[level];
  D.I1 = &I1s[level];
  D.mask = mask;
  D.Ux = &outUx;
  D.Uy = &outUy;
  RunDensification(D, std::max(1, cv::getNumThreads()));
}

// Collects the settings and raw pointers for one level's patch search. The tensor sums must
// already belong to this level, because the levels share one set of buffers.
void FDSFlow::searchLevel(int i, int nthreads) {
  PatchSearchLevel L;
  L.p = patch_size;
  L.s = patch_stride;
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
  L.xx = I0xx_buf.ptr<float>();
  L.yy = I0yy_buf.ptr<float>();
  L.xy = I0xy_buf.ptr<float>();
  L.sx = I0x_buf.ptr<float>();
  L.sy = I0y_buf.ptr<float>();
  if (use_row_analysis) L.wsum = I0w_buf.ptr<float>();
  L.Ux = Ux[i].ptr<float>();
  L.Uy = Uy[i].ptr<float>();
  L.Sx = Sx.ptr<float>();
  L.Sy = Sy.ptr<float>();
  if (!initial_Ux.empty() && levelFlow(initial_Ux, i) && levelFlow(initial_Uy, i)) {
    L.initUx = initial_Ux[i].ptr<float>();
    L.initUy = initial_Uy[i].ptr<float>();
  }
  L.mean_norm = use_mean_normalization;
  L.spatial_propagation = use_spatial_propagation;
  L.masked_ssd = use_masked_ssd;
  // Unlike in DISOpticalFlowImpl, which passes true and 0 to the same search.
  L.gate_with_masked_ssd = false;
  L.masked_mean_min_count = patch_size;
  L.grad_descent_iter = grad_descent_iter;
  // The fixed 8 stripes make the split independent of the thread count. For hs = 29 they hold
  // ceil(3.625) = 4 rows each.
  if (use_spatial_propagation) {
    L.nstripes = 8;
    L.stripe_sz = static_cast<int>(std::ceil(hs * 0.125));
    L.num_iter = 2;
  } else {
    L.nstripes = nthreads;
    L.stripe_sz = (hs + nthreads - 1) / nthreads;
    L.num_iter = 1;
  }
  if (use_row_analysis && i < static_cast<int>(texture_weights.size()) && HasData(texture_weights[i]) &&
      i < static_cast<int>(weight_ssd_rows.size())) {
    L.tw = texture_weights[i].ptr<float>();
    L.weight_rows = &weight_ssd_rows[i];
  }
  // A period of 0 or less counts as 1, which also keeps the modulo from dividing by zero. With a
  // period of 3, calls 0, 3 and 6 are hits.
  const int period = descent_period > 0 ? descent_period : 1;
  const bool period_hit = frame_count % period == 0;
  if (use_ssd_gated_descent) {
    // Gating replaces the plain choice below, where a hit selects mode 0 and the calls in between
    // mode 1. Here the hit is passed along as one of several conditions.
    L.descent_mode = 2;
    L.gated_descent_on_level = i == finest_scale;
    L.gated_first_frame = frame_count == 0;
    L.gated_period_hit = period_hit;
    L.ssd_margin = level_ssd_margin[i];
  } else {
    L.descent_mode = period_hit ? 0 : 1;
  }
  if (use_ssd_gated_descent || record_ssd_maps) {
    L.ssd_map = ssd_maps[i].ptr<float>();
    // The first frame, and the first one after a change of image size, have no earlier costs to
    // compare with.
    if (HasData(prev_ssd_maps[i]) && prev_ssd_maps[i].size() == ssd_maps[i].size())
      L.prev_ssd_map = prev_ssd_maps[i].ptr<float>();
  }
  if (use_max_disparity) {
    L.use_bounds = true;
    L.strict_bounds = true;
    L.lo = level_disparity_bound_a[i];
    L.hi = level_disparity_bound_b[i];
    // The low-texture limit takes effect only when both the disparity bounds and the row analysis
    // are on.
    if (use_row_analysis && use_low_texture_constraint) {
      L.use_low_texture = true;
      L.lt = level_disparity_bound_b[i];
      L.lt_threshold = level_low_texture_threshold[i];
    }
  }
  RunPatchSearch(L);
}

// Finds the pixels at which the hint flow has to be known, so that calcHintFlow can skip the rest.
// The result depends on sizes alone and is kept until calcMats releases it for a new image size.
void FDSFlow::initDensiMask() {
  if (HasData(densi_mask)) return;
  const int f = finest_scale, p = patch_size, s = patch_stride;
  densi_mask = cv::Mat::zeros(I0s[f].rows, I0s[f].cols, CV_8U);
  hint_points.assign(coarsest_scale + 1, {});
  // cv::Point has no ordering of its own, and std::set needs one. The set also drops points
  // reached from two sides.
  auto less = [](const cv::Point& a, const cv::Point& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
  std::vector<std::set<cv::Point, decltype(less)>> sets(coarsest_scale + 1, std::set<cv::Point, decltype(less)>(less));
  for (int d = coarsest_scale; d >= f; --d) {
    const int R = I0s[d].rows, C = I0s[d].cols;
    // Needed because integer division rounds toward zero: with R = 6, p = 8 and s = 4 the limit
    // below would be 0 and add a patch that does not fit.
    if (R < p || C < p) continue;
    for (int r = 0; r <= (R - p) / s; ++r)
      for (int c = 0; c <= (C - p) / s; ++c) sets[d].insert(cv::Point(s * c + p / 2, s * r + p / 2));
  }
  // Adds the four finer pixels that calcHintFlow averages for a coarse point, so (4, 4) adds (8,
  // 8), (9, 8), (8, 9) and (9, 9). Going from coarse to fine passes the added points on down to
  // the finest level.
  for (int e = coarsest_scale; e > f; --e) {
    const int R = I0s[e - 1].rows, C = I0s[e - 1].cols;
    for (const cv::Point& q : sets[e])
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          sets[e - 1].insert(cv::Point(std::min(2 * q.x + dx, C - 1), std::min(2 * q.y + dy, R - 1)));
  }
  for (int d = coarsest_scale; d >= f; --d) {
    hint_points[d].assign(sets[d].begin(), sets[d].end());
    if (d == f)
      for (const cv::Point& q : hint_points[d]) densi_mask.at<uint8_t>(q.y, q.x) = 255;
  }
}

// Prepares the next frame's initial flow from the sparse result of the finest level. That level is
// densified at the marked pixels, and coarser ones are averaged from it, point by point. Coarser
// levels of the current frame have finished their search by then, so overwriting their initial
// flow does not affect them.
void FDSFlow::calcHintFlow() {
  const int f = finest_scale;
  if (!levelFlow(initial_Ux, f) || !levelFlow(initial_Uy, f)) return;  // no input flow was ever given
  // Cleared so that pixels not written below hold 0 and not the previous frame's flow.
  initial_Ux[f].setTo(0);
  initial_Uy[f].setTo(0);
  densify(f, initial_Ux[f], initial_Uy[f], &densi_mask);
  for (int e = f + 1; e <= coarsest_scale; ++e) {
    if (!levelFlow(initial_Ux, e) || !levelFlow(initial_Uy, e)) continue;
    initial_Ux[e].setTo(0);
    initial_Uy[e].setTo(0);
    if (e >= static_cast<int>(hint_points.size()) || hint_points[e].empty()) continue;
    const std::vector<cv::Point>& pts = hint_points[e];
    const cv::Mat &fx = initial_Ux[e - 1], &fy = initial_Uy[e - 1];
    cv::Mat &cx = initial_Ux[e], &cy = initial_Uy[e];
    // The points of a level are distinct, so no two tasks write the same pixel. They read level e
    // - 1, which is complete because the levels themselves run one after another.
    tbb::parallel_for(tbb::blocked_range<int>(0, static_cast<int>(pts.size()), 1),
                      [&](const tbb::blocked_range<int>& r) {
                        for (int k = r.begin(); k < r.end(); ++k) {
                          const cv::Point q = pts[k];
                          if (q.x >= cx.cols || q.y >= cx.rows) continue;
                          // Clamping repeats the last row or column when the doubled position
                          // falls outside the finer level.
                          const int y0 = std::min(2 * q.y, fx.rows - 1), y1 = std::min(2 * q.y + 1, fx.rows - 1);
                          const int x0 = std::min(2 * q.x, fx.cols - 1), x1 = std::min(2 * q.x + 1, fx.cols - 1);
                          auto mean = [&](const cv::Mat& m) {
                            return 0.25f * (m.at<float>(y0, x0) + m.at<float>(y0, x1) + m.at<float>(y1, x0) +
                                            m.at<float>(y1, x1));
                          };
                          // Averages four finer displacements and halves the mean for the coarser
                          // pixel size: 2, 2, 4 and 4 give 3, stored as 1.5.
                          cx.at<float>(q.y, q.x) = 0.5f * mean(fx);
                          cy.at<float>(q.y, q.x) = 0.5f * mean(fy);
                        }
                      });
  }
}

void FDSFlow::calc(cv::InputArray I0, cv::InputArray I1, cv::InputOutputArray flow, cv::InputArray masks,
                   cv::InputArray motion) {
  LUMO_FLOW_CHECK(!I0.empty() && I0.depth() == CV_8U && I0.channels() == 1);
  LUMO_FLOW_CHECK(!I1.empty() && I1.depth() == CV_8U && I1.channels() == 1);
  LUMO_FLOW_CHECK(I0.sameSize(I1));
  LUMO_FLOW_CHECK(I0.isContinuous());
  LUMO_FLOW_CHECK(I1.isContinuous());
  LUMO_FLOW_CHECK(patch_stride > 0);
  LUMO_FLOW_CHECK(patch_stride <= patch_size);
  calcMats(I0.getMat(), I1.getMat(), flow, masks, motion);
}

void FDSFlow::calcMats(const cv::Mat& I0, const cv::Mat& I1, cv::InputOutputArray flow_, cv::InputArray masks_,
                       cv::InputArray motion_) {
  bool use_flow = false;
  // A matching matrix is read as the input flow and later overwritten with the result, so a reused
  // output matrix feeds the previous result back in.
  if (flow_.size() == I0.size() && flow_.depth() == CV_32F && flow_.channels() == 2) {
    use_flow = true;
  } else {
    flow_.create(I1.size(), CV_32FC2);
  }
  cv::Mat flow = flow_.getMat();
  if (use_flow) ZeroNonFiniteFlow(flow);
  std::vector<cv::Mat> masks;
  // Masks of a kind other than std::vector<cv::Mat>, or a motion argument that is not a cv::Mat,
  // are ignored without an error.
  if (masks_.kind() == cv::_InputArray::STD_VECTOR_MAT) masks_.getMatVector(masks);
  cv::Mat motion;
  if (motion_.kind() == cv::_InputArray::MAT) motion = motion_.getMat();

  ChooseLevels(I0.rows, I0.cols, max_coarsest_scale, coarsest_scale, finest_scale, patch_size);
  if (border_size < patch_size) border_size = patch_size;
  // State kept for another image size does not fit this one.
  if (pyramid_image_size != I0.size()) {
    for (auto* v : {&initial_Ux, &initial_Uy, &hint_Ux, &hint_Uy, &I0_masks, &I1_masks, &I1_masks_ext,
                    &ssd_maps, &prev_ssd_maps})
      v->clear();
    prev_flow.release();
    densi_mask.release();
    hint_points.clear();
    block_mask.release();
    pyramid_image_size = I0.size();
  }
  const int nthreads = std::max(1, cv::getNumThreads());
  // Must precede prepareBuffers, which splits prev_flow. The zeros let the first hint frame start
  // from no motion, and prev_flow_from_finest skips an empty matrix.
  if (use_flow && use_hint_flow && prev_flow.empty()) prev_flow = cv::Mat::zeros(I0.size(), CV_32FC2);

  prepareBuffers(I0, I1, flow, use_flow, masks);
  const int f = finest_scale;
  // Built once, on first use, after prepareBuffers has set the level bounds. Later changes to the
  // bounds or the window do not reach the existing filter.
  if (use_temporal_median && !temporal_median_filter) {
    setLevelGrid(f);
    const float A = level_disparity_bound_a[f][0], B = level_disparity_bound_b[f][0];
    // Bins are a tenth of a pixel wide, and the sign keeps their count positive in either order of
    // the bounds: A = 16, B = 0 gives 16 * 10 = 160, and A = 0, B = 16 gives -16 * -10 = 160.
    const float scale = B > A ? -10.f : 10.f;
    const int bins = static_cast<int>((A - B) * scale);
    // The median picked by bins, kept in float: a bin edge would move the flow by up to a bin.
    if (temporal_median_on_sparse)
      temporal_median_filter =
          std::make_shared<TemporalMedianFilter>(ws, hs, B, scale, bins, temporal_median_window, true);
    else
      temporal_median_filter =
          std::make_shared<TemporalMedianFilter>(w, h, B, scale, bins, temporal_median_window, true);
  }
  Ux[coarsest_scale].setTo(0);
  Uy[coarsest_scale].setTo(0);
  initMotionPyramid(motion, motion_pyramid);

  if (use_row_analysis) {
    // The first frame has no row state from an earlier one, so the finest level is analysed ahead
    // of the loop. Later frames start from what the previous frame's finest level left.
    if (frame_count == 0) {
      setLevelGrid(f);
      precomputeStructureTensor(f, texture_weight_mode != 2 ? texture_weights[f] : cv::Mat());
      updateRowsLackOfTexture(2000.f);
    }
    updateWeightSSDWorkRows();
  }
  auto prev_flow_from_finest = [&] {
    // An empty prev_flow means hint mode has not supplied a matrix to fill, so nothing is stored.
    if (prev_flow.empty()) return;
    cv::Mat planes[2] = {Ux[f], Uy[f]};
    cv::merge(planes, 2, U);
    cv::resize(U, prev_flow, prev_flow.size(), 0, 0, cv::INTER_LINEAR);
    prev_flow *= static_cast<float>(1 << f);
  };

  for (int i = coarsest_scale; i >= f; --i) {
    setLevelGrid(i);
    precomputeStructureTensor(i, use_row_analysis && texture_weight_mode != 2 ? texture_weights[i] : cv::Mat());
    if ((use_row_analysis || use_temporal_median) && i == f) updateRowsLackOfTexture(2000.f);
    searchLevel(i, nthreads);
    // A deep copy is needed because prepareBuffers refills ssd_maps in place with 1e10 on the next
    // call. A shared header would lose the costs.
    if (use_ssd_gated_descent || record_ssd_maps) prev_ssd_maps[i] = ssd_maps[i].clone();
    if (use_temporal_median && i == f && temporal_median_on_sparse) {
      if (!use_hint_flow) {
        updateRowsOfMonoTexture(4.f);
        updateTMFilterWorkRows();
      } else {
        // Hint mode filters all patch rows, whereas the branch above has the work rows chosen from
        // the texture analysis.
        tm_filter_rows.assign(hs, true);
        if (hint_by_densi_mask) {
          calcHintFlow();
        } else {
          // Runs before the median, so prev_flow keeps the unfiltered flow and the filter's output
          // does not feed the next frame's search. Ux and Uy are rebuilt from the filtered patches
          // further down.
          densify(i, Ux[i], Uy[i], nullptr);
          prev_flow_from_finest();
        }
      }
      // Filters the horizontal component in place; Sy is not passed.
      temporal_median_filter->Run(Sx.ptr<float>(), ws, hs, ws, tm_filter_rows);
    }
    if (i > f && sparse_median_size > 0) {
      // These headers share memory with Sx and Sy, so the blur changes the values densify reads
      // next. medianBlur takes float data only with sizes 3 and 5.
      cv::Mat sx(hs, ws, CV_32F, Sx.ptr<float>()), sy(hs, ws, CV_32F, Sy.ptr<float>());
      cv::medianBlur(sx, sx, sparse_median_size);
      cv::medianBlur(sy, sy, sparse_median_size);
    }
    // Comes after both medians so that the filtered patches reach the dense flow.
    densify(i, Ux[i], Uy[i], nullptr);
    if (i <= f + 1 && variational_refinement_iter > 0)
      variational_refinement_processors[i]->calcUV(I0s[i], I1s[i], Ux[i], Uy[i]);
    // Placed before the upsampling so that the finer level starts from the blended flow.
    updateFlowUsingMotionPyramid(motion_pyramid, i);
    if (i > f) {
      cv::resize(Ux[i], Ux[i - 1], Ux[i - 1].size(), 0, 0, cv::INTER_LINEAR);
      cv::resize(Uy[i], Uy[i - 1], Uy[i - 1].size(), 0, 0, cv::INTER_LINEAR);
      // One pixel here spans two in the finer level, so the displacement doubles along with the
      // size.
      Ux[i - 1] *= 2;
      Uy[i - 1] *= 2;
    }
    if (use_temporal_median && i == f && !temporal_median_on_sparse) {
      // As in the sparse case, prev_flow is saved before the median touches Ux. This filter works
      // on pixels, so it gets h rows of w values.
      prev_flow_from_finest();
      tm_filter_rows.assign(h, true);
      temporal_median_filter->Run(Ux[i].ptr<float>(), w, h, w, tm_filter_rows);
    }
  }
  cv::Mat planes[2] = {Ux[f], Uy[f]};
  cv::merge(planes, 2, U);
  cv::resize(U, flow, flow.size(), 0, 0, cv::INTER_LINEAR);
  // Converts finest-level pixels to full-size ones: finest scale 2 multiplies by 4.
  flow *= static_cast<float>(1 << f);

  // Starts with the fourth call, as frame_count is still 0, 1 and 2 in the first three. For 1000
  // columns the threshold is 50 with the median alone and 83 otherwise, where the integer division
  // drops the fraction.
  if ((use_row_analysis || use_temporal_median) && frame_count > 2) {
    const float T = (use_temporal_median && !use_row_analysis) ? static_cast<float>(I0.cols / 20.0)
                                                               : static_cast<float>(I0.cols / 12);
    setLevelGrid(f);
    updateRowsOfSmallDisparity(Sx, I0_masks[f], ws, hs, T, small_disparity_rows);
  }
  // Incremented last, so that the checks above see 0 throughout the first call.
  frame_count += 1;
}

}  // namespace flow
}  // namespace lumo
