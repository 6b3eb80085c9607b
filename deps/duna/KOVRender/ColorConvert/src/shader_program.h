// The form of every generated program: a table of its name, uniform blocks
// and textures, with GLSL 330 sources put together from shared pieces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Gfx/ShaderSetup.h"

namespace kovrender {

struct ProgramBlock {
  const char* name;  // also the GLSL array name (vec4 name[vectors])
  uint32_t layoutHash;
  uint32_t vectors;  // four-float rows
  Torvik::ShaderStage::Code stage;
  int32_t slot;
};

struct ProgramTexture {
  const char* name;
  Torvik::TextureType::Code type;  // Texture2D or Texture3D
  int32_t slot;
  Torvik::ShaderStage::Code stage = Torvik::ShaderStage::FS;
};

// Vertex inputs, in the order of one vertex's components.
enum class ProgramInputs {
  PosTex,            // position (4 floats), texcoord0
  Pos3Tex,           // position (3 floats), texcoord0
  RotPosTexTex,      // instance0..2 (3 floats each), position (4), texcoord0, texcoord1
  RotPosTex,         // instance0..2, position (4), texcoord0
  Pos3TexRot,        // position (3), texcoord0, instance0..2
  PosTexRot,         // position (4), texcoord0, instance0..2
};

struct ProgramTable {
  const char* name;
  std::vector<ProgramBlock> blocks;
  std::vector<ProgramTexture> textures;
  std::string vertexBody;    // after the declarations
  std::string fragmentBody;  // after the declarations
  ProgramInputs inputs = ProgramInputs::PosTex;
};

// Shared GLSL: position, texture coordinate and the varying of the quad.
namespace glsl {
// uv = texcoord0; gl_Position = VSParam[0..3] * position.
extern const char* const kMatrixVertexMain;
// vec4 yuvToRgb(vec3 yuv, mat4 m): m * (yuv, 1).
extern const char* const kYuvToRgb;
}  // namespace glsl

// The engine layout of the inputs; PosTex by default.
Torvik::VertexLayout ProgramInputLayout(ProgramInputs inputs = ProgramInputs::PosTex);
Torvik::ShaderSetup Setup(const ProgramTable& table);
// The table's blocks and textures over sources written whole, in one language.
Torvik::ShaderSetup SetupWithSources(const ProgramTable& table, Torvik::ShaderLang::Code lang, const std::string& vs,
                                     const std::string& fs);

}  // namespace kovrender
