/*
 * Builds the small GL scenes that tests draw, and computes on the CPU what the pixels should be. A
 * test creates a shader, a mesh and a pass through the Gfx facade, draws with DrawMesh(), fetches
 * bytes with ReadPixels() and passes them to Compare() with a reference, for example one made from
 * TestPattern() and Bilinear(). QuadLayout() is used by both the shader setups and the quad mesh,
 * so their vertex inputs agree. The functions at the end reach past the facade into its state, to
 * drive display events and the renderer's program cache.
 */
#include "gfx_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "Assets/Gfx/MeshBuilder.h"

namespace Torvik {
namespace test {

namespace {

// Positions pass through untransformed with w = 1, so mesh coordinates are clip-space coordinates.
const char* const kQuadVS =
    "#version 330 core\n"
    "in vec3 position;\nin vec2 texcoord0;\nout vec2 uv;\n"
    "void main() { uv = texcoord0; gl_Position = vec4(position, 1.0); }\n";
const char* const kTexturedFS =
    "#version 330 core\n"
    "uniform sampler2D tex;\nin vec2 uv;\nout vec4 color;\n"
    "void main() { color = texture(tex, uv); }\n";
// The block is a plain vec4 array of one element, which is the 16 bytes ColorShaderSetup()
// declares for it.
const char* const kColorFS =
    "#version 330 core\n"
    "uniform vec4 fsParams[1];\nin vec2 uv;\nout vec4 color;\n"
    "void main() { color = fsParams[0]; }\n";

}  // namespace

VertexLayout QuadLayout() {
  VertexLayout layout;
  layout.Add(VertexAttr::Position, VertexFormat::Float3).Add(VertexAttr::TexCoord0, VertexFormat::Float2);
  return layout;
}

ShaderSetup TexturedShaderSetup(const char* name) {
  ShaderSetup setup{Locator(name)};
  setup.SetProgramFromSources(ShaderLang::GLSL330, kQuadVS, kTexturedFS);
  setup.SetInputLayout(QuadLayout());
  setup.AddTexture("tex", TextureType::Texture2D, ShaderStage::FS, 0);
  return setup;
}

ShaderSetup ColorShaderSetup(const char* name) {
  ShaderSetup setup{Locator(name)};
  setup.SetProgramFromSources(ShaderLang::GLSL330, kQuadVS, kColorFS);
  setup.SetInputLayout(QuadLayout());
  setup.AddUniformBlock("fsParams", "fsParams", 7, 16, ShaderStage::FS, 0);
  setup.AddUniformBlock("missingBlock", "missingBlock", 8, 16, ShaderStage::FS, 1);
  return setup;
}

// Corners run (x0, y0), (x1, y0), (x1, y1), (x0, y1), and the two triangles share the diagonal
// from corner 0 to corner 2. With x0 < x1 and y0 < y1 both wind counter-clockwise; swapping one
// pair of bounds reverses that.
Id QuadMesh(Gfx* gfx, float x0, float y0, float x1, float y1, float z, float u0, float v0, float u1, float v1,
            Usage::Code usage) {
  MeshBuilder mb;
  mb.NumVertices = 4;
  mb.NumIndices = 6;
  mb.IndicesType = IndexType::Index16;
  mb.Layout = QuadLayout();
  mb.VertexUsage = usage;
  // One group spans all six indices, so drawing group 0 draws the whole quad.
  mb.PrimitiveGroups.Add(PrimitiveGroup(0, 6));
  mb.Begin()
      .Vertex(0, VertexAttr::Position, x0, y0, z)
      .Vertex(0, VertexAttr::TexCoord0, u0, v0)
      .Vertex(1, VertexAttr::Position, x1, y0, z)
      .Vertex(1, VertexAttr::TexCoord0, u1, v0)
      .Vertex(2, VertexAttr::Position, x1, y1, z)
      .Vertex(2, VertexAttr::TexCoord0, u1, v1)
      .Vertex(3, VertexAttr::Position, x0, y1, z)
      .Vertex(3, VertexAttr::TexCoord0, u0, v1)
      .Triangle(0, 0, 1, 2)
      .Triangle(1, 0, 2, 3);
  SetupAndData<MeshSetup> built = mb.Build();
  // The data pointer refers to memory held by built, which therefore has to stay alive during this
  // call.
  return gfx->CreateResource(built.Setup, built.Data.Data(), built.Data.Size());
}

// The texture is created first because the pass setup needs its id. With depth on, that one id
// serves as both colour and depth attachment, since the render target carries its own depth
// format.
Pass MakePass(Gfx* gfx, int32_t width, int32_t height, PixelFormat::Code format, int32_t samples, bool depth) {
  TextureSetup tex = TextureSetup::RenderTarget2D(width, height, format, depth ? PixelFormat::DEPTH : PixelFormat::None);
  tex.SampleCount = samples;
  // Nearest filtering makes a later draw that samples this target return stored texels, not blends
  // of neighbours.
  tex.Sampler.MinFilter = TextureFilterMode::Nearest;
  tex.Sampler.MagFilter = TextureFilterMode::Nearest;
  Pass p;
  p.texture = gfx->CreateResource(tex);
  p.pass = gfx->CreateResource(PassSetup::From(p.texture, depth ? p.texture : Id::InvalidId()));
  return p;
}

Id MakeTexture(Gfx* gfx, int32_t width, int32_t height, PixelFormat::Code format, const void* pixels,
               TextureFilterMode::Code filter, Usage::Code usage) {
  TextureSetup setup = TextureSetup::FromPixelData2D(width, height, 1, format);
  setup.TextureUsage = usage;
  setup.Sampler.MinFilter = filter;
  setup.Sampler.MagFilter = filter;
  // Clamping matches the edge handling of Bilinear().
  setup.Sampler.WrapU = TextureWrapMode::ClampToEdge;
  setup.Sampler.WrapV = TextureWrapMode::ClampToEdge;
  // One tightly packed face with one mip level: 64x48 in a four-byte format is 12288 bytes.
  const int32_t size = PixelFormat::ByteSize(format) * width * height;
  setup.ImageData.NumFaces = 1;
  setup.ImageData.NumMipMaps = 1;
  setup.ImageData.Offsets[0][0] = 0;
  setup.ImageData.Sizes[0][0] = size;
  // Null pixels create the texture without initial data, and the size passed is then 0.
  return gfx->CreateResource(setup, pixels, pixels ? size : 0);
}

std::vector<uint8_t> ReadPixels(Gfx* gfx, const Id& pass, int32_t width, int32_t height, PixelFormat::Code format) {
  // The fill value makes bytes that the read-back did not write stand out from zeros. The cast
  // comes first so that the product is computed in size_t.
  std::vector<uint8_t> out(static_cast<size_t>(PixelFormat::ByteSize(format)) * width * height, 0xEE);
  gfx->ReadFrame(0, 0, width, height, format, out.data(), pass, 0);
  return out;
}

void ApplyState(Gfx* gfx, const Id& pipeline, const Id& mesh, const Id& texture) {
  DrawState ds;
  ds.Pipeline = pipeline;
  ds.Mesh[0] = mesh;
  // Slot 0 is where TexturedShaderSetup() puts "tex". Shaders that sample nothing can leave the id
  // invalid.
  ds.FSTexture[0] = texture;
  gfx->ApplyDrawState(ds);
}

void DrawMesh(Gfx* gfx, const Id& pipeline, const Id& mesh, const Id& texture) {
  ApplyState(gfx, pipeline, mesh, texture);
  gfx->Draw(0, 1);
}

std::vector<uint8_t> TestPattern(int32_t width, int32_t height) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
  std::mt19937 rng(1234);
  for (int32_t y = 0; y < height; y++) {
    for (int32_t x = 0; x < width; x++) {
      uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 4];
      // Runs from 0 in the first column to exactly 255 in the last; at width 64, column 1 gets 255
      // / 63 = 4. The width must be at least 2, or this divides by zero.
      p[0] = static_cast<uint8_t>((x * 255) / (width - 1));
      // Squares of 4x4 pixels: (3, 0) gives 0 + 0, even, so 20; (4, 0) gives 1 + 0, odd, so 230.
      p[1] = ((x / 4 + y / 4) % 2) ? 230 : 20;
      // One draw per pixel in row order from a fixed seed, so the noise is the same on each call;
      // reordering the loops would change the image.
      p[2] = static_cast<uint8_t>(rng() & 0xFF);
      p[3] = 255;
    }
  }
  return px;
}

std::string ErrorStats::ToString() const {
  char text[96];
  snprintf(text, sizeof(text), "max error %d, mean error %.4f over %lld values", this->max, this->mean,
           static_cast<long long>(this->count));
  return text;
}

namespace {

// Both sides are widened to double before subtracting, so byte differences cannot wrap and float
// references keep their fractions.
template <class T>
ErrorStats compareValues(const std::vector<uint8_t>& got, const std::vector<T>& want) {
  ErrorStats s;
  const size_t n = std::min(got.size(), want.size());
  double sum = 0.0;
  for (size_t i = 0; i < n; i++) {
    const double e = std::fabs(static_cast<double>(got[i]) - static_cast<double>(want[i]));
    // The maximum is rounded to whole steps: an error of 0.4 counts as 0, and 0.5 as 1. The mean
    // keeps the fractions.
    s.max = std::max(s.max, static_cast<int32_t>(std::lround(e)));
    sum += e;
  }
  s.count = static_cast<int64_t>(n);
  s.mean = n ? sum / n : 0.0;
  // Only the common length was compared; 9999 is more than two bytes can differ, so a size
  // mismatch shows up in max even if the shared part is equal.
  if (got.size() != want.size()) s.max = 9999;
  return s;
}

}  // namespace

ErrorStats Compare(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  return compareValues(got, want);
}

ErrorStats Compare(const std::vector<uint8_t>& got, const std::vector<float>& want) {
  return compareValues(got, want);
}

void Bilinear(const std::vector<uint8_t>& image, int32_t width, int32_t height, double s, double t, double out[4]) {
  // Texel centres lie at half coordinates. s = 0.5 gives fx = 0 and texel 0 alone; s = 1.0 gives
  // fx = 0.5, an even mix of texels 0 and 1.
  const double fx = s - 0.5;
  const double fy = t - 0.5;
  // floor, not truncation: s = 0 gives fx = -0.5, x0 = -1 and ax = 0.5, and both neighbours clamp
  // to texel 0. Truncating would give x0 = 0 and a negative weight.
  const int32_t x0 = static_cast<int32_t>(std::floor(fx));
  const int32_t y0 = static_cast<int32_t>(std::floor(fy));
  const double ax = fx - x0;
  const double ay = fy - y0;
  auto at = [&](int32_t x, int32_t y, int32_t c) {
    x = std::min(std::max(x, 0), width - 1);
    y = std::min(std::max(y, 0), height - 1);
    return static_cast<double>(image[(static_cast<size_t>(y) * width + x) * 4 + c]);
  };
  for (int32_t c = 0; c < 4; c++) {
    const double top = at(x0, y0, c) * (1 - ax) + at(x0 + 1, y0, c) * ax;
    const double bottom = at(x0, y0 + 1, c) * (1 - ax) + at(x0 + 1, y0 + 1, c) * ax;
    out[c] = top * (1 - ay) + bottom * ay;
  }
}

_priv::gfxState* StateOf(Gfx* gfx) { return gfx->State(); }

}  // namespace test
}  // namespace Torvik

#include "gfx_probe.h"

namespace Torvik {
namespace test {

// Runs both display steps directly, without a frame around them, and refreshes the attributes
// before events are processed.
void ProcessDisplayEvents(Gfx* gfx) {
  gfx->State()->displayManager.RefreshDisplayAttrs();
  gfx->State()->displayManager.ProcessSystemEvents();
}

uint32_t CachedProgram(Gfx* gfx) { return gfx->State()->renderer.cachedProgram(); }

// Goes through the renderer's own useProgram() instead of setting a field here; CachedProgram()
// reads the value back.
void SetCachedProgram(Gfx* gfx, uint32_t program) { gfx->State()->renderer.useProgram(program); }

}  // namespace test
}  // namespace Torvik
