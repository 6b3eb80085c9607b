/*
 * Holds what the buffer wrappers share: copies are engine blits between a caller's pass and the
 * wrapper's own pass_, and the getters return what a subclass stored. A subclass's Init has to
 * fill in the context, ids and label before those work; the base versions of Init, DownloadData
 * and UploadData only fail a check. ResolveCopySource finds the source pass and size for
 * whole-image copies, here and in the buffer queue.
 */
#include "buffer_wrapper.h"

#include "Gfx/PassSetup.h"
#include "Gfx/TextureSetup.h"
#include "algo_types.h"
#include "llog.h"

namespace kovrender {

std::pair<int, int> AlgoUtil::QueryWidthHeightFromTexture(const Torvik::Id& tex, Torvik::Gfx& gfx) {
  CHECK(tex.IsValid());
  const Torvik::TextureSetup setup = gfx.QueryTextureSetup(tex);
  return {setup.Width, setup.Height};
}

CopySource ResolveCopySource(Torvik::Gfx& gfx, const Torvik::Id& texture, const Torvik::Id& pass, int fallbackWidth,
                             int fallbackHeight) {
  CopySource src{pass, fallbackWidth, fallbackHeight};
  if (!src.pass.IsValid() && texture.IsValid()) {
    const Torvik::TextureSetup texSetup = gfx.QueryTextureSetup(texture);
    CHECK(texSetup.IsRenderTarget) << "src pass invaild and texture not render target, copy failed";
    // A label of its own lets the destroy call below take this temporary pass alone, not other
    // resources the caller is creating.
    gfx.PushResourceLabel();
    src.pass = gfx.CreateResource(Torvik::PassSetup::From(texture));
    // Freed at the next frame commit, so still usable for this copy.
    gfx.DestroyResources(gfx.PopResourceLabel());
    if (!src.pass.IsValid()) return src;
  }
  if (src.pass.IsValid()) {
    // The size comes from the pass's first colour attachment, so when both a pass and a texture
    // are given, the pass decides.
    const Torvik::Id srcTexId = gfx.QueryPassSetup(src.pass).ColorAttachments[0].Texture;
    CHECK(srcTexId.IsValid()) << "render pass color attachment0 invaild, copy failed";
    std::tie(src.width, src.height) = AlgoUtil::QueryWidthHeightFromTexture(srcTexId, gfx);
  }
  return src;
}

BufferWrapperBase::BufferWrapperBase(int width, int height, unsigned usage)
    : width_(width), height_(height), usage_(usage) {}

BufferWrapperBase::~BufferWrapperBase() {
  // Engine resources are destroyed only after a completed Init and while the graphics object is
  // still valid. The context is a plain pointer, so it must outlive the wrapper.
  if (initialized_ && label_ != Torvik::InvalidResourceLabel && appContext_ && appContext_->gfx()->IsValid())
    appContext_->gfx()->DestroyResources(label_);
}

bool BufferWrapperBase::Init(Torvik::AppContext*) {
  CHECK(false);
  return false;
}

bool BufferWrapperBase::DownloadData(void*, int) {
  CHECK(false);
  return false;
}

bool BufferWrapperBase::UploadData(const void*, int) {
  CHECK(false);
  return false;
}

bool BufferWrapperBase::CopyFromTexture(const Torvik::Id& srcTexture, const Torvik::Id& srcPass, bool wait) {
  CHECK(appContext_ != nullptr) << "appContext_";
  const CopySource src = ResolveCopySource(*appContext_->gfx(), srcTexture, srcPass, width_, height_);
  return CopyFromTexture(srcTexture, src.pass, wait, 0, 0, src.width, src.height, 0, 0, width_, height_);
}

// The texture argument is ignored and only srcPass is read, so a caller with just a texture needs
// a pass from ResolveCopySource first. Without wait, the blit has been issued but may not have
// finished on return.
bool BufferWrapperBase::CopyFromTexture(const Torvik::Id&, const Torvik::Id& srcPass, bool wait, int srcX0, int srcY0,
                                        int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1) {
  CHECK(appContext_ != nullptr) << "appContext_";
  Torvik::Gfx* gfx = appContext_->gfx();
  gfx->Blit(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, srcPass, pass_);
  if (wait) gfx->WaitFinish();
  return true;
}

// Unlike CopyFromTexture this does not scale: a 1280 x 720 buffer covers just 1280 x 720 of a
// larger destination, from its origin.
bool BufferWrapperBase::CopyToTexture(const Torvik::Id&, const Torvik::Id& dstPass, bool wait) {
  CHECK(appContext_ != nullptr) << "appContext_";
  Torvik::Gfx* gfx = appContext_->gfx();
  gfx->Blit(0, 0, width_, height_, 0, 0, width_, height_, pass_, dstPass);
  if (wait) gfx->WaitFinish();
  return true;
}

int BufferWrapperBase::GetGLID() {
  CHECK(glID_ > 0);
  return glID_;
}

// The size is known from construction, but the check makes it available only once a GL texture
// name has been set.
int BufferWrapperBase::GetWidth() {
  CHECK(glID_ > 0);
  return width_;
}

int BufferWrapperBase::GetHeight() {
  CHECK(glID_ > 0);
  return height_;
}

Torvik::Id BufferWrapperBase::GetTorvikID() { return texture_; }

Torvik::Id BufferWrapperBase::GetPassID() { return pass_; }

// Nothing to do here because GetTorvikID returns texture_ itself; a subclass that keeps a separate
// sampled copy overrides both.
void BufferWrapperBase::MakeToShaderSampled() {}

// Returning without setting initialized_ leaves the base destructor nothing to destroy.
bool AHardwareBufferWrapper::Init(Torvik::AppContext*) { return false; }

bool AHardwareBufferWrapper::DownloadData(void*, int) { return false; }

bool AHardwareBufferWrapper::UploadData(const void*, int) { return false; }

bool AHardwareBufferWrapper::IsSupportAndroidAHardwareBuffer() { return false; }

}  // namespace kovrender
