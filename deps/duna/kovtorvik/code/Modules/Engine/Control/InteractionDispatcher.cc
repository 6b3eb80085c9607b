/*
 * Registers input areas in two lists: default areas without a rectangle, and areas with a
 * rectangle and an order. An area is meant to be in one list at a time, so adding asserts against
 * repeats, and removing or adjusting looks through the defaults first. Each of these calls
 * requires valid_.
 */
#include "Engine/Control/InteractionDispatcher.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/string_cast.hpp>

#include "Core/Assertion.h"
#include "Core/Log.h"

namespace Torvik {

int32_t InteractionDispatcher::defaultIndex(InteractionArea* area) const {
  for (int32_t i = 0; i < this->defaultAreas_.Size(); i++) {
    if (this->defaultAreas_[i] == area) return i;
  }
  return -1;
}

void InteractionDispatcher::AddDefaultInteractionArea(InteractionArea* area) {
  torvik_assert(valid_);
  torvik_assert(!IsRepeatedArea(area));
  this->defaultAreas_.Add(area);
}

void InteractionDispatcher::AddInteractionArea(InteractionArea* area, const glm::vec4& rect, int32_t order) {
  torvik_assert(valid_);
  torvik_assert(!IsRepeatedArea(area));
  // Skips entries of equal order, so a newcomer goes behind them: with orders 1, 3, 3 a new 3
  // lands at index 3 and a new 2 at index 1.
  int32_t at = 0;
  while (at < this->areas_.Size() && this->areas_[at].order <= order) at++;
  AreaInfo info;
  info.area = area;
  info.rect = rect;
  info.order = order;
  if (at == this->areas_.Size()) {
    this->areas_.Add(info);
  } else {
    this->areas_.Insert(at, std::move(info), false);
  }
}

// An area found in neither list is ignored.
void InteractionDispatcher::RemoveInteractionArea(InteractionArea* area) {
  torvik_assert(valid_);
  int32_t index = this->defaultIndex(area);
  if (index >= 0) {
    this->defaultAreas_.Erase(index);
    return;
  }
  for (int32_t i = 0; i < this->areas_.Size(); i++) {
    if (this->areas_[i].area == area) {
      this->areas_.Erase(i);
      return;
    }
  }
}

void InteractionDispatcher::AdjustInteractionArea(InteractionArea* area, const glm::vec4& rect, int32_t order) {
  torvik_assert(valid_);
  int32_t index = this->defaultIndex(area);
  if (index >= 0) {
    // Erased before the add, which would otherwise assert on a repeated area; the default area
    // thereby becomes one with a rectangle.
    this->defaultAreas_.Erase(index);
    this->AddInteractionArea(area, rect, order);
    return;
  }
  for (auto& info : this->areas_) {
    if (info.area == area) {
      info.rect = rect;
      info.order = order;
      return;
    }
  }
  Log::Warn("InteractionDispatcher no area: %p in dispatcher, adjust does nothing(%s, %d)\n",
            static_cast<void*>(area), glm::to_string(rect).c_str(), order);
}

}  // namespace Torvik
