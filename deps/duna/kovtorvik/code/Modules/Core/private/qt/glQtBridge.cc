/*
 * Keeps two framebuffers on a context and surface supplied by the host, so that one can be drawn
 * while the other holds a finished picture. createDisplay has to succeed first, because it obtains
 * the GL 3.3 functions that the framebuffer methods call through. A frame then runs through
 * makeCurrent, bindDefaultFrameBuffer, the drawing itself and commitFrame, which swaps the two
 * roles by flipping currentIndex_. The flip happens under frameMutex_, which the size and index
 * getters also take; the listeners have a mutex of their own.
 */
#include "Core/private/qt/glQtBridge.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionProfile>
#include <QSurface>

#include "Core/Assertion.h"
#include "Core/Log.h"

namespace Torvik {
namespace _priv {

bool glQtBridge::isGLInited() {
  std::lock_guard<std::mutex> lock(this->frameMutex_);
  return this->glReadyMarker_ != nullptr;
}

// width_ and height_ must be set beforehand, as both buffers are sized from them. A null context
// asserts, while an invalid context, a failed makeCurrent or missing 3.3 functions return false
// before any buffer is made. On success the context stays current on the calling thread.
bool glQtBridge::createDisplay(const DisplayParam& param) {
  Log::Info("createDisplay\n");
  std::lock_guard<std::mutex> lock(this->frameMutex_);
  torvik_assert(context_ != nullptr);
  if (!this->context_->isValid()) {
    Log::Info("createDisplay context_ is invaild");
    return false;
  }
  // Kept so that recreateFrameBuffer can build new buffers with the same depth, stencil and sample
  // settings.
  this->param_ = param;
  if (!this->context_->makeCurrent(this->surface_)) {
    Log::Info("createDisplay makeCurrent failed");
    return false;
  }
  auto* f = this->context_->versionFunctions<QOpenGLFunctions_3_3_Core>();
  if (!f || !f->initializeOpenGLFunctions()) {
    Log::Info("createDisplay init opengl functions failed");
    return false;
  }
  this->gl = f;
  this->createFBO(param, this->width_, this->height_, this->fbos_[0]);
  this->createFBO(param, this->width_, this->height_, this->fbos_[1]);
  return true;
}

// Overwrites the names in fbo without deleting them, so the caller must already have released or
// copied the old ones. Parts that are not asked for keep the name 0, which deleteFBO relies on.
// Framebuffer 0 is bound on return.
void glQtBridge::createFBO(const DisplayParam& param, int32_t width, int32_t height, FBO& fbo) {
  QOpenGLFunctions_3_3_Core* gl = this->gl;
  gl->glGenTextures(1, &fbo.texture);
  gl->glActiveTexture(GL_TEXTURE0);
  gl->glBindTexture(GL_TEXTURE_2D, fbo.texture);
  // The default minifying filter needs mipmaps, and only level 0 is allocated here, so without
  // this the texture would be incomplete for sampling.
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);

  const bool multisample = param.samples >= 2;
  if (param.depthBits > 0) {
    gl->glGenRenderbuffers(1, &fbo.depthRenderbuffer);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, fbo.depthRenderbuffer);
    // The format depends only on whether stencil is asked for; depthBits matters just for being
    // above zero. With depthBits 0 there is no stencil either, whatever stencilBits says.
    const GLenum format = param.stencilBits > 0 ? 0x88F0 : 0x81A5;
    if (multisample) {
      gl->glRenderbufferStorageMultisample(GL_RENDERBUFFER, param.samples, format, width, height);
    } else {
      gl->glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    }
  }
  // The plain texture cannot take multisampled drawing, so with samples = 4 the drawing goes to a
  // 4-sample renderbuffer in framebuffer, and commitFrame later resolves it into the texture
  // through resolveFramebuffer. With samples = 0 the texture is attached to framebuffer directly
  // and resolveFramebuffer stays 0.
  if (multisample) {
    gl->glGenRenderbuffers(1, &fbo.msaaColorRenderbuffer);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, fbo.msaaColorRenderbuffer);
    gl->glRenderbufferStorageMultisample(GL_RENDERBUFFER, param.samples, GL_RGBA8, width, height);
    gl->glGenFramebuffers(1, &fbo.resolveFramebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo.resolveFramebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fbo.texture, 0);
    torvik_assert(gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);
    gl->glGenFramebuffers(1, &fbo.framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo.framebuffer);
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, fbo.msaaColorRenderbuffer);
  } else {
    gl->glGenFramebuffers(1, &fbo.framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo.framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fbo.texture, 0);
  }
  if (param.depthBits > 0) {
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, fbo.depthRenderbuffer);
    // One renderbuffer serves both attachments, so deleteFBO has a single name to release for
    // them.
    if (param.stencilBits > 0) {
      gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, fbo.depthRenderbuffer);
    }
  }
  Log::Info("before check framebuffer, check glGetError = %d", static_cast<int32_t>(gl->glGetError()));
  const GLenum status = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    Log::Info("assert failed,check FramebufferStatus code is: %d", static_cast<int32_t>(status));
    Log::Info("after check framebuffer, check glGetError = %d", static_cast<int32_t>(gl->glGetError()));
    torvik_assert(status == GL_FRAMEBUFFER_COMPLETE);
  }
  gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
  fbo.width = width;
  fbo.height = height;
  fbo.valid = true;
}

// Non-zero names tell which optional parts exist. The struct itself is left as it was, so callers
// reset or replace it before the slot is used again.
void glQtBridge::deleteFBO(const FBO& fbo) {
  QOpenGLFunctions_3_3_Core* gl = this->gl;
  gl->glDeleteFramebuffers(1, &fbo.framebuffer);
  if (fbo.msaaColorRenderbuffer) {
    gl->glDeleteFramebuffers(1, &fbo.resolveFramebuffer);
    gl->glDeleteRenderbuffers(1, &fbo.msaaColorRenderbuffer);
  }
  if (fbo.depthRenderbuffer) gl->glDeleteRenderbuffers(1, &fbo.depthRenderbuffer);
  gl->glDeleteTextures(1, &fbo.texture);
}

// Unfilled slots are skipped and filled ones are reset, so a repeated call, or one before
// createDisplay, never reaches the null gl pointer.
void glQtBridge::destroyDisplay() {
  for (FBO& fbo : this->fbos_) {
    if (!fbo.valid) continue;
    this->deleteFBO(fbo);
    fbo = FBO();
  }
  this->gl = nullptr;
}

// The old back buffer goes first, since its content is not kept; the old front must live until its
// picture has been copied. With currentIndex_ 1, fbos_[1] is rebuilt as the front and fbos_[0] as
// the back, and the index itself does not change.
void glQtBridge::recreateFrameBuffer(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(this->frameMutex_);
  FBO& front = this->fbos_[this->currentIndex_];
  FBO& back = this->fbos_[1 - this->currentIndex_];
  const FBO oldFront = front;
  const FBO oldBack = back;
  if (oldBack.valid) this->deleteFBO(oldBack);
  front = FBO();
  this->createFBO(this->param_, width, height, front);
  if (oldFront.presentable) {
    QOpenGLFunctions_3_3_Core* gl = this->gl;
    // A multisampled framebuffer cannot be blitted to another size, so the copy runs between the
    // single-sample resolve framebuffers when they exist.
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER,
                          oldFront.resolveFramebuffer ? oldFront.resolveFramebuffer : oldFront.framebuffer);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, front.resolveFramebuffer ? front.resolveFramebuffer : front.framebuffer);
    gl->glBlitFramebuffer(0, 0, oldFront.width, oldFront.height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, front.framebuffer);
    // Blocks until the copy has been carried out, so the new front is marked presentable only with
    // its picture in place.
    gl->glFinish();
    front.presentable = true;
  }
  if (oldFront.valid) this->deleteFBO(oldFront);
  // The reset also clears presentable, which the new back buffer regains only through commitFrame.
  back = FBO();
  this->createFBO(this->param_, width, height, back);
}

void glQtBridge::makeCurrent() {
  torvik_assert(context_ != nullptr && surface_ != nullptr);
  this->context_->makeCurrent(this->surface_);
}

// Binds the buffer that is not current: with currentIndex_ 0 that is fbos_[1]. The target may be
// the read, the draw or the combined framebuffer binding.
void glQtBridge::bindDefaultFrameBuffer(uint32_t target) {
  this->gl->glBindFramebuffer(target, this->fbos_[1 - this->currentIndex_].framebuffer);
}

void glQtBridge::getFrameBufferSize(int32_t& width, int32_t& height, double& ratio) {
  std::lock_guard<std::mutex> lock(this->frameMutex_);
  width = this->width_;
  height = this->height_;
  ratio = this->devicePixelRatio_;
}

// The context must be current on the calling thread, and createDisplay must have succeeded.
void glQtBridge::commitFrame() {
  FBO& back = this->fbos_[1 - this->currentIndex_];
  QOpenGLFunctions_3_3_Core* gl = this->gl;
  if (back.msaaColorRenderbuffer) {
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, back.framebuffer);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, back.resolveFramebuffer);
    gl->glBlitFramebuffer(0, 0, back.width, back.height, 0, 0, back.width, back.height, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    // The resolve split the read and draw bindings; this joins them again on the framebuffer that
    // was drawn.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, back.framebuffer);
  }
  back.presentable = true;
  // Submits the queued drawing and resolve before the index flip makes this buffer the front.
  gl->glFlush();
  {
    // The inner scope releases frameMutex_ before the listeners run, so a listener may call
    // currentIndex() or getFrameBufferSize() without deadlocking on this non-recursive mutex.
    std::lock_guard<std::mutex> lock(this->frameMutex_);
    this->currentIndex_ = 1 - this->currentIndex_;
  }
  // Held during the callbacks, so a listener must not lock listenerMutex_ itself, for example to
  // remove its own entry.
  std::lock_guard<std::mutex> lock(this->listenerMutex_);
  for (Listener* listener : this->listeners_) listener->onFrameCommitted();
}

}  // namespace _priv
}  // namespace Torvik
