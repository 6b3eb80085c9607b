// Reads the probe-cache file form on its own, for checking what the cache writes.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace zor {
namespace test {

// ok becomes true at the very end of reading, so it stays false for a short file, a wrong CRC or
// bytes left over after the last record.
struct ProbeFile {
  bool ok = false;
  int32_t version = 0;
  nlohmann::json json;
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> records;
};

template <typename T>
inline T LE(const uint8_t* p) {
  uint64_t v = 0;
  // Goes from the highest byte down, so the result does not depend on the byte order of the host.
  for (size_t i = sizeof(T); i-- > 0;) v = (v << 8) | p[i];
  return T(v);
}

inline ProbeFile ReadProbeFile(const std::vector<uint8_t>& b) {
  ProbeFile f;
  if (b.size() < 20) return f;
  // The 32-bit sum is widened before comparing, so the upper half of the field has to be zero.
  if (LE<uint64_t>(b.data()) != uint64_t(crc32(0, b.data() + 8, uInt(b.size() - 8)))) return f;
  f.version = LE<int32_t>(&b[8]);
  const int32_t j = LE<int32_t>(&b[12]);
  const int32_t n = LE<int32_t>(&b[16]);
  f.json = nlohmann::json::parse(b.begin() + 20, b.begin() + 20 + j);
  // Pins the exact text form, an indent of one, and not just the parsed content.
  EXPECT_EQ(f.json.dump(1), std::string(b.begin() + 20, b.begin() + 20 + j));
  size_t at = 20 + size_t(j);
  for (int32_t i = 0; i < n; ++i) {
    const int64_t off = LE<int64_t>(&b[at]);
    const int32_t size = LE<int32_t>(&b[at + 8]);
    f.records.push_back({off, std::vector<uint8_t>(b.begin() + long(at) + 12, b.begin() + long(at) + 12 + size)});
    at += 12 + size_t(size);
  }
  f.ok = at == b.size();
  return f;
}

}  // namespace test
}  // namespace zor
