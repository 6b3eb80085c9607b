// GL fixtures of the render-object tests: frames of RGB, NV12 and YUV planes
// made from a float image, a scene drawn into a float target, and the
// direction colour c(d) = 0.5 + 0.5 d the oracle sources are painted with.
#pragma once

#include <functional>
#include <string>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "Engine/Render/RenderObject.h"
#include "fisheye_model.h"
#include "frame_texture_data.h"
#include "media_texture.h"
#include "sequence_stabilizer.h"
#include "stabilizer.h"
#include "offscreen_engine.h"

namespace kovrender {
namespace test {

// Rows top first, four floats per pixel.
struct FloatImage {
  int width = 0, height = 0;
  std::vector<float> rgba;
  float* at(int x, int y) { return &rgba[(size_t(y) * width + x) * 4]; }
  const float* at(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Paints every pixel (x, y) with c(dir(u, v)), u = (x + 0.5) / w, v = (y + 0.5) / h (v = 0 the top row).
FloatImage PaintDirections(int w, int h, const std::function<glm::dvec3(double u, double v)>& dir);

enum class Upload { kRgba16, kRgba8, kNv12, kYuv420p };

// A media texture of the image: planes uploaded top row first (the frame is
// upside down, as decoded frames are), linear filtering, clamped.
std::shared_ptr<MediaTexture> MakeMediaTexture(Torvik::Gfx* gfx, const FloatImage& image, Upload upload);
std::shared_ptr<FrameTextureData> MakeFrame(const std::vector<std::shared_ptr<MediaTexture>>& textures);

// Angle in degrees between a drawn colour's direction (2c - 1) and d.
double AngleDeg(const float* rgba, const glm::dvec3& d);

// Draws the scene with the camera into a w x h RGBA32F target with depth; rows bottom first.
struct Drawn {
  int width = 0, height = 0;
  std::vector<float> rgba;
  const float* at(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};
Drawn DrawScene(Torvik::test::OffscreenEngine& engine, Torvik::Scene& scene, Torvik::Camera& camera, int w, int h,
                bool readBack = true);

// A stabiliser with one stabilisation rotation and one directional rotation for all times.
struct FixedStabilizer : SingleGyroStabilizer {
  explicit FixedStabilizer(glm::quat q, glm::quat directional = glm::quat(1, 0, 0, 0)) : q(q), directional(directional) {}
  double GyroTimeMs(zor::IdxTimed t, int) const override { return t.timeMs; }
  glm::quat StabilizationQuatAt(double) const override { return q; }
  glm::quat DirectionalQuatAt(double) const override { return directional; }
  glm::quat q, directional;
};

// A lens type of the table with a field of view in [minFov, 215] degrees
// whose image height grows over the whole field (so its pictures can be
// inverted); -1 when none.
int MonotonicWideLensType(double minFov);
// World direction that lens `m` with rotation `lens` maps to picture pixel (px, py).
glm::dvec3 LensDirection(const FisheyeImageModel& m, const glm::mat3& lens, double px, double py);

// A sequence stabiliser whose library gives one fixed orientation at every
// time, with the filter's 30 ms sweep.
std::shared_ptr<SequenceStabilizer> MakeFixedSequence(const Eigen::Quaterniond& fixed);

// Everything the project's log writes to stderr while alive.
struct CapturedLog {
  CapturedLog();
  ~CapturedLog() { Text(); }
  std::string Text();
  bool done = false;
  std::string text;
};

// c(d) of the equirectangular coordinate (u, v), v = 0 at the north pole.
glm::dvec3 EquiDirection(double u, double v);

}  // namespace test
}  // namespace kovrender
