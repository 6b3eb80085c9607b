// Polynomial models of the circular lens images of a fisheye camera: which
// direction of a lens's frame lands where in its image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

namespace kovrender {

struct FishEyeLensParam {
  int32_t lensType = 0;
  float polyCoeffs[5] = {0, 0, 0, 0, 0};  // a0..a4 of r(t), t in degrees
  float fov = 0;                           // degrees
};

class FisheyeImageModel {
 public:
  explicit FisheyeImageModel(const FishEyeLensParam& param);

  // Ry(pitch + 90) * Rz(yaw) * Rx(roll), column vectors.
  glm::mat4 RotateMatrix() const;
  // Normalised image position of direction p (the lens looks along +z);
  // directions beyond the field of view land on the rim. Null outputs are skipped.
  void MapUV(const glm::vec4& p, float* u, float* v) const;
  // MapUV within margin degrees past half the field of view; else 0, 0 and false.
  bool ClampMapUV(const glm::vec4& p, float margin, float* u, float* v) const;

  int32_t lensType = 0;
  float polyCoeffs[5] = {0, 0, 0, 0, 0};
  float fov = 0;
  float cx = 0, cy = 0;
  float radius = 0;  // pixels at half the field of view
  float yaw = 0, pitch = 0, roll = 0;  // degrees
  int32_t width = 0, height = 0;
  float radiusNorm = 0;  // r(fov / 2)

 private:
  float Poly(float t) const;
  void Map(float thetaDeg, float phi, float* u, float* v) const;
};

class FisheyeModel {
 public:
  explicit FisheyeModel(std::vector<FisheyeImageModel> models);

  // The lenses as a legacy offset string (6 * N + 4 fields).
  std::string GetOffset() const;
  // MapUV of lens 0 / lens 1; std::out_of_range when that lens is absent.
  void MapLeftUV(const glm::vec4& p, float* u, float* v) const;
  void MapRightUV(const glm::vec4& p, float* u, float* v) const;

  std::vector<FisheyeImageModel> models;
  int32_t lensType = 0;
  int32_t lensVersion = 0;
  uint32_t blendAngleDeg = 0;  // whole degrees of the blend band
  bool modelFlag = false;
  bool mirrored = false;  // the first lens's image is mirrored horizontally
};

}  // namespace kovrender
