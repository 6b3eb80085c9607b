/*
 * Projects directions in a lens's frame to normalised image positions through a polynomial of the
 * angle from the lens axis. MapUV and ClampMapUV turn a direction into that angle and an azimuth,
 * and Map turns these into u and v. FisheyeModel groups the lenses, forwards to the first two and
 * writes them all as an offset string.
 */
#include "fisheye_model.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "llog.h"
#include "offset_text.h"

namespace kovrender {
namespace {

using zor::offset_text::AppendF;

constexpr float kDegPerRad = 57.29578f;
constexpr float kRadPerDeg = 0.017453292f;

}  // namespace

FisheyeImageModel::FisheyeImageModel(const FishEyeLensParam& param) : lensType(param.lensType), fov(param.fov) {
  std::copy(param.polyCoeffs, param.polyCoeffs + 5, polyCoeffs);
  // Needs polyCoeffs and fov in place first. Both are public, so code that changes either later
  // must also renew radiusNorm, or the rim no longer falls at radius.
  radiusNorm = Poly(fov / 2);
}

float FisheyeImageModel::Poly(float t) const {
  float r = polyCoeffs[4] * t * t * t * t + polyCoeffs[3] * t * t * t;
  r += polyCoeffs[2] * t * t;
  r += polyCoeffs[1] * t;
  r += polyCoeffs[0];
  return r;
}

glm::mat4 FisheyeImageModel::RotateMatrix() const {
  LOG(0) << "pitch:" << pitch << ", yaw:" << yaw << ", rol:" << roll;
  glm::mat4 m(1.0f);
  // glm::rotate multiplies on the right, so a vector is turned by roll first, then yaw, then
  // pitch.
  m = glm::rotate(m, (pitch + 90.0f) * kRadPerDeg, glm::vec3(0, 1, 0));
  m = glm::rotate(m, yaw * kRadPerDeg, glm::vec3(0, 0, 1));
  m = glm::rotate(m, roll * kRadPerDeg, glm::vec3(1, 0, 0));
  return m;
}

void FisheyeImageModel::Map(float thetaDeg, float phi, float* u, float* v) const {
  float t = std::min(thetaDeg, fov / 2);
  // Dividing by radiusNorm makes the polynomial's scale irrelevant: with r(t) = t, a fov of 200
  // and a radius of 100, 50 degrees lands 50 pixels from the centre.
  float rho = Poly(t) / radiusNorm * radius;
  if (u) *u = (std::cos(phi) * rho + cx) / static_cast<float>(width);
  if (v) *v = (std::sin(phi) * rho + cy) / static_cast<float>(height);
}

void FisheyeImageModel::MapUV(const glm::vec4& p, float* u, float* v) const {
  float theta = std::atan2(std::sqrt(p.x * p.x + p.y * p.y), p.z) * kDegPerRad;
  Map(theta, std::atan2(p.y, p.x), u, v);
}

bool FisheyeImageModel::ClampMapUV(const glm::vec4& p, float margin, float* u, float* v) const {
  float theta = std::atan2(std::sqrt(p.x * p.x + p.y * p.y), p.z) * kDegPerRad;
  if (theta > margin + fov * 0.5f) {
    if (u) *u = 0;
    if (v) *v = 0;
    return false;
  }
  Map(theta, std::atan2(p.y, p.x), u, v);
  return true;
}

FisheyeModel::FisheyeModel(std::vector<FisheyeImageModel> list) : models(std::move(list)) {}

std::string FisheyeModel::GetOffset() const {
  if (models.empty()) return "";
  std::string out;
  AppendF(&out, "%d_", static_cast<int>(models.size()));
  for (const FisheyeImageModel& m : models) {
    AppendF(&out, "%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_", m.radius, m.cx, m.cy, m.yaw, m.pitch, m.roll);
  }
  // The size comes from the first lens alone. The version sits above the low eight bits: version 2
  // with type 12 is written as 524.
  AppendF(&out, "%d_%d_%d", models[0].width, models[0].height, (lensVersion << 8) | lensType);
  return out;
}

void FisheyeModel::MapLeftUV(const glm::vec4& p, float* u, float* v) const { models.at(0).MapUV(p, u, v); }

void FisheyeModel::MapRightUV(const glm::vec4& p, float* u, float* v) const { models.at(1).MapUV(p, u, v); }

}  // namespace kovrender
