#include "ring_flow.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "inverse_search.h"

namespace lumo {
namespace flow {

namespace {

inline float Bilinear(const cv::Mat& I, float x, float y) {
  const int W = I.cols, H = I.rows;
  // A point that is not a number (from a non-finite cost's descent step) samples the corner.
  const float px = x >= 0.f ? std::min(x, static_cast<float>(W - 1)) : 0.f;
  const float py = y >= 0.f ? std::min(y, static_cast<float>(H - 1)) : 0.f;
  const int ix = static_cast<int>(px), iy = static_cast<int>(py);
  const int ix1 = std::min(ix + 1, W - 1), iy1 = std::min(iy + 1, H - 1);
  const float a = 1 - (px - ix), c = 1 - (py - iy);
  return I.at<float>(iy, ix) * a * c + I.at<float>(iy, ix1) * (1 - a) * c + I.at<float>(iy1, ix) * a * (1 - c) +
         I.at<float>(iy1, ix1) * (1 - a) * (1 - c);
}

void MaskBlend(cv::Mat& F, const cv::Mat& Q, const cv::Mat& M) {
  for (int y = 0; y < F.rows; ++y)
    for (int x = 0; x < F.cols; ++x) {
      const float w = M.at<uint8_t>(y, x) != 0 ? 1.0f : 0.1f;
      cv::Vec2f& f = F.at<cv::Vec2f>(y, x);
      const cv::Vec2f q = Q.at<cv::Vec2f>(y, x);
      f = w * f + (1 - w) * q;
    }
}

// The pull toward the blurred flow uses the same probes in both directions.
const cv::Vec2f& ProbeX() {
  static const cv::Vec2f dx(0.001f, 0.f);
  return dx;
}
const cv::Vec2f& ProbeY() {
  static const cv::Vec2f dy(0.f, 0.001f);
  return dy;
}

}  // namespace

std::vector<cv::Mat> RingFlow::buildPyramid(const cv::Mat& image) const {
  std::vector<cv::Mat> pyr{image};
  while (pyr.size() < 1000) {
    const int r = pyr.back().rows, c = pyr.back().cols;
    const int r2 = static_cast<int>(r * 0.9f + 0.5f), c2 = static_cast<int>(c * 0.9f + 0.5f);
    if (r2 < 25 || c2 < 25) break;
    cv::Mat next;
    cv::resize(pyr.back(), next, cv::Size(c2, r2), 0, 0, cv::INTER_LINEAR);
    pyr.push_back(next);
  }
  return pyr;
}

float RingFlow::computePatchError(const cv::Mat& I0, int x0, int y0, const cv::Mat& I1, int x1, int y1) {
  float sum = 0;
  int count = 0;
  for (int dy = -2; dy <= 2; ++dy) {
    if (y0 + dy < 0 || y0 + dy >= I0.rows) continue;
    const int row = std::min(std::max(y1 + dy, 0), I1.rows - 1);
    for (int dx = -2; dx <= 2; ++dx) {
      if (x0 + dx < 0 || x0 + dx >= I0.cols) continue;
      const int col = std::min(std::max(x1 + dx, 0), I1.cols - 1);
      sum += std::fabs(I0.at<float>(y0 + dy, x0 + dx) - I1.at<float>(row, col));
      ++count;
    }
  }
  const double ddx = static_cast<float>(x1 - x0), ddy = static_cast<float>(y1 - y0);
  const float d = static_cast<float>(std::sqrt(ddx * ddx + ddy * ddy));
  return (sum / count) * (1 + d / 5);
}

void RingFlow::adjustInitialFlow(const cv::Mat& I0, const cv::Mat& I1, cv::Mat& flow, DirectionHint hint) const {
  cv::Mat s0, s1;
  cv::integral(I0, s0, CV_32F);
  cv::integral(I1, s1, CV_32F);
  const float ratio = s0.at<float>(I1.rows, I0.cols) / s1.at<float>(I1.rows, I0.cols);
  cv::Mat I1n = I1 * ratio;
  int dx0, dx1, dy0, dy1;
  switch (hint) {
    case kHintRight: dx0 = 0, dx1 = 5, dy0 = -1, dy1 = 1; break;
    case kHintDown: dx0 = -1, dx1 = 1, dy0 = 0, dy1 = 5; break;
    case kHintLeft: dx0 = -5, dx1 = 0, dy0 = -1, dy1 = 1; break;
    case kHintUp: dx0 = -1, dx1 = 1, dy0 = -5, dy1 = 0; break;
    case kHintAny: dx0 = -5, dx1 = 4, dy0 = -5, dy1 = 4; break;
    default: flow.setTo(cv::Scalar(0, 0)); return;
  }
  for (int y = 0; y < I0.rows; ++y)
    for (int x = 0; x < I0.cols; ++x) {
      float best = 0.8f * computePatchError(I0, x, y, I1n, x, y);
      int bx = x, by = y;
      for (int dy = dy0; dy <= dy1; ++dy)
        for (int dx = dx0; dx <= dx1; ++dx) {
          if (x + dx < 0 || x + dx >= I1.cols || y + dy < 0 || y + dy >= I1.rows) continue;
          const float e = computePatchError(I0, x, y, I1n, x + dx, y + dy);
          if (best > e) {
            best = e;
            bx = x + dx;
            by = y + dy;
          }
        }
      flow.at<cv::Vec2f>(y, x) = cv::Vec2f(static_cast<float>(bx - x), static_cast<float>(by - y));
    }
}

float RingFlow::flowCost(const cv::Mat& I0, const cv::Mat& I1, const cv::Mat& I0dx, const cv::Mat& I0dy,
                         const cv::Mat& I1dx, const cv::Mat& I1dy, int x, int y, cv::Vec2f b, cv::Vec2f f) {
  const float sx = x + f[0], sy = y + f[1];
  const float eI = I0.at<float>(y, x) - Bilinear(I1, sx, sy);
  const float ex = I0dx.at<float>(y, x) - Bilinear(I1dx, sx, sy);
  const float ey = I0dy.at<float>(y, x) - Bilinear(I1dy, sx, sy);
  const float Wl = static_cast<float>(I0dx.cols);
  const float dbx = b[0] - f[0], dby = b[1] - f[1];
  return 0.5f * std::fabs(f[1]) / Wl +
         (0.001f * std::sqrt(dbx * dbx + dby * dby) + std::sqrt(0.005f * eI * eI + ex * ex + ey * ey)) +
         0.05f * std::fabs(f[0]) / Wl;
}

namespace {

template <typename Cost>
void VisitPixel(cv::Mat& flow, const cv::Mat& prior, int x, int y, int nx, int ny, bool has_x, bool has_y,
                const Cost& cost) {
  cv::Vec2f& cur = flow.at<cv::Vec2f>(y, x);
  float e = cost(cur);
  auto test = [&](cv::Vec2f cand) {
    const float c = cost(cand);
    if (c < e) {
      e = c;
      cur = cand;
    }
  };
  const bool has_prior = !prior.empty();
  if (has_prior) test(prior.at<cv::Vec2f>(y, x));
  if (has_x) {
    test(flow.at<cv::Vec2f>(y, nx));
    if (has_prior) test(prior.at<cv::Vec2f>(y, nx));
  }
  if (has_y) {
    test(flow.at<cv::Vec2f>(ny, x));
    if (has_prior) test(prior.at<cv::Vec2f>(ny, x));
  }
  // Finite-difference gradient step, always taken.
  const float gx = (cost(cur + ProbeX()) - e) / 0.001f;
  const float gy = (cost(cur + ProbeY()) - e) / 0.001f;
  cur = cur - 0.5f * cv::Vec2f(gx, gy);
}

}  // namespace

void RingFlow::sweepTopLeft(const cv::Mat& I0, const cv::Mat& I1, const cv::Mat& I0dx, const cv::Mat& I0dy,
                            const cv::Mat& I1dx, const cv::Mat& I1dy, cv::Mat& flow, const cv::Mat& prior,
                            const cv::Mat& blurred) const {
  for (int y = 0; y < flow.rows; ++y)
    for (int x = 0; x < flow.cols; ++x) {
      const cv::Vec2f b = blurred.at<cv::Vec2f>(y, x);
      auto cost = [&](cv::Vec2f f) { return flowCost(I0, I1, I0dx, I0dy, I1dx, I1dy, x, y, b, f); };
      VisitPixel(flow, prior, x, y, x - 1, y - 1, x > 0, y > 0, cost);
    }
}

void RingFlow::sweepBottomRight(const cv::Mat& I0, const cv::Mat& I1, const cv::Mat& I0dx, const cv::Mat& I0dy,
                                const cv::Mat& I1dx, const cv::Mat& I1dy, cv::Mat& flow, const cv::Mat& prior,
                                const cv::Mat& blurred) const {
  for (int y = flow.rows - 1; y >= 0; --y)
    for (int x = flow.cols - 1; x >= 0; --x) {
      const cv::Vec2f b = blurred.at<cv::Vec2f>(y, x);
      auto cost = [&](cv::Vec2f f) { return flowCost(I0, I1, I0dx, I0dy, I1dx, I1dy, x, y, b, f); };
      VisitPixel(flow, prior, x, y, x + 1, y + 1, x < flow.cols - 1, y < flow.rows - 1, cost);
    }
}

void RingFlow::patchMatch(const cv::Mat& I0, const cv::Mat& I1, cv::Mat& flow, const cv::Mat& prior) const {
  cv::Mat I0dx, I0dy, I1dx, I1dy;
  cv::Sobel(I0, I0dx, CV_32F, 1, 0, 1, 1, 0, cv::BORDER_REPLICATE);
  cv::Sobel(I0, I0dy, CV_32F, 0, 1, 1, 1, 0, cv::BORDER_REPLICATE);
  cv::Sobel(I1, I1dx, CV_32F, 1, 0, 1, 1, 0, cv::BORDER_REPLICATE);
  cv::Sobel(I1, I1dy, CV_32F, 0, 1, 1, 1, 0, cv::BORDER_REPLICATE);
  for (cv::Mat* d : {&I0dx, &I0dy, &I1dx, &I1dy}) cv::GaussianBlur(*d, *d, cv::Size(3, 3), 0.5);
  if (flow.empty()) {
    flow = cv::Mat::zeros(I0.size(), CV_32FC2);
    adjustInitialFlow(I0, I1, flow, hint_);
  }
  cv::Mat blurred;
  cv::GaussianBlur(flow, blurred, cv::Size(15, 15), 8);
  auto median = [&flow] {
    cv::Mat ch[2];
    cv::split(flow, ch);
    cv::medianBlur(ch[0], ch[0], 5);
    cv::medianBlur(ch[1], ch[1], 5);
    cv::merge(ch, 2, flow);
  };
  sweepTopLeft(I0, I1, I0dx, I0dy, I1dx, I1dy, flow, prior, blurred);
  median();
  sweepBottomRight(I0, I1, I0dx, I0dy, I1dx, I1dy, flow, prior, blurred);
  median();
}

void RingFlow::calc(const cv::Mat& first, const cv::Mat& second, cv::Mat& flow, const cv::Mat& mask) const {
  if (!mask.empty() && flow.type() == CV_32FC2) ZeroNonFiniteFlow(flow);
  const int W = first.cols, H = first.rows;
  const int w = static_cast<int>(W * 0.5f), h = static_cast<int>(H * 0.5f);
  cv::Mat a, b;
  cv::resize(first, a, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
  cv::resize(second, b, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
  a.convertTo(a, CV_32F, 1.f / 255.f);
  b.convertTo(b, CV_32F, 1.f / 255.f);
  cv::GaussianBlur(a, a, cv::Size(5, 5), 0.25);
  cv::GaussianBlur(b, b, cv::Size(5, 5), 0.25);
  cv::Mat half_mask, half_prior;
  if (!mask.empty()) {
    cv::resize(mask, half_mask, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    cv::resize(flow, half_prior, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    half_prior *= static_cast<float>(h) / static_cast<float>(H);
  }
  const std::vector<cv::Mat> P0 = buildPyramid(a), P1 = buildPyramid(b);
  const size_t N = P0.size();
  std::vector<cv::Mat> priors(N), masks(N);
  if (!mask.empty()) {
    priors = buildPyramid(half_prior);
    for (size_t i = 1; i < priors.size(); ++i)
      priors[i] *= static_cast<float>(priors[i].rows) / static_cast<float>(priors[0].rows);
    masks = buildPyramid(half_mask);
    priors.resize(N);
    masks.resize(N);
  }
  const cv::Mat saved = flow.clone();
  cv::Mat F;
  for (int L = static_cast<int>(N) - 1; L >= 0; --L) {
    patchMatch(P0[L], P1[L], F, priors[L]);
    if (L == 0) break;
    cv::resize(F, F, P0[L - 1].size(), 0, 0, cv::INTER_CUBIC);
    F *= static_cast<double>(1.f / 0.9f);
    if (!masks[L - 1].empty() && !F.empty()) MaskBlend(F, priors[L - 1], masks[L - 1]);
  }
  cv::Mat up;
  cv::resize(F, up, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
  up *= 2;
  cv::Mat out;
  cv::GaussianBlur(up, out, cv::Size(3, 3), 1.0);
  flow = out;
  if (!mask.empty() && !flow.empty()) MaskBlend(flow, saved, mask);
}

}  // namespace flow
}  // namespace lumo
