/*
 * Cuts a seam between neighbouring lens images for each frame and turns the cut masks into soft
 * blend alphas. The order of calls matters: setSphereMap builds the two turned maps,
 * setEye2SphereAlpha samples its masks through the first of them, setEye2SphereMap needs those
 * masks, and setImage uses all of it. The result goes into the matrices given to
 * setEye2SphereAlpha, capped by the normalised alphas cloned there, so one frame's cut does not
 * narrow the next one's.
 */
#include "seam_finder.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/seam_finders.hpp>

#include "lens_transform.h"

namespace zor {

namespace {

constexpr float kTwoPi = 6.2831855f;

// Rows 0..rows-1 in `threads` bands, one thread each.
template <typename F>
void inBands(int rows, int threads, F&& band) {
  if (rows <= 0) return;
  threads = std::max(1, threads);
  // Rounded up so that the bands cover all rows: 10 rows on 4 threads give bands 0-3, 3-6, 6-9 and
  // 9-10, while 10 rows on 8 threads give size 2 and the loop stops after five bands.
  const int size = (rows + threads - 1) / threads;
  std::vector<std::thread> pool;
  for (int k = 0; k < threads; ++k) {
    const int first = k * size, last = std::min(rows, first + size);
    if (first >= last) break;
    pool.emplace_back([&band, first, last] { band(first, last); });
  }
  for (auto& t : pool) t.join();
}

template <typename F>
void perLens(size_t n, F&& work) {
  std::vector<std::thread> pool;
  for (size_t i = 0; i < n; ++i) pool.emplace_back([&work, i] { work(i); });
  for (auto& t : pool) t.join();
}

using Gray = cv::Vec<uint8_t, 1>;

}  // namespace

SeamFinder::SeamFinder() { closeKernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5), cv::Point(2, 2)); }

void SeamFinder::setSphereMap(const cv::Mat& map) {
  sphereMap = map;
  for (int pass = 0; pass < 2; ++pass) {
    cv::Mat r = cv::Mat::eye(3, 3, CV_32F);
    // The passes turn by opposite angles: seamFrameMap resamples into the seam frame, panoFrameMap
    // brings the cut masks back.
    Transform::rotPitch(pass == 0 ? 90.f : -90.f, r.ptr<float>());
    cv::Mat& target = pass == 0 ? seamFrameMap : panoFrameMap;
    if (target.size() != map.size() || target.type() != CV_32FC2) target.create(map.size(), CV_32FC2);
    getRotMap(target, r, 8);
  }
}

void SeamFinder::setEye2SphereAlpha(std::vector<cv::Mat>& alphas) {
  eyeAlphas = alphas;
  // Normalised before the loop, so that the masks and the clones in initialAlphas are both taken
  // from the normalised values.
  normalizeAlpha(eyeAlphas, 8);
  seamFrameMasks.clear();
  initialAlphas.clear();
  for (const cv::Mat& alpha : eyeAlphas) {
    cv::Mat mask;
    getMaskFromAlpha(alpha, mask, 8);
    cv::Mat seam = cv::Mat::zeros(mask.size(), CV_8UC1);
    Transform::getImageT<Gray>(mask, seam, seamFrameMap, 0, 0);
    seamFrameMasks.push_back(seam);
    initialAlphas.push_back(alpha.clone());
  }
}

void SeamFinder::setEye2SphereMap(const std::vector<cv::Mat>& maps) {
  seamFrameMaps.clear();
  for (size_t i = 0; i < maps.size() && i < seamFrameMasks.size(); ++i) {
    cv::Mat out = cv::Mat::zeros(maps[i].size(), CV_32FC2);
    Transform::getImageT<cv::Vec2f>(maps[i], out, seamFrameMap, seamFrameMasks[i], 0, 0);
    seamFrameMaps.push_back(out);
  }
}

void SeamFinder::setImage(const std::vector<cv::Mat>& images) {
  const size_t n = std::min({images.size(), seamFrameMaps.size(), seamFrameMasks.size(), eyeAlphas.size()});
  if (n == 0) return;
  // The lenses are sampled as 3-channel pixels: planes of another type are refused.
  for (size_t i = 0; i < n; ++i) CV_Assert(images[i].type() == CV_8UC3);
  std::vector<cv::Mat> seamImages(n);
  perLens(n, [&](size_t i) {
    seamImages[i] = cv::Mat::zeros(seamFrameMaps[i].size(), CV_8UC3);
    Transform::getImageT<cv::Vec3b>(images[i], seamImages[i], seamFrameMaps[i], seamFrameMasks[i], 0, 1);
  });
  std::vector<cv::Mat> cuts(n);
  for (size_t i = 0; i < n; ++i) cuts[i] = seamFrameMasks[i].clone();
  // With two lenses the pairs are (0, 1) and (1, 0), which share both masks; separate rounds for
  // even and odd l keep them from being cut at the same time.
  for (size_t parity = 0; parity < 2; ++parity) {
    std::vector<std::thread> pool;
    for (size_t l = parity; l < n; l += 2) {
      const size_t m = (l + 1) % n;
      if (m == l) continue;
      pool.emplace_back([&, l, m] { seamCut(seamImages[l], seamImages[m], cuts[l], cuts[m]); });
    }
    for (auto& t : pool) t.join();
  }
  perLens(n, [&](size_t g) {
    cv::Mat back = cv::Mat::zeros(sphereMap.size(), CV_8UC1);
    Transform::getImageT<Gray>(cuts[g], back, panoFrameMap, 0, 0);
    // Dilating and then eroding closes small gaps in the mask, which the distance transform would
    // otherwise treat as edges.
    cv::dilate(back, back, closeKernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    cv::erode(back, back, closeKernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    cv::Mat& alpha = eyeAlphas[g];
    cv::Mat distance;
    cv::distanceTransform(back, distance, cv::DIST_L1, 3, CV_32F);
    // The ramp reaches full weight 100 pixels inside the mask: at distance 40 it is 0.4, and an
    // initial alpha of 0.7 is lowered to 0.4.
    distance.convertTo(distance, CV_32F, 0.01);
    cv::threshold(distance, distance, 1.0, 1.0, cv::THRESH_TRUNC);
    // Written into the blender's storage.
    cv::min(distance, initialAlphas[g], alpha);
  });
}

void SeamFinder::seamCut(const cv::Mat& imageA, const cv::Mat& imageB, cv::Mat& maskA, cv::Mat& maskB) {
  cv::Mat fa, fb;
  imageA.convertTo(fa, CV_32FC3, 1, 0);
  imageB.convertTo(fb, CV_32FC3, 1, 0);
  std::vector<cv::UMat> images{fa.getUMat(cv::ACCESS_FAST), fb.getUMat(cv::ACCESS_FAST)};
  // The masks are wrapped, not copied, so the cut ends up in maskA and maskB. Both corners are the
  // origin because the images already share one frame.
  std::vector<cv::UMat> masks{maskA.getUMat(cv::ACCESS_FAST), maskB.getUMat(cv::ACCESS_FAST)};
  std::vector<cv::Point> corners{cv::Point(0, 0), cv::Point(0, 0)};
  cv::detail::GraphCutSeamFinder finder(cv::detail::GraphCutSeamFinderBase::COST_COLOR, 10000.f, 1000.f);
  finder.find(images, corners, masks);
}

void SeamFinder::getMaskFromAlpha(const cv::Mat& alpha, cv::Mat& mask, int threads) {
  if (mask.rows != alpha.rows || mask.cols != alpha.cols) mask = cv::Mat::zeros(alpha.size(), CV_8UC1);
  inBands(alpha.rows, threads, [&](int first, int last) {
    for (int r = first; r < last; ++r) {
      const float* a = alpha.ptr<float>(r);
      uint8_t* m = mask.ptr<uint8_t>(r);
      // Compared in double: an alpha of 0.2f is slightly above 0.2 there and still counts as
      // covered.
      for (int c = 0; c < alpha.cols; ++c) m[c] = static_cast<double>(a[c]) > 0.2 ? 255 : 0;
    }
  });
}

void SeamFinder::getRotMap(cv::Mat& map, const cv::Mat& rotation, int threads) {
  if (sphereMap.empty()) return;
  const int w = map.cols, h = map.rows;
  const cv::Matx33f r(rotation.ptr<float>());
  inBands(h, threads, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      cv::Vec2f* out = map.ptr<cv::Vec2f>(y);
      for (int x = 0; x < w; ++x) {
        cv::Vec3f d;
        Transform::slerp10(sphereMap, cv::Vec2f(static_cast<float>(x), static_cast<float>(y)), d, 3);
        cv::Vec3f p = r * d;
        p /= std::sqrt(p.dot(p));
        const float phi = std::fmod(std::atan2(p[1], p[0]) + kTwoPi, kTwoPi);
        // Direction back to pixel, with longitude running against x: the unit vector (0, 1, 0) has
        // phi = pi/2 and lands at x = 0.75 w, y = (h - 1) / 2. The clamp keeps rounding from
        // pushing p[2] outside the domain of acos.
        out[x] = cv::Vec2f((kTwoPi - phi) / kTwoPi * w,
                           static_cast<float>(std::acos(std::max(-1.f, std::min(1.f, p[2]))) / M_PI * (h - 1)));
      }
    }
  });
}

void SeamFinder::normalizeAlpha(std::vector<cv::Mat>& alphas, int threads) {
  if (alphas.empty()) return;
  inBands(alphas[0].rows, threads, [&](int first, int last) {
    for (int r = first; r < last; ++r) {
      for (int c = 0; c < alphas[0].cols; ++c) {
        float s = 0.f;
        for (const cv::Mat& a : alphas) s += a.at<float>(r, c);
        // Weights 0.6 and 0.2 become 0.75 and 0.25; a pixel with zero sum is left as it is, which
        // avoids a division by zero.
        if (s > 0.f) {
          for (cv::Mat& a : alphas) a.at<float>(r, c) /= s;
        }
      }
    }
  });
}

}  // namespace zor
