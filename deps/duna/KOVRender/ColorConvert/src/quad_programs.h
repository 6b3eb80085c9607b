// Programs of the quad drawer: a plain textured quad, box-sampled fetch for
// downscaling, and repeat and mirror padding of an image inside a larger
// buffer.
#pragma once

#include "media_fetch.h"

namespace kovrender {

namespace glsl {
// uv = (VSParam[4..7] * (texcoord0, 0, 1)).xy; gl_Position = VSParam[0..3] * position.
extern const char* const kUvMatrixVertexMain;
}  // namespace glsl

constexpr uint32_t kQuadVSParamHash = 1823451305u;
constexpr uint32_t kPaddingFSParamsHash = 423394415u;
constexpr uint32_t kNormalVSParamHash = 2635524038u;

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

// A textured mesh. VSParam: the position matrix. TexFormatParam: the media
// texture's uv matrix, colour matrix, chroma offset, box size and size.
// FSParam x > 0: the fragment writes its own depth. "samplerImage" (with its
// chroma planes in the _NV12 and _YUV forms), "samplerImageRight" unread.
struct NormalProgram {
  static const ProgramTable& Table();
  static Torvik::ShaderSetup Setup() { return kovrender::Setup(Table()); }
};
struct NormalProgram_NV12 {
  static const ProgramTable& Table();
  static Torvik::ShaderSetup Setup() { return kovrender::Setup(Table()); }
};
struct NormalProgram_YUV {
  static const ProgramTable& Table();
  static Torvik::ShaderSetup Setup() { return kovrender::Setup(Table()); }
};

}  // namespace kovrender
