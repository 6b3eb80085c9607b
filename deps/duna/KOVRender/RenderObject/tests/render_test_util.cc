/*
 * Builds test input whose right answer is known, draws it and reads it back. Directions are
 * painted as colours into a float image, uploaded as RGB or as YUV planes, and wrapped in a media
 * texture and a frame for the object under test. A scene is then drawn into a float target, and a
 * drawn colour can be turned back into a direction and compared by angle. Lens helpers invert a
 * lens polynomial so that a fisheye picture can be painted the same way. The GL work needs a
 * current context.
 */
#include "render_test_util.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "Gfx/private/gl/gfxLoader.h"
#include "lens_table.h"
#include "llog.h"
#include "texture_frame.h"

namespace kovrender {
namespace test {

// Logging is switched to stderr for as long as the capture runs. GoogleTest allows one stderr
// capture at a time, so two of these objects must not be alive together unless Text() has already
// ended the first.
CapturedLog::CapturedLog() {
  zor::log_to_stderr = true;
  testing::internal::CaptureStderr();
}

std::string CapturedLog::Text() {
  // The first call ends the capture and keeps the text; later calls, the destructor's among them,
  // return the kept copy, because a finished capture cannot be fetched twice.
  if (!done) {
    text = testing::internal::GetCapturedStderr();
    zor::log_to_stderr = false;
    done = true;
  }
  return text;
}

glm::dvec3 EquiDirection(double u, double v) {
  // At v = 0.5, u = 0 gives +z, u = 0.25 gives -x and u = 0.5 gives -z.
  const double phi = M_PI * v, theta = 2 * M_PI * u;
  return glm::dvec3(-std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta));
}

FloatImage PaintDirections(int w, int h, const std::function<glm::dvec3(double, double)>& dir) {
  FloatImage img;
  img.width = w;
  img.height = h;
  img.rgba.resize(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The callback may return any length except zero, which would become NaN. Direction +z is
      // stored as (0.5, 0.5, 1).
      const glm::dvec3 d = glm::normalize(dir((x + 0.5) / w, (y + 0.5) / h));
      float* p = img.at(x, y);
      p[0] = float(0.5 + 0.5 * d.x);
      p[1] = float(0.5 + 0.5 * d.y);
      p[2] = float(0.5 + 0.5 * d.z);
      p[3] = 1.0f;
    }
  return img;
}

namespace {

std::unique_ptr<STex> Native(int w, int h, GLenum internal, GLenum format, GLenum type, const void* data) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  // Rows are tightly packed. With GL's default alignment of 4, a one-byte plane 50 wide would be
  // read with 52 bytes per row and come out skewed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, data);
  // Only level 0 exists, and the default minifying filter wants mipmaps, so without this the
  // texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  return std::make_unique<STex>(name, Torvik::TextureType::Texture2D);
}

uint8_t Byte(double v) { return uint8_t(std::lround(std::min(255.0, std::max(0.0, v * 255.0)))); }

}  // namespace

std::shared_ptr<MediaTexture> MakeMediaTexture(Torvik::Gfx* gfx, const FloatImage& img, Upload upload) {
  const int w = img.width, h = img.height;
  std::vector<std::unique_ptr<STex>> natives;
  ColorFormat format = RGBA;
  if (upload == Upload::kRgba16 || upload == Upload::kRgba8) {
    if (upload == Upload::kRgba16) {
      std::vector<uint16_t> px(img.rgba.size());
      // Unlike Byte, this does not clamp, so the image must stay within 0..1.
      for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(std::lround(img.rgba[i] * 65535.0));
      natives.push_back(Native(w, h, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, px.data()));
      format = RGBA64;
    } else {
      std::vector<uint8_t> px(img.rgba.size());
      for (size_t i = 0; i < px.size(); ++i) px[i] = Byte(img.rgba[i]);
      natives.push_back(Native(w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, px.data()));
    }
    auto frame = std::make_shared<TextureFrame>(std::move(natives), w, h, format, ColorSpace::BT709,
                                                TextureFrame::NOT_SHARED, false, true);
    return std::make_shared<MediaTexture>(gfx, w, h, frame);
  }
  // Planes are filled after the frame gives its matrix and chroma offset.
  const bool nv12 = upload == Upload::kNv12;
  format = nv12 ? NV12_FULL_RANGE : YUVJ420P;
  natives.push_back(Native(w, h, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr));
  if (nv12) {
    natives.push_back(Native(w / 2, h / 2, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, nullptr));
  } else {
    natives.push_back(Native(w / 2, h / 2, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr));
    natives.push_back(Native(w / 2, h / 2, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr));
  }
  std::vector<GLuint> names;
  // The names are taken now because the move below leaves the vector without its textures, and the
  // planes are still to be filled.
  for (const auto& n : natives) names.push_back(n->NativeId());
  auto frame = std::make_shared<TextureFrame>(std::move(natives), w, h, format, ColorSpace::BT709,
                                              TextureFrame::NOT_SHARED, false, true);
  const glm::dmat4 m(frame->GetColorConvertMatrix());
  // The frame's conversion is rgb = M * yuv + m[3]. Solving it backwards with the frame's own
  // matrix makes the planes convert back to the painted colours, up to 8-bit rounding and chroma
  // averaging.
  const glm::dmat3 inv = glm::inverse(glm::dmat3(m));
  const double o = frame->GetUVOffset();
  std::vector<uint8_t> y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size()), uv(u.size() * 2);
  std::vector<glm::dvec3> yuv(size_t(w) * h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const float* p = img.at(i, j);
      yuv[size_t(j) * w + i] = inv * (glm::dvec3(p[0], p[1], p[2]) - glm::dvec3(m[3]));
      y[size_t(j) * w + i] = Byte(yuv[size_t(j) * w + i].x);
    }
  for (int j = 0; j < h / 2; ++j)
    for (int i = 0; i < w / 2; ++i) {
      glm::dvec3 s(0.0);
      // Averages a 2 x 2 block: k = 0..3 visits (0,0), (1,0), (0,1) and (1,1) as column and row.
      // Halving rounds down, so an odd last column or row adds nothing to the chroma.
      for (int k = 0; k < 4; ++k) s += yuv[size_t(2 * j + k / 2) * w + 2 * i + k % 2];
      s *= 0.25;
      const size_t c = size_t(j) * (w / 2) + i;
      // Solved chroma can be negative and Byte would cut it to 0, so the frame's offset is added
      // first.
      u[c] = Byte(s.y + o);
      v[c] = Byte(s.z + o);
      uv[2 * c] = u[c];
      uv[2 * c + 1] = v[c];
    }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  auto put = [](GLuint name, int pw, int ph, GLenum fmt, const void* data) {
    glBindTexture(GL_TEXTURE_2D, name);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pw, ph, fmt, GL_UNSIGNED_BYTE, data);
    glBindTexture(GL_TEXTURE_2D, 0);
  };
  put(names[0], w, h, GL_RED, y.data());
  if (nv12) {
    put(names[1], w / 2, h / 2, GL_RG, uv.data());
  } else {
    put(names[1], w / 2, h / 2, GL_RED, u.data());
    put(names[2], w / 2, h / 2, GL_RED, v.data());
  }
  return std::make_shared<MediaTexture>(gfx, w, h, frame);
}

std::shared_ptr<FrameTextureData> MakeFrame(const std::vector<std::shared_ptr<MediaTexture>>& textures) {
  std::vector<TextureData> datas;
  for (const auto& t : textures) datas.push_back({t, nullptr, 0});
  return std::make_shared<FrameTextureData>(datas);
}

double AngleDeg(const float* rgba, const glm::dvec3& d) {
  const glm::dvec3 got = glm::normalize(glm::dvec3(rgba[0], rgba[1], rgba[2]) * 2.0 - 1.0);
  // Rounding can push the dot product just past 1, where acos gives NaN, hence the clamp.
  return std::acos(std::min(1.0, std::max(-1.0, glm::dot(got, glm::normalize(d))))) * 180.0 / M_PI;
}

Drawn DrawScene(Torvik::test::OffscreenEngine& engine, Torvik::Scene& scene, Torvik::Camera& camera, int w, int h,
                bool readBack) {
  Torvik::Gfx* g = engine.gfx();
  // The label gathers what is created between push and pop, so the target can be destroyed as a
  // group at the end, after its pixels have been read.
  g->PushResourceLabel();
  Torvik::test::Pass target = Torvik::test::MakePass(g, w, h, Torvik::PixelFormat::RGBA32F, 1, true);
  const Torvik::ResourceLabel label = g->PopResourceLabel();
  // Objects may draw passes of their own before the main pass begins.
  scene.viewportRect_ = {0, 0, w, h};
  const glm::vec4 viewport(0, 0, w, h);
  scene.OnBeforeRender(&camera, viewport);
  g->BeginPass(target.pass, Torvik::PassAction::Clear(glm::vec4(0, 0, 0, 0)));
  scene.OnRender(&camera);
  scene.OnAfterRender(&camera);
  g->EndPass();
  Drawn out;
  out.width = w;
  out.height = h;
  // Without read-back the scene is still drawn, so object state can be checked, but rgba stays
  // empty and at() must not be used.
  if (readBack) {
    const std::vector<uint8_t> bytes = Torvik::test::ReadPixels(g, target.pass, w, h, Torvik::PixelFormat::RGBA32F);
    out.rgba.resize(size_t(w) * h * 4);
    std::memcpy(out.rgba.data(), bytes.data(), bytes.size());
  }
  g->CommitFrame();
  g->DestroyResources(label);
  return out;
}

// Returns the first fitting type. The slope p1 + 2 p2 a + 3 p3 a^2 + 4 p4 a^3 is sampled every
// half degree up to 5 degrees past the half field; a lens of 200 degrees is tested below 105.
// Types without a fourth-degree term are passed over.
int MonotonicWideLensType(double minFov) {
  for (int type = 1; type < 64; ++type) {
    const double fov = zor::getLensFov(type);
    if (fov < minFov || fov > 215) continue;
    std::vector<double> p;
    zor::getLensDistortPoly(p, type);
    bool rising = p[4] != 0;
    for (double a = 0; a < fov / 2 + 5 && rising; a += 0.5)
      rising = p[1] + a * (2 * p[2] + a * (3 * p[3] + a * 4 * p[4])) > 0;
    if (rising) return type;
  }
  return -1;
}

// Scales the pixel's distance so that the circle's rim equals poly(h), then finds the angle by
// bisection, which needs a rising polynomial. With h = 100 the search covers 0..110 and first
// tries 55. Points too far out for that range end at its upper limit, h + 10.
glm::dvec3 LensDirection(const FisheyeImageModel& m, const glm::mat3& lens, double px, double py) {
  auto poly = [&m](double a) {
    double s = 0;
    for (int i = 4; i >= 0; --i) s = s * a + m.polyCoeffs[i];
    return s;
  };
  const double h = m.fov / 2;
  const double dx = px - m.cx, dy = py - m.cy;
  const double r = std::hypot(dx, dy) / m.radius * poly(h);
  double lo = 0, hi = h + 10;
  for (int i = 0; i < 60; ++i) ((poly((lo + hi) / 2) < r) ? lo : hi) = (lo + hi) / 2;
  const double a = lo * M_PI / 180, az = std::atan2(dy, dx);
  // The rotation takes world to lens coordinates, with z along the optical axis; its transpose is
  // its inverse and leads back to the world.
  return glm::transpose(glm::dmat3(lens)) * glm::dvec3(std::sin(a) * std::cos(az), std::sin(a) * std::sin(az), std::cos(a));
}

namespace {

class FixedSequence : public SequenceStabilizer {
 public:
  using SequenceStabilizer::SequenceStabilizer;
  // GLM's constructor takes w first, so this is the identity, whatever the time.
  glm::quat StabilizationQuatAt(double) const override { return glm::quat(1, 0, 0, 0); }
  glm::quat DirectionalQuatAt(double) const override { return glm::quat(1, 0, 0, 0); }
};

}  // namespace

std::shared_ptr<SequenceStabilizer> MakeFixedSequence(const Eigen::Quaterniond& fixed) {
  GyroFilterMembers m;
  m.category = GyroFilterOffline;
  m.stabType = zor::Stabilizer::kStabOff;
  m.sweepTimeMs = 30;
  m.timeConverter.segmentOffsetsMs = {1000};
  zor::Stabilizer::RotationRing r(2);
  zor::Stabilizer::TimestampRing t(2);
  // Two identity samples, paired by position with times 0 and 1, give the gyro data no rotation of
  // its own, which leaves `fixed` as the one turn passed in.
  r.push_back(Eigen::Quaterniond::Identity()), r.push_back(Eigen::Quaterniond::Identity());
  t.push_back(0), t.push_back(1);
  SequenceStabilizerMembers members{nullptr, {}, false, std::make_shared<zor::Stabilizer::GyroStabilizer>(r, t), nullptr,
                                    std::make_shared<GyroFilter>(m), fixed};
  return std::make_shared<FixedSequence>(members);
}

}  // namespace test
}  // namespace kovrender
