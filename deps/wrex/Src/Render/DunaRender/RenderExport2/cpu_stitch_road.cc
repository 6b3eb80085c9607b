#include "cpu_stitch_road.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include <sched.h>

#include <glm/gtc/matrix_transform.hpp>

#include "Engine/Base/OrthographicCamera.h"
#include "ThreadClock.h"
#include "cpu_stitch_road_kernel.h"
#include "dynamic_stitch_double_fisheye.h"
#include "llog.h"
#include "plane_stitching_render_model.h"
#include "software_gl_renderer.h"
#include "thread_pool.h"

namespace wrex::frender {

namespace cpustitch {

// The per-pixel helpers: inlined into the row loop, their results kept in registers.
#define CPU_STITCH_INLINE inline __attribute__((always_inline))

constexpr double kPi = 3.14159274;  // the programs' PI

// The program's tex2DBiLinear over a nearest-filtered map of n texels: the
// texel centres either side of c * n; across the edge the map repeats (wrap)
// or holds its edge texel.
Axis MapAxis(double c, int n, bool wrap) {
  const double p = c * n;
  const double f = p - std::floor(p);
  double i = p - f, w = f - 0.5;
  if (f < 0.5) {
    i -= 1.0;
    w = 0.5 + f;
  }
  Axis axis;
  int a = int(std::clamp(i, -1.0, double(n)));
  int b = a + 1;
  if (wrap) {
    a = ((a % n) + n) % n;
    b = ((b % n) + n) % n;
  } else {
    a = std::clamp(a, 0, n - 1);
    b = std::clamp(b, 0, n - 1);
  }
  axis.a = a;
  axis.b = b;
  axis.w = float(w);
  return axis;
}

// GL_LINEAR with clamp to edge on n texels, the weight of the second texel
// in 1/256 steps as the rasteriser's 8-bit filter takes it. (Truncation of a
// value made positive stands for floor, which SSE2 has no instruction for.)
CPU_STITCH_INLINE void LinearTaps(float c, int n, int& a, int& b, int& w) {
  float q = c * float(n) + 0.5f;  // the texel position plus one
  if (!(q > 0.0f && q < float(n) + 1.0f)) q = q > 0.0f ? float(n) + 1.0f : 0.0f;
  const int i = int(q);
  w = int((q - float(i)) * 256.0f + 0.5f);
  a = std::clamp(i - 1, 0, n - 1);
  b = std::clamp(i, 0, n - 1);
}

CPU_STITCH_INLINE float Lerp(float a, float b, float w) { return a + (b - a) * w; }

glm::dvec3 EquiDir(double u, double v) {
  const double phi = kPi * (1.0 - v), theta = 2.0 * kPi * u;
  return {-std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta)};
}

// map_plane_uv of the programs.
glm::dvec2 MapPlaneUv(glm::dvec3 d) {
  d = glm::normalize(d);
  const double phi = std::acos(std::clamp(d.y, -1.0, 1.0));
  double theta = std::atan2(-d.x, d.z);
  if (theta <= 0.0) theta += 2.0 * kPi;
  return glm::clamp(glm::dvec2(theta / (2.0 * kPi), phi / kPi), 0.0, 1.0);
}

// The output row r's texture ordinate: the reader's rows run from the top of
// the plane down.
double RowV(int r, int height) { return 1.0 - (r + 0.5) / height; }

// About the vertical axis only: the map column follows the output column, the
// map row the output row.
bool Yaw(const glm::mat3& r) {
  const float e = 1e-5f;
  return std::fabs(r[1][1] - 1.0f) < e && std::fabs(r[0][1]) < e && std::fabs(r[2][1]) < e &&
         std::fabs(r[1][0]) < e && std::fabs(r[1][2]) < e;
}

Yuv2Rgb SourceMatrix(bool bt709, bool full) {
  Yuv2Rgb m{};
  const float c1_709[3] = {0.0f, -0.1873f, 1.8556f}, c2_709[3] = {1.5748f, -0.4681f, 0.0f};
  const float c1_601[3] = {0.0f, -0.344f, 1.772f}, c2_601[3] = {1.402f, -0.714f, 0.0f};
  for (int k = 0; k < 3; ++k) {
    m.c[0][k] = 1.0f;
    m.c[1][k] = bt709 ? c1_709[k] : c1_601[k];
    m.c[2][k] = bt709 ? c2_709[k] : c2_601[k];
    m.c[3][k] = 0.0f;
  }
  if (!full) {
    for (int k = 0; k < 3; ++k) {
      m.c[0][k] *= 1.1643835f;
      m.c[1][k] *= 1.1383928f;
      m.c[2][k] *= 1.1383928f;
      m.c[3][k] += -0.0627451f * m.c[0][k];
    }
  }
  m.o = 0.50196f;
  return m;
}

bool Full(const AVFrame& f) { return f.format == AV_PIX_FMT_YUVJ420P || f.color_range == AVCOL_RANGE_JPEG; }

bool Fits(const std::shared_ptr<kovrender::ImageCPUData>& map, int w, int h, int channels) {
  return map && map->GetWidth() == w && map->GetHeight() == h &&
         map->GetData().Size() >= size_t(w) * h * channels * sizeof(float);
}

const float* Floats(const std::shared_ptr<kovrender::ImageCPUData>& map) {
  return map ? reinterpret_cast<const float*>(map->GetData().Data()) : nullptr;
}

// The texels and weights of one GL_LINEAR read of a plane.
struct Taps {
  const uint8_t *r0, *r1;
  int x0, x1;
  int wx, wy;
};

CPU_STITCH_INLINE Taps TapsAt(const Plane& p, float s, float t) {
  Taps k;
  int y0, y1;
  LinearTaps(s, p.width, k.x0, k.x1, k.wx);
  LinearTaps(t, p.height, y0, y1, k.wy);
  k.r0 = p.data + ptrdiff_t(y0) * p.stride;
  k.r1 = p.data + ptrdiff_t(y1) * p.stride;
  k.x0 *= p.step;
  k.x1 *= p.step;
  return k;
}

CPU_STITCH_INLINE float Read(const Taps& k, ptrdiff_t offset) {
  const int top = k.r0[k.x0 + offset] * (256 - k.wx) + k.r0[k.x1 + offset] * k.wx;
  const int bottom = k.r1[k.x0 + offset] * (256 - k.wx) + k.r1[k.x1 + offset] * k.wx;
  return float(top * (256 - k.wy) + bottom * k.wy) * kTexelScale;
}

}  // namespace cpustitch

bool CpuStitchGeometry::operator==(const CpuStitchGeometry& o) const {
  return width == o.width && height == o.height && mapWidth == o.mapWidth && mapHeight == o.mapHeight &&
         rotation == o.rotation && fusion == o.fusion && fractionalBox == o.fractionalBox;
}

std::optional<CpuStitchGeometry> CpuStitchGeometryOf(kovrender::RenderModel* model, int width, int height) {
  using namespace cpustitch;
  using kovrender::RenderModelType;
  auto* plane = dynamic_cast<kovrender::PlaneStitchingRenderModel*>(model);
  if (!plane || width <= 0 || height <= 0 || width != 2 * height || height % 2 != 0) return std::nullopt;
  const RenderModelType& type = plane->GetRenderModelType();
  if (type.GetType() != RenderModelType::PLANE_STITCHING || !type.useExternalMap_ ||
      type.GetOutputEquiType() == kovrender::EquirectangularType::HALF)
    return std::nullopt;
  if (!plane->GetPostFilters().empty() || plane->GetLogoFeatureState().enabled ||
      !plane->GetStickerFeatureState().stickers.empty())
    return std::nullopt;
  auto* camera = dynamic_cast<Torvik::OrthographicCamera*>(plane->GetCamera().get());
  if (!camera || camera->GetLeft() != -1.0f || camera->GetRight() != 1.0f || camera->GetBottom() != -1.0f ||
      camera->GetTop() != 1.0f || camera->GetZoom() != 1.0f || std::fabs(camera->GetQuaternion().w) != 1.0f)
    return std::nullopt;
  auto* object = dynamic_cast<kovrender::DynamicStitchDoubleFisheyeStitchObject*>(plane->ActiveObject().get());
  if (!object || object->TwoTextures() || object->IsStabilizerEnabled() || object->fixedBoxFilteringSize_ != 0.0f)
    return std::nullopt;
  const kovrender::StitchMapTextures& maps = object->Maps();
  if (maps.lensCount != 2 || !maps.useExternalMap) return std::nullopt;
  CpuStitchGeometry g;
  g.width = width;
  g.height = height;
  g.mapWidth = int(type.mapWidth_);
  g.mapHeight = int(type.mapHeight_);
  // The program's rotation without a stabiliser: a half turn about the vertical
  // axis after the inverse of the object's sphere rotation.
  glm::mat4 f(1.0f);
  f[0] = glm::vec4(-1.0f, 0.0f, 8.742278e-8f, 0.0f);
  f[2] = glm::vec4(-8.742278e-8f, 0.0f, -1.0f, 0.0f);
  g.rotation = glm::mat3(f * glm::inverse(object->GetSphereRotation()));
  g.fusion = maps.imageFusionEnable;
  g.fractionalBox = object->fractionalBoxFiltering_ != 0;
  // Colour adjustment and the fisheye alpha stay on GL.
  if (maps.colorAdjustEnable || maps.fisheyeAlphaEnable || g.mapWidth < 1 || g.mapHeight < 1 || !Yaw(g.rotation))
    return std::nullopt;
  return g;
}

bool CpuStitchTakes(const CpuStitchGeometry& geometry, const zor::MediaSample& sample, AVPixelFormat read) {
  if (read != AV_PIX_FMT_YUV420P && read != AV_PIX_FMT_YUVJ420P && read != AV_PIX_FMT_NV12) return false;
  const AVFrame* frame = sample.GetFrame().get();
  if (!frame || !frame->data[0] || frame->hw_frames_ctx) return false;
  if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P && frame->format != AV_PIX_FMT_NV12)
    return false;
  if (frame->width < 2 || frame->height < 2 || frame->width % 2 || frame->height % 2) return false;
  if (sample.meta && std::fabs(sample.meta->rotation) > 1e-6) return false;
  // The picture's box filter (the default camera): up to two texels a pixel take one fetch.
  const int pixels = frame->height;
  const float box = geometry.fractionalBox ? float(pixels) / float(geometry.height) : float(pixels / geometry.height);
  return box <= 2.0f;
}

bool CpuStitchRoadPreferred() {
  if (const char* road = std::getenv("ZOR_EXPORT_STITCH_ROAD")) {
    if (std::strcmp(road, "cpu") == 0) return true;
    if (std::strcmp(road, "gl") == 0) return false;
  }
  return SoftwareGlRenderer();
}

CpuStitchRoad::CpuStitchRoad(bool vectorKernel)
    : CpuStitchRoad(vectorKernel ? CpuStitchKernel::kAvx512 : CpuStitchKernel::kScalar) {
  choosing_ = kernel_ == CpuStitchKernel::kAvx512 && cpustitch::Avx2Runs();
}

CpuStitchRoad::CpuStitchRoad(CpuStitchKernel widest) {
  if (widest >= CpuStitchKernel::kAvx512 && cpustitch::Avx512Runs())
    kernel_ = CpuStitchKernel::kAvx512;
  else if (widest >= CpuStitchKernel::kAvx2 && cpustitch::Avx2Runs())
    kernel_ = CpuStitchKernel::kAvx2;
  cpu_set_t set;
  CPU_ZERO(&set);
  threads_ = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : int(std::thread::hardware_concurrency());
  threads_ = std::max(threads_, 1);
  // The drawing thread takes a share of its own.
  pool_ = std::make_unique<kovrender::ThreadPool>(std::max(threads_ - 1, 1), "CpuStitch");
}
CpuStitchRoad::~CpuStitchRoad() = default;

void CpuStitchRoad::Timed(double seconds) {
  // Draws of each kernel in turn, the least processor time of each counting:
  // a busy machine lengthens some draws, hardly all of them.
  constexpr int kTrials = 3;
  const int k = kernel_ == CpuStitchKernel::kAvx512 ? 1 : 0;
  shortest_[k] = draws_[k]++ ? std::min(shortest_[k], seconds) : seconds;
  if (draws_[0] < kTrials || draws_[1] < kTrials) {
    kernel_ = k ? CpuStitchKernel::kAvx2 : CpuStitchKernel::kAvx512;
    return;
  }
  choosing_ = false;
  kernel_ = shortest_[1] <= shortest_[0] ? CpuStitchKernel::kAvx512 : CpuStitchKernel::kAvx2;
  LOG(1) << " cpu stitch road: " << (kernel_ == CpuStitchKernel::kAvx512 ? "AVX-512" : "AVX2")
         << " kernel, shortest draws AVX2 " << shortest_[0] * 1000 << " ms, AVX-512 " << shortest_[1] * 1000
         << " ms of processor time";
}

namespace cpustitch {

Rgb2Yuv OutputMatrix(bool bt709, bool full) {
  Rgb2Yuv m{};
  const float y709[3] = {0.2126f, 0.7152f, 0.0722f}, u709[3] = {-0.1146f, -0.3854f, 0.5f},
              v709[3] = {0.5f, -0.4542f, -0.0458f};
  const float y601[3] = {0.299f, 0.587f, 0.114f}, u601[3] = {-0.16874f, -0.33126f, 0.5f},
              v601[3] = {0.5f, -0.41869f, -0.08131f};
  const float ys = full ? 1.0f : 0.85882354f, cs = full ? 1.0f : 0.8784314f;
  for (int k = 0; k < 3; ++k) {
    m.y[k] = (bt709 ? y709[k] : y601[k]) * ys;
    m.u[k] = (bt709 ? u709[k] : u601[k]) * cs;
    m.v[k] = (bt709 ? v709[k] : v601[k]) * cs;
  }
  m.yOffset = full ? 0.0f : 0.0627451f * 255.0f;
  m.cOffset = (full ? 0.5f : 0.50196081f) * 255.0f;
  return m;
}

CPU_STITCH_INLINE uint8_t Byte(float x) { return uint8_t(std::clamp(x, 0.0f, 255.0f) + 0.5f); }

// The map rows of an output row mixed once: a pixel then mixes two columns.
void MixRows(const float* map, int w, int channels, const Axis& y, float* out) {
  const float* r0 = map + size_t(y.a) * w * channels;
  const float* r1 = map + size_t(y.b) * w * channels;
  for (int i = 0; i < w * channels; ++i) out[i] = Lerp(r0[i], r1[i], y.w);
}

CPU_STITCH_INLINE float Column(const float* row, const Axis& x, int channels, int k) {
  return Lerp(row[channels * x.a + k], row[channels * x.b + k], x.w);
}

// The mixed map rows of one output row.
struct MapRows {
  float *uv, *alpha, *leftFusion, *rightFusion;
};

MapRows Mix(const CpuStitchGeometry& g, const CpuStitchTables& t, const MapsView& m, int row, float* scratch) {
  const int mw = g.mapWidth;
  MapRows r{scratch, scratch + 4 * mw, scratch + 5 * mw, scratch + 9 * mw};
  MixRows(m.uv, mw, 4, t.mapY[row], r.uv);
  MixRows(m.alpha, mw, 1, t.mapY[row], r.alpha);
  if (m.leftFusion) MixRows(m.leftFusion, mw, 4, t.fusionY[row], r.leftFusion);
  if (m.rightFusion) MixRows(m.rightFusion, mw, 4, t.fusionY[row], r.rightFusion);
  return r;
}

struct Rgb {
  float r, g, b;
};

// The drawn colour of one lens at lens position (s, t) of the maps, 0..1:
// the texture's rows run as the frame's (the object's flip and the upload's
// cancel); the matrix, fusion recovery, the clamp of the target. Chroma is
// read at every pixel as GL reads it: a fifth of a 4K draw. One read for each
// 2x2 block, at the mean of its positions, saved 3 % of a 4K export's processor
// time but fell from 52 to 40 dB against GL, as much where the block's positions
// lie within half a chroma texel of their mean: the loss lies at edges between
// saturated colours, where each pixel's luma meets the block's chroma, and
// along the poles' rows.
CPU_STITCH_INLINE Rgb LensRgb(const Frame& f, float s, float t, const float* fusion, const Axis& fx) {
  const Taps luma = TapsAt(f.y, s, t);
  const Taps chroma = TapsAt(f.u, s, t);
  const float y = Read(luma, 0);
  const float u = Read(chroma, f.u.offset) - f.matrix.o;
  const float v = (f.sharedTaps ? Read(chroma, f.vOffset) : Read(TapsAt(f.v, s, t), 0)) - f.matrix.o;
  const auto& c = f.matrix.c;
  float r = c[0][0] * y + c[1][0] * u + c[2][0] * v + c[3][0];
  float g = c[0][1] * y + c[1][1] * u + c[2][1] * v + c[3][1];
  float b = c[0][2] * y + c[1][2] * u + c[2][2] * v + c[3][2];
  if (fusion) {
    r = (r + 1.0f) * Column(fusion, fx, 4, 0) - 1.0f;
    g = (g + 1.0f) * Column(fusion, fx, 4, 1) - 1.0f;
    b = (b + 1.0f) * Column(fusion, fx, 4, 2) - 1.0f;
  }
  return {std::clamp(r, 0.0f, 1.0f), std::clamp(g, 0.0f, 1.0f), std::clamp(b, 0.0f, 1.0f)};
}

// The target's 8-bit value of a colour channel.
CPU_STITCH_INLINE float Quantise(float c) { return float(int(c * 255.0f + 0.5f)); }

// Rows `row` and `row + 1` into the output's luma rows and their chroma row.
// `scratch` holds 26 floats a map column.
void DrawPair(const CpuStitchGeometry& g, const CpuStitchTables& t, const Frame& f, const MapsView& m,
              const Rgb2Yuv& out, int row, AVFrame& dst, float* scratch) {
  const MapRows rows[2] = {Mix(g, t, m, row, scratch), Mix(g, t, m, row + 1, scratch + 13 * g.mapWidth)};
  uint8_t* luma[2] = {dst.data[0] + ptrdiff_t(row) * dst.linesize[0],
                      dst.data[0] + ptrdiff_t(row + 1) * dst.linesize[0]};
  const bool nv12 = dst.format == AV_PIX_FMT_NV12;
  uint8_t* cu = dst.data[1] + ptrdiff_t(row / 2) * dst.linesize[1];
  uint8_t* cv = nv12 ? cu + 1 : dst.data[2] + ptrdiff_t(row / 2) * dst.linesize[2];
  const int cstep = nv12 ? 2 : 1;
  for (int x = 0; x < g.width; x += 2, cu += cstep, cv += cstep) {
    float sr = 0, sg = 0, sb = 0;
    for (int j = 0; j < 2; ++j) {
      const MapRows& r = rows[j];
      for (int i = 0; i < 2; ++i) {
        const Axis& mx = t.mapX[x + i];
        const Axis& fx = t.fusionX[x + i];
        const float alpha = Column(r.alpha, mx, 1, 0);
        // A lens of no weight is not read.
        const bool left = alpha > kEdge, right = alpha < 1.0f - kEdge;
        Rgb c{0, 0, 0};
        if (left)
          c = LensRgb(f, Column(r.uv, mx, 4, 0), Column(r.uv, mx, 4, 1), m.leftFusion ? r.leftFusion : nullptr, fx);
        if (right) {
          const Rgb rc =
              LensRgb(f, Column(r.uv, mx, 4, 2), Column(r.uv, mx, 4, 3), m.rightFusion ? r.rightFusion : nullptr, fx);
          c = {rc.r + (c.r - rc.r) * alpha, rc.g + (c.g - rc.g) * alpha, rc.b + (c.b - rc.b) * alpha};
        }
        // The target's 8-bit pixel, then its luma.
        const float qr = Quantise(c.r), qg = Quantise(c.g), qb = Quantise(c.b);
        sr += qr;
        sg += qg;
        sb += qb;
        luma[j][x + i] = Byte(out.y[0] * qr + out.y[1] * qg + out.y[2] * qb + out.yOffset);
      }
    }
    sr *= 0.25f;
    sg *= 0.25f;
    sb *= 0.25f;
    *cu = Byte(out.u[0] * sr + out.u[1] * sg + out.u[2] * sb + out.cOffset);
    *cv = Byte(out.v[0] * sr + out.v[1] * sg + out.v[2] * sb + out.cOffset);
  }
}

#undef CPU_STITCH_INLINE

}  // namespace cpustitch

bool CpuStitchRoad::Draw(const CpuStitchGeometry& g, const AVFrame& src, const CpuStitchMaps& maps, AVFrame& dst) {
  using namespace cpustitch;
  if (dst.width != g.width || dst.height != g.height || !dst.data[0]) return false;
  if (!Fits(maps.uv, g.mapWidth, g.mapHeight, 4) || !Fits(maps.alpha, g.mapWidth, g.mapHeight, 1)) return false;
  if (g.fusion && (!Fits(maps.leftFusion, g.mapWidth, g.mapHeight, 4) ||
                   !Fits(maps.rightFusion, g.mapWidth, g.mapHeight, 4)))
    return false;

  if (!tables_ || !(tables_->geometry == g)) {
    auto t = std::make_unique<CpuStitchTables>();
    t->geometry = g;
    t->fusionX.resize(g.width);
    t->mapX.resize(g.width);
    t->fusionY.resize(g.height);
    t->mapY.resize(g.height);
    const glm::dmat3 r(g.rotation);
    for (int x = 0; x < g.width; ++x) {
      const double mx = MapPlaneUv(r * EquiDir((x + 0.5) / g.width, 0.5)).x;
      t->fusionX[x] = MapAxis(mx, g.mapWidth, true);
      t->mapX[x] = MapAxis(mx + 0.5 / g.mapWidth, g.mapWidth, true);
    }
    for (int y = 0; y < g.height; ++y) {
      const double my = MapPlaneUv(r * EquiDir(0.25, RowV(y, g.height))).y;
      t->fusionY[y] = MapAxis(my, g.mapHeight, false);
      t->mapY[y] = MapAxis((my * (g.mapHeight - 1.0) + 0.5) / g.mapHeight, g.mapHeight, false);
    }
    const auto split = [](const std::vector<Axis>& axes, std::vector<int32_t>& a, std::vector<int32_t>& b,
                          std::vector<float>& w) {
      for (const Axis& axis : axes) {
        a.push_back(axis.a);
        b.push_back(axis.b);
        w.push_back(axis.w);
      }
    };
    split(t->mapX, t->mapA, t->mapB, t->mapW);
    split(t->fusionX, t->fusionA, t->fusionB, t->fusionW);
    tables_ = std::move(t);
  }

  Frame f;
  f.matrix = SourceMatrix(src.colorspace == AVCOL_SPC_BT709, Full(src));
  const int cw = src.width / 2, ch = src.height / 2;
  f.y = {src.data[0], src.linesize[0], src.width, src.height, 1, 0};
  if (src.format == AV_PIX_FMT_NV12) {
    f.u = {src.data[1], src.linesize[1], cw, ch, 2, 0};
    f.v = {src.data[1], src.linesize[1], cw, ch, 2, 1};
    f.sharedTaps = true;
    f.vOffset = 1;
  } else {
    f.u = {src.data[1], src.linesize[1], cw, ch, 1, 0};
    f.v = {src.data[2], src.linesize[2], cw, ch, 1, 0};
    f.sharedTaps = src.linesize[1] == src.linesize[2];
    f.vOffset = src.data[2] - src.data[1];
  }
  MapsView m{Floats(maps.uv),
             Floats(maps.alpha),
             g.fusion ? Floats(maps.leftFusion) : nullptr,
             g.fusion ? Floats(maps.rightFusion) : nullptr};

  const CpuStitchTables& t = *tables_;
  const Rgb2Yuv out = OutputMatrix(dst.colorspace == AVCOL_SPC_BT709, Full(dst));
  // The vector kernels' groups of 8 or 16 columns end on the last ones; their
  // texel pairs need planes of positive strides, 2 to 16384 texels a side.
  const bool vector = kernel_ != CpuStitchKernel::kScalar && g.width >= 8 && f.y.stride > 0 && f.u.stride > 0 &&
                      f.v.stride > 0 && f.u.width >= 2 && f.u.height >= 2 && f.y.width <= 16384 &&
                      f.y.height <= 16384;
  const bool wide = vector && kernel_ == CpuStitchKernel::kAvx512 && g.width >= 16;
  const auto drawPairs = [&](int begin, int end) {
    if (wide) {
      DrawPairsAvx512(g, t, f, m, out, begin, end, dst);
      return;
    }
    if (vector) {
      DrawPairsAvx2(g, t, f, m, out, begin, end, dst);
      return;
    }
    std::vector<float> scratch(size_t(g.mapWidth) * 26);
    for (int p = begin; p < end; ++p) DrawPair(g, t, f, m, out, 2 * p, dst, scratch.data());
  };
  // Bands of row pairs taken in turn by the pool's workers and this thread
  // until none is left: a band of the seam's rows costs more than others.
  const int pairs = g.height / 2;
  const int bands = std::min(pairs, 8 * threads_);
  std::atomic<int> next{0};
  // While the kernels are tried: the processor time of the draw's threads
  // (other threads of the export taking the processors between bands
  // lengthen a draw's wall time, not this).
  const bool timed = choosing_ && vector && g.width >= 16;
  std::atomic<int64_t> busy{0};
  const auto drawBands = [&] {
    const int64_t start = timed ? brenk::CurrentThreadNanoseconds() : 0;
    for (int b = next++; b < bands; b = next++) drawPairs(pairs * b / bands, pairs * (b + 1) / bands);
    if (timed) busy += brenk::CurrentThreadNanoseconds() - start;
  };
  std::vector<std::future<void>> done;
  const int helpers = std::min(threads_ - 1, bands - 1);
  done.reserve(size_t(std::max(helpers, 0)));
  for (int h = 0; h < helpers; ++h) done.push_back(pool_->enqueue(drawBands));
  drawBands();
  for (auto& d : done) d.get();
  if (timed) Timed(double(busy) * 1e-9);
  return true;
}

}  // namespace wrex::frender
