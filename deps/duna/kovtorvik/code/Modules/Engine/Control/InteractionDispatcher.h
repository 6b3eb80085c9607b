// The registry of input areas: default areas in registration order, and
// areas with a rectangle, ascending by order (equal orders keep insertion
// order). Areas are not owned.
#pragma once

#include <cstdint>

#include <glm/glm.hpp>

#include "Core/Containers/Array.h"
#include "Engine/Control/InteractionArea.h"

namespace Torvik {

class InteractionDispatcher {
 public:
  struct AreaInfo {
    InteractionArea* area = nullptr;
    glm::vec4 rect{0.0f};
    int32_t order = 0;
  };

  InteractionDispatcher() = default;

  void AddDefaultInteractionArea(InteractionArea* area);
  void AddInteractionArea(InteractionArea* area, const glm::vec4& rect, int32_t order);
  // An area registered nowhere is ignored.
  void RemoveInteractionArea(InteractionArea* area);
  // A default area becomes an ordered one; an ordered one is changed in place.
  void AdjustInteractionArea(InteractionArea* area, const glm::vec4& rect, int32_t order);

  const Array<InteractionArea*>& DefaultAreas() const { return this->defaultAreas_; }
  const Array<AreaInfo>& Areas() const { return this->areas_; }

 private:
  bool IsRepeatedArea(InteractionArea* area) const { return this->defaultIndex(area) >= 0; }
  int32_t defaultIndex(InteractionArea* area) const;

  bool valid_ = true;
  Array<InteractionArea*> defaultAreas_;
  Array<AreaInfo> areas_;
};

}  // namespace Torvik
