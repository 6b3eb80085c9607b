/*
 * Builds shader set-ups from GLSL texts and from lists of the uniform blocks and textures those
 * texts use. The media programs go through description functions, which the family macro hands to
 * MediaSetup as template arguments to get an RGB, an NV12 and a YUV variant. The other programs
 * keep a static table in their own Setup and pass it to the free function of that name. Uniforms
 * reach the GLSL as vec4 arrays, so the row count and row order in a description must agree with
 * the indices its text reads. Where a text builds a mat4 from four rows, each row becomes one
 * column of the matrix.
 */
#include "render_programs.h"

#include "quad_programs.h"

namespace kovrender {

namespace {

using Torvik::ShaderStage;
using Torvik::TextureType;


// Passes the position through with no matrix, so the mesh must already be in clip space and have a
// vec4 position. A program using it needs no vertex-stage block.
const char* const kFilterVertexMain =
    "void main() {\n"
    "  uv = texcoord0;\n"
    "  gl_Position = position;\n"
    "}\n";


// The fragment turns uv into a direction, rotates it and turns it back into a panorama coordinate
// for the fetch. The direction has w = 0, so a translation in the matrix has no effect. The block
// sits in fragment slot 1 because the media set-up puts a block of its own in slot 0.
MediaProgramDesc EquiPlaneDesc() {
  return {"EquiPlaneProgram",
          {kMvpTexVSParam, {"FSParam", kEquiRotationFSParamHash, 4, ShaderStage::FS, 1}},
          {{"samplerImage", true}, {"samplerImageRight", true}},
          glsl::kUvMatrixVertexMain,
          std::string(glsl::kSphereDirections) +
              "void main() {\n"
              "  mat4 r = mat4(FSParam[0], FSParam[1], FSParam[2], FSParam[3]);\n"
              "  vec3 d = (r * vec4(equiDir(uv), 0.0)).xyz;\n"
              "  fragColor = fetch_samplerImage(dirToEqui(d));\n"
              "}\n"};
}

// Rows 0 to 3 hold the rotation and row 4 x the largest ordinate, so uv.y from 0 to 1 covers -top
// to +top. atan(sinh(y)) is the inverse Mercator latitude, and phi is the angle from +y. At uv.y =
// 0.5, y is 0, phi is PI / 2 and the direction lies on the equator; with top = PI, uv.y = 1 gives
// a latitude of about 85.05 degrees.
MediaProgramDesc MercatorDesc() {
  return {"MercatorPlaneProgram",
          {kMvpTexVSParam, {"FSParam", kMercatorFSParamHash, 5, ShaderStage::FS, 1}},
          {{"samplerImage", true}, {"samplerImageRight", true}},
          glsl::kUvMatrixVertexMain,
          std::string(glsl::kSphereDirections) +
              "void main() {\n"
              "  float y = (uv.y - 0.5) * 2.0 * FSParam[4].x;\n"
              "  float theta = 2.0 * PI * uv.x;\n"
              "  float phi = PI * 0.5 - atan(sinh(y));\n"
              "  vec3 d = vec3(-sin(phi) * sin(theta), cos(phi), sin(phi) * cos(theta));\n"
              "  mat4 r = mat4(FSParam[0], FSParam[1], FSParam[2], FSParam[3]);\n"
              "  fragColor = fetch_samplerImage(dirToEqui((r * vec4(d, 0.0)).xyz));\n"
              "}\n"};
}

MediaProgramDesc PlaneRemapDesc() {
  return {"PlaneRemap",
          {kMvpTexVSParam, {"FSParams", kRemapFSParamsHash, 2, ShaderStage::FS, 1}},
          {{"uvReMapTexture", false}, {"samplerImage", true}, {"samplerImageRight", true}},
          glsl::kUvMatrixVertexMain,
          std::string(glsl::kManualBilinear) +
              "void main() {\n"
              "  vec2 c = uv;\n"
              "  if (FSParams[1].x > 0.0) {\n"
              "    vec2 size = FSParams[0].xy;\n"
              "    vec2 m = uv * (size - 1.0) / size + 0.5 / size;\n"
              "    m.y = 1.0 - m.y;\n"
              "    c = tex2DBiLinear(uvReMapTexture, m, size).xy / FSParams[0].zw;\n"
              "    c.y = 1.0 - c.y;\n"
              "  }\n"
              "  fragColor = fetch_samplerImage(c);\n"
              "}\n",
          1.1f};
}

}  // namespace

// The descriptions are passed as template arguments, so they must stay plain functions without
// parameters.
KOV_MEDIA_FAMILY(EquiPlaneProgram, EquiPlaneDesc)
KOV_MEDIA_FAMILY(MercatorPlaneProgram, MercatorDesc)
KOV_MEDIA_FAMILY(PlaneRemap, PlaneRemapDesc)

Torvik::ShaderSetup NormalProgram2::Setup() {
  // The table is built on the first call and reused by later ones, so repeated calls describe the
  // same program.
  static const ProgramTable table{"NormalProgram2",
                                  {kMvpTexVSParam},
                                  {{"samplerImage", TextureType::Texture2D, 0}},
                                  glsl::kUvMatrixVertexMain,
                                  "void main() { fragColor = texture(samplerImage, uv); }\n"};
  // The namespace must be written out: inside the member function the bare name finds the member
  // Setup, which takes no argument.
  return kovrender::Setup(table);
}

// The vertex stage computes a sphere direction from the texture coordinate and rotates it by rows
// 4 to 7, apart from the matrix in rows 0 to 3 that places the vertex.
Torvik::ShaderSetup StickerFlattenProgram::Setup() {
  // The fragment measures two angles from +y, one towards x and one towards z. The sticker is
  // centred where both are PI, which is the seam of atan, so negative angles are raised by a full
  // turn to keep its halves together. For an angular size of PI / 2, a = PI gives c.x = 0.5 and a
  // = 1.25 PI gives 0. Outside 0 to 1 the result is white with zero alpha. Only ratios of dir are
  // used, so its interpolated length does not matter.
  static const ProgramTable table{
      "StickerFlattenProgram",
      {{"VSParam", kStickerVSParamHash, 8, ShaderStage::VS, 0},
       {"FSParam", kStickerFSParamHash, 1, ShaderStage::FS, 0}},
      {{"tex", TextureType::Texture2D, 0}},
      "out vec3 dir;\n"
      "void main() {\n"
      "  gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) *\n"
      "                vec4(position.x, -position.y, position.z, 1.0);\n"
      "  float phi = 3.14159274 * texcoord0.y;\n"
      "  float theta = 2.0 * 3.14159274 * texcoord0.x + 1.57079637;\n"
      "  vec3 d = vec3(sin(phi) * cos(theta), cos(phi), sin(phi) * sin(theta));\n"
      "  dir = (mat4(VSParam[4], VSParam[5], VSParam[6], VSParam[7]) * vec4(d, 0.0)).xyz;\n"
      "  uv = texcoord0;\n"
      "}\n",
      "in vec3 dir;\n"
      "void main() {\n"
      "  const float PI = 3.14159274;\n"
      "  float a = atan(dir.x, dir.y);\n"
      "  float b = atan(dir.z, dir.y);\n"
      "  if (a < 0.0) a += 2.0 * PI;\n"
      "  if (b < 0.0) b += 2.0 * PI;\n"
      "  vec2 size = FSParam[0].xy;\n"
      "  vec2 c = vec2(-a / size.x + 0.5 + PI / size.x, -b / size.y + 0.5 + PI / size.y);\n"
      "  if (c.x < 0.0 || c.x > 1.0 || c.y < 0.0 || c.y > 1.0) fragColor = vec4(1.0, 1.0, 1.0, 0.0);\n"
      "  else fragColor = texture(tex, c);\n"
      "}\n",
      ProgramInputs::Pos3Tex};
  return kovrender::Setup(table);
}

Torvik::ShaderSetup Remap::Setup() {
  // The compression map leaves the edges and the centre lines in place: c.x = 0.25 moves to about
  // 0.217, while 0, 0.5 and 1 stay. The bilinear filter is done by hand because the neighbours are
  // found by stepping uv through the map, not by one fixed texel. For p.x = 10.3 the base texel is
  // 9, its centre 9.5 and the weight 0.8; for 10.7 they are 10, 10.5 and 0.2. The z flag must be 0
  // or 1, where 1 turns c.y into 1 - c.y.
  static const ProgramTable table{
      "Remap",
      {{"VSParam", kMvpVSParamHash, 4, ShaderStage::VS, 0},
       {"FSParams", kPovRemapFSParamsHash, 1, ShaderStage::FS, 0}},
      {{"tex", TextureType::Texture2D, 0}},
      glsl::kPassVertexMain,
      "const float PI = 3.14159274;\n"
      "vec2 GetPOVCompressMap(vec2 c) {\n"
      "  float x = 2.0 * c.x - 1.0;\n"
      "  float y = 2.0 * c.y - 1.0;\n"
      "  return vec2(c.x + 0.5 * 0.0659716576 * sin(PI * x),\n"
      "              c.y + 0.5 * y * (y + 1.0) * (y - 1.0) * (0.0782371908 * x * x + 0.0580854900));\n"
      "}\n"
      "vec4 flipped(vec2 c) {\n"
      "  float f = FSParams[0].z;\n"
      "  return texture(tex, vec2(c.x, (1.0 - 2.0 * f) * c.y + f));\n"
      "}\n"
      "void main() {\n"
      "  vec2 size = FSParams[0].xy;\n"
      "  vec2 t = 1.0 / size;\n"
      "  vec2 w = GetPOVCompressMap(uv);\n"
      "  vec2 p = w * size;\n"
      "  vec2 f = fract(p);\n"
      "  vec2 i = p - f;\n"
      "  vec2 k = f - 0.5;\n"
      "  if (f.x < 0.5) { i.x -= 1.0; k.x = 0.5 + f.x; }\n"
      "  if (f.y < 0.5) { i.y -= 1.0; k.y = 0.5 + f.y; }\n"
      "  vec2 b = (i + 0.5) * t;\n"
      "  vec2 dx = GetPOVCompressMap(uv + vec2(t.x, 0.0)) - w;\n"
      "  vec2 dy = GetPOVCompressMap(uv + vec2(0.0, t.y)) - w;\n"
      "  vec2 dxy = GetPOVCompressMap(uv + t) - w;\n"
      "  vec4 top = mix(flipped(b), flipped(b + dx), k.x);\n"
      "  vec4 bottom = mix(flipped(b + dy), flipped(b + dxy), k.x);\n"
      "  fragColor = mix(top, bottom, k.y);\n"
      "}\n",
      ProgramInputs::Pos3Tex};
  return kovrender::Setup(table);
}

Torvik::ShaderSetup WREXMotionBlurProgram::Setup() {
  // Weights of exactly 1 and 0 return one input untouched, alpha included. Between them only the
  // colour is mixed and alpha comes from the current frame: with w = 0.25, 0.8 over 0.4 gives 0.5.
  static const ProgramTable table{
      "WREXMotionBlurProgram",
      {{"FSParams", kBlendWeightFSParamsHash, 1, ShaderStage::FS, 0}},
      {{"inputTexture", TextureType::Texture2D, 0}, {"inputBackgroundTexture", TextureType::Texture2D, 1}},
      kFilterVertexMain,
      "void main() {\n"
      "  float w = FSParams[0].x;\n"
      "  vec4 current = texture(inputTexture, uv);\n"
      "  vec4 background = texture(inputBackgroundTexture, uv);\n"
      "  if (w == 1.0) fragColor = current;\n"
      "  else if (w == 0.0) fragColor = background;\n"
      "  else fragColor = vec4(mix(background.rgb, current.rgb, w), current.a);\n"
      "}\n"};
  return kovrender::Setup(table);
}

}  // namespace kovrender
