/*
 * Builds and recognises the fixed-size blocks that mark a trailer, with numbers stored in
 * little-endian order on any host. Each Make function starts from a zeroed array, so bytes it does
 * not set are 0. The Parse functions check only the markers; whether a stored length fits the
 * source is for the readers to decide.
 */
#include "trailer/trailer_format.h"

#include <cstring>

namespace extra_info {

const char kTrailerSignature[kSignatureSize + 1] = "8db42d694ccc418790edff439fe026bf";
const char kGyroIdentifier[kSignatureSize + 1] = "9c792b1ac55c40418d36ffb0d1d16b58";

uint32_t GetLE32(const uint8_t* p) {
  // Each byte is widened before its shift, so a high top byte does not overflow a signed int.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLE32(uint8_t* p, uint32_t value) {
  // The lowest byte goes first: 300 is stored as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

V3Footer MakeV3Footer(uint32_t total_size) {
  V3Footer footer{};
  PutLE32(&footer[32], total_size);
  PutLE32(&footer[36], 3);
  // Copies 32 characters without the terminating null, which fills the footer exactly to byte 72.
  memcpy(&footer[40], kTrailerSignature, kSignatureSize);
  return footer;
}

bool ParseV3Footer(const uint8_t* footer, uint32_t* total_size) {
  // On a mismatch the output is left unwritten.
  if (memcmp(footer + 40, kTrailerSignature, kSignatureSize) != 0 || GetLE32(footer + 36) != 3) return false;
  *total_size = GetLE32(footer + 32);
  return true;
}

V3Tail MakeV3Tail(uint8_t version, uint8_t type, int32_t length) {
  V3Tail tail{};
  tail[0] = version;
  tail[1] = type;
  PutLE32(&tail[2], uint32_t(length));
  return tail;
}

V2Footer MakeV2Footer(uint32_t metadata_length) {
  V2Footer footer{};
  PutLE32(&footer[0], metadata_length);
  PutLE32(&footer[4], 2);
  memcpy(&footer[8], kTrailerSignature, kSignatureSize);
  return footer;
}

bool ParseV2Footer(const uint8_t* footer, uint32_t* metadata_length) {
  if (memcmp(footer + 8, kTrailerSignature, kSignatureSize) != 0 || GetLE32(footer + 4) != 2) return false;
  *metadata_length = GetLE32(footer);
  return true;
}

V2GyroBlock MakeV2GyroBlock(uint32_t gyro_length) {
  V2GyroBlock block{};
  PutLE32(&block[0], gyro_length);
  memcpy(&block[12], kGyroIdentifier, kSignatureSize);
  return block;
}

bool ParseV2GyroBlock(const uint8_t* block, uint32_t* gyro_length) {
  if (memcmp(block + 12, kGyroIdentifier, kSignatureSize) != 0) return false;
  *gyro_length = GetLE32(block);
  return true;
}

}  // namespace extra_info
