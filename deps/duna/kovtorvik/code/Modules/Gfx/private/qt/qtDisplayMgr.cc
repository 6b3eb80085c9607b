/*
 * Gives the renderer a current OpenGL context, either from the host's bridge or from a context of
 * its own on a pooled offscreen surface. SetupDisplay() picks the path once; afterwards a non-null
 * bridge_ tells the frame calls and DiscardDisplay() which one is active. Both paths make the
 * context current first, then fetch the 3.3 functions, load the GL entry points and set up the
 * capabilities, since those steps work on the current context. A set-up that fails without
 * aborting ends in the base class's DiscardDisplay().
 */
#include "Gfx/private/qt/qtDisplayMgr.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLDebugLogger>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionProfile>

#include <cstdlib>
#include <mutex>

#include "Core/Assertion.h"
#include "Core/Log.h"
#include "Core/AppContext.h"
#include "Core/private/qt/glPlatform.h"
#include "Core/private/qt/glQtBridge.h"
#include "Gfx/private/gl/gfxLoaderInit.h"

namespace Torvik {
namespace _priv {

// The capability table's set-up and the renderer's cache reset, kept apart
// from the GL names of the back end.
void glCapsSetupDesktop();
void glRendererResetStateCache(glRenderer* renderer);

namespace {

std::once_flag loaderOnce;

// Needs a current context. The flag is shared by the whole process, so later displays reuse the
// entry points loaded under the first one, and a second thread arriving during the load waits for
// it.
void loadGLOnce() {
  // The result is not consulted: the 3.3 function set was required before.
  std::call_once(loaderOnce, [] { gfxLoaderInit(); });
}

const char* profileName(QSurfaceFormat::OpenGLContextProfile profile) {
  switch (profile) {
    case QSurfaceFormat::NoProfile: return "NoProfile";
    case QSurfaceFormat::CoreProfile: return "CoreProfile";
    default: return "CompatibilityProfile";
  }
}

// glGetString() returns null on an error, and null must not reach a "%s" in the log.
const char* glText(QOpenGLFunctions* f, GLenum name) {
  const char* text = reinterpret_cast<const char*>(f->glGetString(name));
  return text ? text : "";
}

}  // namespace

qtDisplayMgr::~qtDisplayMgr() {
  if (this->IsDisplayValid()) this->DiscardDisplay();
}

void qtDisplayMgr::SetupDisplay(const GfxSetup& setup, const gfxPointers& ptrs) {
  torvik_assert(!this->IsDisplayValid());
  torvik_assert(this->bridge_ == nullptr);
  // The base class goes first because both paths read gfxSetup, which this class does not fill
  // itself.
  displayMgrBase::SetupDisplay(setup, ptrs);
  if (setup.IsOffscreen) {
    this->setupOffscreen();
    return;
  }
  this->setupBridge();
}

// The host must have put a bridge with GL already initialised into the platform data before this
// runs; the assertions check that.
void qtDisplayMgr::setupBridge() {
  const GfxSetup& setup = this->gfxSetup;
  Torvik::PlatformData* platformData = this->appContext ? this->appContext->PlatformData() : nullptr;
  torvik_assert(platformData != nullptr);
  this->bridge_ = platformData->bridge;
  torvik_assert(bridge_ != nullptr);
  torvik_assert(bridge_->isGLInited());

  glQtBridge::DisplayParam param;
  param.depthBits = PixelFormat::NumBits(setup.DepthFormat, PixelChannel::Depth);
  param.stencilBits = PixelFormat::NumBits(setup.DepthFormat, PixelChannel::Stencil);
  // A count of 0 or 1 means no multisampling and is passed as 0, while 4 is passed as 4.
  param.samples = setup.SampleCount >= 2 ? setup.SampleCount : 0;
  if (!this->bridge_->createDisplay(param)) {
    // With bridge_ cleared, later frame calls stay away from a bridge that has no display.
    this->bridge_ = nullptr;
    displayMgrBase::DiscardDisplay();
    return;
  }
  // The callback holds a bare this and uses bridge_ unchecked, so DiscardDisplay() has to remove
  // it by this id before it clears bridge_.
  this->preRunLoopId = this->appContext->core()->PreRunLoop()->Add([this] { this->refreshFromBridge(); });
  this->bridge_->makeCurrent();
  this->functions = this->bridge_->context_->versionFunctions<QOpenGLFunctions_3_3_Core>();
  this->bridge_->bindDefaultFrameBuffer(GL_FRAMEBUFFER);
  loadGLOnce();
  this->refreshFromBridge(true);
  glCapsSetupDesktop();
}

void qtDisplayMgr::refreshFromBridge(bool log) {
  int32_t width = 0;
  int32_t height = 0;
  double ratio = 1.0;
  this->bridge_->getFrameBufferSize(width, height, ratio);
  if (log) Log::Info("framebuffer size: %dx%d, devicePixelRatio: %.2f\n", width, height, ratio);
  this->displayAttrs.FramebufferWidth = width;
  this->displayAttrs.FramebufferHeight = height;
  // The window size is in framebuffer pixels, not divided by the ratio: 1600x1200 at ratio 2.0
  // gives a 1600x1200 window.
  this->displayAttrs.WindowWidth = width;
  this->displayAttrs.WindowHeight = height;
  this->displayAttrs.WindowPosX = 0;
  this->displayAttrs.WindowPosY = 0;
  this->displayAttrs.DevicePixelRatio = ratio;
}

void qtDisplayMgr::setupOffscreen() {
  const GfxSetup& setup = this->gfxSetup;
  QOffscreenSurface* pooled = OffscreenSurfacePoolAcquire(setup.SampleCount >= 2);
  if (!pooled) {
    // Nothing has been acquired yet, so the tolerated case only undoes the base class's set-up.
    if (setup.ToleratesSurfaceShortage) {
      Log::Warn("Offscreen surface resource insufficient!\n");
      displayMgrBase::DiscardDisplay();
      return;
    }
    Log::Error("Offscreen surface resource insufficient!\n");
    abort();
  }
  this->surface = pooled;
  const QSurfaceFormat format = pooled->format();
  // The cast is unchecked: NativeContext has to be a QOpenGLContext, not a platform handle.
  QOpenGLContext* shareContext = static_cast<QOpenGLContext*>(setup.NativeContext);

  this->context = new QOpenGLContext(nullptr);
  if (shareContext) {
    Log::Info("offscreen context create with shared context: %p\n", static_cast<void*>(shareContext));
    this->context->setShareContext(shareContext);
  }
  // Qt reads the format and the share context in create(), so both are set before it. Taking the
  // surface's own format keeps the two compatible for makeCurrent().
  this->context->setFormat(format);
  bool created = this->context->create();
  if (!created) {
    Log::Info("offscreen context create failed, recreate with default format: %p\n",
              static_cast<void*>(this->context));
    // The second attempt sets no format and so gets Qt's default. That may be below 3.3, which the
    // versionFunctions() check further down catches.
    delete this->context;
    // The retry keeps the sharing the caller asked for.
    this->context = new QOpenGLContext(nullptr);
    if (shareContext) this->context->setShareContext(shareContext);
    created = this->context->create();
  }
  Log::Info("is offscreen context valid: %s, surface valid: %s\n", this->context->isValid() ? "yes" : "no",
            pooled->isValid() ? "yes" : "no");

  // Lost sharing counts as failure even though the context itself works, because the caller's
  // objects would not be visible in it. This and the other failed branches fall through to
  // failOffscreen().
  if (created && shareContext && this->context->shareContext() == nullptr) {
    // Qt drops a share context it cannot share with without saying so.
    Log::Warn("context not shared with %p\n", static_cast<void*>(shareContext));
  } else if (created && this->context->makeCurrent(pooled)) {
    auto* f = this->context->versionFunctions<QOpenGLFunctions_3_3_Core>();
    if (f) {
      f->initializeOpenGLFunctions();
      this->functions = f;
      loadGLOnce();
      glCapsSetupDesktop();
      this->offscreen = true;
      return;
    }
    Log::Warn("context not support opengl 3.3\n");
  } else if (created) {
    Log::Warn("context make current failed\n");
  }
  this->failOffscreen();
}

void qtDisplayMgr::failOffscreen() {
  if (QOpenGLFunctions* f = this->context->functions()) {
    // GL strings can only be read from a current context, so the report is left out when creation,
    // sharing or makeCurrent() failed. It has to come before the release below.
    if (QOpenGLContext::currentContext() == this->context) {
      Log::Info("opengl vendor: %s, version: %s, profile: %s, renderer: %s\n", glText(f, GL_VENDOR),
                glText(f, GL_VERSION), profileName(this->context->format().profile()), glText(f, GL_RENDERER));
    }
  }
  Log::Warn("opengl context init failed!\n");
  this->releaseContextAndSurface();
  displayMgrBase::DiscardDisplay();
}

void qtDisplayMgr::releaseContextAndSurface() {
  if (this->context) {
    // Released and deleted before the surface can go to another thread.
    if (QOpenGLContext::currentContext() == this->context) this->context->doneCurrent();
    delete this->context;
    this->context = nullptr;
  }
  // The surface belongs to the pool and is handed back, not deleted.
  OffscreenSurfacePoolRelease(this->surface);
  this->surface = nullptr;
}

void qtDisplayMgr::DiscardDisplay() {
  if (this->debugLogger) {
    const QList<QOpenGLDebugMessage> messages = this->debugLogger->loggedMessages();
    Log::Info("==== start dump gl message ===\n");
    for (const QOpenGLDebugMessage& message : messages) Log::Info("%s\n", message.message().toUtf8().constData());
    Log::Info("==== end dump gl message finish ===\n");
    delete this->debugLogger;
    this->debugLogger = nullptr;
  }
  delete this->auxObject;
  this->auxObject = nullptr;
  if (this->bridge_) {
    torvik_assert(this->IsDisplayValid());
    torvik_assert(nullptr != this->bridge_);
    this->appContext->core()->PreRunLoop()->Remove(this->preRunLoopId);
    this->bridge_->destroyDisplay();
    this->bridge_ = nullptr;
  } else {
    this->releaseContextAndSurface();
  }
  // The base class comes last, as the bridge branch above still asserts a valid display.
  displayMgrBase::DiscardDisplay();
}

void qtDisplayMgr::ProcessSystemEvents() {
  // With 800x600 current and 1024x768 in the attributes, the buffers are remade at 1024x768. The
  // cache reset follows, so that the renderer does not skip binds on the strength of state
  // remembered from before.
  if (this->bridge_ && (this->displayAttrs.FramebufferWidth != this->curFramebufferWidth ||
                        this->displayAttrs.FramebufferHeight != this->curFramebufferHeight)) {
    Log::Info("size changed, %dx%d => %dx%d\n", this->curFramebufferWidth, this->curFramebufferHeight,
              this->displayAttrs.FramebufferWidth, this->displayAttrs.FramebufferHeight);
    this->bridge_->recreateFrameBuffer(this->displayAttrs.FramebufferWidth, this->displayAttrs.FramebufferHeight);
    glRendererResetStateCache(this->pointers.renderer);
  }
  displayMgrBase::ProcessSystemEvents();
}

void qtDisplayMgr::RefreshDisplayAttrs() {
  if (this->bridge_) this->refreshFromBridge();
}

void qtDisplayMgr::Present() {
  if (this->bridge_) {
    torvik_assert(this->IsDisplayValid());
    this->bridge_->commitFrame();
    displayMgrBase::Present();
    return;
  }
  // Offscreen there is nothing to swap. The flush submits the commands, which contexts sharing the
  // objects depend on, but does not wait for them to finish.
  if (this->offscreen && this->functions) this->functions->glFlush();
}

// In bridge mode the target framebuffer is the bridge's choice, so callers should come here
// instead of binding 0 themselves.
void qtDisplayMgr::glBindDefaultFramebuffer(uint32_t target) {
  if (this->bridge_) {
    torvik_assert(this->IsDisplayValid());
    this->bridge_->bindDefaultFrameBuffer(target);
    return;
  }
  if (this->functions) this->functions->glBindFramebuffer(target, 0);
}

}  // namespace _priv
}  // namespace Torvik
