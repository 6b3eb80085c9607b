/*
 * Computes the steps of a pyramid flow search: it picks levels and a patch size, sums gradients
 * per patch, finds one flow vector per patch and spreads those vectors back over the pixels.
 * Within a level, PrecomputeStructureTensor yields sums of the kind PatchSearchStripes reads
 * through PatchSearchLevel. The search reads the dense flow Ux, Uy and writes the sparse Sx, Sy,
 * and RunDensification turns such a sparse field into a dense one. Search and densification run as
 * TBB loops over stripes of rows, and a stripe writes only its own rows, so the level structs are
 * shared without locks.
 */
#include "inverse_search.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "densify_avx2.h"
#include "flow_check.h"
#include "patch_kernels.h"
#include "sse_loads.h"

namespace lumo {
namespace flow {

// Flows that are empty or not 32-bit float are left untouched. Rows are taken one by one, so a
// flow with padding between its rows is handled as well.
void ZeroNonFiniteFlow(cv::Mat& flow) {
  if (flow.empty() || flow.depth() != CV_32F) return;
  const int n = flow.cols * flow.channels();
  const __m128i exponent = _mm_set1_epi32(0x7f800000);
  for (int y = 0; y < flow.rows; ++y) {
    float* row = flow.ptr<float>(y);
    int x = 0;
    // A value whose exponent bits are all set is not finite: it becomes +0, the rest stay as they are.
    for (; x + 4 <= n; x += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      const __m128i off = _mm_cmpeq_epi32(_mm_and_si128(v, exponent), exponent);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_andnot_si128(off, v));
    }
    for (; x < n; ++x)
      if (!std::isfinite(row[x])) row[x] = 0.f;
  }
}

int AutoCoarsestScale(int rows, int cols, int p) {
  // An empty side, a patch below 1 or a side shorter than a patch would take
  // the logarithm of 0.
  if (rows < 1 || cols < 1 || p < 1) return -1;
  // The short side must hold q patches, which bounds the depth by b, while a comes from the long
  // side. For 480 x 640 and p = 8, a = int(log2(20) + 0.5) = 4 and b = int(log2(60)) = 5, so the
  // result is 4. A tiny image can still turn out negative here: 8 x 8 gives a = int(-2 + 0.5) =
  // -1.
  const int q = std::min(rows, cols) / p;
  if (q == 0) return -1;
  const int a = static_cast<int>(std::log(std::max(rows, cols) / (4.0 * p)) / std::log(2.0) + 0.5);
  const int b = static_cast<int>(std::log(static_cast<double>(q)) / std::log(2.0));
  return std::min(a, b);
}

// Needs p >= 1: the sides settle at 0, and only a positive p ends the loop there. For 100 x 60 and
// p = 8 the short side goes 60, 30, 15, 7, so the result is 2.
int DeepestLevelForPatch(int rows, int cols, int p) {
  int level = -1;
  while (rows >= p && cols >= p) {
    ++level;
    rows /= 2;
    cols /= 2;
  }
  return level;
}

// coarsest_scale is output only, while finest_scale and patch_size are read first and may both be
// replaced, so the caller has to use the returned values from here on.
void ChooseLevels(int rows, int cols, int max_coarsest_scale, int& coarsest_scale, int& finest_scale,
                  int& patch_size) {
  coarsest_scale = AutoCoarsestScale(rows, cols, patch_size);
  // An automatic depth of -1 cannot pass this test, as no cap >= 0 lies below it, so a cap never
  // hides an image that is too small.
  if (max_coarsest_scale >= 0 && max_coarsest_scale < coarsest_scale) {
    coarsest_scale = max_coarsest_scale;
  } else if (coarsest_scale < 0) {
    LUMO_FLOW_SIZE_ERROR();
  }
  // Reached when the image is small or the cap lies below the finest level. The new choice looks
  // at the width alone: cols = 160 with finest_scale 3 gives k = floor(log2(320 / 60)) = 2, hence
  // patch 12 and levels 2 down to 0.
  if (coarsest_scale < finest_scale) {
    const float W2 = 2.f * static_cast<float>(cols);
    if (finest_scale == 4 || finest_scale == 3) {
      const int k = static_cast<int>(std::floor(std::log2(W2 / 60.f)));
      patch_size = 12;
      coarsest_scale = std::max(k, 0);
      finest_scale = std::max(k - (finest_scale == 4 ? 5 : 4), 0);
    } else {
      const int k = static_cast<int>(std::floor(std::log2(W2 / 40.f)));
      patch_size = 8;
      coarsest_scale = std::max(k, 0);
      finest_scale = std::max(k - 2, 0);
    }
  }
  // Ten refinement processors, and no level smaller than a patch.
  coarsest_scale = std::min({coarsest_scale, 9, DeepestLevelForPatch(rows, cols, patch_size)});
  // The patch may have grown to 12 above, so an image that passed the first test can fail here.
  // With rows = 10, cols = 160, patch 8 and finest_scale 3, the depth for patch 12 is -1.
  if (coarsest_scale < 0) LUMO_FLOW_SIZE_ERROR();
  finest_scale = std::min(finest_scale, coarsest_scale);
}

// Works in two passes: each image row is first reduced to ws window sums in the aux arrays, then
// those are summed over p rows per column. Both passes slide a window by adding the entering value
// and subtracting the leaving one, so the cost per pixel does not grow with p. The image must be
// at least p on each side.
void PrecomputeStructureTensor(const cv::Mat& I0x, const cv::Mat& I0y, const cv::Mat& weights, int p, int s,
                               const TensorBuffers& B) {
  const int w = I0x.cols, h = I0x.rows;
  const int ws = 1 + (w - p) / s, hs = 1 + (h - p) / s;
  const bool with_w = B.wsum && !weights.empty();
  for (int y = 0; y < h; ++y) {
    const int16_t* ix = I0x.ptr<int16_t>(y);
    const int16_t* iy = I0y.ptr<int16_t>(y);
    const float* wr = with_w ? weights.ptr<float>(y) : nullptr;
    float sxx = 0, syy = 0, sxy = 0, sx = 0, sy = 0, sw = 0;
    for (int x = 0; x < p; ++x) {
      sxx += static_cast<float>(ix[x] * ix[x]);
      syy += static_cast<float>(iy[x] * iy[x]);
      sxy += static_cast<float>(ix[x] * iy[x]);
      sx += ix[x];
      sy += iy[x];
      if (wr) sw += wr[x];
    }
    int col = 0;
    auto store = [&] {
      const int k = y * ws + col;
      B.xx_aux[k] = sxx;
      B.yy_aux[k] = syy;
      B.xy_aux[k] = sxy;
      B.x_aux[k] = sx;
      B.y_aux[k] = sy;
      if (wr) B.w_aux[k] = sw;
      ++col;
    };
    store();
    for (int x = p; x < w; ++x) {
      const int e = x, l = x - p;
      // The difference is formed in int before it becomes a float. A product of two int16 values
      // is at most 2^30 in magnitude, and the difference of two such products still fits.
      sxx += static_cast<float>(ix[e] * ix[e] - ix[l] * ix[l]);
      syy += static_cast<float>(iy[e] * iy[e] - iy[l] * iy[l]);
      sxy += static_cast<float>(ix[e] * iy[e] - ix[l] * iy[l]);
      sx += static_cast<float>(ix[e] - ix[l]);
      sy += static_cast<float>(iy[e] - iy[l]);
      if (wr) sw += wr[e] - wr[l];
      // After pixel x has entered, the window starts at x - p + 1, and only starts on the stride
      // are kept. With w = 16, p = 8 and s = 4 the sums are stored for starts 0, 4 and 8, which
      // are the ws = 3 columns.
      if ((x - p + 1) % s == 0) store();
    }
  }
  std::vector<float> cxx(ws, 0.f), cyy(ws, 0.f), cxy(ws, 0.f), cx(ws, 0.f), cy(ws, 0.f), cw(ws, 0.f);
  for (int y = 0; y < p; ++y) {
    for (int c = 0; c < ws; ++c) {
      const int k = y * ws + c;
      cxx[c] += B.xx_aux[k];
      cyy[c] += B.yy_aux[k];
      cxy[c] += B.xy_aux[k];
      cx[c] += B.x_aux[k];
      cy[c] += B.y_aux[k];
      if (with_w) cw[c] += B.w_aux[k];
    }
  }
  int row = 0;
  auto store_row = [&] {
    for (int c = 0; c < ws; ++c) {
      const int k = row * ws + c;
      B.xx[k] = cxx[c];
      B.yy[k] = cyy[c];
      B.xy[k] = cxy[c];
      B.x[k] = cx[c];
      B.y[k] = cy[c];
      if (with_w) B.wsum[k] = cw[c];
    }
    ++row;
  };
  store_row();
  // The aux arrays keep all h rows because the row that leaves is read again p rows after it
  // entered. The test on row ends the pass once the last patch row is stored.
  for (int y = p; y < h && row < hs; ++y) {
    for (int c = 0; c < ws; ++c) {
      const int e = y * ws + c, l = (y - p) * ws + c;
      cxx[c] += B.xx_aux[e] - B.xx_aux[l];
      cyy[c] += B.yy_aux[e] - B.yy_aux[l];
      cxy[c] += B.xy_aux[e] - B.xy_aux[l];
      cx[c] += B.x_aux[e] - B.x_aux[l];
      cy[c] += B.y_aux[e] - B.y_aux[l];
      if (with_w) cw[c] += B.w_aux[e] - B.w_aux[l];
    }
    if ((y - p + 1) % s == 0) store_row();
  }
}

namespace {

// One candidate placed in the second image: y0, x0 is the whole-pixel top-left corner in bordered
// coordinates, and ref is what the sum kernels take.
struct Sample {
  int y0, x0;
  PatchRef ref;
};

// Bilinear placement of candidate (u, v) for the patch at (i, j).
inline Sample Place(const PatchSearchLevel& L, int i, int j, float u, float v) {
  const int b = L.b, p = L.p, we = L.w + 2 * b;
  // The clamp lets a patch leave the image until one row or column still overlaps it. With b = 16,
  // p = 8, i = 0 and v = -20 the position -4 becomes 9. A border of at least p keeps positions
  // non-negative, so the casts below round down, and keeps the extra row and column of the
  // bilinear reads inside the buffer.
  float i1 = std::min(std::max(i + v + b, static_cast<float>(b - p + 1)), static_cast<float>(b + L.h - 1));
  float j1 = std::min(std::max(j + u + b, static_cast<float>(b - p + 1)), static_cast<float>(b + L.w - 1));
  Sample s;
  s.y0 = static_cast<int>(i1);
  s.x0 = static_cast<int>(j1);
  const float di = i1 - std::floor(i1), dj = j1 - std::floor(j1);
  PatchRef& r = s.ref;
  r.p = p;
  r.I0 = L.I0 + i * L.w + j;
  r.w = L.w;
  r.I1 = L.I1ext + s.y0 * we + s.x0;
  r.we = we;
  // The four weights add up to 1. For di = 0.25 and dj = 0.5 they are 0.375, 0.375, 0.125 and
  // 0.125.
  r.w00 = (1.f - di) * (1.f - dj);
  r.w01 = (1.f - di) * dj;
  r.w10 = di * (1.f - dj);
  r.w11 = di * dj;
  return s;
}

// Looks only at the top-left pixel of the patch in each mask. Both masks are read without a null
// test, so callers check L.m0 first.
inline bool Gated(const PatchSearchLevel& L, int i, int j, const Sample& s) {
  return L.m0[i * L.w + j] == 0 || L.m1ext[s.y0 * (L.w + 2 * L.b) + s.x0] == 0;
}

inline void AttachExtras(const PatchSearchLevel& L, int is, int js, int i, int j, Sample& s) {
  if (L.m0 && L.masked_ssd) {
    s.ref.m0 = L.m0 + i * L.w + j;
    s.ref.m1 = L.m1ext + s.y0 * (L.w + 2 * L.b) + s.x0;
  }
  if (L.tw && L.mean_norm && L.weight_rows && is < static_cast<int>(L.weight_rows->size()) &&
      (*L.weight_rows)[is]) {
    s.ref.tw = L.tw + i * L.w + j;
    const float sum = L.wsum[is * L.ws + js];
    // The kernels multiply each difference by its weight and by ta, which makes the weights add up
    // to 1. A sum of 0 gives ta = 0 instead of a division by zero: the candidates then all cost 0
    // and the first one stays.
    s.ref.ta = sum > 0.f ? 1.f / sum : 0.f;
  }
}

// Candidate (u, v) of patch (is, js) placed for its sums; false when the masks
// gate it.
bool PlaceCandidate(const PatchSearchLevel& L, int is, int js, float u, float v, Sample& s) {
  const int i = is * L.s, j = js * L.s;
  s = Place(L, i, j, u, v);
  if (L.m0 && (!L.masked_ssd || L.gate_with_masked_ssd) && Gated(L, i, j, s)) return false;
  AttachExtras(L, is, js, i, j, s);
  return true;
}

// The cost of a placed candidate from its sums.
float CostOf(const PatchSearchLevel& L, const PatchSums& r) {
  const bool masked = L.m0 && L.masked_ssd;
  if (L.mean_norm) {
    if (r.n == 0 || (masked && r.n <= L.masked_mean_min_count)) return kPatchInf;
    return r.sd2 - r.sd * r.sd / r.n;
  }
  if (masked && r.n == 0) return kPatchInf;
  return r.sd2;
}

float CostAt(const PatchSearchLevel& L, int is, int js, float u, float v) {
  Sample s;
  return PlaceCandidate(L, is, js, u, v, s) ? CostOf(L, PatchSumsAuto(s.ref, false)) : kPatchInf;
}

// CostAt of n <= 4 candidates (u[c], v[c]); two that PatchSumsAuto sums in
// order go through the pair kernel together.
void CostsAt(const PatchSearchLevel& L, int is, int js, const float* u, const float* v, int n, float* cost) {
  Sample s[4];
  int pending = -1;
  for (int c = 0; c < n; ++c) {
    if (!PlaceCandidate(L, is, js, u[c], v[c], s[c])) {
      cost[c] = kPatchInf;
    } else if (!PatchSumsAutoTakesInOrder(s[c].ref)) {
      cost[c] = CostOf(L, PatchSumsAuto(s[c].ref, false));
    } else if (pending < 0) {
      pending = c;
    } else {
      PatchSums a, b;
      PatchSumsInOrderPair(s[pending].ref, s[c].ref, a, b);
      cost[pending] = CostOf(L, a);
      cost[c] = CostOf(L, b);
      pending = -1;
    }
  }
  if (pending >= 0) cost[pending] = CostOf(L, PatchSumsAuto(s[pending].ref, false));
}

// One descent step: gradient sums and the cost at (u, v).
float StepAt(const PatchSearchLevel& L, int is, int js, float u, float v, float& Gx, float& Gy, bool& gated) {
  const int i = is * L.s, j = js * L.s;
  Sample s = Place(L, i, j, u, v);
  gated = false;
  // With masked costs on, this test is skipped whatever gate_with_masked_ssd says, and the masks
  // act on single pixels within the sums.
  if (L.m0 && !L.masked_ssd && Gated(L, i, j, s)) {
    gated = true;
    return kPatchInf;
  }
  AttachExtras(L, is, js, i, j, s);
  s.ref.I0x = L.I0x + i * L.w + j;
  s.ref.I0y = L.I0y + i * L.w + j;
  PatchSums r = PatchSumsAuto(s.ref, true);
  // Avoids dividing by zero below. The zero gradients leave the flow where it is, and the infinite
  // cost ends the caller's loop, since it is never below the previous cost.
  if (r.n == 0) {
    Gx = Gy = 0.f;
    return kPatchInf;
  }
  const int k = is * L.ws + js;
  if (L.mean_norm) {
    const float m = r.sd / r.n;
    // Takes the mean out of the gradient sum without a second pass, as the sum of Ix * (d - m)
    // equals gx - m * sx. For Ix = 1, 3 and d = 2, 4: 14 - 4 * 3 = 2, the same as -1 + 3.
    Gx = r.gx - L.sx[k] * m;
    Gy = r.gy - L.sy[k] * m;
    return r.sd2 - r.sd * r.sd / r.n;
  }
  Gx = r.gx;
  Gy = r.gy;
  return r.sd2;
}

// The descended flow (u, v) may end at most p pixels from its start (cu, cv); beyond that the
// start is kept. The bounds then apply to the flow itself, not to the step.
bool Accept(const PatchSearchLevel& L, int k, float u, float v, float cu, float cv) {
  const double du = u - cu, dv = v - cv;
  if (std::sqrt(du * du + dv * dv) > L.p) return false;
  if (!L.use_bounds) return true;
  // For a patch below the threshold this test replaces the other bounds altogether, and the signs
  // of lt do not matter.
  if (L.use_low_texture && L.wsum && L.lt_threshold > L.wsum[k])
    return std::fabs(u) < std::fabs(L.lt[0]) && std::fabs(v) < std::fabs(L.lt[1]);
  if (!L.strict_bounds) return std::fabs(u) <= L.hi[0] && std::fabs(v) <= L.hi[1];
  // lo and hi may come in either order. The ends are excluded, so equal ends accept nothing.
  auto between = [](float x, float a, float b) { return std::min(a, b) < x && x < std::max(a, b); };
  return between(u, L.lo[0], L.hi[0]) && between(v, L.lo[1], L.hi[1]);
}

bool DecideDescent(const PatchSearchLevel& L, int k, float best) {
  if (L.descent_mode == 0) return true;
  if (L.descent_mode == 1) return false;
  // prev_ssd_map must not be the buffer of ssd_map, which already holds this patch's new cost
  // here: the change would then always be 0. With margin 1 and best = 50, a previous cost of 48
  // descends on a period hit and 49.5 does not.
  if (L.prev_ssd_map && best < kPatchInf && L.gated_descent_on_level) {
    if (L.gated_first_frame) return true;
    return L.gated_period_hit && best - L.prev_ssd_map[k] > L.ssd_margin;
  }
  return L.gated_descent_on_level ? L.gated_first_frame : L.gated_period_hit;
}

}  // namespace

float PatchCandidateCost(const PatchSearchLevel& L, int is, int js, float u, float v) {
  return CostAt(L, is, js, u, v);
}

void PatchSearchStripes(const PatchSearchLevel& L, int begin, int end) {
  // Neighbours are taken only within the range being run, so with propagation each stripe runs
  // alone. Otherwise the result would depend on how TBB happens to group the stripes.
  if (L.spatial_propagation && end - begin > 1) {
    for (int k = begin; k < end; ++k) PatchSearchStripes(L, k, k + 1);
    return;
  }
  const bool temporal = L.initUx != nullptr;
  const int p2 = L.p / 2;
  // The descent steps are shared out among the passes and rounded down: 16 steps over 3 passes
  // give 5 each.
  const int t_max = static_cast<int>(std::floor(L.grad_descent_iter / static_cast<float>(L.num_iter)));
  // Stripes past the last patch row come out empty. stripe_sz has to be set by the caller, since
  // its default of 0 makes every range empty and nothing is searched.
  const int is_begin = std::min(begin * L.stripe_sz, L.hs), is_end = std::min(end * L.stripe_sz, L.hs);
  for (int q = 0; q < L.num_iter; ++q) {
    // Odd passes run backwards, so good flows also spread up and to the left; the neighbours read
    // are then the right and lower ones.
    const int dir = (q % 2 == 0) ? 1 : -1;
    const int is0 = dir > 0 ? is_begin : is_end - 1, is1 = dir > 0 ? is_end : is_begin - 1;
    const int js0 = dir > 0 ? 0 : L.ws - 1, js1 = dir > 0 ? L.ws : -1;
    for (int is = is0; is != is1; is += dir) {
      for (int js = js0; js != js1; js += dir) {
        const int i = is * L.s, j = js * L.s, k = is * L.ws + js;
        const int c = (i + p2) * L.w + j + p2;
        // Only the first pass reads the dense flow, at the patch's centre pixel. Later passes go
        // on from the vector already found.
        if (q == 0) {
          L.Sx[k] = L.Ux[c];
          L.Sy[k] = L.Uy[c];
        }
        // The patch's flow, the temporal one and the left and upper neighbours', the first cheapest taken.
        // Taking one writes only Sx[k] and Sy[k], which no later candidate reads: all are read first.
        float uc[4], vc[4], cost[4];
        int n = 0;
        auto add = [&](float u, float v) {
          uc[n] = u;
          vc[n] = v;
          ++n;
        };
        if (temporal || L.spatial_propagation) add(L.Sx[k], L.Sy[k]);
        if (temporal) add(L.initUx[c], L.initUy[c]);
        if (L.spatial_propagation) {
          // Multiplying by dir lets one comparison serve both directions: it holds for every patch
          // but the first of its row in scan order. The row test below also stops at the stripe's
          // edge, beyond which another thread may be writing.
          if (dir * js > dir * js0) add(L.Sx[k - dir], L.Sy[k - dir]);
          if (dir * is > dir * is0) add(L.Sx[k - dir * L.ws], L.Sy[k - dir * L.ws]);
        }
        CostsAt(L, is, js, uc, vc, n, cost);
        float best = n > 0 ? cost[0] : kPatchInf;
        for (int m = 1; m < n; ++m) {
          if (cost[m] < best) {
            best = cost[m];
            L.Sx[k] = uc[m];
            L.Sy[k] = vc[m];
          }
        }
        if (L.ssd_map && best < kPatchInf) L.ssd_map[k] = best;
        if (!DecideDescent(L, k, best) || t_max < 1) continue;
        const float xx = L.xx[k], yy = L.yy[k], xy = L.xy[k];
        float det = xx * yy - xy * xy;
        // Keeps the inverse finite for flat patches. If all three sums are 0, the inverse is 0 and
        // the flow does not move. Otherwise xx = 4, yy = 2, xy = 1 give det = 7 and h11 = 2/7, h12
        // = -1/7, h22 = 4/7.
        if (std::fabs(det) < 0.001f) det = 0.001f;
        const float h11 = yy / det, h12 = -xy / det, h22 = xx / det;
        float u = L.Sx[k], v = L.Sy[k], prev = kPatchInf;
        for (int t = 0; t < t_max; ++t) {
          float gx = 0, gy = 0;
          bool gated = false;
          float cost = StepAt(L, is, js, u, v, gx, gy, gated);
          if (gated) break;
          // The cost was measured before this step, and the step is applied before the cost is
          // compared, so u and v already include it when the loop stops.
          u -= h11 * gx + h12 * gy;
          v -= h12 * gx + h22 * gy;
          if (cost >= prev) break;
          prev = cost;
        }
        if (L.ssd_map && prev < kPatchInf) L.ssd_map[k] = prev;
        if (Accept(L, k, u, v, L.Sx[k], L.Sy[k])) {
          L.Sx[k] = u;
          L.Sy[k] = v;
        }
      }
    }
  }
}

// L is captured by reference, which holds because parallel_for returns only after all stripes are
// done.
void RunPatchSearch(const PatchSearchLevel& L) {
  tbb::parallel_for(tbb::blocked_range<int>(0, L.nstripes, 1),
                    [&L](const tbb::blocked_range<int>& r) { PatchSearchStripes(L, r.begin(), r.end()); });
}

namespace {

// The photometric weight of the flow (u, v) at pixel x of row y, and the
// weighted sums it adds to.
inline void DensifyTerm(const DensifyLevel& D, int x, int y, const uint8_t* i0, float u, float v, float& su,
                        float& sv, float& sc) {
  const float eps = 0.001f;
  // Staying eps short of the last column keeps xl + 1 inside the row: for w = 640 the limit is
  // about 638.999, so xl = 638 and xu = 639.
  const float xm = std::min(std::max(x + u, 0.f), D.w - 1 - eps);
  const float ym = std::min(std::max(y + v, 0.f), D.h - 1 - eps);
  const int xl = static_cast<int>(xm), yl = static_cast<int>(ym), xu = xl + 1, yu = yl + 1;
  const uint8_t* r0 = D.I1->ptr<uint8_t>(yl);
  const uint8_t* r1 = D.I1->ptr<uint8_t>(yu);
  const float diff = (xm - xl) * (ym - yl) * r1[xu] + (xu - xm) * (ym - yl) * r1[xl] +
                     (xm - xl) * (yu - ym) * r0[xu] + (xu - xm) * (yu - ym) * r0[xl] - i0[x];
  // A difference of up to one grey level gives full weight, and 20 levels give 0.05. The weight is
  // never 0, so one patch is enough to make the divisor positive.
  const float coef = 1.f / std::max(1.f, std::fabs(diff));
  su += coef * u;
  sv += coef * v;
  sc += coef;
}

// The bytes of a row at 4 columns as floats.
inline __m128 Gather4(const uint8_t* row, const int32_t (&at)[4]) {
  return _mm_cvtepi32_ps(_mm_setr_epi32(row[at[0]], row[at[1]], row[at[2]], row[at[3]]));
}

// DensifyTerm for pixels x .. x + 3 of row y in the lanes, in the same
// arithmetic (min and max take their operands in std::min's and std::max's
// order), the lanes outside `on` adding zeros: each lane's sums are the scalar
// ones of the patches it takes.
inline void DensifyTerm4(const DensifyLevel& D, __m128 xs, int y, __m128 i0, float u, float v, __m128 on,
                         __m128& su, __m128& sv, __m128& sc) {
  const float eps = 0.001f;
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.f);
  const __m128 uu = _mm_set1_ps(u), vv = _mm_set1_ps(v);
  const __m128 xm = _mm_min_ps(_mm_set1_ps(D.w - 1 - eps), _mm_max_ps(zero, _mm_add_ps(xs, uu)));
  const float ym = std::min(std::max(y + v, 0.f), D.h - 1 - eps);
  const int yl = static_cast<int>(ym), yu = yl + 1;
  const __m128i xl = _mm_cvttps_epi32(xm), xu = _mm_add_epi32(xl, _mm_set1_epi32(1));
  const uint8_t* r0 = D.I1->ptr<uint8_t>(yl);
  const uint8_t* r1 = D.I1->ptr<uint8_t>(yu);
  __m128 p0l, p0r, p1l, p1r;  // rows yl and yu at columns xl and xu
  const int x0 = _mm_cvtsi128_si32(xl);
  // The clamp at the borders can push lanes together: x = 0 .. 3 with u = -1.5 gives columns 0, 0,
  // 0, 1, which need the gathered loads.
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(xl, _mm_add_epi32(_mm_set1_epi32(x0), _mm_setr_epi32(0, 1, 2, 3)))) ==
      0xffff) {
    // Side by side: columns xl .. xl + 4 of both rows.
    p0l = Load4(r0 + x0);
    p0r = Load4(r0 + x0 + 1);
    p1l = Load4(r1 + x0);
    p1r = Load4(r1 + x0 + 1);
  } else {
    alignas(16) int32_t l[4], r[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(l), xl);
    _mm_store_si128(reinterpret_cast<__m128i*>(r), xu);
    p0l = Gather4(r0, l);
    p0r = Gather4(r0, r);
    p1l = Gather4(r1, l);
    p1r = Gather4(r1, r);
  }
  const __m128 fx = _mm_sub_ps(xm, _mm_cvtepi32_ps(xl)), gx = _mm_sub_ps(_mm_cvtepi32_ps(xu), xm);
  const __m128 fy = _mm_set1_ps(ym - yl), gy = _mm_set1_ps(yu - ym);
  // The terms are added in the scalar rule's order, as another grouping could round differently.
  const __m128 diff = _mm_sub_ps(
      _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(fx, fy), p1r), _mm_mul_ps(_mm_mul_ps(gx, fy), p1l)),
                            _mm_mul_ps(_mm_mul_ps(fx, gy), p0r)),
                 _mm_mul_ps(_mm_mul_ps(gx, gy), p0l)),
      i0);
  const __m128 magnitude = _mm_and_ps(diff, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
  // A lane left out adds +0 or -0: its sums start at +0 and are never -0, so they stay.
  const __m128 coef = _mm_and_ps(on, _mm_div_ps(one, _mm_max_ps(magnitude, one)));
  su = _mm_add_ps(su, _mm_mul_ps(coef, uu));
  sv = _mm_add_ps(sv, _mm_mul_ps(coef, vv));
  sc = _mm_add_ps(sc, coef);
}

}  // namespace

void RunDensification(const DensifyLevel& D, int nstripes) {
  RunDensification(D, nstripes, DensifyKernel::kAvx2);
}

void RunDensification(const DensifyLevel& D, int nstripes, DensifyKernel kernel) {
  const bool avx2 = kernel == DensifyKernel::kAvx2 && DensifyAvx2Runs() && DensifyAvx2Fits(D);
  const bool sse2 = kernel != DensifyKernel::kScalar;
  // Rounded up so that the stripes cover all rows: 100 rows in 8 stripes give 13 each, the last
  // taking rows 91 to 99. nstripes must be at least 1.
  const int stripe_sz = (D.h + nstripes - 1) / nstripes;
  const bool use_mask = D.mask && !D.mask->empty();
  // Keeps the range st .. en of patches covering a coordinate and must be called once for each
  // coordinate, from 0 upwards. With p = 8, s = 4 and size 18, coordinate 8 gives 1 .. 2 and 12
  // gives 2 .. 2. The test st < en then holds on to patch 2 for 16 and 17, which no patch covers,
  // so they still get a flow.
  auto advance = [&D](int yy, int& st, int& en, int size) {
    if (yy % D.s == 0 && yy + D.p <= size) ++en;
    if (yy - D.p >= 0 && (yy - D.p) % D.s == 0 && st < en) ++st;
  };
  // The patch columns covering each pixel column, the same on every row.
  std::vector<int32_t> first(D.w), last(D.w);
  for (int x = 0, st = 0, en = -1; x < D.w; ++x) {
    advance(x, st, en, D.w);
    first[x] = st;
    last[x] = en;
  }
  auto body = [&](const tbb::blocked_range<int>& range) {
    const int y_begin = std::min(range.begin() * stripe_sz, D.h), y_end = std::min(range.end() * stripe_sz, D.h);
    int start_is = 0, end_is = -1;
    DensifyAvx2Rows rows;
    // The row range depends on all rows before it, so each task replays them from row 0.
    for (int yy = 0; yy < y_begin; ++yy) advance(yy, start_is, end_is, D.h);
    for (int y = y_begin; y < y_end; ++y) {
      advance(y, start_is, end_is, D.h);
      if (avx2) {
        DensifyRowAvx2(D, y, start_is, end_is, first.data(), last.data(), rows);
        continue;
      }
      const uint8_t* i0 = D.I0->ptr<uint8_t>(y);
      float* ux = D.Ux->ptr<float>(y);
      float* uy = D.Uy->ptr<float>(y);
      const uint8_t* m = use_mask ? D.mask->ptr<uint8_t>(y) : nullptr;
      int x = 0;
      // Four pixels at a time over the patch columns any of them takes, each lane
      // taking its own in the same order.
      for (; sse2 && x + 4 <= D.w; x += 4) {
        if (m && (m[x] | m[x + 1] | m[x + 2] | m[x + 3]) == 0) continue;
        const __m128 a = Load4(i0 + x);
        const __m128 xs = _mm_setr_ps(static_cast<float>(x), static_cast<float>(x + 1), static_cast<float>(x + 2),
                                      static_cast<float>(x + 3));
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first.data() + x));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last.data() + x));
        __m128 su = _mm_setzero_ps(), sv = _mm_setzero_ps(), sc = _mm_setzero_ps();
        // first and last never decrease along the row, so first[x] to last[x + 3] spans the
        // patches of all four pixels; the `on` lanes drop those a pixel does not take.
        for (int is = start_is; is <= end_is; ++is)
          for (int js = first[x]; js <= last[x + 3]; ++js) {
            const __m128i j = _mm_set1_epi32(js);
            const __m128i off = _mm_or_si128(_mm_cmpgt_epi32(lo, j), _mm_cmpgt_epi32(j, hi));
            const __m128 on = _mm_castsi128_ps(_mm_andnot_si128(off, _mm_set1_epi32(-1)));
            DensifyTerm4(D, xs, y, a, D.Sx[is * D.ws + js], D.Sy[is * D.ws + js], on, su, sv, sc);
          }
        alignas(16) float fu[4], fv[4];
        _mm_store_ps(fu, _mm_div_ps(su, sc));
        _mm_store_ps(fv, _mm_div_ps(sv, sc));
        // Lanes are stored one by one so that masked pixels keep the flow they had.
        for (int k = 0; k < 4; ++k) {
          if (m && m[x + k] == 0) continue;
          ux[x + k] = fu[k];
          uy[x + k] = fv[k];
        }
      }
      for (; x < D.w; ++x) {
        if (m && m[x] == 0) continue;
        float su = 0, sv = 0, sc = 0;
        for (int is = start_is; is <= end_is; ++is)
          for (int js = first[x]; js <= last[x]; ++js)
            DensifyTerm(D, x, y, i0, D.Sx[is * D.ws + js], D.Sy[is * D.ws + js], su, sv, sc);
        ux[x] = su / sc;
        uy[x] = sv / sc;
      }
    }
  };
  tbb::parallel_for(tbb::blocked_range<int>(0, nstripes, 1), body);
}

void BuildMotionPyramid(const cv::Mat& motion, int coarsest_scale, std::vector<cv::Mat>& pyramid) {
  pyramid.clear();
  if (motion.empty()) return;
  // Level 0 shares its pixels with motion, as copying a cv::Mat copies only the header; writing to
  // it would change the caller's image.
  pyramid.push_back(motion);
  for (int i = 0; i < coarsest_scale; ++i) {
    cv::Mat next;
    // Sides are halved rounding down, 101 to 50 to 25. coarsest_scale must leave each side at
    // least 1, since resize raises an error for an empty target.
    cv::resize(pyramid.back(), next, cv::Size(pyramid.back().cols / 2, pyramid.back().rows / 2), 0, 0,
               cv::INTER_AREA);
    pyramid.push_back(next);
  }
}

void BlendTowardReference(const cv::Mat& M, cv::Mat& Ux, cv::Mat& Uy, const cv::Mat& RU, const cv::Mat& RV) {
  for (int y = 0; y < Ux.rows; ++y) {
    const uint8_t* m = M.ptr<uint8_t>(y);
    float* ux = Ux.ptr<float>(y);
    float* uy = Uy.ptr<float>(y);
    const float* ru = RU.ptr<float>(y);
    const float* rv = RV.ptr<float>(y);
    for (int x = 0; x < Ux.cols; ++x) {
      // Where the mask is 0 the flow is almost replaced: 10 with a reference of 5 becomes 0.2 +
      // 4.9 = 5.1. Elsewhere the reference is multiplied by 0, which leaves the flow as it is only
      // if the reference is finite.
      const float k = m[x] == 0 ? 0.02f : 1.0f;
      ux[x] = k * ux[x] + (1.f - k) * ru[x];
      uy[x] = k * uy[x] + (1.f - k) * rv[x];
    }
  }
}

}  // namespace flow
}  // namespace lumo
