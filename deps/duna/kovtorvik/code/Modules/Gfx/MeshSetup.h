// How a mesh is created.
#pragma once

#include <cstdint>

#include "Gfx/GfxAttrs.h"
#include "Gfx/GfxTypes.h"
#include "Gfx/VertexLayout.h"
#include "Resource/Locator.h"

namespace Torvik {

class MeshSetup {
 public:
  Usage::Code VertexUsage = Usage::InvalidUsage;
  Usage::Code IndexUsage = Usage::InvalidUsage;
  VertexLayout Layout;
  int32_t NumVertices = 0;
  int32_t NumIndices = 0;
  IndexType::Code IndicesType = IndexType::None;
  bool FullScreenQuadFlipV = false;
  Torvik::Locator Locator;
  int32_t VertexDataOffset = 0;
  int32_t IndexDataOffset = 0;

  static MeshSetup FromData(Usage::Code vertexUsage = Usage::Immutable, Usage::Code indexUsage = Usage::Immutable);

  // Needs a data-backed (or empty) setup with fewer than 8 groups.
  void AddPrimitiveGroup(const Torvik::PrimitiveGroup& group);
  int32_t NumPrimitiveGroups() const { return this->numPrimGroups; }
  // Any of the 8 slots; not checked against the number of groups.
  const Torvik::PrimitiveGroup& PrimitiveGroup(int32_t index) const;
  bool ShouldSetupFromData() const { return this->setupFromData; }
  bool ShouldSetupEmpty() const { return this->setupEmpty; }
  bool ShouldSetupFullScreenQuad() const { return this->setupFullScreenQuad; }

 private:
  int32_t numPrimGroups = 0;
  Torvik::PrimitiveGroup primGroups[GfxConfig::MaxNumPrimGroups];
  bool setupFromData = false;
  bool setupEmpty = false;
  bool setupFullScreenQuad = false;
};

}  // namespace Torvik
