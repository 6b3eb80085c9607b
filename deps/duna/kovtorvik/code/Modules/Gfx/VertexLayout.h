// The components of one vertex and where each lies in it.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "Gfx/GfxTypes.h"

namespace Torvik {

// Components keep the order in which they were added, and there is no way to remove one. The
// lookup by attribute takes constant time because it reads a table instead of searching.
class VertexLayout {
 public:
  // Stores both enum values as single bytes to stay small; Add casts them back.
  struct Component {
    uint8_t Attr = VertexAttr::InvalidVertexAttr;      // VertexAttr
    uint8_t Format = VertexFormat::InvalidVertexFormat;  // VertexFormat
    Component() = default;
    Component(VertexAttr::Code attr, VertexFormat::Code format)
        : Attr(static_cast<uint8_t>(attr)), Format(static_cast<uint8_t>(format)) {}
    bool operator==(const Component& rhs) const { return this->Attr == rhs.Attr && this->Format == rhs.Format; }
    bool operator!=(const Component& rhs) const { return !(*this == rhs); }
  };

  uint8_t StepFunction = VertexStepFunction::PerVertex;
  uint8_t StepRate = 1;

  VertexLayout();
  VertexLayout(std::initializer_list<Component> l);

  // Appends a component; more than 16 components, or a vertex larger than
  // 255 bytes, end the process.
  VertexLayout& Add(VertexAttr::Code attr, VertexFormat::Code format);
  // Goes through the other overload, so the same limits apply.
  VertexLayout& Add(const Component& comp) {
    return this->Add(static_cast<VertexAttr::Code>(comp.Attr), static_cast<VertexFormat::Code>(comp.Format));
  }

  bool Empty() const { return this->numComps == 0; }
  int32_t NumComponents() const { return this->numComps; }
  // The index is not checked. A slot at or past NumComponents() holds an invalid component.
  const Component& ComponentAt(int32_t index) const { return this->comps[index]; }
  // -1 when the layout lacks the attribute.
  int32_t ComponentIndexByVertexAttr(VertexAttr::Code attr) const { return this->attrCompIndex[attr]; }
  int32_t ByteSize() const { return this->byteSize; }
  // Distance in bytes from the start of the vertex.
  int32_t ComponentByteOffset(int32_t index) const { return this->byteOffsets[index]; }
  bool Contains(VertexAttr::Code attr) const { return this->attrCompIndex[attr] != -1; }

 private:
  Component comps[GfxConfig::MaxNumVertexLayoutComponents];
  uint8_t byteOffsets[GfxConfig::MaxNumVertexLayoutComponents];
  // Maps an attribute to its index in comps. Signed, so that -1 can mean absent; index 0 is a real
  // component.
  int8_t attrCompIndex[VertexAttr::NumVertexAttrs];
  int8_t numComps = 0;
  // Also the offset that the next added component will get.
  uint8_t byteSize = 0;
};

}  // namespace Torvik
