// The label stack and the registry of a resource container.
#pragma once

#include <cstdint>

#include "Core/Containers/Array.h"
#include "Resource/ResourceLabel.h"
#include "Resource/ResourceRegistry.h"

namespace Torvik {

class ResourceContainerBase {
 public:
  void Setup(int32_t labelStackCapacity, int32_t registryCapacity);
  void Discard();
  bool IsValid() const { return this->valid; }

  // A new label from the counter, pushed.
  ResourceLabel PushLabel();
  void PushLabel(ResourceLabel label);
  ResourceLabel PopLabel();
  // New resources are tagged with this label.
  ResourceLabel PeekLabel() const;

  ResourceRegistry& Registry() { return this->registry; }
  const ResourceRegistry& Registry() const { return this->registry; }
  int32_t LabelStackSize() const { return this->labelStack.Size(); }

 protected:
  Array<ResourceLabel> labelStack;
  ResourceRegistry registry;
  int32_t curLabelCount = 0;
  bool valid = false;
};

}  // namespace Torvik
