// The transition hooks a filter offers the engine per clip.
#pragma once

#include <functional>
#include <memory>

#include "asset/media_sample.h"
#include "render_output_base.h"
#include "wrex_error.h"

namespace wrex {

class FilterPostProcess {
 public:
  using CutsceneHook = std::function<FErrorPtr(const std::shared_ptr<zor::MediaSample>&, bool& taken, bool& over,
                                               bool& drop)>;
  virtual ~FilterPostProcess() = default;

  // Renders the pending transition with the unit; cleared once it takes nothing.
  FErrorPtr PrevCutsceneRender(const std::shared_ptr<OutputUnit>& unit, bool& taken, bool& over, bool& drop);
  // Offers the unit to the transition cache of the next clip.
  FErrorPtr NextCutsceneCache(const std::shared_ptr<OutputUnit>& unit, bool& taken, bool& over, bool& drop);

  CutsceneHook onCutsceneCachePush_;
  CutsceneHook onPrevCutsceneRender_;
  std::function<bool(double srcProgressMs)> onSrcProgressExceed_;
  std::function<bool()> onPostFrameCntExceed_;
};

}  // namespace wrex
