/*
 * Draws a root model into a pooled offscreen pass and, when given a sample, has the texture reader
 * copy the picture into it. Init has to come before rendering; it builds the pool, the output
 * pass, the scene renderer's resources and the reader, in that order. Frames enter through
 * UpdateFrameGroup and leave through RenderToSample. The scene renderer is given the address of
 * outputPass_, so a new pass is assigned to the same member. Deinit also drops the model, which
 * must be set again before the object is used after another Init.
 */
#include "offscreen_render.h"

#include "Core/Assertion.h"
#include "llog.h"

namespace kovrender {

OffscreenRender::OffscreenRender(int width, int height, bool commitFrame)
    : outWidth_(width), outHeight_(height), commitFrame_(commitFrame), sceneRenderer_(std::make_unique<SceneRenderer>()) {}

OffscreenRender::~OffscreenRender() {
  LOG(1) << " OffscreenRender destruct " << this;
  Deinit();
  rootRenderModel_.reset();
  textureReader_.reset();
  renderPassPool_.reset();
  sceneRenderer_.reset();
}

void OffscreenRender::SetRootRenderModel(const std::shared_ptr<RenderModel>& model) {
  rootRenderModel_ = model;
  // A model set before Init is initialised there; one set later is initialised here. Null is
  // accepted, but updating or rendering then fails its assertion.
  if (inited_ && model) model->Init(appContext_);
}

void OffscreenRender::Init(Torvik::AppContext* context, void* nativeDevice) {
  appContext_ = context;
  if (rootRenderModel_) rootRenderModel_->Init(context);
  InitRenderResource(nativeDevice);
  inited_ = true;
}

Torvik::RenderPassItem OffscreenRender::fetchOutput() {
  return renderPassPool_->FetchRenderPass(outWidth_, outHeight_, true, appContext_->gfx()->GfxSetup().SampleCount >= 2,
                                          Torvik::TextureWrapMode::ClampToEdge, Torvik::TextureFilterMode::Linear);
}

void OffscreenRender::InitRenderResource(void* nativeDevice) {
  nativeDevice_ = nativeDevice;
  renderPassPool_ = std::make_unique<Torvik::RenderPassPool>(appContext_, 1);
  outputPass_ = fetchOutput();
  sceneRenderer_->Init(appContext_, &outputPass_);
  InitTextureReader();
}

void OffscreenRender::InitTextureReader() {
  LOG(1) << " preferTorvikTextureReader_ " << int(preferTorvikTextureReader_) << "\n enableAndroidTextureReader_: "
         << int(enableAndroidTextureReader_) << "\n renderToExternalAndroidSurface: "
         << int(renderToExternalAndroidSurface);
  TextureReaderOptions options;
  options.appContext = appContext_;
  options.width = outWidth_;
  options.height = outHeight_;
  options.cudaContext = nativeDevice_;
  options.preferTorvikTextureReader = preferTorvikTextureReader_;
  options.enableAndroidTextureReader = enableAndroidTextureReader_;
  options.renderToExternalAndroidSurface = renderToExternalAndroidSurface;
  textureReader_ = TextureReader::ResolveReader(options);
}

void OffscreenRender::Resize(int width, int height) {
  if (width == outWidth_ && height == outHeight_) return;
  outWidth_ = width;
  outHeight_ = height;
  // Before Init the new size is just stored, and Init picks it up.
  if (!inited_) return;
  // The old pass goes back before the new one is fetched. The reader is resolved again because its
  // options carry the output size.
  renderPassPool_->ReturnRenderPass(outputPass_);
  outputPass_ = fetchOutput();
  sceneRenderer_->SetRenderTarget(&outputPass_);
  InitTextureReader();
}

int OffscreenRender::ResolvePixelFormat(const std::vector<int>& candidates) const {
  CHECK(inited_);
  return textureReader_->ResolvePixelFormat(candidates);
}

void OffscreenRender::UpdateFrameGroup(const std::shared_ptr<MediaTextureGroup>& group) {
  torvik_assert(rootRenderModel_ != nullptr);
  sceneRenderer_->UpdateTextureGroup(rootRenderModel_.get(), group);
}

bool OffscreenRender::RenderToSample(const std::shared_ptr<zor::MediaSample>& sample, const TaskDoneCallback& done) {
  torvik_assert(rootRenderModel_ != nullptr);
  CHECK(inited_) << " inited false";
  if (sample && sample->GetFrame()) {
    const int w = sample->GetFrame()->width, h = sample->GetFrame()->height;
    // A sample without a size keeps the current output. Otherwise the output follows the sample
    // and stays that way: a 1280x720 sample turns a 1920x1080 output into 1280x720 for later calls
    // too.
    if (w != 0 && h != 0 && (w != outWidth_ || h != outHeight_)) {
      LOG(2) << "render to sample with different size of output, output size: " << outWidth_ << "x" << outHeight_
             << ", sample size: " << w << "x" << h << ". Force resize output to sample size";
      Resize(w, h);
    }
  }
  sceneRenderer_->SetRenderTarget(&outputPass_);
  sceneRenderer_->Render(glm::vec4(0.0f, 0.0f, float(outWidth_), float(outHeight_)), rootRenderModel_.get());
  bool result = true;
  // Without a sample the model is still drawn, the result is true and done is not called here.
  if (sample) result = textureReader_->ReadFrame(sample, &outputPass_, done);
  if (commitFrame_) appContext_->gfx()->CommitFrame();
  return result;
}

void OffscreenRender::Deinit() {
  // This makes a second call do nothing, so the destructor can follow an explicit Deinit.
  if (!inited_) return;
  // The pass has to go back while its pool still exists.
  if (renderPassPool_) renderPassPool_->ReturnRenderPass(outputPass_);
  outputPass_ = Torvik::RenderPassItem();
  rootRenderModel_.reset();
  renderPassPool_.reset();
  textureReader_.reset();
  sceneRenderer_->Destroy();
  inited_ = false;
}

}  // namespace kovrender
