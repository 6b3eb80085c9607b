// Dense belt flows from the per-row disparities: ramps between neighbouring
// block rows on a map of a tenth of the size, enlarged bilinearly.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "dynamic_sticher.h"

namespace zor {

namespace {

// The two ends of one segment, as a blend of up to two (start, end) pairs.
struct SegmentEnds {
  cv::Vec2f start0, end0, start1, end1;
  float weight0 = 1.f, weight1 = 0.f;
  cv::Vec2f at(float L) const {
    return weight0 * ((1 - L) * start0 + L * end0) + weight1 * ((1 - L) * start1 + L * end1);
  }
};

}  // namespace

// Fills coarseFlow segment by segment; ends(i, u, d, out) chooses the values
// of segment i between rows u and d, or returns false to skip it. Flows too
// small for the coarse map are zero.
template <typename Ends>
static void FillBeltFlow(DynamicSticher& s, Ends ends) {
  const int R = s.flowLeft.rows / 10, C = s.flowLeft.cols / 10;
  const int scale = R > 0 ? s.beltHeight / R : 0;
  if (R <= 0 || C <= 0 || scale <= 0) {
    s.flowLeft.setTo(cv::Vec2f(0, 0));
  } else {
    if (s.coarseFlow.rows != R || s.coarseFlow.cols != C) s.coarseFlow.create(R, C);
    s.coarseFlow.setTo(cv::Vec2f(0, 0));
    const float sf = static_cast<float>(scale);
    const float lo = std::min(std::max(s.flowFillLow, 0.f), 1.f) * C;
    const float hi = std::min(std::max(s.flowFillHigh, 0.f), 1.f) * C;
    const int c0 = static_cast<int>(lo);
    const int n = s.rowCount;
    for (int i = 1; i <= n; ++i) {
      const int u = (i - 1) % n, d = i % n;
      const int y0 = i * s.rowStep;
      const int y1 = i == n ? s.rowStep + s.beltHeight : (i + 1) * s.rowStep;
      const float a = y0 / sf, b = y1 / sf;
      const int w0 = static_cast<int>(a);
      if (b <= w0) continue;
      SegmentEnds seg;
      if (!ends(u, d, seg)) continue;
      for (int w = w0; static_cast<float>(w) < b; ++w) {
        const float t = (w - a) / (b - a);
        const float L = std::max(std::min(2 * (t - 0.5f) + 0.5f, 1.f), 0.f);
        const cv::Vec2f v = seg.at(L);
        cv::Vec2f* row = s.coarseFlow[w % R];
        for (int c = c0; static_cast<float>(c) < hi && c < C; ++c) row[c] = v;
      }
    }
    cv::resize(s.coarseFlow, s.flowLeft, s.flowLeft.size(), 0, 0, cv::INTER_LINEAR);
  }
  s.flowRight.create(s.flowLeft.rows, s.flowLeft.cols);
  cv::subtract(cv::Scalar::all(0), s.flowLeft, s.flowRight);
}

void DynamicSticher::UpdateFlowMapAveForMergedPtdis2_Image() {
  if (excludedRowFlags.empty()) {
    excludedRowFlags.assign(aveRowDis.size(), false);
    for (int r : excludedRows)
      if (r >= 0 && r < static_cast<int>(excludedRowFlags.size())) excludedRowFlags[r] = true;
  }
  const auto excluded = [this](int r) { return r < static_cast<int>(excludedRowFlags.size()) && excludedRowFlags[r]; };
  FillBeltFlow(*this, [&](int u, int d, SegmentEnds& seg) {
    const bool uBad = rowInvalidFlags[u], dBad = rowInvalidFlags[d];
    if (uBad && dBad) return false;
    if (!uBad) {
      seg.start0 = aveRowDis[u];
      seg.end0 = !dBad || excluded(d) ? aveRowDis[d] : aveRowDis[u];
    } else {
      seg.end0 = aveRowDis[d];
      seg.start0 = excluded(u) ? aveRowDis[u] : aveRowDis[d];
    }
    return true;
  });
}

void DynamicSticher::UpdateFlowMapAveForMergedPtdis2() {
  if (frameCount == 0) {
    prevAveRowDis = aveRowDis;
    prevRowInvalidFlags = rowInvalidFlags;
  }
  const auto pair = [](const std::vector<cv::Vec2f>& ave, const std::vector<bool>& bad, int u, int d, cv::Vec2f& start,
                       cv::Vec2f& end) {
    start = bad[u] ? ave[d] : ave[u];
    end = bad[d] ? start : ave[d];
  };
  FillBeltFlow(*this, [&](int u, int d, SegmentEnds& seg) {
    if (rowInvalidFlags[u] && rowInvalidFlags[d] && prevRowInvalidFlags[u] && prevRowInvalidFlags[d]) return false;
    pair(aveRowDis, rowInvalidFlags, u, d, seg.start0, seg.end0);
    pair(prevAveRowDis, prevRowInvalidFlags, u, d, seg.start1, seg.end1);
    seg.weight0 = seg.weight1 = 0.5f;
    return true;
  });
  prevAveRowDis = aveRowDis;
  prevRowInvalidFlags = rowInvalidFlags;
}

}  // namespace zor
