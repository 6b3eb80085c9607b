/*
 * Keeps the tables and GLSL of two programs: NV12 planes in rectangle textures, and external
 * images under GLSL ES. Both fragment bodies build the colour matrix from FSParam and hand it to
 * the shared yuvToRgb. The rectangle table goes through the common GLSL 330 set-up, while the
 * external one has its sources written whole, since the shared declarations have no external
 * sampler.
 */
#include "native_texture_programs.h"

namespace kovrender {

namespace {

using Torvik::ShaderStage;
using Torvik::TextureType;

// Each vec4 becomes a column of m, so FSParam holds the matrix in column-major order.
const char* const kFsColorMatrix = "  mat4 m = mat4(FSParam[0], FSParam[1], FSParam[2], FSParam[3]);\n";

}  // namespace

// uv counts luma texels and the chroma plane is half as wide and high: luma centre (10.5, 6.5)
// reads chroma at (5.25, 3.25), inside texel (5, 3). 0.50196 is 128/255, the zero point of 8-bit
// chroma.
const ProgramTable& OpenGLTextureRectNV12ToRgbProgram::Table() {
  static const ProgramTable table{
      "OpenGLTextureRectNV12ToRgbProgram",
      {{"VSParam", 2635524038u, 4, ShaderStage::VS, 0}, {"FSParam", 2635524038u, 4, ShaderStage::FS, 0}},
      {{"yTexture", TextureType::TextureRectangle, 0}, {"uvTexture", TextureType::TextureRectangle, 1}},
      glsl::kMatrixVertexMain,
      std::string(glsl::kYuvToRgb) + "void main() {\n" + kFsColorMatrix +
          "  vec3 yuv = vec3(texture(yTexture, uv).r, texture(uvTexture, uv * 0.5).rg - vec2(0.50196));\n"
          "  fragColor = vec4(clamp(yuvToRgb(yuv, m).rgb, 0.0, 1.0), 1.0);\n"
          "}\n"};
  return table;
}

// Without the extension the sampler already gives RGB; the 0.0001 share of the matrix result is
// too small to see but keeps FSParam an active uniform.
const ProgramTable& OpenGLOESToRgbProgram::Table() {
  static const ProgramTable table{
      "OpenGLOESToRgbProgram",
      {{"VSParam", 1032524738u, 4, ShaderStage::VS, 0}, {"FSParam", 1630524071u, 4, ShaderStage::FS, 0}},
      {{"tex", TextureType::TextureExternal, 0}},
      glsl::kMatrixVertexMain,
      std::string(glsl::kYuvToRgb) +
          "void main() {\n" + kFsColorMatrix +
          "#ifdef GL_EXT_YUV_target\n"
          "  vec3 yuv = texture(tex, uv).xyz - vec3(0.0, 0.50196, 0.50196);\n"
          "  fragColor = vec4(yuvToRgb(yuv, m).rgb, 1.0);\n"
          "#else\n"
          "  vec4 rgb = texture(tex, uv);\n"
          "  fragColor = vec4(mix(rgb.rgb, yuvToRgb(rgb.rgb, m).rgb, 0.0001), 1.0);\n"
          "#endif\n"
          "}\n"};
  return table;
}

// GLSL wants #version first and the #extension lines ahead of the declarations, so the table's
// bodies are appended last.
Torvik::ShaderSetup OpenGLOESToRgbProgram::Setup() {
  const ProgramTable& table = Table();
  const std::string vs =
      "#version 300 es\nprecision highp float;\nin vec4 position;\nin vec2 texcoord0;\nout vec2 uv;\n"
      "uniform vec4 VSParam[4];\n" + table.vertexBody;
  const std::string fs =
      "#version 300 es\n"
      "#extension GL_OES_EGL_image_external_essl3 : require\n"
      "#extension GL_EXT_YUV_target : enable\n"
      "precision highp float;\nin vec2 uv;\nout vec4 fragColor;\nuniform vec4 FSParam[4];\n"
      "#ifdef GL_EXT_YUV_target\n"
      "uniform __samplerExternal2DY2YEXT tex;\n"
      "#else\n"
      "uniform samplerExternalOES tex;\n"
      "#endif\n" + table.fragmentBody;
  return SetupWithSources(table, Torvik::ShaderLang::GLSLES3, vs, fs);
}

}  // namespace kovrender
