// Known box types: tells the parser which boxes are containers.
#pragma once

#include <cstdint>

namespace zor {
namespace mp4repair {

struct AtomDefinition {
  const char* known_as;  // the 4CC, "<()>" for the default row
  int kind;              // 0 container; 2, 3 and 4 are parsed as leaves
};

// Row of a 4CC read as a big-endian 32-bit key; unknown types get the default row.
const AtomDefinition& Definition(uint32_t fourcc);
uint32_t FourCC(const char* name);

}  // namespace mp4repair
}  // namespace zor
