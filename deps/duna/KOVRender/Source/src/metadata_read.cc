/*
 * Copies metadata bytes into 32-bit integers with memcpy, so the value needs no particular
 * alignment.
 */
#include "metadata_read.h"

#include <algorithm>
#include <cstring>

namespace kovrender {

// A partial last word keeps its low bytes: 6 bytes with n = 2 fill the first integer and the lower
// half of the second.
void MetaInts(const extra_info::MetadataValue& v, int32_t* out, int n) {
  std::memset(out, 0, sizeof(int32_t) * size_t(n));
  uint64_t bytes = std::min<uint64_t>(v.length(), sizeof(int32_t) * uint64_t(n));
  if (bytes) std::memcpy(out, v.data(), bytes);
}

bool MetaPair(const extra_info::MetadataValue& v, int32_t& first, int32_t& second) {
  // The outputs stay unchanged on failure.
  if (v.length() < 8) return false;
  int32_t pair[2];
  MetaInts(v, pair, 2);
  first = pair[0];
  second = pair[1];
  return true;
}

}  // namespace kovrender
