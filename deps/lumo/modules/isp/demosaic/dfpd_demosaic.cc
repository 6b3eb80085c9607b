/*
 * Estimates green along rows and along columns, picks a direction for each red or blue site by how
 * evenly the colour differences run, then fills in chroma and revisits that choice. Three phases
 * run over the tiles: the first leaves green in the output and both candidates in frame-sized
 * arrays, the second derives red and blue at green sites from those greens, and the third reads
 * that chroma to decide again and refine. Each phase needs the one before it finished in
 * neighbouring tiles too. Until the final exchange, colour c sits in output channel 2 - c.
 */
#include "dfpd_demosaic.h"

#include <cstdlib>
#include <vector>

#include "bayer.h"
#include "tiled_frame.h"

namespace lumo {
namespace isp {

namespace {

inline int Clamp(int v, int white) { return v < 0 ? 0 : (v > white ? white : v); }
inline uint16_t Mag16(int a, int b) { return static_cast<uint16_t>(std::abs(static_cast<int16_t>(a - b))); }

}  // namespace

void DFPDDemosaic::runCPU() {
  const int W = width, H = height;
  const int white = whiteCeiling();
  const uint16_t* raw = src.ptr<uint16_t>();
  uint16_t* out = dst.ptr<uint16_t>();
  const uint32_t code = filter;
  // The first decision and both green estimates of every red and blue site, kept from the first
  // phase for the refinement in the last one.
  std::vector<uint16_t> gh_frame(static_cast<size_t>(W) * H), gv_frame(static_cast<size_t>(W) * H);
  // Whole bytes instead of vector<bool>: tiles write nearby entries in parallel, and packed bits
  // would make them share a word.
  std::vector<uint8_t> vertical_frame(static_cast<size_t>(W) * H);
  auto r = [&](int i) { return static_cast<int>(raw[i]); };
  auto ch = [&](int i, int colour) { return static_cast<int>(out[i * 3 + 2 - colour]); };

  auto directions = [&](const DemosaicTile& t, const cv::Rect& owned) {
    const int w = t.w, h = t.h, lw = w + 8;
    std::vector<uint16_t> GH((h + 8) * lw), GV((h + 8) * lw);
    std::vector<int16_t> DH((h + 8) * lw), DV((h + 8) * lw);
    std::vector<uint16_t> KH(h * w), KV(h * w);
    std::vector<int32_t> SH(h * w, 0), SV(h * w, 0);
    auto L = [&](int j, int c) { return (j + 4) * lw + (c + 4); };
    auto nongreen = [&](int j, int c) { return ColorAt(code, t.y + j, t.x + c) != kGreen; };
    // The ring of two supplies the partners at +2 that the next loop subtracts. Tiles start at row
    // and column 4 at the earliest, so the ring starts at 2 and the taps two further out reach 0,
    // still inside the image.
    for (int j = -2; j <= h + 1; ++j) {
      for (int c = -2; c <= w + 1; ++c) {
        if (!nongreen(j, c)) continue;
        const int i = (t.y + j) * W + t.x + c;
        const int C = r(i);
        // Mean of the two greens plus a correction from the site's own colour: with C = 100,
        // greens 200 and 210, and 90 and 94 two away, (510 >> 1) - (184 >> 2) = 255 - 46 = 209.
        const int gh = Clamp(((r(i - 1) + r(i + 1) + C) >> 1) - ((r(i - 2) + r(i + 2)) >> 2), white);
        const int gv = Clamp(((r(i - W) + r(i + W) + C) >> 1) - ((r(i - 2 * W) + r(i + 2 * W)) >> 2), white);
        GH[L(j, c)] = static_cast<uint16_t>(gh);
        GV[L(j, c)] = static_cast<uint16_t>(gv);
        DH[L(j, c)] = static_cast<int16_t>(C - gh);
        DV[L(j, c)] = static_cast<int16_t>(C - gv);
      }
    }
    for (int j = 0; j < h; ++j) {
      for (int c = 0; c < w; ++c) {
        if (!nongreen(j, c)) continue;
        // Sites of one colour lie two apart, so this measures how much colour minus green changes
        // on the way to the next such site, rightwards for KH and downwards for KV.
        KH[j * w + c] = Mag16(DH[L(j, c)], DH[L(j, c + 2)]);
        KV[j * w + c] = Mag16(DV[L(j, c)], DV[L(j + 2, c)]);
      }
    }
    // Positions outside the tile count as zero, so the choice close to a tile's edge can depend on
    // the tile grid.
    auto kh = [&](int j, int c) { return (j < 0 || j >= h || c < 0 || c >= w) ? 0 : static_cast<int>(KH[j * w + c]); };
    auto kv = [&](int j, int c) { return (j < 0 || j >= h || c < 0 || c >= w) ? 0 : static_cast<int>(KV[j * w + c]); };
    for (int j = 0; j < h; ++j) {
      for (int c = 0; c < w; ++c) {
        if (!nongreen(j, c)) continue;
        int sh = 0, sv = 0;
        for (int dj : {-2, 2}) sh += kh(j + dj, c - 2) + kh(j + dj, c) + kh(j + dj, c + 2);
        for (int dj : {-1, 1}) sh += kh(j + dj, c - 1) + kh(j + dj, c + 1);
        // The site's own row counts three times in the horizontal sum; the vertical sum favours
        // its own column in the same way.
        sh += 3 * (kh(j, c - 2) + kh(j, c) + kh(j, c + 2));
        for (int dj : {-2, 0, 2}) sv += kv(j + dj, c - 2) + kv(j + dj, c + 2) + 3 * kv(j + dj, c);
        for (int dj : {-1, 1}) sv += kv(j + dj, c - 1) + kv(j + dj, c + 1);
        SH[j * w + c] = sh;
        SV[j * w + c] = sv;
      }
    }
    for (int y = owned.y; y < owned.y + owned.height; ++y) {
      for (int x = owned.x; x < owned.x + owned.width; ++x) {
        const int j = y - t.y, c = x - t.x, i = y * W + x;
        if (!nongreen(j, c)) {
          out[i * 3 + 2 - kGreen] = raw[i];
          continue;
        }
        // The direction with the smaller total change wins, and a tie goes to horizontal.
        const bool vertical = SV[j * w + c] < SH[j * w + c];
        vertical_frame[i] = vertical;
        gh_frame[i] = GH[L(j, c)];
        gv_frame[i] = GV[L(j, c)];
        out[i * 3 + 2 - kGreen] = vertical ? GV[L(j, c)] : GH[L(j, c)];
      }
    }
  };

  // Red and blue at green sites from the colour differences of their neighbours.
  auto chroma_at_green = [&](const cv::Rect& owned) {
    for (int y = owned.y; y < owned.y + owned.height; ++y) {
      for (int x = owned.x; x < owned.x + owned.width; ++x) {
        if (ColorAt(code, y, x) != kGreen) continue;
        const int i = y * W + x, C = r(i);
        const int cr = ColorAt(code, y, x - 1), co = ColorAt(code, y - 1, x);
        const int gL = ch(i - 1, kGreen), gR = ch(i + 1, kGreen), gU = ch(i - W, kGreen), gD = ch(i + W, kGreen);
        // Averages chroma minus green over the two neighbours and adds it to this green: C = 200,
        // reds 100 and 110, greens 190 and 204 give 200 + (210 - 394) / 2 = 108.
        out[i * 3 + 2 - cr] = static_cast<uint16_t>(Clamp(C + (r(i - 1) + r(i + 1) - gL - gR) / 2, white));
        out[i * 3 + 2 - co] = static_cast<uint16_t>(Clamp(C + (r(i - W) + r(i + W) - gU - gD) / 2, white));
      }
    }
  };

  // The other colour, the second decision and both refinements at red and blue; green sites clamped.
  auto refine = [&](const cv::Rect& owned) {
    // From neighbours this pass takes raw samples and the chroma stored at green sites. It changes
    // nothing but green at those sites, so tiles can run in any order.
    for (int y = owned.y; y < owned.y + owned.height; ++y) {
      for (int x = owned.x; x < owned.x + owned.width; ++x) {
        const int i = y * W + x, C = r(i);
        const int cr = ColorAt(code, y, x);
        if (cr == kGreen) {
          out[i * 3 + 2 - kGreen] = static_cast<uint16_t>(std::min(C, white));
          continue;
        }
        const int co = ColorAt(code, y - 1, x - 1);
        const int U = i - W, D = i + W, Lf = i - 1, Rt = i + 1;
        int other = vertical_frame[i] ? C + (ch(U, co) + ch(D, co) - ch(U, cr) - ch(D, cr)) / 2
                                      : C + (ch(Lf, co) + ch(Rt, co) - ch(Lf, cr) - ch(Rt, cr)) / 2;
        other = Clamp(other, white);
        out[i * 3 + 2 - cr] = raw[i];
        const int a = 2 * C - ch(U, cr) - ch(D, cr);
        const int b = 2 * C - ch(Lf, cr) - ch(Rt, cr);
        // This overrides the first decision: the direction in which the site's own colour bends
        // less, now measured on interpolated chroma one pixel away, selects both the stored green
        // candidate and the neighbours P and Q.
        const bool vertical = std::abs(a) < std::abs(b);
        const int g = vertical ? gv_frame[i] : gh_frame[i];
        const int P = vertical ? U : Lf, Q = vertical ? D : Rt;
        // Green sites still hold their raw green here (clamping comes last).
        const int green = Clamp(C + (r(P) + g + r(Q)) / 3 - (ch(P, cr) + C + ch(Q, cr)) / 3, white);
        out[i * 3 + 2 - kGreen] = static_cast<uint16_t>(green);
        const int co_refined = Clamp(C + (ch(P, co) + other + ch(Q, co)) / 3 - (ch(P, cr) + C + ch(Q, cr)) / 3, white);
        out[i * 3 + 2 - co] = static_cast<uint16_t>(co_refined);
      }
    }
  };

  RunTiledDemosaic(src, dst, code, output_type, tile_width, tile_height, 3,
                   [&](const DemosaicTile& t, const cv::Rect& owned, int phase) {
    if (phase == 0) directions(t, owned);
    if (phase == 1) chroma_at_green(owned);
    if (phase == 2) refine(owned);
  });
}

}  // namespace isp
}  // namespace lumo
