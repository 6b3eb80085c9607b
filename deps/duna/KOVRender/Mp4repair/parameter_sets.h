// Parameter sets of H.264 and HEVC: those a sample carries in band, the decoder configuration
// records made of them, and the payload of a unit read without its emulation prevention bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zor {
namespace mp4repair {

class BitReader;

using NalUnit = std::vector<uint8_t>;

// The `n` bytes of a unit's payload at `in` without their emulation prevention bytes (a 3 after
// two zero bytes, the zeros counted again behind each), written to `out` until `limit` bytes are
// there; returns how many.
size_t Unescape(const uint8_t* in, size_t n, uint8_t* out, size_t limit);
// The payload of the `size` bytes of a unit at `unit` (past its header) without their emulation
// prevention bytes, its first `limit` bytes at most.
std::vector<uint8_t> UnitPayload(const uint8_t* unit, size_t size, size_t limit);

// Parameter-set units (H.264 SPS and PPS; HEVC VPS, SPS and PPS) of a sample of 4-byte
// length-prefixed units, in their order.
std::vector<NalUnit> InBandParameterSets(const uint8_t* sample, int64_t size, bool hevc);
// Bytes of each unit length (1, 2 or 4) that a decoder configuration record (avcC or hvcC payload)
// states; 0 for other bytes (units behind start codes).
int RecordUnitLengthSize(const uint8_t* record, int64_t size, bool hevc);
// Parameter-set units of a decoder configuration record (avcC or hvcC payload).
std::vector<NalUnit> RecordParameterSets(const uint8_t* record, int64_t size, bool hevc);
// avcC payload with 4-byte unit lengths holding the sets; empty without an SPS and a PPS.
std::vector<uint8_t> AvcConfigurationRecord(const std::vector<NalUnit>& sets);
// hvcC payload with 4-byte unit lengths holding the sets, its profile, level, chroma format and
// bit depths read from the first SPS; empty without a VPS, an SPS and a PPS, or with an SPS it
// cannot read.
std::vector<uint8_t> HevcConfigurationRecord(const std::vector<NalUnit>& sets);

// Reads an HEVC SPS payload (behind its unit header) from its start through profile_tier_level:
// returns the sub-layer count less one, `nested` the temporal id nesting flag.
int ReadHevcSpsHead(BitReader& bits, int* nested);

// Header checks of one unit (its first two bytes at u) of each codec: forbidden bit clear, a type
// the standard defines, and for HEVC the base layer.
bool AvcUnit(const uint8_t* u);
bool HevcUnit(const uint8_t* u);
// HEVC unit types: coded slice segments (trailing, sub-layer switching and leading pictures 0-9,
// IRAP pictures 16-21), and the units that open the next access unit when they follow a slice
// (VPS, SPS, PPS, AUD, prefix SEI).
bool HevcSlice(int type);
bool HevcOpensAccessUnit(int type);

}  // namespace mp4repair
}  // namespace zor
