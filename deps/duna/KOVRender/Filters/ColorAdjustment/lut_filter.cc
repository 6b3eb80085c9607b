/*
 * Recolours the frame through a 3D table with one of two programs: one samples the frame texture,
 * the other reads the pixel already in the pass. The constructor's inPass choice also settles the
 * table's texture slot and the parameter row that is uploaded. Table bytes wait in lutData_ until
 * the filter is initialised, then become a texture under lutLabel_ and are dropped. A filter in
 * pass without framebuffer fetch skips its draws.
 */
#include "lut_filter.h"

#include <QOpenGLContext>

#include "effect_programs.h"
#include "filter_blocks.h"

namespace kovrender {

KOV_FILTER_NAMES_DEFINE(LutFilter, "LutFilter", "Lut")

namespace {

const char* const kLutGlVertex =
    "#version 300 es\n"
    "layout(location = 0) in vec4 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "void main() { gl_Position = position; }\n";

const char* const kLutGlFragment =
    "#version 300 es\n"
    "#ifdef GL_EXT_shader_framebuffer_fetch\n"
    "#extension GL_EXT_shader_framebuffer_fetch : require\n"
    "#else\n"
    "#extension GL_ARM_shader_framebuffer_fetch : require\n"
    "#endif\n"
    "precision mediump float;\n"
    "layout(std140) uniform FSParams { highp vec4 FSParams_[1]; };\n"
    "uniform highp sampler3D lutTexture;\n"
    "#ifdef GL_EXT_shader_framebuffer_fetch\n"
    "layout(location = 0) inout highp vec4 fragColor;\n"
    "#define LAST_COLOR fragColor\n"
    "#else\n"
    "layout(location = 0) out highp vec4 fragColor;\n"
    "#define LAST_COLOR gl_LastFragColorARM\n"
    "#endif\n"
    "void main() {\n"
    "  highp vec4 c = LAST_COLOR;\n"
    "  highp float k = FSParams_[0].x;\n"
    "  fragColor = vec4(texture(lutTexture, c.rgb).rgb, c.a) * k + c * (1.0 - k);\n"
    "}\n";

// The program is GLSL ES 3.0: only an ES context with a fetch extension runs it.
bool FramebufferFetchAvailable() {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  return context && context->isOpenGLES() &&
         (context->hasExtension("GL_EXT_shader_framebuffer_fetch") ||
                     context->hasExtension("GL_ARM_shader_framebuffer_fetch"));
}

}  // namespace

Torvik::ShaderSetup LutProgramGL::Setup() {
  Torvik::ShaderSetup setup(Torvik::Locator("LutProgramGL"));
  setup.SetInputLayout(Torvik::VertexLayout(
      {{Torvik::VertexAttr::Position, Torvik::VertexFormat::Float4}, {Torvik::VertexAttr::TexCoord0, Torvik::VertexFormat::Float2}}));
  setup.SetProgramFromSources(Torvik::ShaderLang::GLSLES3, kLutGlVertex, kLutGlFragment);
  // 16 bytes is the one vec4 of FSParams; ApplyParams sends a vec4, and ApplyUniformBlock checks
  // that the sizes agree.
  setup.AddUniformBlock("_24", "FSParams", 57683297u, 16, Torvik::ShaderStage::FS, 0);
  setup.AddTexture("lutTexture", Torvik::TextureType::Texture3D, Torvik::ShaderStage::FS, 0);
  return setup;
}

LutFilter::LutFilter(bool inPass) : inPass_(inPass) {}

LutFilter::~LutFilter() {
  if (lutLabel_ != Torvik::InvalidResourceLabel) gfx().DestroyResources(lutLabel_);
}

void LutFilter::ReleaseResources() {
  if (lutLabel_ != Torvik::InvalidResourceLabel && appContext_) gfx().DestroyResources(lutLabel_);
  lutLabel_ = Torvik::InvalidResourceLabel;
  FilterObject::ReleaseResources();
}

void LutFilter::SetInputTexture(const Torvik::Id& texture) {
  // In pass, slot 0 holds the table, so storing the frame there would overwrite it.
  if (!inPass_) drawState_.FSTexture[0] = texture;
}

Torvik::ShaderSetup LutFilter::GetShaderSetup() {
  // In pass without fetch nothing draws; the plain program keeps the pipeline valid.
  return inPass_ && fetchAvailable_ ? LutProgramGL::Setup() : LutProgram::Setup();
}

void LutFilter::InitResources() {
  // Probed before the base initialises, so that a set-up requested from there already gets the
  // right program.
  fetchAvailable_ = FramebufferFetchAvailable();
  FilterObject::InitResources();
  if (!lutData_.empty()) UpdateLutTexture();
  LOG(1) << "filter in pass: " << (inPass_ ? 1 : 0);
}

void LutFilter::SetLut(int width, int height, int depth, std::vector<uint8_t> data) {
  lutSize_ = glm::vec3(float(width), float(height), float(depth));
  lutData_ = std::move(data);
  if (HasInited()) UpdateLutTexture();
}

void LutFilter::UpdateLutTexture() {
  const int w = int(lutSize_.x), h = int(lutSize_.y), d = int(lutSize_.z);
  // Four bytes a cell: 2 x 2 x 2 needs 32. The size_t cast comes first so that the whole product
  // is computed in that type, not in int.
  if (w <= 0 || h <= 0 || d <= 0 || lutData_.size() != size_t(w) * h * d * 4) {
    LOG(3) << "lut data of " << lutData_.size() << " bytes does not fill a " << w << "x" << h << "x" << d
           << " table, no texture made.";
    lutData_.clear();
    return;
  }
  Torvik::Gfx& g = gfx();
  // The old table goes once the new data has passed the check, so rejected data leaves it in
  // place.
  if (lutLabel_ != Torvik::InvalidResourceLabel) g.DestroyResources(lutLabel_);
  g.PushResourceLabel();
  Torvik::TextureSetup setup = Torvik::TextureSetup::FromPixelData3D(w, h, d, 1, Torvik::PixelFormat::RGBA8);
  setup.Sampler.MinFilter = Torvik::TextureFilterMode::Linear;
  setup.Sampler.MagFilter = Torvik::TextureFilterMode::Linear;
  // Clamping keeps linear filtering at the table's edges from blending in cells of the opposite
  // edge.
  setup.Sampler.WrapU = Torvik::TextureWrapMode::ClampToEdge;
  setup.Sampler.WrapV = Torvik::TextureWrapMode::ClampToEdge;
  setup.Sampler.WrapW = Torvik::TextureWrapMode::ClampToEdge;
  setup.ImageData.NumFaces = 1;
  setup.ImageData.NumMipMaps = 1;
  setup.ImageData.Sizes[0][0] = int32_t(lutData_.size());
  const Torvik::Id texture = g.CreateResource(setup, lutData_.data(), int32_t(lutData_.size()));
  lutLabel_ = g.PopResourceLabel();
  drawState_.FSTexture[inPass_ ? 0 : 1] = texture;
  // HasLutData turns false here, and a later InitResources has nothing to upload: after
  // ReleaseResources the table must be given again through SetLut.
  lutData_.clear();
}

void LutFilter::ApplyParams() { ApplyFragmentBlock(*this, fsParams_[inPass_ ? 1 : 0]); }

void LutFilter::Draw(const glm::vec4& viewport) {
  if (inPass_ && !fetchAvailable_) {
    if (!fetchLogged_) LOG(3) << "framebuffer fetch not available";
    fetchLogged_ = true;
    return;
  }
  FilterObject::Draw(viewport);
}

// KOV_BEAUTIFY_DEFINE(3), for example, gives BeautifyLevel3Filter the nickname "Beautify3" and the
// set-up of BeautifyLevel3Program.
#define KOV_BEAUTIFY_DEFINE(Level)                                                                          \
  KOV_FILTER_NAMES_DEFINE(BeautifyLevel##Level##Filter, "BeautifyLevel" #Level "Filter", "Beautify" #Level) \
  Torvik::ShaderSetup BeautifyLevel##Level##Filter::GetShaderSetup() { return BeautifyLevel##Level##Program::Setup(); }
KOV_BEAUTIFY_DEFINE(1)
KOV_BEAUTIFY_DEFINE(2)
KOV_BEAUTIFY_DEFINE(3)
KOV_BEAUTIFY_DEFINE(4)
KOV_BEAUTIFY_DEFINE(5)

}  // namespace kovrender
