#include "shader_program.h"

namespace kovrender {

namespace glsl {
const char* const kMatrixVertexMain =
    "void main() {\n"
    "  uv = texcoord0;\n"
    "  gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * position;\n"
    "}\n";
const char* const kYuvToRgb =
    "vec4 yuvToRgb(vec3 yuv, mat4 m) { return m * vec4(yuv, 1.0); }\n";
}  // namespace glsl

Torvik::VertexLayout ProgramInputLayout() {
  Torvik::VertexLayout layout;
  layout.Add(Torvik::VertexAttr::Position, Torvik::VertexFormat::Float4)
      .Add(Torvik::VertexAttr::TexCoord0, Torvik::VertexFormat::Float2);
  return layout;
}

namespace {

std::string Declarations(const ProgramTable& table, Torvik::ShaderStage::Code stage) {
  std::string out;
  for (const ProgramBlock& block : table.blocks) {
    if (block.stage == stage)
      out += "uniform vec4 " + std::string(block.name) + "[" + std::to_string(block.vectors) + "];\n";
  }
  if (stage == Torvik::ShaderStage::FS) {
    for (const ProgramTexture& tex : table.textures) {
      const char* sampler = tex.type == Torvik::TextureType::TextureRectangle ? "sampler2DRect" : "sampler2D";
      out += "uniform " + std::string(sampler) + " " + tex.name + ";\n";
    }
  }
  return out;
}

}  // namespace

Torvik::ShaderSetup Setup(const ProgramTable& table) {
  const std::string vs = "#version 330 core\nin vec4 position;\nin vec2 texcoord0;\nout vec2 uv;\n" +
                         Declarations(table, Torvik::ShaderStage::VS) + table.vertexBody;
  const std::string fs = "#version 330 core\nin vec2 uv;\nout vec4 fragColor;\n" +
                         Declarations(table, Torvik::ShaderStage::FS) + table.fragmentBody;
  return SetupWithSources(table, Torvik::ShaderLang::GLSL330, vs, fs);
}

Torvik::ShaderSetup SetupWithSources(const ProgramTable& table, Torvik::ShaderLang::Code lang, const std::string& vs,
                                     const std::string& fs) {
  Torvik::ShaderSetup setup{Torvik::Locator(table.name)};
  setup.SetProgramFromSources(lang, vs.c_str(), fs.c_str());
  setup.SetInputLayout(ProgramInputLayout());
  for (const ProgramBlock& block : table.blocks) {
    setup.AddUniformBlock(block.name, block.name, block.layoutHash, block.vectors * 16, block.stage, block.slot);
  }
  for (const ProgramTexture& tex : table.textures) {
    setup.AddTexture(tex.name, tex.type, Torvik::ShaderStage::FS, tex.slot);
  }
  return setup;
}

}  // namespace kovrender
