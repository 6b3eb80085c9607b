/*
 * Blurs an input texture with shader programs run over pooled off-screen passes, or by mixing in
 * the previous output. The Gaussian and radial draws shrink the source into a work pass, run their
 * program at that size, then draw the result into the output pass. Work passes come from a pool
 * made in InitResources, and each goes back only after the pass that sampled it has ended. The
 * motion blur draws through FilterObject instead and copies its output afterwards; UpdateTextures
 * creates the buffer for that copy at the input size and binds it for the next draw.
 */
#include "blur_filters.h"

#include "effect_programs.h"
#include "filter_blocks.h"

namespace kovrender {

KOV_FILTER_NAMES_DEFINE(GaussianFilter, "GaussianFilter", "GaussianBlur")
KOV_FILTER_NAMES_DEFINE(RadialBlurFilter, "RadialBlurFilter", "RadialBlur")
KOV_FILTER_NAMES_DEFINE(MotionBlurProFilter, "MotionBlurProFilter", "MotionBlurPro")

namespace {

// The output pass of the list (null: the default frame buffer) with the caller's action.
void BeginOutput(Torvik::Gfx& g, const std::vector<Torvik::RenderPassItem*>& passes, const Torvik::PassAction& action) {
  // An empty list is an error, while a null first entry is a valid request.
  CHECK(!passes.empty()) << "a filter draw needs a pass";
  if (passes.front())
    g.BeginPass(passes.front()->PassId, action);
  else
    g.BeginPass(action);
}

// Attachment 0 is how each step hands its image to the next one.
Torvik::Id ColorOf(const Torvik::RenderPassItem& item) { return item.PassSetup.ColorAttachments[0].Texture; }

Torvik::RenderPassItem FetchWorkPass(Torvik::RenderPassPool& pool, int w, int h) {
  // Clamping keeps samples past the border on the edge texel instead of wrapping to the opposite
  // side, and linear filtering smooths the resize back to the output.
  return pool.FetchRenderPass(w, h, false, false, Torvik::TextureWrapMode::ClampToEdge,
                              Torvik::TextureFilterMode::Linear);
}

Graphics::DrawOptions Into(const glm::vec4& viewport) {
  Graphics::DrawOptions options;
  options.viewport = std::array<float, 4>{viewport.x, viewport.y, viewport.z, viewport.w};
  return options;
}

// Box-filtered copy of the source at the working size, begun with the action.
Torvik::RenderPassItem Downsample(Torvik::Gfx& g, Torvik::RenderPassPool& pool, Graphics& graphics,
                                  const Torvik::Id& source, int dw, int dh, const Torvik::PassAction& action) {
  Torvik::RenderPassItem pass = FetchWorkPass(pool, dw, dh);
  g.BeginPass(pass.PassId, action);
  graphics.DrawQuadWithBoxSampling(source, {});
  g.EndPass();
  // The caller now holds the pass and must return it to the same pool.
  return pass;
}

}  // namespace

GaussianFilter::GaussianFilter() = default;
GaussianFilter::~GaussianFilter() = default;
Torvik::ShaderSetup GaussianFilter::GetShaderSetup() { return GaussianProgram::Setup(); }

void GaussianFilter::InitResources() {
  FilterObject::InitResources();
  passPool_ = std::make_unique<Torvik::RenderPassPool>(GetAppContext(), 4);
  graphics_ = std::make_unique<Graphics>(GetAppContext());
}

void GaussianFilter::ReleaseResources() {
  // The pool and the quad drawer go first, because the base release clears the app context they
  // were made with.
  passPool_.reset();
  graphics_.reset();
  FilterObject::ReleaseResources();
}

// Draws nothing: this form is for a pass the caller has already opened, and the blur has to open
// several of its own.
void GaussianFilter::Draw(const glm::vec4&) { LOG(3) << "GaussianFilter cannot draw in a outside pass"; }

// The target of one step is the source of the next. With iterations_ 2 and blurMode_ 1 the loop
// runs four passes, horizontal, vertical, horizontal, vertical, and the draw holds at most two
// work passes at a time.
void GaussianFilter::Draw(const glm::vec4& viewport, const std::vector<Torvik::RenderPassItem*>& passes,
                          const Torvik::PassAction& action) {
  Torvik::Gfx& g = gfx();
  const Torvik::TextureSetup src = g.QueryTextureSetup(sourceTexture_);
  // With no iterations the source is copied straight to the output and the pool is not touched.
  if (iterations_ <= 0) {
    BeginOutput(g, passes, action);
    graphics_->DrawQuad(sourceTexture_, Into(viewport));
    g.EndPass();
    return;
  }
  // The cast drops the fraction: a width of 1921 with downsample_ 2 gives 960.
  const int dw = int(src.Width / downsample_), dh = int(src.Height / downsample_);
  Torvik::RenderPassItem current = Downsample(g, *passPool_, *graphics_, sourceTexture_, dw, dh, action);
  const int count = iterations_ * 2;
  for (int i = 0; i < count; ++i) {
    // Mode 1 alternates by the parity of i. Every other mode keeps one axis for the whole loop,
    // still with two passes per iteration.
    const bool horizontal = blurMode_ == 1 ? (i % 2 == 0) : blurMode_ == 2;
    Torvik::RenderPassItem target = FetchWorkPass(*passPool_, dw, dh);
    g.BeginPass(target.PassId, Torvik::PassAction());
    // Set up after BeginPass, because the pipeline has to match the pass now open, which can
    // differ from the display attributes used at init.
    SetupPipeline(g.PassAttrs());
    drawState_.FSTexture[0] = ColorOf(current);
    g.ApplyDrawState(drawState_);
    g.ApplyViewPort(0, 0, dw, dh, false);
    // xy picks the axis to sample along and zw is one texel at the working size: a horizontal pass
    // at 960x540 sends (1, 0, 1/960, 1/540).
    vsParams_[0] = glm::vec4(horizontal ? 1.0f : 0.0f, horizontal ? 0.0f : 1.0f, 1.0f / dw, 1.0f / dh);
    vsParams_[1] = glm::vec4(blurScale_, 0.0f, 0.0f, 0.0f);
    ApplyUniformBlock(*this, Torvik::ShaderStage::VS, 0, vsParams_, sizeof vsParams_);
    g.Draw(0, 1);
    g.EndPass();
    // The pass that read this texture has ended, so it can go back and serve as a target in a
    // later round.
    passPool_->ReturnRenderPass(current);
    current = target;
  }
  BeginOutput(g, passes, action);
  graphics_->DrawQuad(ColorOf(current), Into(viewport));
  g.EndPass();
  passPool_->ReturnRenderPass(current);
}

RadialBlurFilter::RadialBlurFilter() = default;
RadialBlurFilter::~RadialBlurFilter() = default;

Torvik::ShaderSetup RadialBlurFilter::GetShaderSetup() {
  return radialType_ == 2 ? RadialBlurProgram0::Setup() : RadialBlurProgram1::Setup();
}

void RadialBlurFilter::InitResources() {
  FilterObject::InitResources();  // the quad, then SetupPipeline below
  passPool_ = std::make_unique<Torvik::RenderPassPool>(GetAppContext(), 2);
  graphics_ = std::make_unique<Graphics>(GetAppContext());
}

void RadialBlurFilter::ReleaseResources() {
  passPool_.reset();
  graphics_.reset();
  FilterObject::ReleaseResources();
}

// Picks the program again on each call, so a changed radialType_ takes effect at the next draw
// without another Init.
void RadialBlurFilter::SetupPipeline(const Torvik::DisplayAttrs& attrs) {
  shaderSetup_ = GetShaderSetup();
  FilterObject::SetupPipeline(attrs);
}

void RadialBlurFilter::Draw(const glm::vec4&) { LOG(3) << "RadialBlurFilter not support draw in outside pass"; }

// Shrinks into one work pass, blurs into a second and copies that to the output. The number of
// passes does not grow with blurAmount_, which goes to the shader as a plain value.
void RadialBlurFilter::Draw(const glm::vec4& viewport, const std::vector<Torvik::RenderPassItem*>& passes,
                            const Torvik::PassAction& action) {
  Torvik::Gfx& g = gfx();
  const Torvik::TextureSetup src = g.QueryTextureSetup(sourceTexture_);
  if (blurAmount_ <= 0) {
    BeginOutput(g, passes, action);
    graphics_->DrawQuad(sourceTexture_, {});
    g.EndPass();
    return;
  }
  const int dw = int(src.Width / downsample_), dh = int(src.Height / downsample_);
  Torvik::RenderPassItem down = Downsample(g, *passPool_, *graphics_, sourceTexture_, dw, dh, action);
  Torvik::RenderPassItem blur = FetchWorkPass(*passPool_, dw, dh);
  g.BeginPass(blur.PassId, action);
  SetupPipeline(g.PassAttrs());
  drawState_.FSTexture[0] = ColorOf(down);
  g.ApplyDrawState(drawState_);
  g.ApplyViewPort(0, 0, dw, dh, false);
  // The texel size depends on the source size and downsample_, so the block is filled anew for
  // each draw.
  fsParams_[0] = glm::vec4(blurCenter_, 1.0f / dw, 1.0f / dh);
  fsParams_[1] = glm::vec4(blurSize_, float(blurAmount_), 0.0f, 0.0f);
  ApplyUniformBlock(*this, Torvik::ShaderStage::FS, 0, fsParams_, sizeof fsParams_);
  g.Draw(0, 1);
  g.EndPass();
  // Only the blurred pass is still needed; it stays held until the output pass that samples it has
  // ended.
  passPool_->ReturnRenderPass(down);
  BeginOutput(g, passes, action);
  graphics_->DrawQuad(ColorOf(blur), Into(viewport));
  g.EndPass();
  passPool_->ReturnRenderPass(blur);
}

MotionBlurProFilter::MotionBlurProFilter() : d_(std::make_unique<Private>()) {}
MotionBlurProFilter::~MotionBlurProFilter() = default;
Torvik::ShaderSetup MotionBlurProFilter::GetShaderSetup() { return MotionBlurProProgram::Setup(); }
void MotionBlurProFilter::ReleaseResources() {
  // Dropping the buffer and zeroing the size makes the next UpdateTextures see a mismatch and
  // build a new one.
  d_->previousFrame_.reset();
  d_->frameWidth_ = d_->frameHeight_ = 0;
  FilterObject::ReleaseResources();
}
void MotionBlurProFilter::ApplyParams() { ApplyFragmentBlock(*this, d_->fsParams_); }

// Rebuilds the history buffer when the input size changes, then lets the base bind the textures.
// The order matters: the base call reaches SetInputTexture, which reads the ID of previousFrame_,
// so a buffer replaced afterwards would leave the old ID in slot 1.
void MotionBlurProFilter::UpdateTextures(const std::vector<Torvik::Id>& textures,
                                         const std::vector<Torvik::RenderPassItem>&) {
  CHECK(!textures.empty()) << "MotionBlurProFilter needs an input texture";
  const Torvik::TextureSetup s = gfx().QueryTextureSetup(textures.front());
  if (s.Width != d_->frameWidth_ || s.Height != d_->frameHeight_) {
    d_->frameWidth_ = s.Width;
    d_->frameHeight_ = s.Height;
    d_->previousFrame_ =
        std::make_shared<AccelerationBuffer>(s.Width, s.Height, 9, ColorFormat::RGBA, AccelerationBuffer::Type::OPENGL);
    d_->previousFrame_->Init(GetAppContext());
  }
  FilterObject::UpdateTextures(textures);
}

// Slot 0 is the current frame and slot 1 the saved output, or an invalid ID while no buffer
// exists.
void MotionBlurProFilter::SetInputTexture(const Torvik::Id& texture) {
  drawState_.FSTexture[0] = texture;
  drawState_.FSTexture[1] = d_->previousFrame_ ? d_->previousFrame_->GetTorvikID() : Torvik::Id::InvalidId();
}

void MotionBlurProFilter::Draw(const glm::vec4& viewport, const std::vector<Torvik::RenderPassItem*>& passes,
                               const Torvik::PassAction& action) {
  // The first draw has no saved output to mix with, so the factor is forced to 1.0 for that draw
  // and set to blendFactor_ after it.
  if (d_->firstFrame_) d_->fsParams_.x = 1.0f;
  FilterObject::Draw(viewport, passes, action);
  if (d_->firstFrame_) {
    d_->fsParams_.x = d_->blendFactor_;
    d_->firstFrame_ = false;
  }
  // Copying after the base draw saves the finished image for the next frame. An empty list or a
  // null first entry passes an invalid ID in place of a pass.
  if (d_->previousFrame_) {
    const Torvik::Id out = !passes.empty() && passes.front() ? passes.front()->PassId : Torvik::Id::InvalidId();
    d_->previousFrame_->CopyFromTexture(Torvik::Id::InvalidId(), out, false);
  }
}

}  // namespace kovrender
