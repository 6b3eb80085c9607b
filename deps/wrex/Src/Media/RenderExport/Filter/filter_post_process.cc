/*
 * Offers units that are not cutscenes to the clip's transition hooks and returns their error;
 * without a hook the three flags stay untouched, so the caller must initialise them.
 */
#include "filter_post_process.h"

#include "llog.h"

namespace wrex {

FErrorPtr FilterPostProcess::PrevCutsceneRender(const std::shared_ptr<OutputUnit>& unit, bool& taken, bool& over,
                                                bool& drop) {
  FErrorPtr result = kWrexNoError;
  if (onPrevCutsceneRender_ && !unit->isCutscene_) {
    result = onPrevCutsceneRender_(unit->sample_, taken, over, drop);
    // A failing call keeps the hook, and so does one that sets any flag.
    if (result == kWrexNoError && !over && !drop && !taken) {
      LOG(1) << " cutscene render over no need cutscenerender callback";
      onPrevCutsceneRender_ = nullptr;
    }
  }
  return result;
}

FErrorPtr FilterPostProcess::NextCutsceneCache(const std::shared_ptr<OutputUnit>& unit, bool& taken, bool& over,
                                               bool& drop) {
  if (onCutsceneCachePush_ && !unit->isCutscene_) return onCutsceneCachePush_(unit->sample_, taken, over, drop);
  return kWrexNoError;
}

}  // namespace wrex
