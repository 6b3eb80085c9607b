// Programs of the quad drawer: a plain textured quad, box-sampled fetch for
// downscaling, and repeat and mirror padding of an image inside a larger
// buffer.
#pragma once

#include "shader_program.h"

namespace kovrender {

namespace glsl {
// uv = (VSParam[4..7] * (texcoord0, 0, 1)).xy; gl_Position = VSParam[0..3] * position.
extern const char* const kUvMatrixVertexMain;
// vec4 boxSample(sampler2D tex, vec2 uv, vec2 box, vec2 size): the texture at
// uv when both box sides are at most 1.1, else the mean of the texels whose
// centres the box around uv covers (box and size in texels).
extern const char* const kBoxSampledFetch;
}  // namespace glsl

constexpr uint32_t kQuadVSParamHash = 1823451305u;
constexpr uint32_t kPaddingFSParamsHash = 423394415u;
constexpr uint32_t kNormalVSParamHash = 2635524038u;
constexpr uint32_t kTexFormatParamHash = 2597603981u;

// VSParam: the position matrix, then the texture-coordinate matrix; "tex" at slot 0.
struct QuadProgram {
  static const ProgramTable& Table();
  static Torvik::ShaderSetup Setup() { return kovrender::Setup(Table()); }
};

// As QuadProgram; FSParams x and y the left and right margins as ratios of
// the image width, filled with the image's wrapped-around columns.
struct RepeatPaddingProgram {
  static const ProgramTable& Table();
  static Torvik::ShaderSetup Setup() { return kovrender::Setup(Table()); }
};

// As QuadProgram; FSParams x and y the right and bottom margins as ratios of
// the image size, filled with the mirrored image.
struct MirrorPaddingProgram {
  static const ProgramTable& Table();
  static Torvik::ShaderSetup Setup() { return kovrender::Setup(Table()); }
};

// VSParam: the position matrix. TexFormatParam: rows 0-3 the texture-coordinate
// matrix, row 8 zw the box size, row 9 xy the texture size. A second fragment
// block FSParam (slot 1) and texture "tex1" (slot 1) are declared for callers
// that blend a second picture.
struct NormalProgram {
  static const ProgramTable& Table();
  static Torvik::ShaderSetup Setup() { return kovrender::Setup(Table()); }
};

}  // namespace kovrender
