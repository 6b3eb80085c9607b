// The two hooks through which the video render filter hands work back to the engine.
#pragma once

#include <functional>
#include <memory>

#include "llog.h"
#include "render_output_base.h"
#include "wrex_error.h"

namespace wrex {

class VideoRenderCallbackManager {
 public:
  virtual ~VideoRenderCallbackManager() = default;

  FErrorPtr FilterCutsceneOutputUnit(const std::shared_ptr<OutputUnit>& unit) {
    CHECK(onFilterCutsceneOutputUnit_ != nullptr) << " FilterCutsceneOutputUnit nullptr";
    return onFilterCutsceneOutputUnit_(unit);
  }
  void UpdateInputUnit(const std::shared_ptr<InputUnit>& unit) {
    CHECK(onUpdateInputUnit_ != nullptr) << " onUpdateInputUnit_ nullptr";
    onUpdateInputUnit_(unit);
  }

  std::function<FErrorPtr(const std::shared_ptr<OutputUnit>&)> onFilterCutsceneOutputUnit_;
  std::function<void(const std::shared_ptr<InputUnit>&)> onUpdateInputUnit_;
};

}  // namespace wrex
