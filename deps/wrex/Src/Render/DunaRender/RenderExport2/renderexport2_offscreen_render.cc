/*
 * Draws a root render model into a pooled pass and reads the picture back into an output sample.
 * Init only records the context; the first frame group or draw builds the pass pool, the internal
 * pass and the reader, and a later change of size or sample count builds them anew. A plain render
 * goes from the scene pass straight to the reader. A motion-blur sub-pass goes from the scene pass
 * through the blur filter into a new history pass, which the next sub-pass blends with and the
 * reader reads. Deinit must come before destruction once Init has succeeded.
 */
#include "renderexport2_offscreen_render.h"

#include "Core/Assertion.h"
#include "llog.h"

namespace wrex::frender {

namespace {

Torvik::Id ColorTexture(const Torvik::RenderPassItem& pass) { return pass.PassSetup.ColorAttachments[0].Texture; }

}  // namespace

RenderExport2OffscreenRender::RenderExport2OffscreenRender(int width, int height, bool withInternalPass,
                                                           bool commitFrame)
    : outWidth_(width),
      outHeight_(height),
      commitFrame_(commitFrame),
      withInternalPass_(withInternalPass),
      sceneRenderer_(std::make_unique<kovrender::SceneRenderer>()) {
  // A bad size is only logged here; Init and the render methods test it again and refuse.
  if (!IsUsableSize(outWidth_, outHeight_))
    LOG(3) << " duna offscreenrender2 refuses output size " << outWidth_ << "x" << outHeight_;
}

// 16384x1 passes; 0, -1 or 16385 on either side fails.
bool RenderExport2OffscreenRender::IsUsableSize(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

RenderExport2OffscreenRender::~RenderExport2OffscreenRender() {
  // A renderer refused for its size never sets inited_, so it may be destroyed without Deinit.
  CHECK(!inited_) << "RenderExport2OffscreenRender destruct without deinit";
  LOG(1) << " RenderExport2OffscreenRender destruct " << this;
  motionBlurFilter_.reset();
  motionBlurPassItem_.reset();
  rootRenderModel_.reset();
  textureReader_.reset();
  renderPassItem_.reset();
  renderPassPool_.reset();
  sceneRenderer_.reset();
}

void RenderExport2OffscreenRender::SetClearColor(const glm::vec4& color) {
  LOG(1) << std::fixed << " duna offscreen render set clear color (" << color.r << "," << color.g << "," << color.b
         << "," << color.a << ")";
  sceneRenderer_->SetClearColor(color);
}

void RenderExport2OffscreenRender::Init(Torvik::AppContext* context, void* nativeDevice) {
  appContext_ = context;
  if (!IsUsableSize(outWidth_, outHeight_)) {
    LOG(3) << " duna offscreenrender2 not inited, output size " << outWidth_ << "x" << outHeight_;
    return;
  }
  // A model set before Init gets its context here; one set afterwards gets it in
  // SetRootRenderModel.
  if (rootRenderModel_) rootRenderModel_->Init(context);
  if (renderPassItem_) sceneRenderer_->Init(appContext_, renderPassItem_.get());
  // Targets and reader come with the first frame drawn: a clip drawn elsewhere
  // (the processor road) allocates none, and the clip's sample count is known by then.
  nativeDevice_ = nativeDevice;
  resourcesReady_ = false;
  inited_ = true;
}

void RenderExport2OffscreenRender::ensureRenderResource() {
  if (resourcesReady_) return;
  initRenderResource(nativeDevice_);
  resourcesReady_ = true;
}

void RenderExport2OffscreenRender::SetRootRenderModel(const std::shared_ptr<kovrender::RenderModel>& model) {
  rootRenderModel_ = model;
  if (inited_ && model) model->Init(appContext_);
}

// Before the resources exist only the number is stored, and fetchPass reads it when they are
// built.
void RenderExport2OffscreenRender::SetTargetSamples(int samples) {
  // 0, 1 and negative counts all become 1, so a change from 0 to 1 rebuilds nothing.
  samples = samples >= 2 ? samples : 1;
  if (samples == targetSamples_) return;
  targetSamples_ = samples;
  if (!inited_ || !resourcesReady_) return;
  LOG(1) << " duna offscreenrender2 target samples " << targetSamples_;
  if (motionBlurPassItem_) {
    // The history was drawn into a pass of the other kind: blending starts afresh.
    renderPassPool_->ReturnRenderPass(*motionBlurPassItem_);
    motionBlurPassItem_.reset();
  }
  initRenderResource(nullptr);
}

// The scene pass and the motion-blur passes all come from here, so they share size and kind. A
// target of 1 leaves both flags false; a target of 4 sets the first, and the second only if the
// context itself was set up with 2 or more samples.
Torvik::RenderPassItem RenderExport2OffscreenRender::fetchPass() {
  const bool multisample = targetSamples_ >= 2;
  return renderPassPool_->FetchRenderPass(outWidth_, outHeight_, multisample,
                                          multisample && appContext_->gfx()->GfxSetup().SampleCount >= 2,
                                          Torvik::TextureWrapMode::ClampToEdge, Torvik::TextureFilterMode::Linear);
}

void RenderExport2OffscreenRender::initRenderResource(void* nativeDevice) {
  // The internal pass goes back to its own pool before that pool is replaced below.
  if (renderPassPool_ && renderPassItem_ && withInternalPass_) {
    renderPassPool_->ReturnRenderPass(*renderPassItem_);
    renderPassItem_.reset();
  }
  // The motion-blur pass is handed out, so the old pool leaves it (the history) alone.
  renderPassPool_ = std::make_unique<Torvik::RenderPassPool>(appContext_, 1);
  if (withInternalPass_) {
    LOG(1) << " initRenderResource with internal render pass pool item";
    renderPassItem_ = std::make_shared<Torvik::RenderPassItem>(fetchPass());
    // The scene renderer is given a raw pointer to the pass, so it must be initialised again
    // whenever the pass is replaced.
    sceneRenderer_->Init(appContext_, renderPassItem_.get());
  }
  kovrender::TextureReaderOptions options;
  options.appContext = appContext_;
  options.width = outWidth_;
  options.height = outHeight_;
  options.cudaContext = nativeDevice;
  options.preferTorvikTextureReader = preferTorvikTextureReader_;
  textureReader_ = kovrender::TextureReader::ResolveReader(options);
}

// Takes over a new output size. The members change before the rebuild because initRenderResource
// and fetchPass read them. Without resources the size is only stored, and the first build uses it.
void RenderExport2OffscreenRender::adoptSize(const char* caller, int width, int height) {
  if (width == outWidth_ && height == outHeight_) return;
  if (outWidth_ != -1 && outHeight_ != -1)
    LOG(1) << " " << caller << " w/h change from-to w (" << outWidth_ << "," << width << ") h(" << outHeight_ << ","
           << height << ")";
  outWidth_ = width;
  outHeight_ = height;
  if (resourcesReady_) initRenderResource(nullptr);
}

void RenderExport2OffscreenRender::UpdateFrameGroup(const std::shared_ptr<kovrender::MediaTextureGroup>& group) {
  torvik_assert(rootRenderModel_ != nullptr);
  // An upload can come before the first draw; building the resources also initialises the scene
  // renderer with its pass.
  ensureRenderResource();
  sceneRenderer_->UpdateTextureGroup(rootRenderModel_.get(), group);
}

// Enlarges and shifts the viewport so that the crop rectangle fills the output. For 1920x1080 and
// a crop of (480, 270, 960, 540) the result is (-960, -540, 3840, 2160): crop pixel 480 lands at
// -960 + 480 * 2 = 0.
glm::vec4 RenderExport2OffscreenRender::CropViewport(int width, int height, const glm::vec4& crop) {
  const float W = float(width), H = float(height);
  const float x = crop[0], y = crop[1], w = crop[2], h = crop[3];
  // An empty crop, such as the default of zeros, gives the whole output. The negated test also
  // catches NaN, which `w <= 0` would let through.
  if (!(w > 0.0f && h > 0.0f)) return glm::vec4(0.0f, 0.0f, W, H);
  const float W2 = W * W, H2 = H * H;
  return glm::vec4(-x * W / w, -y * H / h, W2 / w, H2 / h);
}

bool RenderExport2OffscreenRender::RenderToSample(const std::shared_ptr<zor::MediaSample>& dstSample) {
  // Comes before the checks: a refused renderer is never inited, and should return false instead
  // of failing the inited_ check.
  if (!IsUsableSize(outWidth_, outHeight_)) return false;
  torvik_assert(rootRenderModel_ != nullptr);
  CHECK(inited_) << " inited false";
  CHECK(dstSample != nullptr) << " dstSample null";
  CHECK(dstSample->GetFrame() != nullptr) << " dstSample GetFrame null";
  const AVFrame* frame = dstSample->GetFrame().get();
  if (!IsUsableSize(frame->width, frame->height)) {
    LOG(3) << " RenderToSample refuses frame size " << frame->width << "x" << frame->height;
    return false;
  }
  // Adopting the size before ensureRenderResource means a first frame of another size builds the
  // targets once, in the right size.
  if (frame->width != outWidth_ || frame->height != outHeight_) adoptSize("RenderToSample", frame->width, frame->height);
  ensureRenderResource();
  sceneRenderer_->Render(CropViewport(outWidth_, outHeight_, viewportCropRect_), rootRenderModel_.get());
  bool result = true;
  // Without an internal pass nothing is read back and the result stays true.
  if (withInternalPass_) result = textureReader_->ReadFrame(dstSample, renderPassItem_.get(), {});
  if (commitFrame_) appContext_->gfx()->CommitFrame();
  return result;
}

// The size comes from the sample's frame; the other arguments are ignored.
bool RenderExport2OffscreenRender::RenderToSample(const std::shared_ptr<zor::MediaSample>& dstSample, int, int, bool,
                                                  const std::shared_ptr<kovrender::MediaTextureGroup>&) {
  return RenderToSample(dstSample);
}

// Draws the scene, blends it with the history and keeps the blend as the new history. With ratios
// 1 then 0.5, the first call drops any old history and blends with no background, and the second
// uses the first call's output as its background.
bool RenderExport2OffscreenRender::RenderSubPass(int width, int height, float ratio, bool,
                                                 const std::shared_ptr<zor::MediaSample>& dstSample) {
  if (!IsUsableSize(outWidth_, outHeight_) || !IsUsableSize(width, height)) {
    LOG(3) << " RenderSubPass refuses size " << width << "x" << height;
    return false;
  }
  torvik_assert(rootRenderModel_ != nullptr);
  CHECK(inited_) << " inited false";
  if (width != outWidth_ || height != outHeight_) {
    adoptSize("RenderSubPass", width, height);
    if (motionBlurFilter_) LOG(3) << " render sub pass when motionBlurFilter_ already save some frame";
  }
  ensureRenderResource();
  // The crop rectangle is not applied to sub-passes.
  const glm::vec4 viewport(0.0f, 0.0f, float(width), float(height));
  sceneRenderer_->Render(viewport, rootRenderModel_.get());
  if (!motionBlurFilter_) {
    motionBlurFilter_ = std::make_shared<MotionBlurFilter>();
    motionBlurFilter_->Init(appContext_);
  }
  motionBlurFilter_->SetRatio(ratio);
  Torvik::Id background;
  if (ratio == 1.0f) {
    if (motionBlurPassItem_) {
      renderPassPool_->ReturnRenderPass(*motionBlurPassItem_);
      motionBlurPassItem_.reset();
    }
    background = Torvik::Id::InvalidId();
  } else if (motionBlurPassItem_) {
    background = ColorTexture(*motionBlurPassItem_);
  } else {
    LOG(1) << std::fixed << " motionBlurPassItem_ is null with ratio not 1.f but  " << ratio;
    // With no history yet, the current picture serves as its own background.
    background = ColorTexture(*renderPassItem_);
  }
  motionBlurFilter_->SetInputBackgroundTexture(background);
  motionBlurFilter_->SetInputTexture(ColorTexture(*renderPassItem_));
  // The blend needs a target of its own, since the history may be the texture being sampled. The
  // old history therefore goes back to the pool only after the draw.
  auto next = std::make_unique<Torvik::RenderPassItem>(fetchPass());
  motionBlurFilter_->Draw(viewport, {next.get()}, Torvik::PassAction());
  if (motionBlurPassItem_) renderPassPool_->ReturnRenderPass(*motionBlurPassItem_);
  motionBlurPassItem_ = std::move(next);
  bool result = true;
  // Without a sample the blend is only kept for the next sub-pass, and the result is true.
  if (dstSample) result = textureReader_->ReadFrame(dstSample, motionBlurPassItem_.get(), {});
  if (commitFrame_) appContext_->gfx()->CommitFrame();
  return result;
}

// Does nothing on a refused renderer or a second call. Both passes are returned while the pool
// still exists.
void RenderExport2OffscreenRender::Deinit() {
  if (!inited_) return;
  if (withInternalPass_ && renderPassItem_) {
    renderPassPool_->ReturnRenderPass(*renderPassItem_);
    renderPassItem_.reset();
  }
  if (motionBlurPassItem_) {
    renderPassPool_->ReturnRenderPass(*motionBlurPassItem_);
    motionBlurPassItem_.reset();
  }
  // The caller may keep the model and its filters past the context's end.
  if (rootRenderModel_) rootRenderModel_->ReleaseResources();
  // With a null model this only drops the reference.
  SetRootRenderModel(nullptr);
  motionBlurFilter_.reset();
  renderPassPool_.reset();
  textureReader_.reset();
  sceneRenderer_->Destroy();
  resourcesReady_ = false;
  inited_ = false;
}

}  // namespace wrex::frender
