// Row classes of the finest patch grid and the per-level weighted-cost rows.
#include <cmath>

#include "fds_flow.h"

namespace lumo {
namespace flow {

// Sorts the patch rows of the finest grid into classes (little texture, one-sided texture, small
// displacement) by comparing a mean over each row with a threshold. The classes are then merged
// into two work lists: the rows for the median filter, and the rows for the weighted cost, which
// are also projected onto the coarser levels. The class methods read ws, hs and the patch buffers
// as the finest grid left them, so they must run before those members are set for another level. A
// row with no usable patch has mean 0.
void FDSFlow::updateRowsLackOfTexture(float threshold) {
  if (!I0w_buf.data || I0w_buf.total() == 0) return;
  lack_of_texture_rows.assign(hs, false);
  // With no patch columns the mean is 0, so the general test m < threshold reduces to threshold >
  // 0.
  if (ws < 1) {
    if (threshold > 0) lack_of_texture_rows.assign(hs, true);
    return;
  }
  const float* wsum = I0w_buf.ptr<float>();
  for (int r = 0; r < hs; ++r) {
    float sum = 0;
    int n = 0;
    for (int c = 0; c < ws; ++c) {
      const float v = wsum[r * ws + c];
      // Patches with a sum of 1 or less are left out rather than averaged in: sums 0, 900 and 500
      // give 700, which is below a threshold of 800 and flags the row.
      if (v > 1.0f) {
        sum += v;
        ++n;
      }
    }
    const float m = n ? sum / n : 0.f;
    lack_of_texture_rows[r] = m < threshold;
  }
}

// Averages the ratio of the two buffers per row and flags rows above the threshold. Both buffers
// must already hold hs * ws floats, as there is no early return for empty ones.
void FDSFlow::updateRowsOfMonoTexture(float threshold) {
  mono_texture_rows.assign(hs, false);
  if (ws < 1) {
    if (threshold < 0) mono_texture_rows.assign(hs, true);
    return;
  }
  const float* xx = I0xx_buf.ptr<float>();
  const float* yy = I0yy_buf.ptr<float>();
  for (int r = 0; r < hs; ++r) {
    float sum = 0;
    int n = 0;
    for (int c = 0; c < ws; ++c) {
      const float a = xx[r * ws + c], b = yy[r * ws + c];
      // Requiring both to be positive also keeps the division from hitting zero.
      if (a > 0 && b > 0) {
        sum += a / b;
        ++n;
      }
    }
    const float m = n ? sum / n : 0.f;
    mono_texture_rows[r] = m > threshold;
  }
}

namespace {

// Only sets flags, never clears them, and ignores entries beyond the shorter list.
void OrInto(std::vector<bool>& dst, const std::vector<bool>& src) {
  const size_t n = std::min(dst.size(), src.size());
  for (size_t i = 0; i < n; ++i)
    if (src[i]) dst[i] = true;
}

}  // namespace

// Rebuilds the list from scratch as the union of the classes in use.
void FDSFlow::updateTMFilterWorkRows() {
  const int rows = (I0s[finest_scale].rows - patch_size) / patch_stride + 1;
  tm_filter_rows.assign(std::max(rows, 0), false);
  for (const auto* list : {&small_disparity_rows, &lack_of_texture_rows, &mono_texture_rows})
    if (!list->empty()) OrInto(tm_filter_rows, *list);
}

// Merges small-disparity and low-texture rows at the finest level, then marks the coarser patch
// rows lying over them. I0s must already hold the levels up to coarsest_scale.
void FDSFlow::updateWeightSSDWorkRows() {
  const int p = patch_size, s = patch_stride, f = finest_scale;
  weight_ssd_rows.resize(coarsest_scale + 1);
  auto rows_of = [&](int level) { return std::max((I0s[level].rows - p) / s + 1, 0); };
  // Taken after the outer resize, which could otherwise move the inner vectors and leave this
  // reference dangling.
  std::vector<bool>& finest = weight_ssd_rows[f];
  if (!small_disparity_rows.empty()) {
    finest = small_disparity_rows;
  } else if (lack_of_texture_rows.empty()) {
    for (int i = f; i <= coarsest_scale; ++i) weight_ssd_rows[i].resize(rows_of(i), false);
    return;
  } else {
    finest.assign(rows_of(f), false);
  }
  if (!lack_of_texture_rows.empty()) OrInto(finest, lack_of_texture_rows);

  // Adjacent flagged rows become one pixel span: rows 2 to 3 with p = 8 and s = 4 give y = 8 and
  // height 12.
  std::vector<cv::Rect> runs;
  for (int u = 0; u < static_cast<int>(finest.size());) {
    if (!finest[u]) {
      ++u;
      continue;
    }
    int u1 = u;
    while (u1 + 1 < static_cast<int>(finest.size()) && finest[u1 + 1]) ++u1;
    runs.emplace_back(0, s * u, p, s * (u1 - u) + p);
    u = u1 + 1;
  }
  float scale = 1.f;
  for (int j = f + 1; j <= coarsest_scale; ++j) {
    scale *= 2.f;
    const int R = I0s[j].rows, L = (R - p) / s;
    std::vector<bool>& list = weight_ssd_rows[j];
    list.assign(std::max(L + 1, 0), false);
    if (L < 0) continue;
    for (const cv::Rect& rc : runs) {
      const float y = rc.y / scale, hh = rc.height / scale;
      // Selects coarse rows whose patch centre falls inside the scaled span. The span above
      // becomes y = 4, height 6 one level up, so top = 0 and bottom = 6, which marks rows 0 and 1.
      // A short span between two centres marks nothing.
      const float top = std::min(std::max(y - p + p / 2, 0.f), static_cast<float>(R - p));
      const float bottom = std::min(std::max(y + hh - p / 2, 0.f), static_cast<float>(R - 1));
      const int r0 = std::min(std::max(static_cast<int>(std::ceil(top / s)), 0), L);
      const int r1 = std::min(std::max(static_cast<int>(std::floor(bottom / s)), 0), L);
      for (int r = r0; r <= r1; ++r) list[r] = true;
    }
  }
}

// Clears patches whose share of non-zero mask pixels is below ratio; without a mask every patch
// stays at 255.
void FDSFlow::GenerateBlockMask(const cv::Mat& mask, cv::Mat& blockMask, int ws_, int hs_, float ratio) {
  blockMask.create(hs_, ws_, CV_8U);
  blockMask.setTo(255);
  if (!mask.data || mask.total() == 0) return;
  const int p = patch_size, s = patch_stride;
  for (int r = 0; r < hs_; ++r)
    for (int c = 0; c < ws_; ++c) {
      cv::Rect rc(c * s, r * s, p, p);
      rc &= cv::Rect(0, 0, mask.cols, mask.rows);
      const int n = rc.area() > 0 ? cv::countNonZero(mask(rc)) : 0;
      // The share is taken of the full patch even when the rectangle was clipped. With p = 8 and
      // ratio 0.1, 6 pixels (0.094) clear the patch and 7 (0.109) keep it.
      if (static_cast<float>(n) / (p * p) < ratio) blockMask.at<uint8_t>(r, c) = 0;
    }
}

// Flags rows whose mean absolute value in sx, over the patches kept by block_mask, is below the
// threshold.
void FDSFlow::updateRowsOfSmallDisparity(const cv::Mat& sx, const cv::Mat& mask, int ws_, int hs_, float threshold,
                                         std::vector<bool>& rows) {
  if (!(static_masks && block_mask.rows == hs_ && block_mask.cols == ws_))
    GenerateBlockMask(mask, block_mask, ws_, hs_, 0.1f);
  rows.assign(hs_, false);
  // Resizing keeps old entries, so a row with no kept patch retains its earlier recorded value.
  if (record_row_disparity) row_disparity.resize(hs_, 0.f);
  if (ws_ < 1) {
    if (threshold > 0) rows.assign(hs_, true);
    return;
  }
  const float* v = sx.ptr<float>();
  for (int r = 0; r < hs_; ++r) {
    float sum = 0;
    int n = 0;
    for (int c = 0; c < ws_; ++c)
      if (block_mask.at<uint8_t>(r, c) != 0) {
        sum += std::fabs(v[r * ws_ + c]);
        ++n;
      }
    float m = 0.f;
    if (n > 0) {
      m = sum / n;
      if (record_row_disparity) row_disparity[r] = m;
    }
    // A row with no kept patch has m = 0 and is flagged for any positive threshold.
    rows[r] = m < threshold;
  }
}

}  // namespace flow
}  // namespace lumo
