// Trailers and sensor records for the asset tests, written with the
// project's trailer writer and metadata serializers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "metadata/metadata_value.h"

namespace kovrender {
namespace test {

struct Record {
  uint8_t type = 0;
  uint8_t version = 0;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> PbMetadata(const extra_info::MetadataMap& map);
std::vector<uint8_t> JsonMetadata(const extra_info::MetadataMap& map);
// Version-2 gyro record: the items protobuf-encoded.
std::vector<uint8_t> PbGyro(const std::vector<uint8_t>& items, bool raw, int64_t timeOffset);

// Appends a trailer of the version with the records (metadata first) to the file.
bool AppendTrailer(const std::string& path, int version, const std::vector<Record>& records);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

// Items of `size` bytes with the time stamps as 64-bit integers at byte 0,
// every other byte derived from the index.
std::vector<uint8_t> Items(size_t size, const std::vector<int64_t>& timestamps);
// 3A items: 32-bit time stamp, ISO in the top 13 bits of the word at byte 16.
std::vector<uint8_t> ThreeAItems(const std::vector<uint32_t>& timestamps, const std::vector<uint32_t>& isos);
// Exposure items: time stamp, exposure time.
std::vector<uint8_t> ExposureItems(const std::vector<int64_t>& timestamps, const std::vector<double>& exposures);
std::vector<int64_t> Ramp(int64_t first, int64_t step, int count);

// Standard Base64 with padding.
std::string Base64(const std::string& in);

extra_info::MetadataValue Text(const std::string& text);
extra_info::MetadataValue Bytes(const std::vector<uint8_t>& bytes);
template <typename T>
extra_info::MetadataValue Of(T v) {
  return extra_info::MetadataValue::Of<T>(v);
}

// A one-lens legacy offset of the lens type and version.
std::string LegacyOffset(int lensType, int lensVersion);

}  // namespace test
}  // namespace kovrender
