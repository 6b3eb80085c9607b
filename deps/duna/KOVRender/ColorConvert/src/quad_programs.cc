#include "quad_programs.h"

namespace kovrender {

namespace glsl {
const char* const kUvMatrixVertexMain =
    "void main() {\n"
    "  uv = (mat4(VSParam[4], VSParam[5], VSParam[6], VSParam[7]) * vec4(texcoord0, 0.0, 1.0)).xy;\n"
    "  gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * position;\n"
    "}\n";
const char* const kBoxSampledFetch =
    "vec4 boxSample(sampler2D src, vec2 at, vec2 box, vec2 size) {\n"
    "  if (box.x <= 1.1 && box.y <= 1.1) return texture(src, at);\n"
    "  vec2 p = at * size;\n"
    "  ivec2 lo = ivec2(ceil(p - 0.5 * box - 0.5));\n"
    "  ivec2 hi = ivec2(ceil(p + 0.5 * box - 0.5)) - 1;\n"
    "  ivec2 last = ivec2(size) - 1;\n"
    "  lo = clamp(lo, ivec2(0), last);\n"
    "  hi = clamp(hi, lo, min(last, lo + 63));\n"
    "  vec4 sum = vec4(0.0);\n"
    "  for (int y = lo.y; y <= hi.y; ++y)\n"
    "    for (int x = lo.x; x <= hi.x; ++x) sum += texelFetch(src, ivec2(x, y), 0);\n"
    "  return sum / float((hi.x - lo.x + 1) * (hi.y - lo.y + 1));\n"
    "}\n";
}  // namespace glsl

namespace {

using Torvik::ShaderStage;
using Torvik::TextureType;

// One hash per block layout where no other program fixes it.
constexpr uint32_t kNormalFSParamHash = 1094785233u;

const ProgramBlock kQuadVSParam{"VSParam", kQuadVSParamHash, 8, ShaderStage::VS, 0};
const ProgramBlock kPaddingFSParams{"FSParams", kPaddingFSParamsHash, 1, ShaderStage::FS, 0};
const ProgramTexture kTex{"tex", TextureType::Texture2D, 0};

}  // namespace

const ProgramTable& QuadProgram::Table() {
  static const ProgramTable table{"QuadProgram", {kQuadVSParam}, {kTex}, glsl::kUvMatrixVertexMain,
                                  "void main() { fragColor = texture(tex, uv); }\n"};
  return table;
}

const ProgramTable& RepeatPaddingProgram::Table() {
  static const ProgramTable table{
      "RepeatPaddingProgram",
      {kQuadVSParam, kPaddingFSParams},
      {kTex},
      glsl::kUvMatrixVertexMain,
      "void main() {\n"
      "  float left = FSParams[0].x, right = FSParams[0].y;\n"
      "  float u = fract(uv.x * (1.0 + left + right) - left);\n"
      "  fragColor = texture(tex, vec2(u, uv.y));\n"
      "}\n"};
  return table;
}

const ProgramTable& MirrorPaddingProgram::Table() {
  static const ProgramTable table{
      "MirrorPaddingProgram",
      {kQuadVSParam, kPaddingFSParams},
      {kTex},
      glsl::kUvMatrixVertexMain,
      "void main() {\n"
      "  vec2 t = uv * (1.0 + FSParams[0].xy);\n"
      "  t = mix(t, 2.0 - t, step(1.0, t));\n"
      "  fragColor = texture(tex, t);\n"
      "}\n"};
  return table;
}

const ProgramTable& NormalProgram::Table() {
  static const ProgramTable table{
      "NormalProgram",
      {{"VSParam", kNormalVSParamHash, 4, ShaderStage::VS, 0},
       {"TexFormatParam", kTexFormatParamHash, 10, ShaderStage::FS, 0},
       {"FSParam", kNormalFSParamHash, 1, ShaderStage::FS, 1}},
      {kTex, {"tex1", TextureType::Texture2D, 1}},
      glsl::kMatrixVertexMain,
      std::string(glsl::kBoxSampledFetch) +
          "void main() {\n"
          "  vec2 t = (mat4(TexFormatParam[0], TexFormatParam[1], TexFormatParam[2], TexFormatParam[3]) *\n"
          "            vec4(uv, 0.0, 1.0)).xy;\n"
          "  fragColor = boxSample(tex, t, TexFormatParam[8].zw, TexFormatParam[9].xy);\n"
          "}\n"};
  return table;
}

}  // namespace kovrender
