// Parameter sets of H.264 and HEVC: those a sample carries in band, and the H.264 decoder
// configuration record made of them.
#pragma once

#include <cstdint>
#include <vector>

namespace zor {
namespace mp4repair {

using NalUnit = std::vector<uint8_t>;

// Parameter-set units (H.264 SPS and PPS; HEVC VPS, SPS and PPS) of a sample of 4-byte
// length-prefixed units, in their order.
std::vector<NalUnit> InBandParameterSets(const uint8_t* sample, int64_t size, bool hevc);
// Parameter-set units of a decoder configuration record (avcC or hvcC payload).
std::vector<NalUnit> RecordParameterSets(const uint8_t* record, int64_t size, bool hevc);
// avcC payload with 4-byte unit lengths holding the sets; empty without an SPS and a PPS.
std::vector<uint8_t> AvcConfigurationRecord(const std::vector<NalUnit>& sets);

}  // namespace mp4repair
}  // namespace zor
