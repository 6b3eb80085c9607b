/*
 * Offers a block to the cutscene hook, then to the post-render hook, and passes it to the
 * subclass's MixSample unless one keeps it or fails.
 */
#include "audio_postprocess.h"

#include "llog.h"

namespace wrex {

FErrorPtr AudioPostProcess::AudioPrevCutsceneRender(const std::shared_ptr<zor::MediaSample>& block, bool& consumed) {
  if (!onPrevCutsceneRender_) return kWrexNoError;
  FErrorPtr e = onPrevCutsceneRender_(block, consumed);
  // The first block declined without an error retires the hook.
  if (!e && !consumed) {
    LOG(1) << "audio cutscene render over no need cutscenerender callback";
    onPrevCutsceneRender_ = nullptr;
  }
  return e;
}

FErrorPtr AudioPostProcess::PostHandle(const std::shared_ptr<zor::MediaSample>& block) {
  bool consumed = false;
  FErrorPtr e = AudioPrevCutsceneRender(block, consumed);
  if (e || consumed) return e;
  if (onPostRender_) {
    e = onPostRender_(block, consumed);
    if (e || consumed) return e;
  }
  return MixSample(block);
}

}  // namespace wrex
