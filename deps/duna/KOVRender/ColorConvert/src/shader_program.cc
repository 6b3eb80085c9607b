/*
 * Turns a ProgramTable into an engine shader set-up. Setup writes the GLSL 330 declarations from
 * the table and puts them before the table's bodies, then SetupWithSources registers the input
 * layout, sources, blocks and textures. Because declarations and registration read the same table,
 * names and sizes agree between GLSL and engine. Sources written by hand can enter at
 * SetupWithSources, but then have to match the table themselves.
 */
#include "shader_program.h"

#include <utility>

namespace kovrender {

namespace glsl {
// Bodies rely on names declared elsewhere: position and texcoord0 from the inputs, VSParam from
// the table and uv from Setup.
const char* const kMatrixVertexMain =
    "void main() {\n"
    "  uv = texcoord0;\n"
    "  gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * position;\n"
    "}\n";
const char* const kYuvToRgb =
    "vec4 yuvToRgb(vec3 yuv, mat4 m) { return m * vec4(yuv, 1.0); }\n";
}  // namespace glsl

namespace {

using Torvik::ShaderStage;
using Torvik::VertexAttr;
using Torvik::VertexFormat;

using Component = std::pair<VertexAttr::Code, VertexFormat::Code>;

// The one list behind both the GLSL inputs and the vertex layout, so the two cannot drift apart.
// Its order is the order in vertex memory: PosTex is 16 + 8 = 24 bytes, RotPosTexTex is 36 + 16 +
// 8 + 8 = 68.
std::vector<Component> Components(ProgramInputs inputs) {
  const Component pos4{VertexAttr::Position, VertexFormat::Float4};
  const Component pos3{VertexAttr::Position, VertexFormat::Float3};
  const Component tex0{VertexAttr::TexCoord0, VertexFormat::Float2};
  const Component tex1{VertexAttr::TexCoord1, VertexFormat::Float2};
  const Component rot0{VertexAttr::Instance0, VertexFormat::Float3};
  const Component rot1{VertexAttr::Instance1, VertexFormat::Float3};
  const Component rot2{VertexAttr::Instance2, VertexFormat::Float3};
  switch (inputs) {
    case ProgramInputs::PosTex: return {pos4, tex0};
    case ProgramInputs::Pos3Tex: return {pos3, tex0};
    case ProgramInputs::RotPosTexTex: return {rot0, rot1, rot2, pos4, tex0, tex1};
    case ProgramInputs::RotPosTex: return {rot0, rot1, rot2, pos4, tex0};
    case ProgramInputs::Pos3TexRot: return {pos3, tex0, rot0, rot1, rot2};
    case ProgramInputs::PosTexRot: return {pos4, tex0, rot0, rot1, rot2};
  }
  // Reached only by a value outside the enum, which yields no inputs.
  return {};
}

// Float4 falls to the default, and so would a format not listed here.
const char* GlslType(VertexFormat::Code format) {
  switch (format) {
    case VertexFormat::Float: return "float";
    case VertexFormat::Float2: return "vec2";
    case VertexFormat::Float3: return "vec3";
    default: return "vec4";
  }
}

// The four preamble lines and an empty line.
const char* const kPreamble =
    "#version 330\n"
    "#ifdef GL_ARB_shading_language_420pack\n"
    "#extension GL_ARB_shading_language_420pack : require\n"
    "#endif\n"
    "\n";

// The location is the attribute's own code, not its place in the list, so an attribute keeps its
// location when the component order changes.
std::string Inputs(ProgramInputs inputs) {
  std::string out;
  for (const Component& c : Components(inputs)) {
    out += "layout(location = " + std::to_string(int(c.first)) + ") in " + GlslType(c.second) + " " +
           VertexAttr::ToString(c.first) + ";\n";
  }
  return out;
}

// A block becomes a plain vec4 array, for example "uniform vec4 VSParam[4];". Entries of the other
// stage are skipped, so a stage declares just what the table gives it.
std::string Declarations(const ProgramTable& table, ShaderStage::Code stage) {
  std::string out;
  for (const ProgramBlock& block : table.blocks) {
    if (block.stage == stage)
      out += "uniform vec4 " + std::string(block.name) + "[" + std::to_string(block.vectors) + "];\n";
  }
  for (const ProgramTexture& tex : table.textures) {
    if (tex.stage != stage) continue;
    // Every type other than 3D and rectangle is declared as sampler2D, so an external texture
    // needs sources of its own.
    const char* sampler = tex.type == Torvik::TextureType::Texture3D           ? "sampler3D"
                          : tex.type == Torvik::TextureType::TextureRectangle ? "sampler2DRect"
                                                                               : "sampler2D";
    out += "uniform " + std::string(sampler) + " " + tex.name + ";\n";
  }
  return out;
}

}  // namespace

Torvik::VertexLayout ProgramInputLayout(ProgramInputs inputs) {
  Torvik::VertexLayout layout;
  for (const Component& c : Components(inputs)) layout.Add(c.first, c.second);
  return layout;
}

// The preamble leads because #version must come before other GLSL. uv is declared here for both
// stages and fragColor for the fragment, so bodies must not declare them again.
Torvik::ShaderSetup Setup(const ProgramTable& table) {
  const std::string vs = kPreamble + Inputs(table.inputs) + "out vec2 uv;\n" +
                         Declarations(table, ShaderStage::VS) + table.vertexBody;
  const std::string fs = std::string(kPreamble) + "in vec2 uv;\nout vec4 fragColor;\n" +
                         Declarations(table, ShaderStage::FS) + table.fragmentBody;
  return SetupWithSources(table, Torvik::ShaderLang::GLSL330, vs, fs);
}

Torvik::ShaderSetup SetupWithSources(const ProgramTable& table, Torvik::ShaderLang::Code lang, const std::string& vs,
                                     const std::string& fs) {
  Torvik::ShaderSetup setup{Torvik::Locator(table.name)};
  setup.SetInputLayout(ProgramInputLayout(table.inputs));
  setup.SetProgramFromSources(lang, vs.c_str(), fs.c_str());
  // Vertex entries are added first whatever their order in the table, which puts the vertex block
  // at index 0 when there is one. Sizes are in bytes, 16 for a row of four floats.
  for (ShaderStage::Code stage : {ShaderStage::VS, ShaderStage::FS}) {
    for (const ProgramBlock& block : table.blocks) {
      if (block.stage == stage)
        setup.AddUniformBlock(block.name, block.name, block.layoutHash, block.vectors * 16, block.stage, block.slot);
    }
    for (const ProgramTexture& tex : table.textures) {
      if (tex.stage == stage) setup.AddTexture(tex.name, tex.type, tex.stage, tex.slot);
    }
  }
  return setup;
}

}  // namespace kovrender
