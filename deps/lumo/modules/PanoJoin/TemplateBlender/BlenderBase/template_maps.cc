// Sphere direction map, per-lens fisheye-to-sphere maps, fisheye grid maps and lens bit masks.
#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "TemplateBlenderImpl.h"
#include "lens_dewarp.h"
#include "lens_table.h"
#include "lens_transform.h"
#include "quartic_root.h"

namespace zor {
namespace stitcher {

namespace {

// Identity turned by the lens's Euler angles, as every lens map uses them.
cv::Mat lensRotation(float roll, float pitch, float yaw, bool extraYaw) {
  // m points into r, so the turns build up in one matrix. Their order matters, since rotations
  // about different axes do not commute.
  cv::Mat r = cv::Mat::eye(3, 3, CV_32F);
  float* m = r.ptr<float>();
  Transform::rotPitch(pitch + 90.f, m);
  Transform::rotYaw(yaw, m);
  Transform::rotRoll(roll, m);
  if (extraYaw) Transform::rotYaw(180.f, m);
  return r;
}

}  // namespace

// Rows run from the +z pole to the -z pole, both included, hence rows - 1. Columns run down from 2
// pi and stop one step short of 0, so the first column is not repeated: with 4 columns, column 1
// is 3 pi / 2, which is -y on the equator.
void TemplateBlenderImpl::getSphereMap(cv::Mat& map) {
  const int rows = map.rows;
  const int cols = map.cols;
  if (rows < 1) return;
  tbb::parallel_for(0, rows, [&](int r) {
    const float theta = rows > 1 ? static_cast<float>(M_PI * r / (rows - 1)) : 0.f;
    const float st = std::sin(theta), ct = std::cos(theta);
    cv::Vec3f* row = map.ptr<cv::Vec3f>(r);
    for (int c = 0; c < cols; ++c) {
      const float phi = static_cast<float>(2.0 * M_PI) - static_cast<float>(2.0 * M_PI) * c / cols;
      row[c] = cv::Vec3f(st * std::cos(phi), st * std::sin(phi), ct);
    }
  });
}

void TemplateBlenderImpl::getMap(PANOTYPE type) {
  sphereMap.create(mapHeight, mapWidth, CV_32FC3);
  getSphereMap(sphereMap);
  fisheye2SphereMap = cv::Mat(mapHeight * lensCount, mapWidth, CV_32FC2, cv::Scalar(0, 0));
  // Lens i owns the rows from i * mapHeight on. The rectangles are filled before the early return
  // because other methods cut their per-lens views with them whatever the offsetVersion.
  lensRects.clear();
  for (int i = 0; i < lensCount; ++i) lensRects.emplace_back(0, i * mapHeight, mapWidth, mapHeight);
  // Version 2 and 3 maps arrive through setFisheye2SphereMap.
  if (offsetVersion != 0) return;
  float fovLimit = -1.f;
  if (!lensTypes.empty() && lensTypes[0] == 39) fovLimit = static_cast<float>(static_cast<double>(lensFovs[0]) * 1.05);
  tbb::parallel_for(0, lensCount, 1, [&](int i) {
    // The half turn goes to lens 0 for a panorama and to lens 1 for the other types;
    // calcSphere2FisheyeMap uses the panorama choice.
    const bool extraYaw = (type == PANOTYPE_PANORAMA && i == 0) || (type != PANOTYPE_PANORAMA && i == 1);
    cv::Mat r = lensRotation(rollAngles[i], pitchAngles[i], yawAngles[i], extraYaw);
    cv::Mat block = fisheye2SphereMap(lensRects[i]);
    Dewarp::getMap(block, sphereMap, circleCenterXs[i], circleCenterYs[i], circleRadii[i], lensTypes[i],
                   imageWidths[i], imageHeights[i], mapWidth, mapHeight, r, fovLimit);
    if (i == 0 && lensVersion == 5) flipLeftMap(block);
  });
}

void TemplateBlenderImpl::flipLeftMap(cv::Mat& block) {
  const int cols = std::min(mapWidth, block.cols);
  tbb::parallel_for(0, std::min(mapHeight, block.rows), [&](int r) {
    cv::Vec2f* row = block.ptr<cv::Vec2f>(r);
    // Mirrors x within 0 to 0.5, the left half of a side-by-side image: 0.1 becomes 0.4.
    for (int c = 0; c < cols; ++c) row[c][0] = 0.5f - row[c][0];
  });
}

void TemplateBlenderImpl::changeFisheye2SphereMap() {
  cv::Mat& m = fisheye2SphereMap;
  const int rows = m.rows;
  const int half = rows / 2;
  auto rewrite = [&m](int first, int last, float shift) {
    for (int r = first; r < last; ++r) {
      cv::Vec2f* row = m.ptr<cv::Vec2f>(r);
      for (int c = 0; c < m.cols; ++c) {
        if (row[c][0] > 0.f) row[c][0] = (row[c][0] - shift) * 2.f;
      }
    }
  };
  tbb::parallel_invoke([&] { rewrite(0, half, 0.f); }, [&] { rewrite(half, rows, 0.5f); });
}

// Finds, for each grid point on one lens's half image, the panorama pixel it looks at, or (-1, -1)
// if it lies outside the circle or the field of view. The steps are radius to angle, angle to
// direction, rotation, then longitude and latitude.
void TemplateBlenderImpl::calcSphere2FisheyeMap(cv::Mat& out, float fov, int gridWidth, int gridHeight, int lens) {
  const float lensFov = lensFovs[lens];
  const float limitDeg = 0.5f * (fov == -1.f ? lensFov : std::min(lensFov, fov));
  const float limit = limitDeg * static_cast<float>(M_PI / 180.0);
  if (out.rows != gridHeight || out.cols != gridWidth || out.type() != CV_32FC2) {
    out = cv::Mat::zeros(gridHeight, gridWidth, CV_32FC2);
  }
  cv::Mat r = lensRotation(rollAngles[lens], pitchAngles[lens], yawAngles[lens], lens == 0);
  // The transpose of a rotation is its inverse, so m takes lens directions back to the sphere.
  const cv::Matx33f m = cv::Matx33f(r.ptr<float>()).t();
  std::vector<double> k;
  getLensDistortPoly(k, lensTypes[lens]);
  const double e = lensFov / 2.0;
  // The polynomial at half the field of view stands for the circle edge, which ties pixels to its
  // scale. With k[1] = 1 and the rest 0, a 200 degree lens has pmax = 100, and a point at half the
  // radius solves to 50 degrees.
  const double pmax = k[0] + k[1] * e + k[2] * e * e + k[3] * e * e * e + k[4] * e * e * e * e;
  const double halfFov = static_cast<float>(getLensFov(lensTypes[lens])) / 2.0f;
  const int half = imageWidths[lens] / 2;
  // px counts from the left edge of the lens's own half, so the centre of lens 1 has to as well.
  const float cx = circleCenterXs[lens] - (lens == 1 ? half : 0);
  const float cy = circleCenterYs[lens];
  const float radius = circleRadii[lens];
  const int height = imageHeights[lens];
  if (gridWidth <= 0 || gridHeight <= 0) return;
  for (int t = 0; t < gridHeight; ++t) {
    cv::Vec2f* row = out.ptr<cv::Vec2f>(t);
    for (int w = 0; w < gridWidth; ++w) {
      const float px = static_cast<float>(w) * half / gridWidth;
      const float py = static_cast<float>(t) * height / gridHeight;
      const float dx = px - cx, dy = py - cy;
      const float rho = std::sqrt(dx * dx + dy * dy);
      if (rho > radius) {
        row[w] = cv::Vec2f(-1.f, -1.f);
        continue;
      }
      const double theta =
          kovrender::SolveQuarticRootInRange(k[0] - rho * pmax / radius, k[1], k[2], k[3], k[4], 0.0, halfFov);
      // No root (-1): the point has no direction. A root within the
      // solver's tolerance below 0 is the axis.
      if (theta < -1e-4) {
        row[w] = cv::Vec2f(-1.f, -1.f);
        continue;
      }
      const float th = static_cast<float>(std::max(theta, 0.0) * M_PI / 180.0);
      if (!(th < limit)) {
        row[w] = cv::Vec2f(-1.f, -1.f);
        continue;
      }
      const float phi = std::atan2(dy, dx);
      cv::Vec3f d = m * cv::Vec3f(std::sin(th) * std::cos(phi), std::sin(th) * std::sin(phi), std::cos(th));
      d /= static_cast<float>(cv::norm(d));
      double psi = std::atan2(d[1], d[0]);
      if (psi < 0) psi += 2.0 * M_PI;
      double a = (2.0 * M_PI - psi) / M_PI * 0.5;
      // The extra turn for lens 0 keeps neighbouring points together across the panorama edge: 0.1
      // becomes 1.1, so x can exceed mapWidth and a reader has to wrap it.
      if (lens == 0 && a < 0.5) a += 1.0;
      row[w] = cv::Vec2f(static_cast<float>(mapWidth * a),
                         static_cast<float>((mapHeight - 1) * std::acos(std::max(-1.f, std::min(1.f, d[2]))) / M_PI));
    }
  }
}

// Bit j of a mask pixel tells that lens j has weight there: lenses 0 and 2 give 1 + 4 = 5. Eight
// bits limit this to the first eight lenses. A mask that already has a size keeps it, and pixels
// beyond the alphas stay 0.
void TemplateBlenderImpl::getAlphaIndex(std::vector<cv::Mat>& alphas, cv::Mat& mask) {
  if (alphas.empty()) return;
  const int rows = alphas[0].rows, cols = alphas[0].cols;
  if (mask.empty()) mask.create(rows, cols, CV_8UC1);
  mask.setTo(0);
  const int n = static_cast<int>(alphas.size());
  tbb::parallel_for(0, std::min(rows, mask.rows), [&](int r) {
    uint8_t* out = mask.ptr<uint8_t>(r);
    for (int j = 0; j < n && j < 8; ++j) {
      const float* a = alphas[j].ptr<float>(r);
      for (int c = 0; c < cols && c < mask.cols; ++c) {
        if (a[c] > 0.f) out[c] |= static_cast<uint8_t>(1u << j);
      }
    }
  });
}

}  // namespace stitcher
}  // namespace zor
