/*
 * Demosaics in normalised float on padded tiles, blending directional estimates by how strongly
 * the mosaic varies along each direction. Every tile copies its samples into private planes and
 * then works in a fixed order: direction weights and low-pass values, green at red and blue sites,
 * the opposite colour at those sites, and last red and blue at green sites, since each step reads
 * what the earlier ones stored. The shared output is touched just at the end, in disjoint areas,
 * so one parallel loop without phases is enough. The outermost six pixels come from the border
 * pass.
 */
#include "rcd_demosaic.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bayer.h"
#include "tiled_frame.h"

namespace lumo {
namespace isp {

namespace {

// The nine-tap quadratic statistic over a[-4 .. 4] (a points at a0).
inline float Statistic(const float* a, int s) {
  // The step s selects the line through the sample: 1 follows the row, the plane width the column,
  // and the width plus or minus 1 the diagonals. The coefficients cancel on a flat line and on an
  // even ramp, so just bends and texture raise the result.
  const float m4 = a[-4 * s], m3 = a[-3 * s], m2 = a[-2 * s], m1 = a[-s], a0 = a[0];
  const float p1 = a[s], p2 = a[2 * s], p3 = a[3 * s], p4 = a[4 * s];
  float f = 38.f * a0 * a0;
  f += a0 * (-18.f * (m1 + p1) - 36.f * (m2 + p2) + 18.f * (m3 + p3) - 2.f * (m4 + p4));
  f += 46.f * (m1 * m1 + p1 * p1) - 70.f * m1 * p1;
  f += -12.f * (m1 * m2 + p1 * p2) + 24.f * (m1 * p2 + p1 * m2);
  f += -38.f * (m1 * m3 + p1 * p3) + 16.f * (m1 * p3 + p1 * m3);
  f += 12.f * (m1 * m4 + p1 * p4) - 6.f * (m1 * p4 + p1 * m4);
  f += 11.f * (m2 * m2 + p2 * p2) + 14.f * m2 * p2;
  f += -12.f * (m2 * p3 + p2 * m3);
  f += -2.f * (m2 * m4 + p2 * p4) + 2.f * (m2 * p4 + p2 * m4);
  f += 10.f * (m3 * m3 + p3 * p3) + 2.f * m3 * p3;
  f += -6.f * (m3 * m4 + p3 * p4);
  f += m4 * m4 + p4 * p4;
  return f;
}

inline float Clamp01(float v) { return v < 0.f ? 0.f : (v > 1.f ? 1.f : v); }

// Origin in image coordinates and size of a tile, without the four-pixel pad that the worker adds
// on each side.
struct RcdTile {
  int x0, y0, tw, th;
};

}  // namespace

void RCDDemosaic::RunCPU() {
  const int W = width, H = height, T = tile_width, U = tile_height;
  std::vector<RcdTile> tiles;
  // Tiles advance by T - 4, so T and U must be above 4. With W = 200 and T = 64, nc = 248 / 60 =
  // 4, the tiles start at 4, 64, 124 and 184, and the last is 200 - 180 - 8 = 12 wide, ending at
  // column W - 5.
  const int nc = (W + T - 16) / (T - 4), nr = (H + U - 16) / (U - 4);
  for (int a = 0; a < nr; ++a) {
    for (int b = 0; b < nc; ++b) {
      RcdTile t;
      t.x0 = 4 + b * (T - 4);
      t.y0 = 4 + a * (U - 4);
      t.tw = b == nc - 1 ? W - (nc - 1) * (T - 4) - 8 : T;
      t.th = a == nr - 1 ? H - (nr - 1) * (U - 4) - 8 : U;
      tiles.push_back(t);
    }
  }
  const bool rgb_out = output_type == Demosaic::OUTPUT_RGB;
  // Written straight in the final channel order, because no exchange over the whole frame follows;
  // the tiles swap their own pixels when storing them.
  DemosaicBorderPass(src, dst, filter, 6, rgb_out);

  const uint16_t* raw = src.ptr<uint16_t>();
  uint16_t* out = dst.ptr<uint16_t>();
  const uint32_t code = filter;
  const float white = white_level;
  const float top = static_cast<float>(whiteCeiling());
  const float e = eps, e2 = epssq;

  auto worker = [&](const RcdTile& t) {
    const int pw = t.tw + 8, ph = t.th + 8, w1 = pw;
    // The direction planes start at 0.5, meaning no preference, because the pad is never computed
    // but is still read as diagonal neighbours of edge pixels.
    std::vector<float> cfa(pw * ph), rgb(pw * ph * 3, 0.f), VH(pw * ph, 0.5f), LPF(pw * ph), PQ(pw * ph, 0.5f);
    auto colour = [&](int r, int c) { return ColorAt(code, t.y0 - 4 + r, t.x0 - 4 + c); };
    // rgb holds colour c in channel 2 - c.
    auto RGB = [&](int idx, int colour_number) -> float& { return rgb[idx * 3 + 2 - colour_number]; };
    for (int r = 0; r < ph; ++r) {
      const uint16_t* row = raw + (t.y0 - 4 + r) * W + (t.x0 - 4);
      for (int c = 0; c < pw; ++c) {
        const float v = row[c] / white;
        cfa[r * pw + c] = v;
        RGB(r * pw + c, colour(r, c)) = v;
      }
    }
    // Vertical / horizontal discrimination at every inner position.
    for (int i = 0; i < t.th; ++i) {
      for (int j = 0; j < t.tw; ++j) {
        const int idx = (4 + i) * pw + 4 + j;
        // The floor e2 keeps the quotient defined where both statistics vanish, and a flat area
        // then gets 0.5. With dv = 3 and dh = 1 the value is 0.75: stronger variation down the
        // column gives more weight to the horizontal estimate.
        const float dv = std::max(e2, Statistic(&cfa[idx], w1));
        const float dh = std::max(e2, Statistic(&cfa[idx], 1));
        VH[idx] = dv / (dv + dh);
      }
    }
    // Low-pass values at red and blue positions, with a ring of two.
    for (int i = -2; i <= t.th + 1; ++i) {
      for (int j = -2; j <= t.tw + 1; ++j) {
        const int idx = (4 + i) * pw + 4 + j;
        // Green has the odd number 1, so this test skips green sites. Their low-pass entries stay
        // zero and are not read, as the ratios below step by two between red and blue sites.
        if (colour(4 + i, 4 + j) & 1) continue;
        const float* c = &cfa[idx];
        LPF[idx] = 0.25f * c[0] + 0.125f * (c[-w1] + c[w1] + c[-1] + c[1]) +
                   0.0625f * (c[-w1 - 1] + c[-w1 + 1] + c[w1 - 1] + c[w1 + 1]);
      }
    }
    auto disc = [&](const std::vector<float>& plane, int idx) {
      // Returns whichever is further from 0.5, the site's own value or the mean of its diagonal
      // neighbours: 0.55 against 0.8 yields 0.8. The diagonals of a red or blue site are red or
      // blue as well, so this also works for PQ, which is filled at those sites alone.
      const float centre = plane[idx];
      const float around = 0.25f * (plane[idx - w1 - 1] + plane[idx - w1 + 1] + plane[idx + w1 - 1] + plane[idx + w1 + 1]);
      return std::fabs(0.5f - centre) < std::fabs(0.5f - around) ? around : centre;
    };
    // Green at red and blue.
    for (int i = 0; i < t.th; ++i) {
      for (int j = 0; j < t.tw; ++j) {
        const int idx = (4 + i) * pw + 4 + j;
        if (colour(4 + i, 4 + j) & 1) continue;
        const float* c = &cfa[idx];
        const float* lp = &LPF[idx];
        const float vh = disc(VH, idx);
        // Each gradient starts from e, which keeps the sums used as divisors below above zero in
        // flat areas. The furthest tap, four samples away, is what the pad of four is for.
        const float gN = e + std::fabs(c[-w1] - c[w1]) + std::fabs(c[0] - c[-2 * w1]) + std::fabs(c[-w1] - c[-3 * w1]) +
                         std::fabs(c[-2 * w1] - c[-4 * w1]);
        const float gS = e + std::fabs(c[w1] - c[-w1]) + std::fabs(c[0] - c[2 * w1]) + std::fabs(c[w1] - c[3 * w1]) +
                         std::fabs(c[2 * w1] - c[4 * w1]);
        const float gW = e + std::fabs(c[-1] - c[1]) + std::fabs(c[0] - c[-2]) + std::fabs(c[-1] - c[-3]) +
                         std::fabs(c[-2] - c[-4]);
        const float gE = e + std::fabs(c[1] - c[-1]) + std::fabs(c[0] - c[2]) + std::fabs(c[1] - c[3]) +
                         std::fabs(c[2] - c[4]);
        // Scales the green neighbour by the change in local brightness: green 0.4 with low-pass
        // values 0.5 here and 0.3 to the north gives about 0.4 * (1 + 0.2 / 0.8) = 0.5.
        const float nEst = c[-w1] * (1.f + (lp[0] - lp[-2 * w1]) / (e + lp[0] + lp[-2 * w1]));
        const float sEst = c[w1] * (1.f + (lp[0] - lp[2 * w1]) / (e + lp[0] + lp[2 * w1]));
        const float wEst = c[-1] * (1.f + (lp[0] - lp[-2]) / (e + lp[0] + lp[-2]));
        const float eEst = c[1] * (1.f + (lp[0] - lp[2]) / (e + lp[0] + lp[2]));
        // The weights are crossed, so the smoother side counts more: gN = 1 and gS = 3 give the
        // north estimate three quarters.
        const float vEst = (nEst * gS + sEst * gN) / (gN + gS);
        const float hEst = (wEst * gE + eEst * gW) / (gW + gE);
        RGB(idx, kGreen) = Clamp01(vh * hEst + (1.f - vh) * vEst);
      }
    }
    // Diagonal discrimination at red and blue.
    for (int i = 0; i < t.th; ++i) {
      for (int j = 0; j < t.tw; ++j) {
        const int idx = (4 + i) * pw + 4 + j;
        if (colour(4 + i, 4 + j) & 1) continue;
        const float dp = std::max(e2, Statistic(&cfa[idx], w1 + 1));
        const float dq = std::max(e2, Statistic(&cfa[idx], w1 - 1));
        PQ[idx] = dp / (dp + dq);
      }
    }
    auto G = [&](int idx) { return rgb[idx * 3 + 1]; };
    // The opposite colour at red and blue.
    for (int i = 0; i < t.th; ++i) {
      for (int j = 0; j < t.tw; ++j) {
        const int idx = (4 + i) * pw + 4 + j;
        const int own = colour(4 + i, 4 + j);
        if (own & 1) continue;
        // The sites one and three steps along the diagonals carry this channel as measured values,
        // so the pass never reads its own results there.
        const int z = own == kRed ? 0 : 2;  // channel of the colour the position does not carry
        auto Z = [&](int k) { return rgb[k * 3 + z]; };
        const float pq = disc(PQ, idx);
        const float g0 = G(idx);
        const int nw = idx - w1 - 1, ne = idx - w1 + 1, sw = idx + w1 - 1, se = idx + w1 + 1;
        const float gNW = e + std::fabs(g0 - G(idx - 2 * w1 - 2)) + std::fabs(Z(nw) - Z(idx - 3 * w1 - 3)) + std::fabs(Z(nw) - Z(se));
        const float gNE = e + std::fabs(g0 - G(idx - 2 * w1 + 2)) + std::fabs(Z(ne) - Z(idx - 3 * w1 + 3)) + std::fabs(Z(ne) - Z(sw));
        const float gSW = e + std::fabs(g0 - G(idx + 2 * w1 - 2)) + std::fabs(Z(sw) - Z(idx + 3 * w1 - 3)) + std::fabs(Z(sw) - Z(ne));
        const float gSE = e + std::fabs(g0 - G(idx + 2 * w1 + 2)) + std::fabs(Z(se) - Z(idx + 3 * w1 + 3)) + std::fabs(Z(se) - Z(nw));
        // Interpolates the difference from green instead of the colour itself, which is why green
        // at red and blue sites must be finished first.
        const float nwEst = Z(nw) - G(nw), neEst = Z(ne) - G(ne), swEst = Z(sw) - G(sw), seEst = Z(se) - G(se);
        const float pEst = (nwEst * gSE + seEst * gNW) / (gNW + gSE);
        const float qEst = (neEst * gSW + swEst * gNE) / (gNE + gSW);
        rgb[idx * 3 + z] = Clamp01(g0 + pq * qEst + (1.f - pq) * pEst);
      }
    }
    // Red and blue at green.
    for (int i = 0; i < t.th; ++i) {
      for (int j = 0; j < t.tw; ++j) {
        const int idx = (4 + i) * pw + 4 + j;
        if (!(colour(4 + i, 4 + j) & 1)) continue;
        const float vh = disc(VH, idx);
        const float g0 = G(idx);
        // One of the two channels is measured at the left and right neighbours and the other above
        // and below. The remaining values come from the previous pass.
        for (int z : {0, 2}) {
          auto Z = [&](int k) { return rgb[k * 3 + z]; };
          const float gN = e + std::fabs(g0 - G(idx - 2 * w1)) + std::fabs(Z(idx - w1) - Z(idx + w1)) + std::fabs(Z(idx - w1) - Z(idx - 3 * w1));
          const float gS = e + std::fabs(g0 - G(idx + 2 * w1)) + std::fabs(Z(idx + w1) - Z(idx - w1)) + std::fabs(Z(idx + w1) - Z(idx + 3 * w1));
          const float gW = e + std::fabs(g0 - G(idx - 2)) + std::fabs(Z(idx - 1) - Z(idx + 1)) + std::fabs(Z(idx - 1) - Z(idx - 3));
          const float gE = e + std::fabs(g0 - G(idx + 2)) + std::fabs(Z(idx + 1) - Z(idx - 1)) + std::fabs(Z(idx + 1) - Z(idx + 3));
          const float nEst = Z(idx - w1) - G(idx - w1), sEst = Z(idx + w1) - G(idx + w1);
          const float wEst = Z(idx - 1) - G(idx - 1), eEst = Z(idx + 1) - G(idx + 1);
          const float vEst = (nEst * gS + sEst * gN) / (gN + gS);
          const float hEst = (wEst * gE + eEst * gW) / (gW + gE);
          rgb[idx * 3 + z] = Clamp01(g0 + vh * hEst + (1.f - vh) * vEst);
        }
      }
    }
    // The loop below leaves out two pixels on each side, so a tile of four or fewer has nothing to
    // write. With W = 192 and T = 64 the last tile is 4 wide, and the tile before it already
    // reaches the border.
    if (t.th <= 4 || t.tw <= 4) return;
    // The outer two pixels rest partly on pad entries whose interpolated colours were never filled
    // in, so they are dropped here. Adjacent tiles overlap by four, so their written areas meet
    // exactly: for T = 64 the first writes columns 6 to 65 and the second starts at 66.
    for (int i = 2; i <= t.th - 3; ++i) {
      uint16_t* o = out + ((t.y0 + i) * W + t.x0) * 3;
      for (int j = 2; j <= t.tw - 3; ++j) {
        const float* v = &rgb[((4 + i) * pw + 4 + j) * 3];
        uint16_t px[3];
        for (int k = 0; k < 3; ++k) {
          // Adding 0.5 before truncation rounds to nearest. The negated comparison sends NaN to 0
          // along with negative values, before the cast.
          const float s = v[k] * white + 0.5f;
          px[k] = !(s > 0.f) ? 0 : static_cast<uint16_t>(std::min(s, top));
        }
        if (rgb_out) std::swap(px[0], px[2]);
        o[j * 3 + 0] = px[0];
        o[j * 3 + 1] = px[1];
        o[j * 3 + 2] = px[2];
      }
    }
  };
  tbb::parallel_for(tbb::blocked_range<size_t>(0, tiles.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t k = r.begin(); k < r.end(); ++k) worker(tiles[k]);
  });
}

}  // namespace isp
}  // namespace lumo
