/*
 * Blends images in parallel, one task per image, each with its own pyramids. A task collapses its
 * weighted bands from the smallest level up, then adds the result to the shared output under the
 * mutex. Nothing here clears the output or divides by the weight sum, so brightness is kept only
 * if the output starts at 0 and the weights at a pixel add up to 1.
 */
#include "multi_blender2.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace lumo {

namespace {

cv::Size NextLevel(cv::Size s) { return cv::Size(std::max(1, (s.width + 1) / 2), std::max(1, (s.height + 1) / 2)); }

}  // namespace

// Halves before testing, as the loop in PyramidBlend does, so both give the same level count: 5 x
// 3 goes to 3 x 2, 2 x 1 and 1 x 1, which makes 4.
int PyramidLevels(cv::Size size) {
  int n = 1;
  do {
    size = NextLevel(size);
    ++n;
  } while (size.width > 1 || size.height > 1);
  return n;
}

void MultiBlender2::PyramidBlend(const std::vector<cv::Mat>& images, const std::vector<cv::Mat>& weights,
                                 cv::Mat& output) {
  const int count = int(images.size());
  if (count == 0) return;
  tbb::parallel_for(0, count, [&](int k) {
    std::vector<cv::Mat> G{images[size_t(k)]}, W{weights[size_t(k)]};
    // The blurs below work in place; without these clones they would overwrite the caller's
    // pixels, which G[0] and W[0] share.
    cv::Mat A = images[size_t(k)].clone(), B = weights[size_t(k)].clone();
    do {
      cv::GaussianBlur(A, A, cv::Size(5, 5), 0, 0, cv::BORDER_REFLECT_101);
      cv::GaussianBlur(B, B, cv::Size(5, 5), 0, 0, cv::BORDER_REFLECT_101);
      const cv::Size next = NextLevel(A.size());
      cv::resize(A, A, next, 0, 0, cv::INTER_LINEAR);
      cv::resize(B, B, next, 0, 0, cv::INTER_LINEAR);
      G.push_back(A.clone());
      W.push_back(B.clone());
    } while (A.rows > 1 || A.cols > 1);
    const int n = int(G.size());
    // Float keeps negative differences: 100 - 110 stays -10, where 8-bit pixels would saturate to
    // 0.
    const int ftype = CV_32FC(images[size_t(k)].channels());
    std::vector<cv::Mat> L(static_cast<size_t>(n));
    for (int i = 0; i < n - 1; ++i) {
      cv::Mat up, g, u;
      cv::resize(G[size_t(i) + 1], up, G[size_t(i)].size(), 0, 0, cv::INTER_LINEAR);
      G[size_t(i)].convertTo(g, ftype);
      up.convertTo(u, ftype);
      L[size_t(i)] = g - u;
    }
    G[size_t(n) - 1].convertTo(L[size_t(n) - 1], ftype);
    cv::Mat C;
    cv::multiply(L[size_t(n) - 1], W[size_t(n) - 1], C);
    for (int i = n - 2; i >= 0; --i) {
      cv::Mat up, term;
      cv::resize(C, up, L[size_t(i)].size(), 0, 0, cv::INTER_LINEAR);
      cv::multiply(L[size_t(i)], W[size_t(i)], term);
      C = up + term;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    cv::add(output, C, output);
  });
}

}  // namespace lumo
