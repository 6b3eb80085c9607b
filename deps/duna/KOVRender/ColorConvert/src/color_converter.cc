/*
 * Draws one full-target quad per picture with a program that turns the bound planes into RGB. Init
 * builds the mesh, shader and pipeline under one resource label, UpdateTextures puts the frame's
 * planes in the draw state, Draw applies that state with the uniform blocks, and the destructor
 * frees the label. Init must come first, since the other steps reach the graphics object through
 * the context it stores.
 */
#include "color_converter.h"

#include <cstring>

#include "Core/Assertion.h"
#include "Gfx/MeshSetup.h"
#include "Gfx/PipelineSetup.h"
#include "native_texture_programs.h"
#include "yuv_programs.h"

namespace kovrender {

Torvik::Gfx* ColorConverter::gfx() const {
  torvik_assert(this->appContext_);
  return appContext_->gfx();
}

// The mesh and the pipeline both take their layout from here, so they cannot drift apart. One
// vertex is four floats, 16 bytes.
Torvik::VertexLayout ConverterQuadLayout() {
  Torvik::VertexLayout layout;
  layout.Add(Torvik::VertexAttr::Position, Torvik::VertexFormat::Float2)
      .Add(Torvik::VertexAttr::TexCoord0, Torvik::VertexFormat::Float2);
  return layout;
}

Torvik::Id CreateConverterQuad(Torvik::Gfx* gfx, Torvik::Usage::Code usage) {
  // Each group of four is x, y, u, v: (-1, -1) maps to (0, 0) and (1, 1) to (1, 1). The left pair
  // comes before the right pair, the order a triangle strip needs to cover the square without
  // indices.
  static const float kQuad[16] = {-1, -1, 0, 0, -1, 1, 0, 1, 1, -1, 1, 0, 1, 1, 1, 1};
  Torvik::MeshSetup setup = Torvik::MeshSetup::FromData(usage, Torvik::Usage::Immutable);
  setup.Layout = ConverterQuadLayout();
  setup.NumVertices = 4;
  setup.NumIndices = 0;
  setup.IndicesType = Torvik::IndexType::None;
  setup.AddPrimitiveGroup(Torvik::PrimitiveGroup(0, 4));
  setup.VertexDataOffset = 0;
  return gfx->CreateResource(setup, kQuad, sizeof(kQuad));
}

namespace {

// Only resets the label when Init never ran or the graphics object is no longer valid. The context
// is not owned but is dereferenced here, so it must outlive the converter.
void DestroyLabel(Torvik::AppContext* appContext, Torvik::ResourceLabel& label) {
  if (label != Torvik::InvalidResourceLabel && appContext && appContext->gfx()->IsValid()) {
    appContext->gfx()->DestroyResources(label);
  }
  label = Torvik::InvalidResourceLabel;
}

// The quad mesh, the shader and the pipeline under a new label.
Torvik::ResourceLabel CreateQuadPipeline(Torvik::Gfx* g, const Torvik::ShaderSetup& program, Torvik::Usage::Code usage,
                                         Torvik::DrawState& drawState) {
  // What is created up to the matching pop goes under one label, so the destructor can free it
  // with one call. An early return in between would leave the label pushed.
  g->PushResourceLabel();
  const Torvik::Id mesh = CreateConverterQuad(g, usage);
  const Torvik::Id shader = g->CreateOrGetResourceFromCache(program);
  Torvik::PipelineSetup pipeline = Torvik::PipelineSetup::FromLayoutAndShader(ConverterQuadLayout(), shader);
  pipeline.BlendState.DepthFormat = Torvik::PixelFormat::None;
  pipeline.PrimType = Torvik::PrimitiveType::TriangleStrip;
  drawState.Pipeline = g->CreateResource(pipeline);
  drawState.Mesh[0] = mesh;
  return g->PopResourceLabel();
}

}  // namespace

MatrixBlockConverter::MatrixBlockConverter(Torvik::TextureType::Code sampleType, bool srcNV12Layout,
                                           const glm::mat4& colorMatrix, float uvOffset, Program program)
    : ColorConverter(RGBA, ColorSpace::NONE, sampleType, srcNV12Layout, colorMatrix, uvOffset),
      uniforms_(std::make_unique<Uniforms>()),
      program_(program) {}

MatrixBlockConverter::~MatrixBlockConverter() { DestroyLabel(appContext_, label_); }

void MatrixBlockConverter::Init(Torvik::AppContext* appContext) {
  ColorConverter::Init(appContext);
  uniforms_->fsMatrix = colorMatrix_;
  // programSetup() is pure virtual, so this has to wait for Init: during construction the derived
  // override cannot be reached yet. The quad is dynamic because the rectangle converter rewrites
  // its vertices.
  label_ = CreateQuadPipeline(gfx(), programSetup(), Torvik::Usage::Dynamic, drawState_);
}

void MatrixBlockConverter::UpdateTextures(const std::vector<Torvik::Id>& planes, int32_t /*width*/,
                                          int32_t /*height*/) {
  // A pooled converter still holds the planes of its last picture. Each slot the program uses is
  // written anew, with an invalid id where the list is too short; surplus entries are ignored.
  for (size_t i = 0; i < program_.planes; ++i) {
    drawState_.FSTexture[i] = i < planes.size() ? planes[i] : Torvik::Id::InvalidId();
  }
}

void MatrixBlockConverter::Draw() {
  Torvik::Gfx* g = gfx();
  g->ApplyDrawState(drawState_);
  g->applyUniformBlock(Torvik::ShaderStage::VS, 0, program_.vsHash,
                       reinterpret_cast<const uint8_t*>(&uniforms_->vsMatrix[0][0]), 64);
  g->applyUniformBlock(Torvik::ShaderStage::FS, 0, program_.fsHash,
                       reinterpret_cast<const uint8_t*>(&uniforms_->fsMatrix[0][0]), 64);
  g->Draw(0, 1);
}

OpenGLTextureRectNV12ToRgbConverter::OpenGLTextureRectNV12ToRgbConverter(const glm::mat4& colorMatrix, float uvOffset)
    : MatrixBlockConverter(Torvik::TextureType::TextureRectangle, true, colorMatrix, uvOffset,
                           Program{2635524038u, 2635524038u, 2}) {}

Torvik::ShaderSetup OpenGLTextureRectNV12ToRgbConverter::programSetup() const {
  return OpenGLTextureRectNV12ToRgbProgram::Setup();
}

void OpenGLTextureRectNV12ToRgbConverter::UpdateTextures(const std::vector<Torvik::Id>& planes, int32_t width,
                                                         int32_t height) {
  MatrixBlockConverter::UpdateTextures(planes, width, height);
  // The stored size starts at 1 x 1, which matches the 0 to 1 coordinates Init uploaded, so a 1 x
  // 1 picture needs no rewrite. A 1920 x 1080 picture puts the far corner at (1920, 1080), and
  // later frames of that size keep it.
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float quad[16] = {-1, -1, 0, 0, -1, 1, 0, h, 1, -1, w, 0, 1, 1, w, h};
  gfx()->UpdateVertices(drawState_.Mesh[0], quad, sizeof(quad));
}

OpenGLOESToRgbConverter::OpenGLOESToRgbConverter(const glm::mat4& colorMatrix, float uvOffset)
    : MatrixBlockConverter(Torvik::TextureType::TextureExternal, false, colorMatrix, uvOffset,
                           Program{1032524738u, 1630524071u, 1}) {}

Torvik::ShaderSetup OpenGLOESToRgbConverter::programSetup() const { return OpenGLOESToRgbProgram::Setup(); }

YuvToRgbConverter::YuvToRgbConverter(Torvik::TextureType::Code sampleType, bool srcNV12Layout,
                                     const glm::mat4& colorMatrix, float uvOffset)
    : ColorConverter(RGBA, ColorSpace::NONE, sampleType, srcNV12Layout, colorMatrix, uvOffset) {}

YuvToRgbConverter::~YuvToRgbConverter() { DestroyLabel(appContext_, label_); }

void YuvToRgbConverter::Init(Torvik::AppContext* appContext) {
  ColorConverter::Init(appContext);
  uniforms_ = std::make_unique<Uniforms>();
  // The matrix fills fsParam[0] to [15] and the offset goes in [16]; [17] to [19] stay zero. Draw
  // sends all 20 floats as 80 bytes, so the array and that size must change together.
  std::memcpy(uniforms_->fsParam, &colorMatrix_[0][0], 64);
  uniforms_->fsParam[16] = uvOffset_;
  label_ = CreateQuadPipeline(gfx(), srcNV12Layout_ ? NV12ToRGBProgram::Setup() : YUV420PToRGBProgram::Setup(),
                              Torvik::Usage::Immutable, drawState_);
}

void YuvToRgbConverter::UpdateTextures(const std::vector<Torvik::Id>& planes, int32_t /*width*/,
                                       int32_t /*height*/) {
  // The count must fit the program that Init chose by the same flag.
  const size_t count = srcNV12Layout_ ? 2 : 3;
  for (size_t i = 0; i < count; ++i) {
    drawState_.FSTexture[i] = i < planes.size() ? planes[i] : Torvik::Id::InvalidId();
  }
}

void YuvToRgbConverter::Draw() {
  Torvik::Gfx* g = gfx();
  g->ApplyDrawState(drawState_);
  g->applyUniformBlock(Torvik::ShaderStage::VS, 0, 2635524038u,
                       reinterpret_cast<const uint8_t*>(&uniforms_->vsMatrix[0][0]), 64);
  g->applyUniformBlock(Torvik::ShaderStage::FS, 0, 3733776548u, reinterpret_cast<const uint8_t*>(uniforms_->fsParam),
                       80);
  g->Draw(0, 1);
}

}  // namespace kovrender
