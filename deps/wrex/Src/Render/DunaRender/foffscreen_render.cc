/*
 * Renders video samples offscreen through a root model and reads the result back into a caller's
 * sample. Init fixes the render thread, which later work is checked against. Update queues a
 * sample in the source and passes the resulting frame group to the scene renderer; RenderToSample
 * then draws into a pooled pass, from which the texture reader fills the frame. A root model may
 * be set before or after Init but must be there for Update, and Deinit has to run before
 * destruction.
 */
#include "foffscreen_render.h"

#include "Core/Assertion.h"
#include "llog.h"
#include "render_target_samples.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace wrex {
namespace frender {

FOffscreenRender::FOffscreenRender(int width, int height, bool skipInternalPass)
    : sceneRenderer_(std::make_unique<kovrender::SceneRenderer>()),
      width_(width),
      height_(height),
      skipInternalPass_(skipInternalPass) {}

FOffscreenRender::~FOffscreenRender() {
  CHECK(!inited_) << "FOffscreenRender destruct without deinit";
  rootRenderModel_.reset();
  source_.reset();
  textureReader_.reset();
  renderPassItem_.reset();
  renderPassPool_.reset();
  sceneRenderer_.reset();
}

void FOffscreenRender::checkThread(const char* operation) const {
  CHECK(renderThreadId_ == std::this_thread::get_id()) << operation << " not in render thread";
}

void FOffscreenRender::SetClearColor(const glm::vec4& color) {
  LOG(1) << std::fixed << " foffscreen render set clear color (" << color.r << "," << color.g << "," << color.b << ","
         << color.a << ")";
  sceneRenderer_->SetClearColor(color);
}

void FOffscreenRender::Init(Torvik::AppContext* context, void* nativeDevice) {
  CHECK(appContext_ == nullptr) << " foffscreen appContext not null";
  if (!context) {
    CHECK(env_ == nullptr) << " foffscreen env not null";
    // No shared context, no surface, depth, four samples.
    env_ = std::make_shared<Torvik::OffscreenEnv>(nullptr, nullptr, 0, 0, true, 4);
    context = env_->appContext();
  }
  appContext_ = context;
  // A model set before Init gets its context here; one set later gets it in SetRootRenderModel.
  if (rootRenderModel_) rootRenderModel_->Init(appContext_);
  renderThreadId_ = std::this_thread::get_id();
  initRenderResource(nativeDevice);
  inited_ = true;
}

void FOffscreenRender::SetRootRenderModel(const std::shared_ptr<kovrender::RenderModel>& model) {
  if (inited_ && model) checkThread("SetRootRenderModel");
  rootRenderModel_ = model;
  if (inited_ && model) {
    // The new model may call for another sample count, so the pass is rebuilt before the model is
    // initialised.
    if (!skipInternalPass_ && wantedSamples() != passSamples_) buildPass();
    model->Init(appContext_);
  }
}

void FOffscreenRender::SetTargetSamples(int samples) {
  targetSamples_ = samples;
  // Before Init the count is only stored, and buildPass picks it up later.
  if (inited_ && !skipInternalPass_ && wantedSamples() != passSamples_) {
    checkThread("SetTargetSamples");
    buildPass();
  }
}

// A positive explicit count wins over the model's. If the model asks for 4, a target of 0 gives 4
// and a target of 1 gives 1; anything below 2 means a single sample.
int FOffscreenRender::wantedSamples() const {
  const int samples = targetSamples_ > 0 ? targetSamples_ : TargetSamplesFor(rootRenderModel_.get());
  return samples >= 2 ? samples : 1;
}

void FOffscreenRender::buildPass() {
  // The pass goes back to its pool before that pool is replaced.
  if (renderPassPool_ && renderPassItem_) renderPassPool_->ReturnRenderPass(*renderPassItem_);
  renderPassItem_.reset();
  renderPassPool_ = std::make_unique<Torvik::RenderPassPool>(appContext_, 1);
  passSamples_ = wantedSamples();
  const bool multisample = passSamples_ >= 2;
  // True multisampling also needs a context that was set up with at least two samples.
  const bool msaa = multisample && appContext_->gfx()->GfxSetup().SampleCount >= 2;
  renderPassItem_ = std::make_shared<Torvik::RenderPassItem>(renderPassPool_->FetchRenderPass(
      width_, height_, multisample, msaa, Torvik::TextureWrapMode::ClampToEdge, Torvik::TextureFilterMode::Linear));
  // The scene renderer is given a raw pointer to the pass, so it has to be initialised again after
  // each rebuild.
  sceneRenderer_->Init(appContext_, renderPassItem_.get());
}

int FOffscreenRender::Update(const std::shared_ptr<zor::MediaSample>& sample) {
  CHECK(sample != nullptr) << " foffscreen update media sample null";
  CHECK(rootRenderModel_ != nullptr) << " update frame frea but rootRenderModel_ nullptr";
  auto group = std::make_shared<zor::VideoSampleGroup>();
  group->mainSamples.push_back(sample);
  return Update(group);
}

int FOffscreenRender::Update(const std::shared_ptr<zor::VideoSampleGroup>& group) {
  CHECK(rootRenderModel_ != nullptr) << " update frame frea but rootRenderModel_ nullptr";
  CHECK(inited_) << " inited false when update";
  checkThread("Update");
  source_->PutSample(group);
  int code = -1;
  if (!source_->PrepareAndCheckUpdate(&code)) {
    // Zero means success to the caller, so a failure that carries no code becomes -1.
    if (code == 0) code = -1;
    LOG(3) << "FOffscreenRender::Update error PrepareAndCheckUpdate false errCode " << code;
    return code;
  }
  source_->Update();
  auto frameGroup = source_->GetPresentingFrameGroup();
  CHECK(frameGroup != nullptr) << " renderFrameGroup nullptr ";
  sceneRenderer_->UpdateTextureGroup(rootRenderModel_.get(), frameGroup);
  return 0;
}

bool FOffscreenRender::RenderToSample(const std::shared_ptr<zor::MediaSample>& dstSample) {
  checkThread("RenderToSample");
  torvik_assert(rootRenderModel_ != nullptr);
  CHECK(inited_) << " inited false when render";
  CHECK(dstSample != nullptr) << " dstSample null";
  CHECK(dstSample->GetFrame() != nullptr) << " dstSample GetFrame null";
  const AVFrame* frame = dstSample->GetFrame().get();
  // The destination frame decides the output size, and a change rebuilds the pass, reader and
  // source. A size of -1 stands for not yet known, so taking on the first frame's size is not
  // logged as a change.
  if (frame->width != width_ || frame->height != height_) {
    if (width_ != -1 && height_ != -1)
      LOG(1) << " RenderToSample w/h change from-to w (" << width_ << "," << height_ << ") h(" << frame->width << ","
             << frame->height << ")";
    width_ = frame->width;
    height_ = frame->height;
    initRenderResource(nullptr);
  }
  sceneRenderer_->Render(glm::vec4(0.0f, 0.0f, float(width_), float(height_)), rootRenderModel_.get());
  // Without the internal pass nothing is read back, and dstSample serves only to give the size.
  if (!skipInternalPass_) {
    if (!textureReader_->ReadFrame(dstSample, renderPassItem_.get(), nullptr)) {
      // FFmpeg returns null for a format it does not know, hence the fallback when logging.
      const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
      LOG(3) << " texture reader frame error fmt is " << (name ? name : "null");
      return false;
    }
  }
  // Only a context made by Init is committed here; with a caller's context the commit is left to
  // the caller.
  if (env_) appContext_->gfx()->CommitFrame();
  return true;
}

void FOffscreenRender::Deinit() {
  // A second call, or one without Init, does nothing.
  if (!inited_) return;
  checkThread("Deinit");
  if (!skipInternalPass_) {
    if (renderPassItem_ && renderPassPool_) renderPassPool_->ReturnRenderPass(*renderPassItem_);
    renderPassItem_.reset();
    renderPassPool_.reset();
    passSamples_ = 0;
  }
  rootRenderModel_.reset();
  if (source_) source_->Destroy();
  source_.reset();
  textureReader_.reset();
  sceneRenderer_->Destroy();
  // The environment owns the context when Init made it, so it goes after everything that was built
  // on that context. With appContext_ null again, Init can be called anew, but the root model must
  // also be set again.
  env_.reset();
  appContext_ = nullptr;
  inited_ = false;
}

// Runs at Init and again on a size change, so it has to replace existing objects as well as make
// the first ones.
void FOffscreenRender::initRenderResource(void* nativeDevice) {
  if (!skipInternalPass_)
    buildPass();
  else if (renderPassItem_)
    sceneRenderer_->Init(appContext_, renderPassItem_.get());
  kovrender::TextureReaderOptions options;
  options.appContext = appContext_;
  options.width = width_;
  options.height = height_;
  options.cudaContext = nativeDevice;
  options.preferTorvikTextureReader = preferTorvikTextureReader_;
  textureReader_ = kovrender::TextureReader::ResolveReader(options);
  // The old source is destroyed explicitly before its pointer is replaced.
  if (source_) source_->Destroy();
  source_ = std::make_shared<kovrender::SequenceSource>(false);
  source_->SetEnableStageFrame(false);
  source_->appContext_ = appContext_;
  source_->SetVideoQueueMode(kovrender::GLVideoTexture::FIFO);
  source_->Init();
}

}  // namespace frender
}  // namespace wrex
