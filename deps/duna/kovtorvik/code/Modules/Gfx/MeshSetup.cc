/*
 * Builds the record a mesh is created from: FromData sets the data flag, which lets
 * AddPrimitiveGroup append groups that are read back by index.
 */
#include "Gfx/MeshSetup.h"

#include "Core/Assertion.h"

namespace Torvik {

MeshSetup MeshSetup::FromData(Usage::Code vertexUsage, Usage::Code indexUsage) {
  MeshSetup setup;
  setup.VertexUsage = vertexUsage;
  setup.IndexUsage = indexUsage;
  setup.setupFromData = true;
  return setup;
}

void MeshSetup::AddPrimitiveGroup(const Torvik::PrimitiveGroup& group) {
  torvik_assert(this->setupEmpty || this->setupFromData);
  torvik_assert(this->numPrimGroups < GfxConfig::MaxNumPrimGroups);
  // The group lands at the old count, so indices follow the order of the calls.
  this->primGroups[this->numPrimGroups++] = group;
}

const PrimitiveGroup& MeshSetup::PrimitiveGroup(int32_t index) const {
  torvik_assert((index >= 0) && (index < GfxConfig::MaxNumPrimGroups));
  return this->primGroups[index];
}

}  // namespace Torvik
