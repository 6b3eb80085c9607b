/*
 * Backs an exchange buffer with one RGBA8 engine texture whose direction is fixed by the usage
 * flags: a render target the CPU reads back, or a stream texture the CPU fills for sampling. Init
 * has to succeed before either transfer, since it stores the context and creates the texture they
 * work on. Reading back goes through a pass over that texture, so Init builds the pass just for
 * the read-back usage.
 */
#include "opengl_texture_wrapper.h"

#include "Gfx/PassSetup.h"
#include "Gfx/TextureSetup.h"
#include "llog.h"
#include "texture_util.h"

namespace kovrender {
namespace {

void LinearClamp(Torvik::TextureSetup& setup) {
  setup.Sampler.MinFilter = Torvik::TextureFilterMode::Linear;
  setup.Sampler.MagFilter = Torvik::TextureFilterMode::Linear;
  setup.Sampler.WrapU = Torvik::TextureWrapMode::ClampToEdge;
  setup.Sampler.WrapV = Torvik::TextureWrapMode::ClampToEdge;
}

}  // namespace

bool OpenGLTextureWrapper::Init(Torvik::AppContext* appContext) {
  CHECK(appContext != nullptr);
  if (initialized_) return true;
  appContext_ = appContext;
  Torvik::Gfx* gfx = appContext->gfx();
  gfx->PushResourceLabel();
  Torvik::TextureSetup setup;
  if (usage_ == (BufferUsage::CPU_READ | BufferUsage::GPU_RENDER_TARGET)) {
    setup = Torvik::TextureSetup::RenderTarget2D(width_, height_, Torvik::PixelFormat::RGBA8);
  } else if (usage_ == (BufferUsage::CPU_WRITE | BufferUsage::GPU_SAMPLING)) {
    setup = Torvik::TextureSetup::FromPixelData2D(width_, height_, 1, Torvik::PixelFormat::RGBA8);
    setup.TextureUsage = Torvik::Usage::Stream;
  } else {
    // The label pushed above is popped on this path too, so the label stack stays balanced when
    // the usage is refused.
    gfx->PopResourceLabel();
    CHECK(false) << "usage " << usage_;
    return false;
  }
  LinearClamp(setup);
  texture_ = gfx->CreateResource(setup);
  CHECK(texture_.IsValid());
  if (usage_ == (BufferUsage::CPU_READ | BufferUsage::GPU_RENDER_TARGET))
    pass_ = gfx->CreateResource(Torvik::PassSetup::From(texture_));
  glID_ = static_cast<int>(gfx->QueryResourceNativeInfo(texture_).NativeTexture);
  // Closes the label scope opened before the resources were created, so label_ covers both the
  // texture and the pass.
  label_ = gfx->PopResourceLabel();
  initialized_ = true;
  return true;
}

bool OpenGLTextureWrapper::DownloadData(void* data, int) {
  CHECK(usage_ != (BufferUsage::CPU_WRITE | BufferUsage::GPU_SAMPLING));
  CHECK(appContext_ != nullptr) << "appContext_";
  appContext_->gfx()->ReadFrame(0, 0, width_, height_, Torvik::PixelFormat::RGBA8, data, pass_, 0);
  return true;
}

bool OpenGLTextureWrapper::UploadData(const void* data, int size) {
  CHECK(usage_ == (BufferUsage::CPU_WRITE | BufferUsage::GPU_SAMPLING) ||
        usage_ == (BufferUsage::CPU_READ | BufferUsage::CPU_WRITE));
  CHECK(appContext_ != nullptr) << "appContext_";
  ImageResource::UpdateImageResource(appContext_, texture_, data, size);
  return true;
}

}  // namespace kovrender
