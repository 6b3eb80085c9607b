/*
 * Builds a mesh in one block of memory: Begin copies the public settings into the setup and sizes
 * the block, the vertex and index calls write into it, and Build hands it over. Counts, layout and
 * index type must not change between Begin and Build, because the writes use them again for
 * offsets and range checks.
 */
#include "Assets/Gfx/MeshBuilder.h"

#include <cstring>

namespace Torvik {

MeshBuilder::MeshBuilder() { this->setupAndData.Setup = MeshSetup::FromData(Usage::Immutable, Usage::Immutable); }

MeshBuilder& MeshBuilder::Begin() {
  torvik_assert(!this->inBegin);
  torvik_assert(this->NumVertices > 0);
  torvik_assert(!this->Layout.Empty());
  this->inBegin = true;

  MeshSetup& setup = this->setupAndData.Setup;
  setup = MeshSetup::FromData(this->VertexUsage, this->IndexUsage);
  setup.Layout = this->Layout;
  setup.NumVertices = this->NumVertices;
  setup.NumIndices = this->NumIndices;
  setup.IndicesType = this->IndicesType;
  for (const PrimitiveGroup& group : this->PrimitiveGroups) setup.AddPrimitiveGroup(group);

  // Three vertices of 10 bytes take 30, padded to 32, so indices start at byte 32; six 16-bit
  // indices bring the block to 44.
  const int32_t vertexBytes = VertexDataSize(this->NumVertices, this->Layout.ByteSize());
  const int32_t indexBytes = this->NumIndices * IndexType::ByteSize(this->IndicesType);
  setup.VertexDataOffset = 0;
  if (indexBytes > 0) setup.IndexDataOffset = vertexBytes;

  this->vertexPointer = this->setupAndData.Data.Add(vertexBytes + indexBytes);
  this->indexPointer = this->vertexPointer + vertexBytes;
  this->endPointer = this->indexPointer + indexBytes;
  return *this;
}

MeshBuilder& MeshBuilder::Index(int32_t index, uint32_t value) {
  torvik_assert(this->inBegin);
  torvik_assert((index >= 0) && (index < this->NumIndices));
  if (this->IndicesType == IndexType::Index16) {
    // Only the low 16 bits are kept: 65537 is stored as 1.
    auto v = static_cast<uint16_t>(value);
    std::memcpy(this->indexPointer + index * 2, &v, 2);
  } else if (this->IndicesType == IndexType::Index32) {
    std::memcpy(this->indexPointer + index * 4, &value, 4);
  }
  return *this;
}

SetupAndData<MeshSetup> MeshBuilder::Build() {
  torvik_assert(this->inBegin);
  this->inBegin = false;
  // The data is moved out, so the area pointers are cleared below. The public settings stay for
  // the next Begin.
  SetupAndData<MeshSetup> result(this->setupAndData.Setup, std::move(this->setupAndData.Data));
  this->vertexPointer = this->indexPointer = this->endPointer = nullptr;
  this->setupAndData.Setup = MeshSetup::FromData(Usage::Immutable, Usage::Immutable);
  this->setupAndData.Data.Clear();
  return result;
}

}  // namespace Torvik
