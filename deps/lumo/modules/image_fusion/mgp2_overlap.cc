// MGP2 seam measurement: correlation mask, percentile band of the lens
// differences, the smoothed tolerance and the per-pixel rating.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "mgp2.h"

namespace lumo {

// Marks seam pixels with 255 where the 3x3 windows of both images correlate above 0.96 over all
// channels. No mean is subtracted, but a pure gain cancels out: a window twice as bright still
// gives 1. Border pixels stay 0 for lack of a full window.
void MGP2::GetMaskNcc(const cv::Mat top, const cv::Mat bottom, cv::Mat& result) {
  const int E = seam_rect_.height, W = seam_rect_.width;
  result.create(E, W, CV_8UC1);
  result.setTo(0);
  // Byte offsets of 3 rows by 3 pixels by 3 channels, 27 in all, kept between frames. They hold
  // for one image width only, which is why init clears them.
  if (ncc_offsets_.size() != 27) {
    ncc_offsets_.clear();
    const int s = 3 * top.cols;
    for (int row : {-s, 0, s})
      for (int k = -3; k <= 5; ++k) ncc_offsets_.push_back(row + k);
  }
  if (E < 3 || W < 3) return;
  const uchar* t = top.data;
  const uchar* b = bottom.data;
  for (int i = 1; i < E - 1; ++i) {
    uchar* out = result.ptr<uchar>(i);
    for (int j = 1; j < W - 1; ++j) {
      // Plain index arithmetic needs rows without padding; the cloned regions passed in by
      // generateColorConsistencyImage have none.
      const size_t base = (size_t(W) * size_t(seam_rect_.y + i) + size_t(j)) * 3;
      // The tiny start values keep the quotient defined for an all-black window, which then scores
      // 0.
      float S = 0.0f, P = 1e-8f, Q = 1e-8f;
      for (int off : ncc_offsets_) {
        const int a = t[base + off], c = b[base + off];
        S += float(a * c);
        P += float(a * a);
        Q += float(c * c);
      }
      if (S / std::sqrt(P * Q) > 0.96f) out[j] = 255;
    }
  }
}

void MGP2::getValidOverlap(const cv::Mat top, const cv::Mat bottom, const cv::Rect_<int>, cv::Mat& overlap,
                           const cv::Mat mask) {
  if (top.channels() != 3) {
    std::printf("input channel must be 3 channel\n");
    return;
  }
  GetMaskNcc(top, bottom, ncc_mask_);
  if (mask.data && mask.total() > 0) ncc_mask_.setTo(0, mask);
  const int E = seam_rect_.height, W = seam_rect_.width;
  std::vector<int> diffs[3];
  for (auto& d : diffs) d.reserve(size_t(W) * size_t(E));
  // Columns left out at each side: width 2200 and height 1000 give 100. At a width below twice the
  // height F is negative and the loop bounds below clamp to the full width.
  const int F = (width_ - 2 * height_) / 2;
  if (F < W - F) {
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < E; ++k) {
        const int y = seam_rect_.y + k;
        const uchar* nm = ncc_mask_.ptr<uchar>(k);
        const uchar* t = top.ptr<uchar>(y);
        const uchar* b = bottom.ptr<uchar>(y);
        for (int x = std::max(F, 0); x < std::min(W - F, W); ++x)
          if (nm[x]) diffs[c].push_back(int(int16_t(t[x * 3 + c] - b[x * 3 + c])));
      }
  }
  int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  const int n = int(diffs[0].size());
  // Without a seam pixel passing the correlation the band stays around 0.
  if (n > 0) {
    // Drops a tenth at each end: 100 samples keep the sorted positions 10 to 89.
    const int i10 = int(float(n) * 0.1f);
    const int i90 = n - 1 - i10;
    for (int c = 0; c < 3; ++c) {
      std::sort(diffs[c].begin(), diffs[c].end());
      lo[c] = diffs[c][size_t(i10)];
      hi[c] = diffs[c][size_t(i90)];
    }
  }
  int m = 0;
  for (int c = 0; c < 3; ++c) m = std::max({m, std::abs(lo[c]), std::abs(hi[c])});
  int L[3], U[3];
  int sum = 0;
  for (int c = 0; c < 3; ++c) {
    L[c] = lo[c] - 10;
    U[c] = hi[c] + 10;
    sum += L[c] + U[c];
  }
  // Stretches the band to 0 on the side the differences lean away from. With -30 to -15 in each
  // channel the widened band is -40 to -5, the sum is negative, and the upper bound becomes 0.
  for (int c = 0; c < 3; ++c) {
    if (sum < 0)
      U[c] = std::max(U[c], 0);
    else
      L[c] = std::min(L[c], 0);
  }
  const int r = std::min(std::max(m, 20), 100);
  if (first_frame_) {
    diff_range_ = r;
    first_frame_ = false;
  } else {
    // The new value counts for 2 percent, which damps flicker between frames: 20 followed by 100
    // gives 21.6, rounded to 22.
    diff_range_ = int(std::nearbyint(0.98 * double(float(diff_range_)) + 0.02 * double(float(r))));
  }
  weight_scale_ = 4.0f / float(diff_range_);
  if (m <= 20)
    max_iterations_ = 5;
  else if (m >= 121)
    max_iterations_ = 25;
  else
    max_iterations_ = 5 + (m - 20) / 5;
  int L2[3], U2[3];
  for (int c = 0; c < 3; ++c) {
    L2[c] = L[c] - diff_range_;
    U2[c] = U[c] + diff_range_;
  }
  overlap.create(E, W, CV_8UC1);
  for (int k = 0; k < E; ++k) {
    const int y = seam_rect_.y + k;
    const uchar* t = top.ptr<uchar>(y);
    const uchar* b = bottom.ptr<uchar>(y);
    uchar* o = overlap.ptr<uchar>(k);
    for (int x = 0; x < W; ++x) {
      int d[3];
      bool far = false, inside = true;
      int dist = 0;
      for (int c = 0; c < 3; ++c) {
        d[c] = int(t[x * 3 + c]) - int(b[x * 3 + c]);
        if (d[c] < L2[c] || d[c] > U2[c]) far = true;
        if (d[c] < L[c] || d[c] > U[c]) inside = false;
        dist = std::max({dist, L[c] - d[c], d[c] - U[c]});
      }
      // 0 drops the pixel, 1 means inside the band in all channels, and a larger value is the
      // greatest distance from the band, at most diff_range_. AppendSeamEquations turns it into
      // the weight.
      o[x] = far ? 0 : inside ? 1 : uchar(std::max(dist, 1));
    }
  }
}

}  // namespace lumo
