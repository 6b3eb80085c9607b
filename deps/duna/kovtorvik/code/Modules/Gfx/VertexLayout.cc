/*
 * Builds a vertex layout by packing components one after another without padding. Add keeps the
 * offsets, the lookup by attribute and the total size in step.
 */
#include "Gfx/VertexLayout.h"

#include "Core/Assertion.h"

namespace Torvik {

VertexLayout::VertexLayout() {
  for (uint8_t& offset : this->byteOffsets) offset = 0;
  for (int8_t& index : this->attrCompIndex) index = -1;
}

VertexLayout::VertexLayout(std::initializer_list<Component> l) : VertexLayout() {
  for (const Component& c : l) this->Add(c);
}

VertexLayout& VertexLayout::Add(VertexAttr::Code attr, VertexFormat::Code format) {
  torvik_assert(this->numComps < GfxConfig::MaxNumVertexLayoutComponents);
  torvik_assert((attr >= 0) && (attr < VertexAttr::NumVertexAttrs));
  const int32_t n = this->numComps;
  this->comps[n] = Component(attr, format);
  // Adding an attribute again makes the lookup point to the newer component.
  this->attrCompIndex[attr] = static_cast<int8_t>(n);
  // Taken before the size grows: components of 12 and 8 bytes get offsets 0 and 12, for a total of
  // 20.
  this->byteOffsets[n] = this->byteSize;
  // Summed in 32 bits so that the limit is checked before narrowing.
  const int32_t newSize = this->byteSize + VertexFormat::ByteSize(format);
  torvik_assert(newSize <= 255);
  this->byteSize = static_cast<uint8_t>(newSize);
  this->numComps++;
  return *this;
}

}  // namespace Torvik
