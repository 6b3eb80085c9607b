// One GL sync object: inserted into the command stream, then waited for on
// the CPU.
#pragma once

#include <cstdint>

#include "Gfx/Gfx.h"
#include "Gfx/private/gl/gfxLoader.h"

namespace Torvik {
namespace _priv {

class glFence {
 public:
  glFence() = default;
  glFence(const glFence&) = delete;
  glFence& operator=(const glFence&) = delete;
  ~glFence();

  // Replaces any earlier sync object; gfx is not used.
  void Singal(Gfx* gfx);
  // Needs a submitted fence; consumes it whatever the result.
  SyncWaitState::Code CpuWait(int64_t timeoutNs);
  bool IsSubmited() const { return this->glSync_ != nullptr; }

 private:
  GLsync glSync_ = nullptr;
};

}  // namespace _priv
}  // namespace Torvik
