// A textured UV sphere seen from its centre through a PerspectiveCamera, in a
// Scene, into a pooled pass, read back and compared with an oracle built from
// plain trigonometry: each pixel's ray gives a longitude and latitude, where
// the equirectangular picture is sampled bilinearly.
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "Assets/Gfx/MeshBuilder.h"
#include "Engine/Base/RectilinearCamera.h"
#include "Engine/Render/RenderObject.h"
#include "Engine/Render/RenderPassPool.h"
#include "offscreen_engine.h"

namespace Torvik {
namespace {

const double pi = 3.14159265358979323846;
const double deg = pi / 180.0;
const glm::vec3 up(0.0f, 1.0f, 0.0f);
// Twice as wide as high, so a pixel spans the same angle both ways: 360 / 1024 = 180 / 512, about
// 0.35 degrees.
const int32_t EW = 1024, EH = 512;  // the equirectangular picture
const double dotRadius = 1.5 * deg;

struct Dot {
  double lon, lat;
};
// Two dots lie near the centre of each looking direction used below: ahead, longitude -90 (yaw 90)
// and latitude 45 (pitch 45).
const Dot dots[] = {{8 * deg, 6 * deg},   {-12 * deg, -5 * deg}, {-85 * deg, 4 * deg},
                    {-97 * deg, -7 * deg}, {5 * deg, 50 * deg},   {-6 * deg, 40 * deg}};

// Unit vector with longitude 0, latitude 0 at (0, 0, -1), straight ahead of an unrotated camera.
// Longitude 90 degrees is +X and latitude 90 degrees is +Y.
glm::dvec3 direction(double lon, double lat) {
  return glm::dvec3(std::sin(lon) * std::cos(lat), std::sin(lat), -std::cos(lon) * std::cos(lat));
}

// d must have unit length, as the dot product is used as a cosine. The min keeps rounding from
// pushing it above 1, where acos gives NaN and the comparison would miss the dot. The margin is in
// radians.
bool nearDot(const glm::dvec3& d, double margin) {
  for (const Dot& dot : dots) {
    if (std::acos(std::min(1.0, glm::dot(d, direction(dot.lon, dot.lat)))) < dotRadius + margin) return true;
  }
  return false;
}

// Colour from the direction (continuous at the seam and the poles), black dots.
std::vector<uint8_t> equirect() {
  std::vector<uint8_t> img(static_cast<size_t>(EW) * EH * 4);
  for (int32_t r = 0; r < EH; r++) {
    for (int32_t c = 0; c < EW; c++) {
      // Angles are taken at pixel centres. Row 0 is next to the south pole, which agrees with v =
      // 0 on the mesh.
      const double lon = (c + 0.5) / EW * 2 * pi - pi;
      const double lat = (r + 0.5) / EH * pi - pi / 2;
      const glm::dvec3 d = direction(lon, lat);
      uint8_t* p = &img[(static_cast<size_t>(r) * EW + c) * 4];
      const bool dot = nearDot(d, 0.0);
      // Maps a component from -1..1 to 0..255, so 0 becomes 128 after rounding. check() uses the
      // same formula, unrounded, as the background behind a dot.
      for (int k = 0; k < 3; k++) p[k] = dot ? 0 : static_cast<uint8_t>(std::lround(127.5 * (1.0 + d[k])));
      p[3] = 255;
    }
  }
  return img;
}

const char* const kSphereVS =
    "#version 330 core\n"
    "in vec3 position;\nin vec2 texcoord0;\nuniform vec4 vsParams[4];\nout vec2 uv;\n"
    "void main() { uv = texcoord0; gl_Position = mat4(vsParams[0], vsParams[1], vsParams[2], vsParams[3]) * "
    "vec4(position, 1.0); }\n";
const char* const kSphereFS =
    "#version 330 core\n"
    "uniform sampler2D tex;\nin vec2 uv;\nout vec4 color;\n"
    "void main() { color = texture(tex, uv); }\n";

// The UV sphere: longitude along u, latitude along v (v = 0 at the south pole).
class SphereObject : public RenderObject {
 public:
  // Keeps the pointer without copying or owning the picture, which must stay alive until
  // InitRenderResource has uploaded it.
  explicit SphereObject(const std::vector<uint8_t>* picture) : RenderObject("sphere", up), picture(picture) {}

  int32_t InitRenderResource() override {
    ShaderSetup shader{Locator("sphere-shader")};
    shader.SetProgramFromSources(ShaderLang::GLSL330, kSphereVS, kSphereFS);
    shader.SetInputLayout(test::QuadLayout());
    // 64 bytes are the four vec4 columns of the matrix. OnRender passes the same 11, slot 0 and
    // size when it sends the block.
    shader.AddUniformBlock("vsParams", "vsParams", 11, 64, ShaderStage::VS, 0);
    shader.AddTexture("tex", TextureType::Texture2D, ShaderStage::FS, 0);
    const Id shd = gfx()->CreateOrGetResourceFromCache(shader);
    this->pipeline = gfx()->CreateOrGetResourceFromCache(PipelineSetup::FromLayoutAndShader(test::QuadLayout(), shd));

    const int32_t nLon = 128, nLat = 64;
    MeshBuilder mb;
    // One extra column repeats the seam: i = 0 and i = 128 share a position but have u = 0 and u =
    // 1. Without it the last strip would interpolate u backwards across the whole picture. The 129
    // * 65 = 8385 vertices fit 16-bit indices.
    mb.NumVertices = (nLon + 1) * (nLat + 1);
    mb.NumIndices = nLon * nLat * 6;
    mb.IndicesType = IndexType::Index16;
    mb.Layout = test::QuadLayout();
    mb.PrimitiveGroups.Add(PrimitiveGroup(0, mb.NumIndices));
    mb.Begin();
    for (int32_t j = 0; j <= nLat; j++) {
      for (int32_t i = 0; i <= nLon; i++) {
        const double u = static_cast<double>(i) / nLon, v = static_cast<double>(j) / nLat;
        const glm::dvec3 p = 10.0 * direction(u * 2 * pi - pi, v * pi - pi / 2);
        const int32_t k = j * (nLon + 1) + i;
        mb.Vertex(k, VertexAttr::Position, static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
        mb.Vertex(k, VertexAttr::TexCoord0, static_cast<float>(u), static_cast<float>(v));
      }
    }
    int32_t tri = 0;
    for (int32_t j = 0; j < nLat; j++) {
      for (int32_t i = 0; i < nLon; i++) {
        // Corners of one grid cell: a and b on the lower latitude, c and d above them. The first
        // cell has a = 0, b = 1, c = 129, d = 130, and its two triangles share the diagonal a-d.
        const uint32_t a = j * (nLon + 1) + i, b = a + 1, c = a + nLon + 1, d = c + 1;
        mb.Triangle(tri++, a, b, d).Triangle(tri++, a, d, c);
      }
    }
    SetupAndData<MeshSetup> mesh = mb.Build();
    this->mesh = gfx()->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());

    TextureSetup tex = TextureSetup::FromPixelData2D(EW, EH, 1, PixelFormat::RGBA8);
    tex.Sampler.MinFilter = TextureFilterMode::Linear;
    tex.Sampler.MagFilter = TextureFilterMode::Linear;
    // Longitude is periodic, so filtering at the seam must blend the last column with the first.
    // Latitude ends at the poles and is clamped.
    tex.Sampler.WrapU = TextureWrapMode::Repeat;
    tex.Sampler.WrapV = TextureWrapMode::ClampToEdge;
    tex.ImageData.NumFaces = 1;
    tex.ImageData.NumMipMaps = 1;
    tex.ImageData.Sizes[0][0] = EW * EH * 4;
    this->texture = gfx()->CreateResource(tex, this->picture->data(), EW * EH * 4);
    // Zero means success; a failure of any of the three resources gives 1.
    return this->pipeline.IsValid() && this->mesh.IsValid() && this->texture.IsValid() ? 0 : 1;
  }

  int32_t OnRender(Camera* camera) override {
    // Read from the right: object to world, world to camera, camera to clip space. glm stores the
    // columns one after another, the order in which the shader rebuilds its mat4.
    const glm::mat4 mvp = camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix();
    DrawState ds;
    ds.Pipeline = this->pipeline;
    ds.Mesh[0] = this->mesh;
    ds.FSTexture[0] = this->texture;
    gfx()->ApplyDrawState(ds);
    gfx()->applyUniformBlock(ShaderStage::VS, 0, 11, reinterpret_cast<const uint8_t*>(glm::value_ptr(mvp)), 64);
    gfx()->Draw(0, 1);
    return 0;
  }

 private:
  const std::vector<uint8_t>* picture;
  Id pipeline, mesh, texture;
};

// Angles are in radians. A zoom of 2 halves the tangent of the half field of view rather than the
// angle itself.
struct View {
  const char* name;
  double yaw, pitch, zoom, nodeRoll;
};

// Vertical field of view in radians, given to both the camera and the oracle so that they describe
// the same frustum.
const double fov = 1.0;

// Camera-space ray of the NDC point, then world through yaw and pitch, then
// into the sphere's frame (undoing its roll).
glm::dvec3 rayOf(const View& v, double aspect, double x, double y) {
  // For a 4:3 rect at zoom 1, ty = tan(0.5) = 0.546 and tx = 0.728; zoom 2 halves both.
  const double ty = std::tan(fov / 2.0) / v.zoom, tx = ty * aspect;
  const double cx = x * tx, cy = y * ty, cz = -1;
  // Pitch about X comes first and yaw about Y second, matching render(), whose yaw * pitch matrix
  // applies pitch to a vector first.
  const double py = cy * std::cos(v.pitch) - cz * std::sin(v.pitch), pz = cy * std::sin(v.pitch) + cz * std::cos(v.pitch);
  const double wx = cx * std::cos(v.yaw) + pz * std::sin(v.yaw), wz = -cx * std::sin(v.yaw) + pz * std::cos(v.yaw);
  const double r = -v.nodeRoll;
  const glm::dvec3 d(wx * std::cos(r) - py * std::sin(r), wx * std::sin(r) + py * std::cos(r), wz);
  return glm::normalize(d);
}

// The NDC point where a sphere direction lands, or false when behind.
bool project(const View& v, double aspect, const glm::dvec3& local, double& x, double& y) {
  // Runs the steps of rayOf backwards: the node's roll, then yaw undone, then pitch undone.
  const double r = v.nodeRoll;
  const double wx = local.x * std::cos(r) - local.y * std::sin(r), py = local.x * std::sin(r) + local.y * std::cos(r);
  const double wz = local.z;
  const double cx = wx * std::cos(v.yaw) - wz * std::sin(v.yaw), pz = wx * std::sin(v.yaw) + wz * std::cos(v.yaw);
  const double cy = py * std::cos(v.pitch) + pz * std::sin(v.pitch), cz = -py * std::sin(v.pitch) + pz * std::cos(v.pitch);
  // The camera looks along -z, so this rejects points beside or behind it and also keeps the
  // division below away from zero. x and y stay unset in that case.
  if (cz >= 0) return false;
  const double ty = std::tan(fov / 2.0) / v.zoom, tx = ty * aspect;
  // For the dot at longitude 8, latitude 6 in the unrotated view, x = tan(8 deg) / 0.728 = 0.193,
  // which is about pixel 94.9 of 160.
  x = cx / -cz / tx;
  y = cy / -cz / ty;
  return true;
}

// Member order matters: the engine is built before the pool that takes its context and destroyed
// after it, and the picture exists before the sphere that points to it.
struct SphereProjection : testing::Test {
  test::OffscreenEngine engine;
  std::vector<uint8_t> picture = equirect();
  std::shared_ptr<Scene> scene = std::make_shared<Scene>("scene", up);
  std::shared_ptr<SphereObject> sphere = std::make_shared<SphereObject>(&picture);
  RenderPassPool pool{engine.ctx(), 2};

  void SetUp() override {
    scene->AddChild(sphere);
    ASSERT_EQ(scene->Init(engine.ctx()), 0);
  }

  // Renders the view into a w x h pool pass with the scene's viewport rect.
  std::vector<uint8_t> render(const View& v, int32_t w, int32_t h, const Scene::ViewportRect& rect) {
    // The aspect ratio comes from the viewport rect, not from the pass, because the rect is what
    // the image fills.
    PerspectiveCamera cam(static_cast<float>(fov), static_cast<float>(rect.width) / rect.height, "cam", up);
    cam.SetZoom(static_cast<float>(v.zoom));
    cam.SetTransformMatrix(glm::rotate(glm::mat4(1.0f), static_cast<float>(v.yaw), glm::vec3(0, 1, 0)) *
                           glm::rotate(glm::mat4(1.0f), static_cast<float>(v.pitch), glm::vec3(1, 0, 0)));
    // The sphere is shared by all views of a test, so it starts from identity and no earlier roll
    // carries over.
    sphere->SetTransformMatrix(glm::mat4(1.0f));
    sphere->RotateZ(static_cast<float>(v.nodeRoll));
    RenderPassItem item = pool.FetchRenderPass(w, h, true, false, TextureWrapMode::ClampToEdge,
                                               TextureFilterMode::Linear);
    Gfx* g = engine.gfx();
    g->BeginPass(item.PassId, PassAction::Clear(glm::vec4(0, 0, 0, 1)));
    scene->viewportRect_ = rect;
    const glm::vec4 viewport(rect.x, rect.y, rect.width, rect.height);
    scene->OnBeforeRender(&cam, viewport);
    EXPECT_EQ(scene->OnRender(&cam), 0);
    scene->OnAfterRender(&cam);
    g->EndPass();
    // The pixels are copied out before the pass goes back to the pool, as the next render of this
    // size may get the same pass and clear it.
    std::vector<uint8_t> out = test::ReadPixels(g, item.PassId, w, h);
    g->CommitFrame();
    pool.ReturnRenderPass(item);
    return out;
  }

  void check(const View& v, int32_t w, int32_t h, const Scene::ViewportRect& rect) {
    SCOPED_TRACE(v.name);
    const std::vector<uint8_t> got = render(v, w, h, rect);
    const double aspect = static_cast<double>(rect.width) / rect.height;
    int64_t compared = 0, within3 = 0;
    int32_t maxError = 0, outside = 0;
    for (int32_t y = 0; y < h; y++) {
      for (int32_t x = 0; x < w; x++) {
        const uint8_t* p = &got[(static_cast<size_t>(y) * w + x) * 4];
        const bool inRect = x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
        if (!inRect) {
          // Outside the rect the black clear colour must survive. Alpha is ignored, being 255
          // there anyway.
          outside += (p[0] || p[1] || p[2]) ? 1 : 0;
          continue;
        }
        // Pixel centre to NDC within the rect: with x = 40, rect.x = 40 and width 96 this is 1 /
        // 96 - 1, about -0.99.
        const double nx = 2.0 * (x - rect.x + 0.5) / rect.width - 1.0;
        const double ny = 2.0 * (y - rect.y + 0.5) / rect.height - 1.0;
        const glm::dvec3 d = rayOf(v, aspect, nx, ny);
        // Leaves out everything within 3 degrees of a dot's centre, the radius plus 1.5. At the
        // hard edge of a dot a tiny shift changes the colour strongly; the centroid test below
        // covers the dots instead.
        if (nearDot(d, 1.5 * deg)) continue;
        // Inverse of direction(). The position handed to Bilinear counts pixel centres at half
        // integers, so longitude 0, latitude 0 lands at (512, 256).
        const double lon = std::atan2(d.x, -d.z), lat = std::atan2(d.y, std::hypot(d.x, d.z));
        double want[4];
        test::Bilinear(picture, EW, EH, (lon + pi) / (2 * pi) * EW, (lat + pi / 2) / pi * EH, want);
        int32_t e = 0;
        for (int k = 0; k < 3; k++) e = std::max(e, static_cast<int32_t>(std::lround(std::fabs(p[k] - want[k]))));
        maxError = std::max(maxError, e);
        within3 += e <= 3 ? 1 : 0;
        compared++;
      }
    }
    // With nothing compared the share is 0, which fails the checks below instead of dividing by
    // zero.
    const double share = compared ? static_cast<double>(within3) / compared : 0.0;
    printf("%s: %lld pixels, %.4f within 3 LSB, max error %d\n", v.name, static_cast<long long>(compared), share,
           maxError);
    // More than half the rect must really be compared, so the skipped zones around the dots cannot
    // hollow out the result.
    EXPECT_GT(compared, rect.width * rect.height / 2);
    EXPECT_GE(share, 0.99);
    EXPECT_LE(maxError, 12);
    EXPECT_EQ(outside, 0);

    // Each visible dot's dark centroid against its projection.
    for (const Dot& dot : dots) {
      double nx, ny;
      // The order of the tests matters: nx and ny are set only when project() returns true. Dots
      // near the border are skipped so their search window is not cut off.
      if (!project(v, aspect, direction(dot.lon, dot.lat), nx, ny) || std::fabs(nx) > 0.8 || std::fabs(ny) > 0.8) {
        continue;
      }
      // Inverse of the pixel-to-NDC step above; the -0.5 makes a whole number mean a pixel centre.
      const double px = rect.x + (nx + 1.0) / 2.0 * rect.width - 0.5;
      const double py = rect.y + (ny + 1.0) / 2.0 * rect.height - 0.5;
      double sx = 0, sy = 0, sw = 0;
      // A window of 25 x 25 pixels. At zoom 2 on 120 rows a dot's radius is about 5.75 pixels near
      // the centre, so the dot fits with room for an offset.
      for (int32_t y = static_cast<int32_t>(py) - 12; y <= static_cast<int32_t>(py) + 12; y++) {
        for (int32_t x = static_cast<int32_t>(px) - 12; x <= static_cast<int32_t>(px) + 12; x++) {
          if (x < 0 || y < 0 || x >= w || y >= h) continue;
          const uint8_t* p = &got[(static_cast<size_t>(y) * w + x) * 4];
          // Darkness against the smooth background of that pixel.
          const glm::dvec3 d = rayOf(v, aspect, 2.0 * (x - rect.x + 0.5) / rect.width - 1.0,
                                     2.0 * (y - rect.y + 0.5) / rect.height - 1.0);
          double dark = 0;
          for (int k = 0; k < 3; k++) dark += std::max(0.0, 127.5 * (1.0 + d[k]) - p[k]);
          // Small differences summed over the three channels are rounding and filtering noise,
          // which would pull the centroid towards the window's centre.
          if (dark < 30) continue;
          sx += x * dark;
          sy += y * dark;
          sw += dark;
        }
      }
      // Zero weight means no dot was found. The assertion leaves check() before the division by
      // sw.
      ASSERT_GT(sw, 0.0) << "dot at " << dot.lon / deg << "," << dot.lat / deg;
      const double cx = sx / sw, cy = sy / sw;
      printf("  dot %.0f,%.0f: centroid off by %.2f px\n", dot.lon / deg, dot.lat / deg, std::hypot(cx - px, cy - py));
      EXPECT_LE(std::hypot(cx - px, cy - py), 1.5) << "dot at " << dot.lon / deg << "," << dot.lat / deg;
    }
  }
};

TEST_F(SphereProjection, ViewsAndZoomsMatchTheOracle) {
  const View views[] = {
      {"ahead", 0, 0, 1, 0},       {"ahead zoom 2", 0, 0, 2, 0},         {"yaw 90", pi / 2, 0, 1, 0},
      {"yaw 90 zoom 2", pi / 2, 0, 2, 0}, {"pitch 45", 0, pi / 4, 1, 0}, {"pitch 45 zoom 2", 0, pi / 4, 2, 0},
  };
  for (const View& v : views) check(v, 160, 120, {0, 0, 160, 120});
}

TEST_F(SphereProjection, NodeRollAndViewportRect) {
  check({"node roll 30", 0, 0, 1, 30 * deg}, 160, 120, {0, 0, 160, 120});
  // The rect leaves a margin on all four sides, so this view is the one that exercises the outside
  // count.
  check({"viewport rect", 0, 0, 1, 0}, 160, 120, {40, 20, 96, 72});
}

}  // namespace
}  // namespace Torvik
