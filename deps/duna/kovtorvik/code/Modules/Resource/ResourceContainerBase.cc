/*
 * Starts a container with DefaultResourceLabel at the bottom of its label stack and ends it by
 * popping one label, clearing the registry and marking it invalid. Pushes and pops made in between
 * have to balance, because Discard takes off a single label.
 */
#include "Resource/ResourceContainerBase.h"

namespace Torvik {

void ResourceContainerBase::Setup(int32_t labelStackCapacity, int32_t registryCapacity) {
  this->labelStack.Reserve(labelStackCapacity);
  this->registry.Setup(registryCapacity);
  this->valid = true;
  this->PushLabel(DefaultResourceLabel);
}

void ResourceContainerBase::Discard() {
  this->PopLabel();
  this->registry.Discard();
  this->valid = false;
}

ResourceLabel ResourceContainerBase::PushLabel() {
  // The counter starts at 0 and Discard does not reset it, so labels are not repeated after a
  // second Setup.
  auto label = static_cast<ResourceLabel>(this->curLabelCount++);
  this->labelStack.Add(label);
  return label;
}

void ResourceContainerBase::PushLabel(ResourceLabel label) { this->labelStack.Add(label); }

ResourceLabel ResourceContainerBase::PopLabel() { return this->labelStack.PopBack(); }

ResourceLabel ResourceContainerBase::PeekLabel() const { return this->labelStack.Back(); }

}  // namespace Torvik
