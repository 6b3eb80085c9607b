#include "color_converter.h"

#include <cstring>

#include "Core/Assertion.h"
#include "Gfx/MeshSetup.h"
#include "Gfx/PipelineSetup.h"
#include "yuv_programs.h"

namespace kovrender {

Torvik::Gfx* ColorConverter::gfx() const {
  torvik_assert(this->appContext_);
  return appContext_->gfx();
}

Torvik::VertexLayout ConverterQuadLayout() {
  Torvik::VertexLayout layout;
  layout.Add(Torvik::VertexAttr::Position, Torvik::VertexFormat::Float2)
      .Add(Torvik::VertexAttr::TexCoord0, Torvik::VertexFormat::Float2);
  return layout;
}

Torvik::Id CreateConverterQuad(Torvik::Gfx* gfx, Torvik::Usage::Code usage) {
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

YuvToRgbConverter::YuvToRgbConverter(Torvik::TextureType::Code sampleType, bool srcNV12Layout,
                                     const glm::mat4& colorMatrix, float uvOffset)
    : ColorConverter(RGBA, ColorSpace::NONE, sampleType, srcNV12Layout, colorMatrix, uvOffset) {}

YuvToRgbConverter::~YuvToRgbConverter() {
  if (label_ != Torvik::InvalidResourceLabel && appContext_ && appContext_->gfx()->IsValid()) {
    appContext_->gfx()->DestroyResources(label_);
  }
  label_ = Torvik::InvalidResourceLabel;
}

void YuvToRgbConverter::Init(Torvik::AppContext* appContext) {
  ColorConverter::Init(appContext);
  uniforms_ = std::make_unique<Uniforms>();
  std::memcpy(uniforms_->fsParam, &colorMatrix_[0][0], 64);
  uniforms_->fsParam[16] = uvOffset_;
  Torvik::Gfx* g = gfx();
  g->PushResourceLabel();
  const Torvik::Id mesh = CreateConverterQuad(g, Torvik::Usage::Immutable);
  const Torvik::Id shader = g->CreateOrGetResourceFromCache(srcNV12Layout_ ? NV12ToRGBProgram::Setup()
                                                                           : YUV420PToRGBProgram::Setup());
  Torvik::PipelineSetup pipeline = Torvik::PipelineSetup::FromLayoutAndShader(ConverterQuadLayout(), shader);
  pipeline.BlendState.DepthFormat = Torvik::PixelFormat::None;
  pipeline.PrimType = Torvik::PrimitiveType::TriangleStrip;
  drawState_.Pipeline = g->CreateResource(pipeline);
  drawState_.Mesh[0] = mesh;
  label_ = g->PopResourceLabel();
}

void YuvToRgbConverter::UpdateTextures(const std::vector<Torvik::Id>& planes, int32_t /*width*/,
                                       int32_t /*height*/) {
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
