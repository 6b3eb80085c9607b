/*
 * Keeps one pooled pass on loan and a quad that shows it. Init must succeed first; then each frame
 * goes Begin, the owner's drawing, End, Draw. The pass stays on loan after End because Draw
 * samples its colour texture, and goes back at the next accepted Begin or in Release. End stores
 * the size that Draw hands to the remap shader.
 */
#include "pov_pass.h"

#include <cmath>

#include "Engine/Base/RectilinearCamera.h"
#include "llog.h"
#include "mesh_builders.h"
#include "plane_render_object.h"
#include "render_programs.h"

namespace kovrender {

namespace {

float Round(float x) { return std::round(x); }

}  // namespace

// Fits a 16:9 box into the viewport, then grows one side until the result has aspect a. For
// 1920x1080 the box is 1080 high with t = 1.7778; a = 1.3333 is smaller, so the width stays and
// the height becomes 1920 / 1.3333 = 1440.
glm::vec2 PovPassSize(float W, float H, float a) {
  const float r = 1.7777778f;
  float hb, t;
  if (W / H >= r) {
    hb = H;
    t = Round(r * H) / H;
  } else {
    hb = Round(W / r);
    t = W / hb;
  }
  // An aspect wider than the box keeps the box height: a = 2 on 1920x1080 gives 2160x1080.
  if (a > t) return glm::vec2(Round(a * hb), hb);
  return glm::vec2(W, Round(W / a));
}

PovPass::~PovPass() { Release(); }

void PovPass::Release() {
  // The pass must go back before the pool is reset. Clearing both makes a second call, such as the
  // one from the destructor, do nothing.
  if (passPool_ && passItem_.PassId.IsValid()) passPool_->ReturnRenderPass(passItem_);
  passItem_ = Torvik::RenderPassItem();
  passPool_.reset();
}

int32_t PovPass::Init(Torvik::AppContext* context, Torvik::Gfx* g, const Torvik::VertexLayout& layout) {
  passPool_ = std::make_unique<Torvik::RenderPassPool>(context, 2);
  const Torvik::SetupAndData<Torvik::MeshSetup> quad = BuildPlane(1.0f, 1, 1, layout, glm::mat3(1.0f));
  quadDrawState_.Mesh[0] = g->CreateResource(quad.Setup, quad.Data.Data(), quad.Data.Size());
  Torvik::PipelineSetup setup;
  setup.Locator = Torvik::Locator::NonShared();
  EnableAlphaBlending(setup.BlendState, Torvik::BlendFactor::SrcAlpha, Torvik::BlendFactor::OneMinusSrcAlpha);
  setup.BlendState.DepthFormat = Torvik::PixelFormat::DEPTH;
  setup.BlendColor = glm::vec4(1.0f);
  setup.DepthStencilState.DepthWriteEnabled = true;
  setup.RasterizerState.SampleCount = g->GfxSetup().SampleCount & 0xf;
  setup.Layouts[0] = layout;
  setup.PrimType = Torvik::PrimitiveType::Triangles;
  setup.Shader = g->CreateResource(Remap::Setup());
  if (!setup.Shader.IsValid()) {
    LOG(3) << "failed create remap shader";
    return -1;
  }
  quadDrawState_.Pipeline = g->CreateResource(setup);
  return 0;
}

bool PovPass::Begin(Torvik::Gfx* g, Torvik::Camera* camera, const glm::vec4& viewport,
                    RenderModelType::PovMode mode, glm::vec2* size) {
  auto* perspectiveCam = dynamic_cast<Torvik::PerspectiveCamera*>(camera);
  CHECK(perspectiveCam != nullptr);
  const float a = perspectiveCam->GetAspect();
  // The tolerance of 0.001 absorbs float rounding in the aspect. On refusal, size and the pass
  // already on loan stay untouched.
  if (std::fabs(a - 1.3333334f) > 0.001f || mode != RenderModelType::ASPECT_4x3_TO_16x9) {
    LOG(3) << "pov mode: " << int(mode) << " not support camera aspect: " << a;
    return false;
  }
  *size = PovPassSize(viewport.z, viewport.w, a);
  // Returning last frame's pass before fetching lets the pool hand it out again, and keeps a
  // single pass on loan.
  if (passItem_.PassId.IsValid()) {
    passPool_->ReturnRenderPass(passItem_);
    passItem_ = Torvik::RenderPassItem();
  }
  passItem_ = passPool_->FetchRenderPass(int32_t(size->x), int32_t(size->y), true, g->GfxSetup().SampleCount >= 2,
                                         Torvik::TextureWrapMode::Code(0), Torvik::TextureFilterMode::Code(0));
  g->BeginPass(passItem_.PassId, Torvik::PassAction::Clear(glm::vec4(0, 0, 0, 1), 1.0f, 0));
  g->ApplyViewPort(0, 0, int32_t(size->x), int32_t(size->y), false);
  return true;
}

void PovPass::End(Torvik::Gfx* g, const glm::vec2& size) {
  g->EndPass();
  lastPassWidth_ = size.x;
  lastPassHeight_ = size.y;
}

int32_t PovPass::Draw(Torvik::Gfx* g) {
  quadDrawState_.FSTexture[0] = passItem_.PassSetup.ColorAttachments[0].Texture;
  g->ApplyDrawState(quadDrawState_);
  // The matrix stays the identity, so the quad's positions reach the shader's transform unscaled;
  // 64 bytes are its sixteen floats.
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
