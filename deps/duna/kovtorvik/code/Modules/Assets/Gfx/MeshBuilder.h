// Turns generated geometry into a mesh setup and one data block: vertices,
// padded to a multiple of 4 bytes, then indices.
#pragma once

#include <cstdint>

#include "Assets/Gfx/VertexWriter.h"
#include "Core/Assertion.h"
#include "Core/Containers/Array.h"
#include "Gfx/GfxAttrs.h"
#include "Gfx/MeshSetup.h"
#include "Gfx/SetupAndData.h"
#include "Gfx/VertexLayout.h"

namespace Torvik {

class MeshBuilder {
 public:
  int32_t NumVertices = 0;
  int32_t NumIndices = 0;
  IndexType::Code IndicesType = IndexType::None;
  VertexLayout Layout;
  Array<PrimitiveGroup> PrimitiveGroups;
  Usage::Code VertexUsage = Usage::Immutable;
  Usage::Code IndexUsage = Usage::Immutable;

  MeshBuilder();

  MeshBuilder& Begin();
  SetupAndData<MeshSetup> Build();

  // One component of vertex vertexIndex, in the layout's format for attr.
  MeshBuilder& Vertex(int32_t vertexIndex, VertexAttr::Code attr, float x, float y) {
    VertexFormat::Code fmt;
    uint8_t* dst = this->componentPtr(vertexIndex, attr, fmt);
    VertexWriter::Write(dst, fmt, x, y);
    return *this;
  }
  MeshBuilder& Vertex(int32_t vertexIndex, VertexAttr::Code attr, float x, float y, float z) {
    VertexFormat::Code fmt;
    uint8_t* dst = this->componentPtr(vertexIndex, attr, fmt);
    VertexWriter::Write(dst, fmt, x, y, z);
    return *this;
  }
  MeshBuilder& Vertex(int32_t vertexIndex, VertexAttr::Code attr, float x, float y, float z, float w) {
    VertexFormat::Code fmt;
    uint8_t* dst = this->componentPtr(vertexIndex, attr, fmt);
    VertexWriter::Write(dst, fmt, x, y, z, w);
    return *this;
  }
  // Index values of the index type, stored straight into the index area.
  MeshBuilder& Index(int32_t index, uint32_t value);
  MeshBuilder& Triangle(int32_t triIndex, uint32_t a, uint32_t b, uint32_t c) {
    return this->Index(triIndex * 3, a).Index(triIndex * 3 + 1, b).Index(triIndex * 3 + 2, c);
  }

  // Vertex bytes of the data block: rounded up to a multiple of 4.
  static int32_t VertexDataSize(int32_t numVertices, int32_t vertexByteSize) {
    return (numVertices * vertexByteSize + 3) & ~3;
  }

  uint8_t* VertexArea() const { return this->vertexPointer; }
  uint8_t* IndexArea() const { return this->indexPointer; }

 private:
  uint8_t* componentPtr(int32_t vertexIndex, VertexAttr::Code attr, VertexFormat::Code& fmt) const {
    torvik_assert(this->inBegin);
    const int32_t compIndex = this->Layout.ComponentIndexByVertexAttr(attr);
    torvik_assert(compIndex >= 0);
    fmt = static_cast<VertexFormat::Code>(this->Layout.ComponentAt(compIndex).Format);
    return this->vertexPointer + vertexIndex * this->Layout.ByteSize() + this->Layout.ComponentByteOffset(compIndex);
  }

  SetupAndData<MeshSetup> setupAndData;
  bool inBegin = false;
  uint8_t* vertexPointer = nullptr;
  uint8_t* indexPointer = nullptr;
  uint8_t* endPointer = nullptr;
};

}  // namespace Torvik
