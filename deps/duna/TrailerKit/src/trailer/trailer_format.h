// Byte layout of the trailer footers, record tails and the version-2 gyro block.
#pragma once

#include <array>
#include <cstdint>

namespace extra_info {

constexpr int kSignatureSize = 32;
extern const char kTrailerSignature[kSignatureSize + 1];
extern const char kGyroIdentifier[kSignatureSize + 1];

constexpr int kV3FooterSize = 72;
constexpr int kV3TailSize = 6;
constexpr int kV2FooterSize = 40;
constexpr int kV2GyroBlockSize = 44;

using V3Footer = std::array<uint8_t, kV3FooterSize>;
using V3Tail = std::array<uint8_t, kV3TailSize>;
using V2Footer = std::array<uint8_t, kV2FooterSize>;
using V2GyroBlock = std::array<uint8_t, kV2GyroBlockSize>;

uint32_t GetLE32(const uint8_t* p);
void PutLE32(uint8_t* p, uint32_t value);

V3Footer MakeV3Footer(uint32_t total_size);
// True for a version-3 footer; stores its total size.
bool ParseV3Footer(const uint8_t* footer, uint32_t* total_size);

V3Tail MakeV3Tail(uint8_t version, uint8_t type, int32_t length);

V2Footer MakeV2Footer(uint32_t metadata_length);
bool ParseV2Footer(const uint8_t* footer, uint32_t* metadata_length);

V2GyroBlock MakeV2GyroBlock(uint32_t gyro_length);
bool ParseV2GyroBlock(const uint8_t* block, uint32_t* gyro_length);

}  // namespace extra_info
