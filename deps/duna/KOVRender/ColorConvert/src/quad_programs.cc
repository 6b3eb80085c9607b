/*
 * Builds the tables of the quad drawer's programs and of a textured mesh. The quad and padding
 * programs share one vertex body, one vertex block and one texture, and differ in how the fragment
 * turns uv into a lookup. The mesh program is described once and passed through MediaProgram for
 * the RGB, NV12 and YUV forms.
 */
#include "quad_programs.h"

namespace kovrender {

namespace glsl {
// The 1.0 in the last component lets the translation of the texture matrix take effect.
const char* const kUvMatrixVertexMain =
    "void main() {\n"
    "  uv = (mat4(VSParam[4], VSParam[5], VSParam[6], VSParam[7]) * vec4(texcoord0, 0.0, 1.0)).xy;\n"
    "  gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * position;\n"
    "}\n";
}  // namespace glsl

namespace {

using Torvik::ShaderStage;
using Torvik::TextureType;

// One hash per block layout where no other program fixes it.
constexpr uint32_t kNormalFSParamHash = 1094785233u;

// Eight rows are two matrices, 128 bytes; position comes first, as the vertex body indexes them.
const ProgramBlock kQuadVSParam{"VSParam", kQuadVSParamHash, 8, ShaderStage::VS, 0};
const ProgramBlock kPaddingFSParams{"FSParams", kPaddingFSParamsHash, 1, ShaderStage::FS, 0};
const ProgramTexture kTex{"tex", TextureType::Texture2D, 0};

}  // namespace

const ProgramTable& QuadProgram::Table() {
  static const ProgramTable table{"QuadProgram", {kQuadVSParam}, {kTex}, glsl::kUvMatrixVertexMain,
                                  "void main() { fragColor = texture(tex, uv); }\n"};
  return table;
}

// The quad spans the margins too, so uv.x is stretched to image widths and shifted by the left
// margin, then fract wraps it. With both margins 0.25, uv.x 0 gives -0.25 and reads column 0.75,
// 0.5 stays at 0.5, and 1 gives 1.25 and reads 0.25.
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

// Past 1 the coordinate folds back as 2 - t. With a margin of 0.25, uv 0.4 gives 0.5 and is kept,
// while uv 1 gives 1.25 and reads 0.75. Margins up to 1 keep the result within 0 to 1.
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

namespace {

// FSParam takes fragment slot 1 because MediaProgram adds a block of its own at slot 0. The body
// calls fetch_samplerImage without defining it, so that function has to come from MediaProgram as
// well, which lets one body serve the three plane layouts.
MediaProgramDesc NormalDesc() {
  return {"NormalProgram",
          {{"VSParam", kNormalVSParamHash, 4, ShaderStage::VS, 0},
           {"FSParam", kNormalFSParamHash, 1, ShaderStage::FS, 1}},
          {{"samplerImage", true}, {"samplerImageRight", true}},
          glsl::kMatrixVertexMain,
          "void main() {\n"
          "  fragColor = fetch_samplerImage(uv);\n"
          // Without the flag the depth is the window depth too; the term under
          // float precision keeps the flag a live uniform.
          "  gl_FragDepth = FSParam[0].x > 0.0 ? gl_FragCoord.z : gl_FragCoord.z + 1.0e-12 * FSParam[0].x;\n"
          "}\n",
          1.1f};
}

}  // namespace

const ProgramTable& NormalProgram::Table() {
  static const ProgramTable table = MediaProgram(NormalDesc(), MediaVariant::RGB);
  return table;
}
const ProgramTable& NormalProgram_NV12::Table() {
  static const ProgramTable table = MediaProgram(NormalDesc(), MediaVariant::NV12);
  return table;
}
const ProgramTable& NormalProgram_YUV::Table() {
  static const ProgramTable table = MediaProgram(NormalDesc(), MediaVariant::YUV);
  return table;
}

}  // namespace kovrender
