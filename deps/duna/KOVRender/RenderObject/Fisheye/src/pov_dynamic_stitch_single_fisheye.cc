#include "pov_dynamic_stitch_single_fisheye.h"

#include <cmath>

#include "Gfx/Gfx.h"
#include "equi_render_object.h"
#include "llog.h"
#include "mesh_builders.h"
#include "pov_dynamic_vertex_single_fisheye.h"
#include "render_programs.h"

namespace kovrender {

namespace {

const Torvik::VertexLayout& PovStitchVertexLayout() { return EquiRenderObject::VertexLayout(); }

}  // namespace

PovDynamicStitchSingleFisheyeRenderObject::PovDynamicStitchSingleFisheyeRenderObject(const FisheyeObjectSetup& setup,
                                                                                     std::string name)
    : DynamicStatichDoubleFisheyeRenderObject(setup, name) {}

PovDynamicStitchSingleFisheyeRenderObject::~PovDynamicStitchSingleFisheyeRenderObject() {
  if (passPool_ && passItem_.PassId.IsValid()) passPool_->ReturnRenderPass(passItem_);
  passPool_.reset();
}

int32_t PovDynamicStitchSingleFisheyeRenderObject::InitRenderResource() {
  DynamicStatichDoubleFisheyeRenderObject::InitRenderResource();
  Torvik::Gfx* g = gfx();
  passPool_ = std::make_unique<Torvik::RenderPassPool>(appContext_, 2);
  const Torvik::SetupAndData<Torvik::MeshSetup> quad = BuildPlane(1.0f, 1, 1, PovStitchVertexLayout(), glm::mat3(1.0f));
  quadDrawState_.Mesh[0] = g->CreateResource(quad.Setup, quad.Data.Data(), quad.Data.Size());
  Torvik::PipelineSetup setup;
  setup.Locator = Torvik::Locator::NonShared();
  setup.BlendState.BlendEnabled = true;
  setup.BlendState.SrcFactorRGB = Torvik::BlendFactor::SrcAlpha;
  setup.BlendState.DstFactorRGB = Torvik::BlendFactor::OneMinusSrcAlpha;
  setup.BlendState.SrcFactorAlpha = Torvik::BlendFactor::SrcAlpha;
  setup.BlendState.DstFactorAlpha = Torvik::BlendFactor::OneMinusSrcAlpha;
  setup.BlendState.DepthFormat = Torvik::PixelFormat::DEPTH;
  setup.BlendColor = glm::vec4(1.0f);
  setup.DepthStencilState.DepthWriteEnabled = true;
  setup.RasterizerState.SampleCount = g->GfxSetup().SampleCount & 0xf;
  setup.Layouts[0] = PovStitchVertexLayout();
  setup.PrimType = Torvik::PrimitiveType::Triangles;
  setup.Shader = g->CreateResource(Remap::Setup());
  if (!setup.Shader.IsValid()) {
    LOG(3) << "failed create remap shader";
    return -1;
  }
  quadDrawState_.Pipeline = g->CreateResource(setup);
  return 0;
}

void PovDynamicStitchSingleFisheyeRenderObject::OnBeforeRender(Torvik::Camera* camera, const glm::vec4& viewport) {
  TextureRenderObject::OnBeforeRender(camera, viewport);
  auto* perspectiveCam = dynamic_cast<Torvik::PerspectiveCamera*>(camera);
  CHECK(perspectiveCam != nullptr);
  const float a = perspectiveCam->GetAspect();
  const RenderModelType::PovMode m = setup_.povMode;
  if (std::fabs(a - 1.3333334f) > 0.001f || m != RenderModelType::ASPECT_4x3_TO_16x9) {
    LOG(3) << "pov mode: " << int(m) << " not support camera aspect: " << a;
    return;
  }
  const glm::vec4& vp = GetViewport();
  const glm::vec2 size = PovPassSize(vp.z, vp.w, a);
  if (passItem_.PassId.IsValid()) {
    passPool_->ReturnRenderPass(passItem_);
    passItem_ = Torvik::RenderPassItem();
  }
  Torvik::Gfx* g = gfx();
  passItem_ = passPool_->FetchRenderPass(int32_t(size.x), int32_t(size.y), true, g->GfxSetup().SampleCount >= 2,
                                         Torvik::TextureWrapMode::Code(0), Torvik::TextureFilterMode::Code(0));
  g->BeginPass(passItem_.PassId, Torvik::PassAction::Clear(glm::vec4(0, 0, 0, 1), 1.0f, 0));
  g->ApplyViewPort(0, 0, int32_t(size.x), int32_t(size.y), false);
  SetPovHeight(float(int32_t(size.y)));
  TextureRenderObject::OnRender(camera);
  g->EndPass();
  lastPassWidth_ = size.x;
  lastPassHeight_ = size.y;
}

int32_t PovDynamicStitchSingleFisheyeRenderObject::OnRender(Torvik::Camera*) {
  Torvik::Gfx* g = gfx();
  quadDrawState_.FSTexture[0] = passItem_.PassSetup.ColorAttachments[0].Texture;
  g->ApplyDrawState(quadDrawState_);
  g->applyUniformBlock(Torvik::ShaderStage::VS, 0, kMvpVSParamHash, reinterpret_cast<const uint8_t*>(&quadVsParams_),
                       64);
  quadFsParams_.x = lastPassWidth_;
  quadFsParams_.y = lastPassHeight_;
  quadFsParams_.z = g->TextureCoordOrigin() != 0 ? 1.0f : 0.0f;
  g->applyUniformBlock(Torvik::ShaderStage::FS, 0, kPovRemapFSParamsHash,
                       reinterpret_cast<const uint8_t*>(&quadFsParams_), 16);
  g->Draw(0, 1);
  return 0;
}

}  // namespace kovrender
