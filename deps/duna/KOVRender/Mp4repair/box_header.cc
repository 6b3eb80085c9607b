#include "box_header.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "codec.h"

namespace zor {
namespace mp4repair {
namespace {

// A box type as recorders write them: letters, digits, spaces and the copyright sign.
bool TypeName(const uint8_t* p) {
  return std::all_of(p, p + 4, [](uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == 0xA9;
  });
}

}  // namespace

bool BoxHeaderAt(const uint8_t* p, int64_t n, int64_t left, const char* type) {
  if (n < 8 || memcmp(p + 4, type, 4) != 0) return false;
  int64_t size = BE32(p), header = 8;
  if (size == 1) {
    if (n < 16) return left < 16;
    const uint64_t wide = BE64(p + 8);
    size = wide > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                 : static_cast<int64_t>(wide);
    header = 16;
  }
  if (size != 0 && size < header) return false;
  if (size != 0 && size <= left) return true;
  // The data ends inside its first child's header: nothing tells.
  if (left < header + 8 || n < header + 8) return true;
  const uint8_t* contents = p + header;
  if (std::all_of(contents, contents + 8, [](uint8_t b) { return b == 0; })) return true;
  const int64_t child = BE32(contents);
  return child >= 8 && (size == 0 || child <= size - header) && TypeName(contents + 4);
}

}  // namespace mp4repair
}  // namespace zor
