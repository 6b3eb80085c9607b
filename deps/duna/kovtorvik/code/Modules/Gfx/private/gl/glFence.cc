/*
 * Wraps a GL fence for CPU waits: Singal puts it into the command stream, CpuWait blocks on it and
 * then deletes it, so each wait needs its own Singal.
 */
#include "Gfx/private/gl/glFence.h"

#include "Core/Assertion.h"

namespace Torvik {
namespace _priv {

glFence::~glFence() {
  if (this->glSync_) glDeleteSync(this->glSync_);
}

void glFence::Singal(Gfx* /*gfx*/) {
  if (this->glSync_) glDeleteSync(this->glSync_);
  this->glSync_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

SyncWaitState::Code glFence::CpuWait(int64_t timeoutNs) {
  torvik_assert(glSync_ != nullptr);
  // The flush bit sends the fence to the GPU; an unflushed one might never signal.
  const GLenum result = glClientWaitSync(this->glSync_, GL_SYNC_FLUSH_COMMANDS_BIT, static_cast<GLuint64>(timeoutNs));
  glDeleteSync(this->glSync_);
  this->glSync_ = nullptr;
  switch (result) {
    case GL_CONDITION_SATISFIED: return SyncWaitState::ConditionSatisfied;
    case GL_TIMEOUT_EXPIRED: return SyncWaitState::TimeoutExpired;
    case GL_ALREADY_SIGNALED: return SyncWaitState::AlreadySignaled;
    default: return SyncWaitState::WaitFailed;
  }
}

}  // namespace _priv
}  // namespace Torvik
