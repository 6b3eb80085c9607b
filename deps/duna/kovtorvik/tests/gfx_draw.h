// Drawing helpers of the GL tests: small shaders, quads, passes and read-back
// through the real facade, plus CPU references and error statistics.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Gfx/Gfx.h"
#include "Gfx/private/gfxState.h"

namespace Torvik {
namespace test {

// Position (Float3) and texcoord0 (Float2).
VertexLayout QuadLayout();
// Samples "tex" (FS slot 0) at texcoord0.
ShaderSetup TexturedShaderSetup(const char* name = "test-textured");
// Draws the colour of the FS uniform block "fsParams" (slot 0); declares a
// second block "missingBlock" (slot 1) the program does not have.
ShaderSetup ColorShaderSetup(const char* name = "test-color");
// A quad from (x0, y0) to (x1, y1) in clip space at depth z, with texture
// coordinates u0..u1 and v0..v1 along x and y.
Id QuadMesh(Gfx* gfx, float x0, float y0, float x1, float y1, float z = 0.0f, float u0 = 0.0f, float v0 = 0.0f,
            float u1 = 1.0f, float v1 = 1.0f, Usage::Code usage = Usage::Immutable);

struct Pass {
  Id texture;
  Id pass;
};
Pass MakePass(Gfx* gfx, int32_t width, int32_t height, PixelFormat::Code format = PixelFormat::RGBA8,
              int32_t samples = 1, bool depth = false);
Id MakeTexture(Gfx* gfx, int32_t width, int32_t height, PixelFormat::Code format, const void* pixels,
               TextureFilterMode::Code filter, Usage::Code usage = Usage::Immutable);

// Whole-pass read-back; rows bottom first.
std::vector<uint8_t> ReadPixels(Gfx* gfx, const Id& pass, int32_t width, int32_t height,
                                PixelFormat::Code format = PixelFormat::RGBA8);

// Binds pipeline, mesh and optional fragment texture; DrawMesh also draws.
void ApplyState(Gfx* gfx, const Id& pipeline, const Id& mesh, const Id& texture = Id::InvalidId());
void DrawMesh(Gfx* gfx, const Id& pipeline, const Id& mesh, const Id& texture = Id::InvalidId());

// A 64x48 RGBA8 pattern: gradient, checker and noise in the three colour
// channels, alpha 255. Rows in upload order (row 0 first).
std::vector<uint8_t> TestPattern(int32_t width = 64, int32_t height = 48);

struct ErrorStats {
  int32_t max = 0;
  double mean = 0.0;
  int64_t count = 0;
  std::string ToString() const;
};
ErrorStats Compare(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want);
ErrorStats Compare(const std::vector<uint8_t>& got, const std::vector<float>& want);

// Bilinear sample of an RGBA8 image at texel coordinates (s, t), clamped at the edges.
void Bilinear(const std::vector<uint8_t>& image, int32_t width, int32_t height, double s, double t, double out[4]);

// The GL objects of a set-up facade's state.
_priv::gfxState* StateOf(Gfx* gfx);

}  // namespace test
}  // namespace Torvik
