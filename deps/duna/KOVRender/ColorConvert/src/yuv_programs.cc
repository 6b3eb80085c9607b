/*
 * Builds the two programs that turn YUV planes in 2D textures into RGB. They share the vertex
 * body, both uniform blocks and a fragment template, into which each puts its own plane lookup and
 * output expression.
 */
#include "yuv_programs.h"

namespace kovrender {

namespace {

using Torvik::ShaderStage;
using Torvik::TextureType;

const ProgramBlock kVSParam{"VSParam", 2635524038u, 4, ShaderStage::VS, 0};
// Five rows, 80 bytes: the matrix and a row whose x is the chroma offset.
const ProgramBlock kYuvFSParam{"FSParam", 3733776548u, 5, ShaderStage::FS, 0};

// Both arguments are GLSL expressions pasted into main. fetch must yield a vec3 and may use uv and
// offset; output must yield a vec4 and may use rgb as well.
std::string FragmentMain(const char* fetch, const char* output) {
  return std::string(glsl::kYuvToRgb) +
         "void main() {\n"
         "  mat4 m = mat4(FSParam[0], FSParam[1], FSParam[2], FSParam[3]);\n"
         "  float offset = FSParam[4].x;\n"
         "  vec3 yuv = " + fetch + ";\n"
         "  vec4 rgb = yuvToRgb(yuv, m);\n"
         "  fragColor = " + output + ";\n"
         "}\n";
}

}  // namespace

// The output is the raw product, so alpha comes from the matrix's last row and values are not
// clamped in the shader.
const ProgramTable& NV12ToRGBProgram::Table() {
  static const ProgramTable table{
      "NV12ToRGBProgram",
      {kVSParam, kYuvFSParam},
      {{"yTexture", TextureType::Texture2D, 0}, {"uvTexture", TextureType::Texture2D, 1}},
      glsl::kMatrixVertexMain,
      FragmentMain("vec3(texture(yTexture, uv).r, texture(uvTexture, uv).rg - vec2(offset))", "rgb")};
  return table;
}

// U and V come from separate one-channel planes, and the offset is taken from each before the
// matrix.
const ProgramTable& YUV420PToRGBProgram::Table() {
  static const ProgramTable table{
      "YUV420PToRGBProgram",
      {kVSParam, kYuvFSParam},
      {{"yTexture", TextureType::Texture2D, 0},
       {"uTexture", TextureType::Texture2D, 1},
       {"vTexture", TextureType::Texture2D, 2}},
      glsl::kMatrixVertexMain,
      FragmentMain("vec3(texture(yTexture, uv).r, texture(uTexture, uv).r - offset, texture(vTexture, uv).r - offset)",
                   "vec4(clamp(rgb.rgb, 0.0, 1.0), 1.0)")};
  return table;
}

}  // namespace kovrender
