/*
 * Turns either a render view or per-row disparities into a top-down list of belt rectangles. For a
 * view, SetSphere2BeltMap comes first, then the Init without columns puts each row's centre on the
 * unit sphere, and Calc projects these points into the view and joins visible rows into full-width
 * strips. For disparities, the other Init settles a narrow centre band, and Calc widens it to the
 * whole belt around rows with a large horizontal shift. Both ways share blockRows and overwrite
 * validBeltRegions, which holds the result of the latest Calc.
 */
#include "dynamic_belt_image.h"

#include <algorithm>
#include <cmath>

#include "lens_transform.h"

namespace lumo {
namespace dynamic_stitcher {

// width and height are the size of the panorama the map values point into, not of the map;
// ProjectBelt2Sphere needs them to turn positions into angles.
void DynamicBeltImage::SetSphere2BeltMap(const cv::Mat& map, int width, int height) {
  sphere2BeltMap = map;
  sphereWidth = width;
  sphereHeight = height;
}

void DynamicBeltImage::InitGrid(std::vector<cv::Vec<int, 2>>& rows, std::vector<cv::Vec<int, 2>>& cols) const {
  const int W = beltWidth, H = beltHeight;
  const int cw = W / 7;
  for (int i = 0; i < 7; ++i) cols.emplace_back(i * cw, (i + 1) * cw);
  // The extra column ends at the right edge and covers what W / 7 leaves over: a width of 60 gives
  // 0-8 up to 48-56, then 52-60.
  cols.emplace_back(W - cw, W);
  const int rh = (2 * H) / 61;
  // Rows are about three steps high, so neighbours overlap. A height of 1080 gives rh 35, bh 52,
  // hs 17 and off -8: row 0 is clamped to 0-52, row 1 is 9-61, row 2 is 26-78.
  const int bh = static_cast<int>(rh * 1.5);
  const int hs = H / 61;
  const int off = -((bh - rh) / 2);
  for (int j = 0; j < 60; ++j) {
    int s = j * hs + off;
    if (s <= 0) s = 0;
    int e = std::min(s + bh, H);
    if (j == 59 && e - s < bh) {
      s = H - bh;
      e = H;
    }
    rows.emplace_back(s, e);
  }
}

void DynamicBeltImage::ProjectBelt2Sphere(const std::vector<cv::Vec<float, 2>>& beltPoints,
                                          std::vector<cv::Vec<float, 3>>& spherePoints) const {
  // Without a map the output keeps its old content, as this return comes before the clear.
  if (sphere2BeltMap.empty() || sphere2BeltMap.total() == 0) return;
  spherePoints.clear();
  const int C = sphere2BeltMap.cols, R = sphere2BeltMap.rows;
  // Row stride in 8-byte elements, so that the flat index below also holds for a map whose rows
  // are padded or part of a wider one.
  const int S = static_cast<int>(sphere2BeltMap.step / 8);
  const bool sameSize = beltWidth == C && beltHeight == R;
  const float twoPi = 6.2831855f;
  for (const cv::Vec<float, 2>& p : beltPoints) {
    cv::Vec2f sample(0, 0);
    if (sameSize) {
      const float flat = std::trunc(p[1]) * static_cast<float>(S) + p[0];
      const long index = static_cast<long>(flat);
      const long last = static_cast<long>(R - 1) * S + (C - 1);
      sample = sphere2BeltMap.ptr<cv::Vec2f>(0)[std::min(std::max(index, 0L), last)];
    } else {
      const cv::Vec2f at(p[0] * (static_cast<float>(C) / beltWidth), p[1] * (static_cast<float>(R) / beltHeight));
      zor::Transform::slerp00(sphere2BeltMap, at, sample, 2);
    }
    // Panorama row 0 gives theta 0 and the last row gives pi, hence sphereHeight - 1. Columns wrap
    // around, so phi divides by the full width and runs backwards from two pi.
    const float theta = static_cast<float>(sample[1] * CV_PI / (sphereHeight - 1));
    const float phi = twoPi - sample[0] * twoPi / static_cast<float>(sphereWidth);
    spherePoints.emplace_back(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
  }
}

void DynamicBeltImage::ProjectSphereToRender(const cv::Vec<float, 3>& p, cv::Vec<float, 2>& view, float yaw,
                                             float pitch, float hfov, float vfov, float distance) {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  zor::Transform::rotYaw(yaw, m);
  zor::Transform::rotPitch(pitch, m);
  zor::Transform::rotRoll(-90, m);
  zor::Transform::rotPitch(-90, m);
  const cv::Mat inv = cv::Mat(3, 3, CV_32F, m).inv(cv::DECOMP_LU);
  const float* r = inv.ptr<float>(0);
  const float x = r[0] * p[0] + r[1] * p[1] + r[2] * p[2];
  const float y = r[3] * p[0] + r[4] * p[1] + r[5] * p[2];
  const float z = r[6] * p[0] + r[7] * p[1] + r[8] * p[2];
  const double n = 1.0 / std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z);
  const float xn = static_cast<float>(x * n), yn = static_cast<float>(y * n), zn = static_cast<float>(z * n);
  const double d = distance;
  // Simplifies to 0.5 * (cos(h / 2) + d) / sin(h / 2), which puts a point at half the field of
  // view exactly 0.5 from the centre, on the view's edge. With d = 0 and 90 degrees the scale is
  // 0.5.
  const auto scaleFor = [d](double fovDeg) {
    const double h = fovDeg * CV_PI / 180.0;
    return 0.5 * (d + 1) / (std::sin(h / 2) * (d + 1) / (std::cos(h / 2) + d));
  };
  const double fx = scaleFor(hfov);
  // A vertical field of view of zero or less falls back to the horizontal scale.
  const double fy = vfov * CV_PI / 180.0 > 0 ? scaleFor(vfov) : fx;
  // Points too far behind the view get a position outside 0..1, which Calc then rejects.
  if (zn < -d) {
    view = cv::Vec2f(-2, -2);
  } else if (static_cast<double>(xn) * xn + static_cast<double>(yn) * yn <= 0) {
    view = cv::Vec2f(0.5f, 0.5f);
  } else {
    const double k = 1.0 / (d * std::sqrt(static_cast<double>(xn) * xn + static_cast<double>(yn) * yn +
                                          static_cast<double>(zn) * zn) +
                            zn);
    view = cv::Vec2f(static_cast<float>(0.5 + fx * k * xn), static_cast<float>(0.5 + fy * k * yn));
  }
}

void DynamicBeltImage::Init(const std::vector<cv::Vec<int, 2>>& rows, int width, int height) {
  beltWidth = width;
  beltHeight = height;
  if (rows.empty()) {
    std::vector<cv::Vec<int, 2>> unused;
    InitGrid(blockRows, unused);
  } else {
    blockRows = rows;
  }
  validRowFlags.assign(blockRows.size(), false);
  std::vector<cv::Vec<float, 2>> points;
  for (const cv::Vec<int, 2>& r : blockRows)
    points.emplace_back(static_cast<float>(beltWidth) * 0.5f, static_cast<float>(r[0] + r[1]) * 0.5f);
  // Needs the belt size, the rows and the map to be set already. Point i belongs to block row i,
  // and Calc relies on that pairing.
  ProjectBelt2Sphere(points, rowSpherePoints);
}

void DynamicBeltImage::Init(const std::vector<cv::Vec<int, 2>>& rows, const std::vector<cv::Vec<int, 2>>& cols,
                            int width, int height, cv::Vec<int, 2> centerRange) {
  beltWidth = width;
  beltHeight = height;
  const bool hasRange = centerRange[1] > centerRange[0];
  // Columns may be missing when a centre range is given, because they serve here only to find the
  // centre band.
  if (!rows.empty() && (!cols.empty() || hasRange)) {
    blockRows = rows;
    blockCols = cols;
  } else {
    InitGrid(blockRows, blockCols);
  }
  validRowFlags.assign(blockRows.size(), false);
  if (hasRange) {
    centerColStart = centerRange[0];
    centerColWidth = centerRange[1] - centerRange[0];
    return;
  }
  // The band covers the columns holding the belt's middle third, plus the margin on both sides.
  // With width 60 and the default grid, L = 20 lies in 16-24 and R = 40 in 32-40, so the start is
  // 14 and the width 2 + 40 - 14 = 28. Columns must run left to right, as the width uses the start
  // found before it.
  const float L = beltWidth * 0.5f - beltWidth / 6.0f;
  const float R = beltWidth * 0.5f + beltWidth / 6.0f;
  for (const cv::Vec<int, 2>& c : blockCols) {
    if (c[0] <= L && L < c[1]) centerColStart = c[0] - centerColMargin;
    if (c[0] < R && R <= c[1]) {
      centerColWidth = centerColMargin + c[1] - centerColStart;
      break;
    }
  }
}

void DynamicBeltImage::Calc(float hfov, float vfov, float yaw, float pitch, float distance) {
  validRowFlags.assign(blockRows.size(), false);
  validBeltRegions.clear();
  const size_t n = std::min(rowSpherePoints.size(), blockRows.size());
  for (size_t i = 0; i < n; ++i) {
    cv::Vec<float, 2> v;
    ProjectSphereToRender(rowSpherePoints[i], v, yaw, pitch, hfov, vfov, distance);
    // The negated form also rejects NaN coordinates, for which every comparison is false.
    if (!(v[0] > 0 && v[0] < 1 && v[1] > 0 && v[1] < 1)) continue;
    validRowFlags[i] = true;
    // Only a row's centre is tested, so both neighbours are marked too. Flags are never cleared in
    // this loop, so a later hidden row keeps its mark.
    if (i >= 1) validRowFlags[i - 1] = true;
    if (i + 1 < n) validRowFlags[i + 1] = true;
  }
  int start = 0, end = 0;
  bool open = false;
  for (size_t i = 0; i < validRowFlags.size(); ++i) {
    if (validRowFlags[i]) {
      if (!open) {
        start = blockRows[i][0];
        open = true;
      }
      end = blockRows[i][1];
    } else if (end - start != 0) {
      validBeltRegions.emplace_back(0, start, beltWidth, end - start);
      start = end = 0;
      open = false;
    }
  }
  if (end - start != 0) validBeltRegions.emplace_back(0, start, beltWidth, end - start);
}

void DynamicBeltImage::Calc(const std::vector<cv::Vec<float, 2>>& disparities, float threshold) {
  validBeltRegions.clear();
  const int W = beltWidth, H = beltHeight;
  if (blockRows.empty() || disparities.empty()) {
    validBeltRegions.emplace_back(0, 0, W, H);
    return;
  }
  // Only the horizontal part of a disparity is compared with this limit.
  const float t = threshold < 0 ? centerColWidth * 0.5f : threshold;
  // Entries beyond the block rows have no rows to mark.
  const size_t n = std::min(disparities.size(), blockRows.size());
  std::vector<cv::Vec<int, 2>> runs;
  int start = 0, end = 0;
  bool open = false;
  for (size_t i = 0; i < n; ++i) {
    if (std::fabs(disparities[i][0]) > t) {
      if (!open) {
        start = blockRows[i][0];
        open = true;
      }
      end = blockRows[i][1];
    } else {
      if (start < end) runs.emplace_back(start, end);
      start = end = 0;
      open = false;
    }
  }
  if (start < end) runs.emplace_back(start, end);
  if (runs.empty()) {
    validBeltRegions.emplace_back(centerColStart, 0, centerColWidth, H);
    return;
  }
  // Margin added above and below each run: the distance between the first two row starts, or half
  // the first row's height when there are fewer than three rows.
  const int m = blockRows.size() < 3 ? (blockRows[0][1] - blockRows[0][0]) / 2 : blockRows[1][0] - blockRows[0][0];
  // With height 1080, the default grid and large shifts in rows 10 to 12, the run is 162-248 and m
  // is 9. The centre band then covers 0-153, the full width 153-257, and the centre band again
  // 257-1080.
  if (runs[0][0] > 0 && runs[0][0] - m > 0) validBeltRegions.emplace_back(centerColStart, 0, centerColWidth, runs[0][0] - m);
  for (size_t k = 0; k < runs.size(); ++k) {
    int s = runs[k][0] - m, e = runs[k][1] + m;
    if (s <= 0) s = 0;
    if (e > H) e = H;
    const int h = e - s;
    if (validBeltRegions.empty()) {
      if (h <= 0) continue;
      validBeltRegions.emplace_back(0, s, W, h);
    } else {
      cv::Rect& last = validBeltRegions.back();
      // Runs whose margins overlap extend the previous strip instead of adding a second one. The
      // width test keeps a centre band from being stretched in its place.
      if (s < last.y + last.height && last.width == W)
        last.height = e - last.y;
      else
        validBeltRegions.emplace_back(0, s, W, h);
    }
    if (k + 1 < runs.size()) {
      const cv::Rect& last = validBeltRegions.back();
      const int g0 = last.y + last.height;
      int g1 = runs[k + 1][0] - m;
      if (g1 <= 0) g1 = 0;
      // No centre band is added when the next run's margin already reaches this strip.
      if (g1 - g0 > 0) validBeltRegions.emplace_back(centerColStart, g0, centerColWidth, g1 - g0);
    }
  }
  const cv::Rect& last = validBeltRegions.back();
  if (H - (last.y + last.height) > 0)
    validBeltRegions.emplace_back(centerColStart, last.y + last.height, centerColWidth, H - (last.y + last.height));
}

}  // namespace dynamic_stitcher
}  // namespace lumo
