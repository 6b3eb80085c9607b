// Base of the export audio and its music and effect mixers: two optional
// hooks that may take a finished block before it is mixed on.
#pragma once

#include <functional>
#include <memory>

#include "asset/media_sample.h"
#include "wrex_error.h"

namespace wrex {

class AudioPostProcess {
 public:
  // Gets a block; sets consumed when it keeps the block.
  using BlockHook = std::function<FErrorPtr(const std::shared_ptr<zor::MediaSample>& block, bool& consumed)>;

  virtual ~AudioPostProcess() = default;

  BlockHook onPrevCutsceneRender_;
  BlockHook onPostRender_;

 protected:
  // Offers the block to the hooks in turn; one that neither consumes goes on to MixSample.
  FErrorPtr PostHandle(const std::shared_ptr<zor::MediaSample>& block);
  virtual FErrorPtr MixSample(const std::shared_ptr<zor::MediaSample>& block) = 0;

 private:
  FErrorPtr AudioPrevCutsceneRender(const std::shared_ptr<zor::MediaSample>& block, bool& consumed);
};

}  // namespace wrex
