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
  Torvik::TextureType::Code type;
  int32_t slot;  // fragment stage
};

struct ProgramTable {
  const char* name;
  std::vector<ProgramBlock> blocks;
  std::vector<ProgramTexture> textures;
  std::string vertexBody;    // after the declarations
  std::string fragmentBody;  // after the declarations
};

// Shared GLSL: position, texture coordinate and the varying of the quad.
namespace glsl {
// uv = texcoord0; gl_Position = VSParam[0..3] * position.
extern const char* const kMatrixVertexMain;
// vec4 yuvToRgb(vec3 yuv, mat4 m): m * (yuv, 1).
extern const char* const kYuvToRgb;
}  // namespace glsl

// Position (Float4) and texcoord0 (Float2).
Torvik::VertexLayout ProgramInputLayout();
Torvik::ShaderSetup Setup(const ProgramTable& table);
// The table's blocks and textures over sources written whole, in one language.
Torvik::ShaderSetup SetupWithSources(const ProgramTable& table, Torvik::ShaderLang::Code lang, const std::string& vs,
                                     const std::string& fs);

}  // namespace kovrender
