// Panorama-domain alphas resampled into the fisheye images of the lenses.
#include <cmath>

#include "TemplateBlenderImpl.h"

namespace zor {
namespace stitcher {

// Resamples panorama alphas into the two fisheye images by way of position grids: each output
// pixel looks up its panorama position, then reads the alpha there bilinearly. calcFisheyeAlphav
// prepares one grid per lens, converts the left and right alphas with them, and finally builds a
// separate index map in the panorama domain. The lookup returns the invalid marker for a negative
// position or when no corner has weight, so the converter can skip that pixel; an empty map
// returns the caller's default instead.
cv::Vec2f TemplateBlenderImpl::bilinearMapLookup(const cv::Mat& map, cv::Vec2f pos, cv::Vec2f invalid,
                                                 cv::Vec2f period, cv::Vec2f threshold, bool wrapX, bool wrapY,
                                                 bool skipInvalid, bool unwrap, cv::Vec2f result) {
  float x = pos[0], y = pos[1];
  if (x < 0.f || y < 0.f) return invalid;
  const int w = map.cols, h = map.rows;
  if (w == 0 || h == 0) return result;
  auto fold = [](float v, int size, bool wrap) {
    if (wrap) return v >= size ? std::fmod(v, static_cast<float>(size)) : v;
    return std::min(std::max(v, 0.f), static_cast<float>(size - 1));
  };
  x = fold(x, w, wrapX);
  y = fold(y, h, wrapY);
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  int x1 = x0 + 1, y1 = y0 + 1;
  if (wrapX && x1 >= w) x1 -= w;
  if (wrapY && y1 >= h) y1 -= h;
  x1 = std::min(x1, w - 1);
  y1 = std::min(y1, h - 1);
  const float fx = x - x0, fy = y - y0;
  cv::Vec2f v[4] = {map.at<cv::Vec2f>(y0, x0), map.at<cv::Vec2f>(y0, x1), map.at<cv::Vec2f>(y1, x0),
                    map.at<cv::Vec2f>(y1, x1)};
  float wt[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  // An invalid corner loses its weight, so it cannot pull the mean towards the marker; the
  // division by sum restores the scale.
  if (skipInvalid) {
    for (int i = 0; i < 4; ++i) {
      if (v[i][0] == invalid[0] && v[i][1] == invalid[1]) wt[i] = 0.f;
    }
  }
  if (unwrap) {
    // Corners on both sides of a seam are brought onto one side before averaging. With period 200
    // and threshold 100, 198 and 2 differ by 196, so 2 becomes 202 and an even mix gives 200
    // rather than 100.
    static const int pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (const auto& p : pairs) {
      for (int c = 0; c < 2; ++c) {
        float& a = v[p[0]][c];
        float& b = v[p[1]][c];
        if (std::fabs(a - b) > threshold[c]) (a < b ? a : b) += period[c];
      }
    }
  }
  float sum = 0.f;
  cv::Vec2f acc(0.f, 0.f);
  for (int i = 0; i < 4; ++i) {
    acc += wt[i] * v[i];
    sum += wt[i];
  }
  if (sum == 0.f) return invalid;
  return acc / sum;
}

void TemplateBlenderImpl::convertAlphaSphere2Fisheye(const cv::Mat& sphereAlpha, const cv::Mat& positions,
                                                     cv::Mat& fisheyeAlpha, int width, int height) {
  if (fisheyeAlpha.cols != width && fisheyeAlpha.rows != height) {
    fisheyeAlpha = cv::Mat(height, width, CV_32FC1, cv::Scalar(sphereAlpha.channels() == 3 ? 1.0 : 0.0));
  }
  const int cn = sphereAlpha.channels();
  if (cn != 1 && cn != 3) return;
  if (fisheyeAlpha.cols == 0 || positions.empty()) return;
  // The column ratio serves both axes: 800 grid columns over 400 output columns make a step of 2
  // in x and y.
  const float scale = static_cast<float>(positions.cols) / fisheyeAlpha.cols;
  const cv::Vec2f invalid(-1.f, -1.f);
  const cv::Vec2f period(static_cast<float>(mapWidth), static_cast<float>(mapHeight));
  const cv::Vec2f threshold(static_cast<float>(mapWidth / 2), static_cast<float>(mapHeight / 2));
  cv::Mat plane = sphereAlpha;
  if (cn == 3) cv::extractChannel(sphereAlpha, plane, 0);
  const int cols = plane.cols, rows = plane.rows;
  for (int i = 0; i < fisheyeAlpha.rows; ++i) {
    float* out = fisheyeAlpha.ptr<float>(i);
    for (int j = 0; j < fisheyeAlpha.cols; ++j) {
      const cv::Vec2f p = bilinearMapLookup(positions, cv::Vec2f(j * scale, i * scale), invalid, period, threshold,
                                            false, false, true, true, cv::Vec2f(0.f, 0.f));
      // The pixel keeps its earlier value where the lens has no panorama position, which is the
      // fill value in a newly made matrix.
      if (p[0] < 0.f || p[1] < 0.f) continue;
      if (cols == 0 || rows == 0) {
        out[j] = 0.f;
        continue;
      }
      // Unwrapped positions can reach or pass the last column, so x is folded back, as 200 becomes
      // 0 in a plane 200 wide. Rows do not close on themselves and are clamped.
      const float x = p[0] < cols ? p[0] : std::fmod(p[0], static_cast<float>(cols));
      const float y = std::max(0.f, std::min(p[1], static_cast<float>(rows - 1)));
      const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
      const int x1 = x0 + 1 >= cols ? 0 : x0 + 1;
      const int y1 = std::min(y0 + 1, rows - 1);
      const float fx = x - x0, fy = y - y0;
      out[j] = (1 - fx) * (1 - fy) * plane.at<float>(y0, x0) + fx * (1 - fy) * plane.at<float>(y0, x1) +
               (1 - fx) * fy * plane.at<float>(y1, x0) + fx * fy * plane.at<float>(y1, x1);
    }
  }
}

void TemplateBlenderImpl::calcFisheyeAlphav(std::vector<cv::Mat>& alphas, cv::Mat& indexMap, int width, int height) {
  alphas.resize(2);
  // The colour-compensation set-up may have left its 200 x 200 grids here; those stay for the gain maps.
  cv::Mat store = fisheyeMapStore;
  if (store.rows != 1600 || store.cols != 800 || store.type() != CV_32FC2) {
    // store is a second header on the member's data, so create gives this local header a new
    // buffer and leaves the member's grids untouched. Both grids below are views into it, with
    // lens 0 in the upper half.
    store.create(1600, 800, CV_32FC2);
    cv::Mat grid0 = store(cv::Rect(0, 0, 800, 800));
    cv::Mat grid1 = store(cv::Rect(0, 800, 800, 800));
    calcSphere2FisheyeMap(grid0, -1, 800, 800, 0);
    calcSphere2FisheyeMap(grid1, -1, 800, 800, 1);
    if (fisheyeMapStore.empty()) fisheyeMapStore = store;
  }
  convertAlphaSphere2Fisheye(leftAlpha, store(cv::Rect(0, 0, 800, 800)), alphas[0], width, height);
  convertAlphaSphere2Fisheye(rightAlpha, store(cv::Rect(0, 800, 800, 800)), alphas[1], width, height);
  cv::Mat t = cv::Mat::zeros(mapHeight, mapWidth, CV_32FC1);
  cv::Mat rot;
  getRotationFromIMUToBody(offsetString, rot);
  getLeftSphereAlpha(t, rot, lensFovs[0] - 185.f, 1, true, true);
  // The two weights are complements and sum to 1 at each position, which gives the index one entry
  // per lens.
  std::vector<cv::Mat> pair{t, 1.0 - t};
  getAlphaIndex(pair, indexMap);
}

}  // namespace stitcher
}  // namespace zor
