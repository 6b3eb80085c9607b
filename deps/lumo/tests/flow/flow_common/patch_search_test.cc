/*
 * Holds the patch kernels, the candidate search, the structure tensor and the densification to
 * plain reference loops or to their scalar versions. Level owns the buffers of a small search
 * level and wires them into the PatchSearchLevel that the cost and search tests use; PatchAt and
 * LevelOf do the same for the kernel and densification inputs. These structs hold raw pointers, so
 * the buffers must outlive every call. Where results must match exactly they are compared with
 * memcmp, which makes the order of the float operations in the reference loops part of the test.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <cstring>
#include <limits>
#include <random>
#include <utility>

#include "../flow_fixtures.h"
#include "densify_avx2.h"
#include "guarded_mat.h"
#include "inverse_search.h"
#include "patch_kernels.h"

namespace {

using namespace lumo::flow;

// One 32 x 32 level with border 8, p = 8, s = 4; masks all valid unless changed.
struct Level {
  // L points into these Mats and vectors. A copied Level would have an L that still points into
  // the vectors of the original.
  cv::Mat I0, I1ext, gx, gy, m0, m1ext, tw;
  std::vector<float> xx, yy, xy, sx, sy, wsum, U;
  std::vector<float> Sx, Sy;
  std::vector<bool> rows;
  PatchSearchLevel L;

  Level() {
    I0 = flow_fixtures::TexturedImage({32, 32}, 3);
    cv::Mat I1 = flow_fixtures::TexturedImage({32, 32}, 4);
    // Pixel (y, x) of the second image sits at (y + 8, x + 8) here, in a 48 x 48 plane. A patch
    // can therefore move up to 8 px past an edge and still read replicated pixels.
    cv::copyMakeBorder(I1, I1ext, 8, 8, 8, 8, cv::BORDER_REPLICATE);
    cv::spatialGradient(I0, gx, gy);
    m0 = cv::Mat(32, 32, CV_8U, cv::Scalar(255));
    m1ext = cv::Mat(48, 48, CV_8U, cv::Scalar(255));
    tw = cv::Mat(32, 32, CV_32F, cv::Scalar(1.f));
    // Patches per axis: 1 + (32 - 8) / 4 = 7, the value of ws and hs below.
    const int n = 7 * 7;
    // Plain ones, not sums over gx and gy. Tests that depend on particular weight sums overwrite
    // wsum.
    for (auto* v : {&xx, &yy, &xy, &sx, &sy, &wsum, &Sx, &Sy}) v->assign(n, 1.f);
    U.assign(32 * 32, 0.f);
    L.p = 8;
    L.s = 4;
    L.b = 8;
    L.w = L.h = 32;
    L.ws = L.hs = 7;
    L.I0 = I0.ptr<uint8_t>();
    L.I1ext = I1ext.ptr<uint8_t>();
    L.I0x = gx.ptr<int16_t>();
    L.I0y = gy.ptr<int16_t>();
    L.xx = xx.data();
    L.yy = yy.data();
    L.xy = xy.data();
    L.sx = sx.data();
    L.sy = sy.data();
    L.wsum = wsum.data();
    // Both components share one buffer of zeros, the start flow until a test points them
    // elsewhere.
    L.Ux = L.Uy = U.data();
    L.Sx = Sx.data();
    L.Sy = Sy.data();
  }
  // Masks are wired in only on request. L then sees later changes to m0 and m1ext as long as they
  // are written in place, without reallocating the Mats.
  void useMasks() {
    L.m0 = m0.ptr<uint8_t>();
    L.m1ext = m1ext.ptr<uint8_t>();
  }
};

// The gate decides from the top-left pixels alone, while a masked cost counts valid pixels and
// needs more than masked_mean_min_count of them.
TEST(PatchSearch, MaskGatesAndMaskedCosts) {
  struct Case {
    const char* name;
    bool masked_ssd, gate_with_masked;
    int min_count;
    int valid_pixels;  // of the I0 patch at (8, 8), from its top-left pixel on; -1: top-left of I1 masked
    bool inf;
  } cases[] = {
      {"gate: I0 top-left invalid", false, true, 0, 0, true},
      {"gate: I1 top-left invalid", false, true, 0, -1, true},
      {"gate only looks at the top-left pixel", false, true, 0, 1, false},
      {"masked, all invalid", true, true, 0, 0, true},
      {"masked, one valid pixel counts", true, true, 0, 1, false},
      {"masked, p valid pixels are too few", true, false, 8, 8, true},
      {"masked, p + 1 valid pixels", true, false, 8, 9, false},
  };
  for (const Case& c : cases) {
    Level lv;
    lv.useMasks();
    lv.L.masked_ssd = c.masked_ssd;
    lv.L.gate_with_masked_ssd = c.gate_with_masked;
    lv.L.masked_mean_min_count = c.min_count;
    // Patch (2, 2) at stride 4 starts at pixel (8, 8), the patch whose cost is taken below.
    cv::Mat patch = lv.m0(cv::Rect(8, 8, 8, 8));
    if (c.valid_pixels >= 0) {
      patch.setTo(0);
      // Fills row by row: 8 valid pixels are the whole first row, and the ninth is the first pixel
      // of the second row.
      for (int k = 0; k < c.valid_pixels; ++k) patch.at<uint8_t>(k / 8, k % 8) = 255;
    } else {
      // Border 8 plus patch origin 8: with zero flow this is the second image's pixel under the
      // patch's top-left corner.
      lv.m1ext.at<uint8_t>(8 + 8, 8 + 8) = 0;
    }
    const float cost = PatchCandidateCost(lv.L, 2, 2, 0.f, 0.f);
    // A cost of kPatchInf or more stands for a rejected candidate, so the test is a comparison and
    // not equality with one value.
    EXPECT_EQ(cost >= kPatchInf, c.inf) << c.name << " cost " << cost;
  }
}

TEST(PatchSearch, ZeroWeightSumOnAWeightedRowCostsNothing) {
  Level lv;
  // Row 2, column 2 of the 7 x 7 patches, index 16. Its neighbours keep a sum of 1.
  lv.wsum[2 * 7 + 2] = 0.f;
  lv.rows.assign(7, true);
  lv.L.tw = lv.tw.ptr<float>();
  lv.L.weight_rows = &lv.rows;
  EXPECT_EQ(PatchCandidateCost(lv.L, 2, 2, 1.5f, -0.5f), 0.f);
  // The next patch of the same row has a nonzero sum and must still cost something, so the zero
  // above comes from the weight sum and not from the flow or the row.
  EXPECT_GT(PatchCandidateCost(lv.L, 2, 3, 1.5f, -0.5f), 0.f);
}

// A patch at (2, 3) of `a` against (4, 5) of `b`, bilinear weights of the
// offset (di, dj), gradients from the same place as the patch.
PatchRef PatchAt(int p, const cv::Mat& a, const cv::Mat& b, const cv::Mat& gx, const cv::Mat& gy, float di, float dj) {
  PatchRef r;
  r.p = p;
  r.I0 = a.ptr<uint8_t>(3) + 2;
  r.w = a.cols;
  r.I1 = b.ptr<uint8_t>(5) + 4;
  r.we = b.cols;
  // The four weights sum to 1: di 0.25 and dj 0.5 give 0.375, 0.375, 0.125 and 0.125.
  r.w00 = (1 - di) * (1 - dj);
  r.w01 = (1 - di) * dj;
  r.w10 = di * (1 - dj);
  r.w11 = di * dj;
  r.I0x = gx.ptr<int16_t>(3) + 2;
  r.I0y = gy.ptr<int16_t>(3) + 2;
  return r;
}

// The SSE2 kernel may add in another order than the scalar one, so the sums agree within a
// tolerance and not bit for bit.
TEST(PatchSearch, VectorAndScalarKernelsAgree) {
  std::mt19937 rng(17);
  cv::Mat a(16, 16, CV_8U), b(24, 24, CV_8U), gx(16, 16, CV_16S), gy(16, 16, CV_16S);
  for (int trial = 0; trial < 50; ++trial) {
    cv::randu(a, 0, 256);
    cv::randu(b, 0, 256);
    cv::randu(gx, -1000, 1000);
    cv::randu(gy, -1000, 1000);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    const float di = u(rng), dj = u(rng);
    const PatchRef r = PatchAt(8, a, b, gx, gy, di, dj);
    PatchSums s = PatchSumsScalar(r, true), v = PatchSumsSse2(r, true);
    // Signed differences can cancel to nearly zero, where a relative bound alone would be too
    // tight; hence the absolute part, also in the gradient sums below. The squared sum cannot
    // cancel and needs none.
    EXPECT_NEAR(s.sd, v.sd, 1e-2f + 1e-5f * std::fabs(s.sd));
    EXPECT_NEAR(s.sd2, v.sd2, 1e-5f * s.sd2);
    EXPECT_NEAR(s.gx, v.gx, 1e-4f * (std::fabs(s.gx) + 1e4f));
    EXPECT_NEAR(s.gy, v.gy, 1e-4f * (std::fabs(s.gy) + 1e4f));
    // Without masks all 8 x 8 pixels count.
    EXPECT_EQ(v.n, 64);
  }
}

// The in-order path against the scalar kernel, bit for bit: the export's
// masked 8-wide patches, with texture weights, other widths and a tail. The
// pair kernel (SSE2 and AVX2) gives each of two candidates of the patch what
// the in-order kernel gives it alone, also for a pair of two first-image
// patches.
TEST(PatchSearch, InOrderKernelGivesTheScalarKernelsSums) {
  struct Case {
    int p;
    bool masks, weights;
  } cases[] = {{8, true, false}, {8, true, true}, {8, false, true}, {8, false, false}, {12, true, false},
               {12, false, false}, {6, true, true}, {4, true, false}, {13, false, false}};
  std::mt19937 rng(29);
  cv::Mat a(24, 24, CV_8U), b(32, 32, CV_8U), gx(24, 24, CV_16S), gy(24, 24, CV_16S), tw(24, 24, CV_32F);
  cv::Mat m0(24, 24, CV_8U), m1(32, 32, CV_8U);
  for (const Case& c : cases) {
    for (int trial = 0; trial < 40; ++trial) {
      cv::randu(a, 0, 256);
      cv::randu(b, 0, 256);
      cv::randu(gx, -1000, 1000);
      cv::randu(gy, -1000, 1000);
      cv::randu(tw, 0.f, 2.f);
      // Sparse, dense and empty masks.
      const int keep = trial % 4 == 3 ? 0 : trial % 4 == 2 ? 8 : trial % 4 == 1 ? 5 : 1;
      for (cv::Mat* m : {&m0, &m1}) {
        // Values run from 0 to 7, so keep 1 leaves about one pixel in eight valid, 5 about five in
        // eight, 8 all and 0 none.
        cv::randu(*m, 0, 8);
        cv::Mat on = *m < keep;
        on.copyTo(*m);
      }
      std::uniform_real_distribution<float> u(0.f, 1.f);
      const float di = u(rng), dj = u(rng);
      PatchRef r = PatchAt(c.p, a, b, gx, gy, di, dj);
      if (c.masks) {
        r.m0 = m0.ptr<uint8_t>(3) + 2;
        r.m1 = m1.ptr<uint8_t>(5) + 4;
      }
      if (c.weights) {
        r.tw = tw.ptr<float>(3) + 2;
        // Lies between 1/61 and 1, as u(rng) runs from 0 to 1.
        r.ta = 1.f / (1.f + 60.f * u(rng));
      }
      for (bool grad : {false, true}) {
        const PatchSums s = PatchSumsScalar(r, grad), v = PatchSumsInOrder(r, grad), w = PatchSumsAuto(r, grad);
        // Compares bits, so 0 and -0 differ, which == would not show.
        const auto same = [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; };
        EXPECT_TRUE(same(s.sd, v.sd) && same(s.sd2, v.sd2) && same(s.gx, v.gx) && same(s.gy, v.gy))
            << "p " << c.p << " masks " << c.masks << " weights " << c.weights << " grad " << grad << ": " << s.sd
            << " " << v.sd << ", " << s.sd2 << " " << v.sd2 << ", " << s.gx << " " << v.gx << ", " << s.gy << " "
            << v.gy;
        EXPECT_EQ(s.n, v.n);
        // PatchSumsAuto is held to the scalar bits only for patches with masks or weights; its
        // result for a plain patch is not compared here.
        if (c.masks || c.weights) {
          EXPECT_TRUE(same(s.sd, w.sd) && same(s.sd2, w.sd2) && same(s.gx, w.gx) && same(s.gy, w.gy));
          EXPECT_EQ(s.n, w.n);
        }
      }
      PatchRef q = r;
      // Every fifth trial gives the second candidate another first-image patch; in the others both
      // candidates share one.
      q.I0 = trial % 5 == 4 ? a.ptr<uint8_t>(9) + 1 : r.I0;
      q.I1 = b.ptr<uint8_t>(1) + 7;
      // Reversing the weights keeps their sum at 1 but gives q an interpolation of its own, so
      // results swapped between the two candidates would show.
      q.w00 = r.w11, q.w01 = r.w10, q.w10 = r.w01, q.w11 = r.w00;
      // The second mask has to move with the second image, to the same row 1 and column 7.
      if (c.masks) q.m1 = m1.ptr<uint8_t>(1) + 7;
      for (bool avx2 : {false, true}) {
        PatchSums pr, pq;
        PatchSumsInOrderPair(r, q, pr, pq, avx2);
        for (const auto& [alone, paired] : {std::pair(PatchSumsInOrder(r, false), pr),
                                            std::pair(PatchSumsInOrder(q, false), pq)}) {
          // Compares the whole struct, so the gradient fields must match too, although grad is
          // false.
          EXPECT_TRUE(std::memcmp(&alone, &paired, sizeof alone) == 0)
              << "pair, avx2 " << avx2 << ", p " << c.p << " masks " << c.masks << " weights " << c.weights
              << " trial " << trial << ": " << alone.sd << " " << paired.sd << ", " << alone.sd2 << " "
              << paired.sd2 << ", " << alone.n << " " << paired.n;
        }
      }
    }
  }
}

// A level's search with spatial propagation and temporal candidates gives the
// flows and costs of its candidates taken one by one in order.
TEST(PatchSearch, SearchTakesTheFirstCheapestCandidate) {
  struct Case {
    const char* name;
    bool masks, masked_ssd, weights, mean_norm;
  } cases[] = {{"masked costs, weights", true, true, true, true},
               {"masked costs", true, true, false, true},
               {"mask gate, weights", true, false, true, true},
               {"weights", false, false, true, true},
               {"plain", false, false, false, true},
               {"masked costs, no mean", true, true, false, false}};
  std::mt19937 rng(61);
  // Flows within 2.5 px keep every patch and its bilinear neighbours inside the border of 8.
  std::uniform_real_distribution<float> flow(-2.5f, 2.5f), sum(20.f, 90.f);
  for (const Case& c : cases) {
    Level lv;
    PatchSearchLevel& L = lv.L;
    std::vector<float> ux(32 * 32), uy(32 * 32), iux(32 * 32), iuy(32 * 32), ssd(49), ref_ssd(49);
    for (auto* f : {&ux, &uy, &iux, &iuy})
      for (float& e : *f) e = flow(rng);
    L.Ux = ux.data(), L.Uy = uy.data(), L.initUx = iux.data(), L.initUy = iuy.data();
    if (c.masks) {
      // Only zeros are invalid, about one pixel in eight, so the gate rejects some candidates and
      // lets many through.
      cv::randu(lv.m0, 0, 8);
      cv::randu(lv.m1ext, 0, 8);
      lv.useMasks();
      L.masked_ssd = c.masked_ssd;
      L.masked_mean_min_count = 20;
    }
    if (c.weights) {
      cv::randu(lv.tw, 0.f, 2.f);
      for (float& e : lv.wsum) e = sum(rng);
      // Rows 2 and 6 are unweighted, so one search passes between weighted and unweighted patch
      // rows.
      lv.rows = {true, true, false, true, true, true, false};
      L.tw = lv.tw.ptr<float>();
      L.weight_rows = &lv.rows;
    }
    L.mean_norm = c.mean_norm;
    L.grad_descent_iter = 0;  // the candidates alone
    // One stripe holds all 7 patch rows. Propagation then crosses every row, as in the reference
    // loop below.
    L.stripe_sz = L.hs;
    L.ssd_map = ssd.data();
    PatchSearchStripes(L, 0, 1);
    // The candidates one by one.
    std::vector<float> Sx(49), Sy(49);
    int moved = 0;
    for (int q = 0; q < L.num_iter; ++q) {
      // Even passes run from the first patch to the last, odd ones backwards from index 6.
      const int dir = q % 2 == 0 ? 1 : -1, first = dir > 0 ? 0 : 6;
      for (int is = first; is >= 0 && is < 7; is += dir)
        for (int js = first; js >= 0 && js < 7; js += dir) {
          // The start flows are read at the patch centre: patch (2, 3) has its centre at row 12,
          // column 16, so at is 12 * 32 + 16 = 400.
          const int k = is * 7 + js, at = (is * 4 + 4) * 32 + js * 4 + 4;
          // Only the first pass starts from the dense flow; later ones go on from what the pass
          // before left.
          if (q == 0) Sx[k] = ux[at], Sy[k] = uy[at];
          float best = PatchCandidateCost(L, is, js, Sx[k], Sy[k]);
          const auto take = [&](float u, float v) {
            const float cost = PatchCandidateCost(L, is, js, u, v);
            // The strict comparison keeps the earlier candidate on a tie, so the order of the take
            // calls below is part of the expected result.
            if (cost < best) {
              best = cost;
              Sx[k] = u;
              Sy[k] = v;
              ++moved;
            }
          };
          take(iux[at], iuy[at]);
          // k - dir is the neighbour already visited in this pass: the left one going forward, the
          // right one going backward. The first patch of a row has none; the next line applies the
          // same rule to columns.
          if (js != first) take(Sx[k - dir], Sy[k - dir]);
          if (is != first) take(Sx[k - 7 * dir], Sy[k - 7 * dir]);
          // A patch whose candidates are all rejected writes no cost and keeps the earlier value,
          // 0 at the start, as ssd does.
          if (best < kPatchInf) ref_ssd[k] = best;
        }
    }
    // Makes sure that candidates did replace start flows; a search that kept every start flow
    // would prove little.
    EXPECT_GT(moved, 20) << c.name;
    EXPECT_TRUE(std::memcmp(Sx.data(), lv.Sx.data(), 49 * sizeof(float)) == 0 &&
                std::memcmp(Sy.data(), lv.Sy.data(), 49 * sizeof(float)) == 0 &&
                std::memcmp(ssd.data(), ref_ssd.data(), 49 * sizeof(float)) == 0)
        << c.name;
  }
}

TEST(PatchSearch, StructureTensorSumsEveryPatch) {
  cv::Mat img = flow_fixtures::TexturedImage({29, 23}, 8), gx, gy;
  cv::spatialGradient(img, gx, gy);
  cv::Mat weights(img.size(), CV_32F);
  cv::randu(weights, 0.f, 3.f);
  // Gives 8 x 6 patches, and the last ones end exactly at the image edge: 7 * 3 + 8 = 29 and 5 * 3
  // + 8 = 23.
  const int p = 8, s = 3, ws = 1 + (29 - p) / s, hs = 1 + (23 - p) / s;
  std::vector<float> o[6], aux[6];
  for (int k = 0; k < 6; ++k) {
    // The fill of -1 makes an entry that was never written stand out, while the work buffers start
    // at zero.
    o[k].assign(ws * hs, -1.f);
    aux[k].assign(23 * ws, 0.f);
  }
  TensorBuffers tb{o[0].data(),   o[1].data(),   o[2].data(),   o[3].data(),   o[4].data(),   o[5].data(),
                   aux[0].data(), aux[1].data(), aux[2].data(), aux[3].data(), aux[4].data(), aux[5].data()};
  PrecomputeStructureTensor(gx, gy, weights, p, s, tb);
  for (int is = 0; is < hs; ++is)
    for (int js = 0; js < ws; ++js) {
      // Summed in double from the pixels, in the order of the buffers above: xx, yy, xy, x, y,
      // weight.
      double e[6] = {0, 0, 0, 0, 0, 0};
      for (int y = is * s; y < is * s + p; ++y)
        for (int x = js * s; x < js * s + p; ++x) {
          const double ix = gx.at<int16_t>(y, x), iy = gy.at<int16_t>(y, x);
          e[0] += ix * ix, e[1] += iy * iy, e[2] += ix * iy, e[3] += ix, e[4] += iy, e[5] += weights.at<float>(y, x);
        }
      for (int k = 0; k < 6; ++k)
        ASSERT_NEAR(o[k][is * ws + js], e[k], 1e-3 * (std::fabs(e[k]) + 10)) << k << " at " << is << "," << js;
    }
}

TEST(PatchSearch, DensificationWithAMaskLeavesMaskedPixels) {
  cv::Mat I0 = flow_fixtures::TexturedImage({24, 20}, 1), I1 = flow_fixtures::TexturedImage({24, 20}, 2);
  const int p = 8, s = 4, ws = 5;
  // With one flow for all 5 x 4 patches any weighted mean is that same flow, so the expected value
  // does not depend on the photometric weights.
  std::vector<float> Sx(ws * 4, 1.25f), Sy(ws * 4, -0.5f);
  // The 7 marks untouched pixels, as no patch carries that flow.
  cv::Mat Ux(20, 24, CV_32F, cv::Scalar(7.f)), Uy(20, 24, CV_32F, cv::Scalar(7.f)), mask = cv::Mat::zeros(20, 24, CV_8U);
  mask(cv::Rect(3, 2, 10, 9)).setTo(255);
  DensifyLevel D;
  D.p = p;
  D.s = s;
  D.w = 24;
  D.h = 20;
  D.ws = ws;
  D.Sx = Sx.data();
  D.Sy = Sy.data();
  D.I0 = &I0;
  D.I1 = &I1;
  D.mask = &mask;
  D.Ux = &Ux;
  D.Uy = &Uy;
  RunDensification(D, 3);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 24; ++x) {
      const bool in = mask.at<uint8_t>(y, x) != 0;
      EXPECT_FLOAT_EQ(Ux.at<float>(y, x), in ? 1.25f : 7.f);
      EXPECT_FLOAT_EQ(Uy.at<float>(y, x), in ? -0.5f : 7.f);
    }
}

// The densification of the sparse flow (Sx, Sy) of patches p with stride s, ws a row, over I0's size.
DensifyLevel LevelOf(int p, int s, int ws, const std::vector<float>& Sx, const std::vector<float>& Sy,
                     const cv::Mat& I0, const cv::Mat& I1, const cv::Mat* mask, cv::Mat& Ux, cv::Mat& Uy) {
  DensifyLevel D;
  D.p = p;
  D.s = s;
  D.w = I0.cols;
  D.h = I0.rows;
  D.ws = ws;
  D.Sx = Sx.data();
  D.Sy = Sy.data();
  D.I0 = &I0;
  D.I1 = &I1;
  // A null mask means that every pixel is written.
  D.mask = mask;
  D.Ux = &Ux;
  D.Uy = &Uy;
  return D;
}

// Every pixel's flow, bit for bit, as the per-pixel rule gives it: the photometric
// weights of the covering patches (the last one past the end) summed in patch
// order. The export's p 8 and stride 3, strides that divide the patch and 4,
// widths with a tail, flows past the borders, a mask.
TEST(PatchSearch, DensificationGivesThePerPixelSums) {
  struct Case {
    int w, h, p, s;
    bool mask;
  } cases[] = {{38, 23, 8, 3, true}, {41, 20, 8, 3, false}, {37, 21, 8, 4, false}, {40, 24, 8, 4, true},
               {42, 29, 12, 4, true}, {35, 22, 8, 8, false}, {33, 20, 6, 3, true}, {7, 9, 5, 2, false}};
  std::mt19937 rng(41);
  for (const Case& c : cases) {
    const cv::Mat I0 = flow_fixtures::TexturedImage({c.w, c.h}, 5), I1 = flow_fixtures::TexturedImage({c.w, c.h}, 6);
    // The patches need not reach the edge: 37 columns with p 8 and s 4 give 8 patches, the last
    // over columns 28 to 35. Column 36 is the tail, which only that last patch covers.
    const int ws = 1 + (c.w - c.p) / c.s, hs = 1 + (c.h - c.p) / c.s;
    std::vector<float> Sx(ws * hs), Sy(ws * hs);
    std::uniform_real_distribution<float> flow(-9.f, 9.f);
    for (int k = 0; k < ws * hs; ++k) Sx[k] = flow(rng), Sy[k] = flow(rng);
    cv::Mat mask(c.h, c.w, CV_8U);
    // Values 0 to 2, so about a third of the pixels are masked out and must keep their 7.
    cv::randu(mask, 0, 3);
    cv::Mat Ux(c.h, c.w, CV_32F, cv::Scalar(7.f)), Uy = Ux.clone();
    const DensifyLevel D = LevelOf(c.p, c.s, ws, Sx, Sy, I0, I1, c.mask ? &mask : nullptr, Ux, Uy);
    RunDensification(D, 3);
    // Patch i of n along an axis covers q; past the last patch it goes on.
    const auto covers = [&c](int i, int q, int n) { return i * c.s <= q && (q < i * c.s + c.p || i == n - 1); };
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        float su = 0, sv = 0, sc = 0;
        for (int is = 0; is < hs; ++is)
          for (int js = 0; js < ws; ++js) {
            if (!covers(is, y, hs) || !covers(js, x, ws)) continue;
            const float u = Sx[is * ws + js], v = Sy[is * ws + js];
            // Stopping 0.001 short of the last column keeps xu inside the image: for a width of 38
            // the largest xm is about 36.999, so xl is 36 and xu 37.
            const float xm = std::min(std::max(x + u, 0.f), c.w - 1 - 0.001f);
            const float ym = std::min(std::max(y + v, 0.f), c.h - 1 - 0.001f);
            const int xl = static_cast<int>(xm), yl = static_cast<int>(ym), xu = xl + 1, yu = yl + 1;
            // The order of the four products and of their sum decides the rounding, so rearranging
            // this expression can break the comparison of bits.
            const float diff = (xm - xl) * (ym - yl) * I1.at<uint8_t>(yu, xu) +
                               (xu - xm) * (ym - yl) * I1.at<uint8_t>(yu, xl) +
                               (xm - xl) * (yu - ym) * I1.at<uint8_t>(yl, xu) +
                               (xu - xm) * (yu - ym) * I1.at<uint8_t>(yl, xl) - I0.at<uint8_t>(y, x);
            // A difference of up to one grey level gets the full weight 1; a difference of 20 gets
            // 0.05.
            const float coef = 1.f / std::max(1.f, std::fabs(diff));
            su += coef * u;
            sv += coef * v;
            sc += coef;
          }
        const bool kept = c.mask && mask.at<uint8_t>(y, x) == 0;
        // sc is not zero here: each pixel has a covering patch and each weight is positive.
        const float eu = kept ? 7.f : su / sc, ev = kept ? 7.f : sv / sc;
        const float gu = Ux.at<float>(y, x), gv = Uy.at<float>(y, x);
        ASSERT_TRUE(std::memcmp(&eu, &gu, sizeof eu) == 0 && std::memcmp(&ev, &gv, sizeof ev) == 0)
            << c.w << "x" << c.h << " p " << c.p << " s " << c.s << " at " << x << "," << y << ": " << gu << " "
            << eu << ", " << gv << " " << ev;
      }
  }
}

// The SSE2 and AVX2 kernels against the scalar one, bit for bit: the seam flow's level widths, widths of 8 and
// 8k + 1 .. 8k + 7, two rows, the export's p 8 with strides 3 and 4 and other patches, planes ending at an
// unreadable page or rows with padding, without a mask, with a dense one and a sparse one; flows of integers, of
// fractions, about the last column's clamp, past every edge and far beyond.
TEST(PatchSearch, DensificationKernelsGiveTheScalarSums) {
  struct Case {
    int w, h, p, s;
    bool padded;
  } cases[] = {{8, 8, 8, 3, false},   {9, 12, 8, 3, false},  {15, 27, 8, 3, false}, {30, 54, 8, 3, false},
               {22, 41, 8, 3, true},  {45, 20, 8, 4, false}, {90, 23, 8, 3, false}, {17, 9, 8, 2, false},
               {16, 16, 8, 8, false}, {23, 30, 12, 4, true}, {35, 21, 6, 3, false}, {12, 10, 5, 2, false},
               {8, 2, 1, 1, false},   {7, 9, 5, 2, false}};
  std::mt19937 rng(53);
  const bool avx2 = DensifyAvx2Runs();
  for (const Case& c : cases) {
    const size_t step = size_t(c.w);
    // The row step equals the width, so these planes have no padding between rows.
    guarded::GuardedMat g0(c.h, c.w, CV_8U, step), g1(c.h, c.w, CV_8U, step), gm(c.h, c.w, CV_8U, step);
    ASSERT_FALSE(g0.mat.empty() || g1.mat.empty() || gm.mat.empty());
    cv::Mat wide(c.h + 1, c.w + 5, CV_8U);
    cv::randu(wide, 0, 256);
    // The padded case is a view that begins 3 columns and 1 row into a larger plane, with rows w +
    // 5 bytes apart. A kernel that takes the width for the step reads wrong pixels.
    const cv::Mat I1 = c.padded ? wide(cv::Rect(3, 1, c.w, c.h)) : g1.mat;
    const int ws = 1 + (c.w - c.p) / c.s, hs = 1 + (c.h - c.p) / c.s;
    std::vector<float> Sx(ws * hs), Sy(ws * hs);
    for (int trial = 0; trial < 6; ++trial) {
      cv::randu(g0.mat, 0, 256);
      cv::randu(I1, 0, 256);
      cv::randu(gm.mat, 0, 12);
      // Even trials keep only the zeros, about one pixel in twelve, as a sparse mask. Odd trials
      // leave the values as they are, so about eleven in twelve are set.
      if (trial % 2 == 0) cv::compare(gm.mat, 0, gm.mat, cv::CMP_EQ);
      const float big = std::numeric_limits<float>::max();
      // Includes values that overflow an int when converted, a negative zero, denormals and
      // fractions just short of 1.
      const float far[] = {1e30f, -1e30f, big, -big, -0.f, 1e-40f, -1e-40f, 0.9999999f, -0.9999999f};
      std::uniform_int_distribution<int> kind(0, 5), pick(0, 8);
      std::uniform_real_distribution<float> unit(-1.f, 1.f);
      for (float* f : {Sx.data(), Sy.data()}) {
        // The flows scale with the axis they move along: width for Sx, height for Sy.
        const float side = f == Sx.data() ? static_cast<float>(c.w) : static_cast<float>(c.h);
        for (int k = 0; k < ws * hs; ++k) {
          const int t = kind(rng);
          const float r = unit(rng);
          f[k] = t == 0   ? std::round(r * side)                    // whole texels
                 : t == 1 ? 1.6f * side * r                         // past the edges
                 : t == 2 ? 3.f * r                                 // inside
                 : t == 3 ? std::round(r * side) + 0.0005f * unit(rng)  // about the last column's clamp
                 : t == 4 ? far[pick(rng)]
                          : std::ldexp(r, -20);
        }
      }
      for (bool masked : {false, true}) {
        cv::Mat out[3][2];
        const DensifyKernel kernels[3] = {DensifyKernel::kScalar, DensifyKernel::kSse2, DensifyKernel::kAvx2};
        // Kernel 0 is the scalar reference, and the AVX2 one runs only where the processor has it.
        for (int k = 0; k < (avx2 ? 3 : 2); ++k) {
          // Each kernel starts from its own planes of 7, so a write to a masked pixel shows up as
          // a difference too.
          out[k][0] = cv::Mat(c.h, c.w, CV_32F, cv::Scalar(7.f));
          out[k][1] = out[k][0].clone();
          const DensifyLevel D =
              LevelOf(c.p, c.s, ws, Sx, Sy, g0.mat, I1, masked ? &gm.mat : nullptr, out[k][0], out[k][1]);
          RunDensification(D, 2, kernels[k]);
        }
        for (int k = 1; k < (avx2 ? 3 : 2); ++k)
          for (int y = 0; y < c.h; ++y) {
            const bool same = std::memcmp(out[0][0].ptr(y), out[k][0].ptr(y), c.w * sizeof(float)) == 0 &&
                              std::memcmp(out[0][1].ptr(y), out[k][1].ptr(y), c.w * sizeof(float)) == 0;
            ASSERT_TRUE(same) << (k == 1 ? "SSE2" : "AVX2") << " kernel, " << c.w << "x" << c.h << " p " << c.p
                              << " s " << c.s << " padded " << c.padded << " masked " << masked << " trial "
                              << trial << ": row " << y << " differs";
          }
      }
    }
  }
  // The skip comes last, after the SSE2 comparisons have run for every case.
  if (!avx2) GTEST_SKIP() << "no AVX2 on this processor: the SSE2 kernel alone was compared";
}

}  // namespace
