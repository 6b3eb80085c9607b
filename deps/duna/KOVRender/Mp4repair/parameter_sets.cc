/*
 * Turns parameter sets from samples or configuration records into lists of units, and such lists
 * back into avcC or hvcC payloads. Units keep their header and emulation prevention bytes
 * throughout, since records store them that way; only where fields are read is a stripped copy
 * made. The readers return what they gathered before a bad length, while the two record builders
 * return an empty vector if a needed set is absent.
 */
#include "parameter_sets.h"

#include <algorithm>

#include "bit_reader.h"

namespace zor {
namespace mp4repair {
namespace {

// H.264 keeps the type in the low five bits (0x67 gives 7, an SPS), HEVC in the six bits above the
// lowest (0x42 gives 33, an SPS).
int UnitType(uint8_t head, bool hevc) { return hevc ? (head >> 1) & 63 : head & 31; }

// An empty unit gets -1, which matches no type tested here.
int UnitType(const NalUnit& unit, bool hevc) { return unit.empty() ? -1 : UnitType(unit[0], hevc); }

bool IsParameterSet(int type, bool hevc) { return hevc ? type >= 32 && type <= 34 : type == 7 || type == 8; }

// The payload of a unit without its header and its emulation prevention bytes.
std::vector<uint8_t> Payload(const NalUnit& unit, size_t header) {
  if (unit.size() <= header) return {};
  return UnitPayload(unit.data() + header, unit.size() - header, unit.size() - header);
}

}  // namespace

// The input 00 00 03 01 comes out as 00 00 01. The limit counts bytes written, not bytes read.
size_t Unescape(const uint8_t* in, size_t n, uint8_t* out, size_t limit) {
  size_t kept = 0;
  int zeros = 0;
  for (size_t i = 0; i < n && kept < limit; i++) {
    if (zeros >= 2 && in[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = in[i] == 0 ? zeros + 1 : 0;
    out[kept++] = in[i];
  }
  return kept;
}

std::vector<NalUnit> InBandParameterSets(const uint8_t* sample, int64_t size, bool hevc) {
  std::vector<NalUnit> sets;
  // The strict bound leaves at least one byte behind the length, so the unit's header byte can be
  // read.
  for (int64_t at = 0; at + 4 < size;) {
    int64_t length = (int64_t(sample[at]) << 24) | (sample[at + 1] << 16) | (sample[at + 2] << 8) | sample[at + 3];
    if (length < 1 || at + 4 + length > size) break;
    // Only the sets are copied: a picture's slices are most of its bytes.
    if (IsParameterSet(UnitType(sample[at + 4], hevc), hevc))
      sets.emplace_back(sample + at + 4, sample + at + 4 + length);
    at += 4 + length;
  }
  return sets;
}

int RecordUnitLengthSize(const uint8_t* record, int64_t size, bool hevc) {
  // lengthSizeMinusOne: the low bits of avcC's byte 4, of hvcC's byte 21.
  const int64_t at = hevc ? 21 : 4;
  // Version 1 marks a record; data behind start codes begins with 0.
  if (!record || size <= at || record[0] != 1) return 0;
  return (record[at] & 3) + 1;
}

std::vector<NalUnit> RecordParameterSets(const uint8_t* record, int64_t size, bool hevc) {
  std::vector<NalUnit> sets;
  // Reads one unit behind a 16-bit length and moves the position past it; false, with the position
  // unmoved, when it would run over the end.
  auto take = [&](int64_t& at) {
    if (at + 2 > size) return false;
    int64_t length = (record[at] << 8) | record[at + 1];
    if (at + 2 + length > size) return false;
    NalUnit unit(record + at + 2, record + at + 2 + length);
    // Other units of the record (an encoder's SEI) are no parameter sets.
    if (IsParameterSet(UnitType(unit, hevc), hevc)) sets.push_back(std::move(unit));
    at += 2 + length;
    return true;
  };
  if (hevc) {
    if (size < 23) return sets;
    int64_t at = 23;
    for (int arrays = record[22], a = 0; a < arrays; a++) {
      if (at + 3 > size) return sets;
      // The array's own type byte is passed over, because each unit's header decides whether it is
      // kept.
      int count = (record[at + 1] << 8) | record[at + 2];
      at += 3;
      for (int i = 0; i < count; i++)
        if (!take(at)) return sets;
    }
    return sets;
  }
  if (size < 6) return sets;
  int64_t at = 6;
  // The count is in the low five bits: 0xE1 means one SPS.
  for (int i = 0, n = record[5] & 31; i < n; i++)
    if (!take(at)) return sets;
  if (at >= size) return sets;
  int pps = record[at++];
  for (int i = 0; i < pps; i++)
    if (!take(at)) return sets;
  return sets;
}

std::vector<uint8_t> AvcConfigurationRecord(const std::vector<NalUnit>& sets) {
  std::vector<const NalUnit*> sps, pps;
  for (const NalUnit& unit : sets) {
    int type = UnitType(unit, false);
    // Bytes 1 to 3 of the first SPS (profile, compatibility, level) are copied into the record, so
    // a shorter one is no use.
    if (type == 7 && unit.size() >= 4) sps.push_back(&unit);
    if (type == 8) pps.push_back(&unit);
  }
  // The record holds the SPS count in five bits and the PPS count in eight.
  if (sps.empty() || pps.empty() || sps.size() > 31 || pps.size() > 255) return {};
  const NalUnit& first = *sps.front();
  // 0xFF is six reserved one bits and 3, for four-byte lengths.
  std::vector<uint8_t> record = {1, first[1], first[2], first[3], 0xFF, uint8_t(0xE0 | sps.size())};
  auto put = [&](const NalUnit& unit) {
    record.push_back(uint8_t(unit.size() >> 8));
    record.push_back(uint8_t(unit.size()));
    record.insert(record.end(), unit.begin(), unit.end());
  };
  for (const NalUnit* unit : sps) put(*unit);
  record.push_back(uint8_t(pps.size()));
  for (const NalUnit* unit : pps) put(*unit);
  return record;
}

std::vector<uint8_t> HevcConfigurationRecord(const std::vector<NalUnit>& sets) {
  std::vector<const NalUnit*> arrays[3];  // VPS, SPS, PPS
  for (const NalUnit& unit : sets) {
    int type = UnitType(unit, true);
    if (type >= 32 && type <= 34 && unit.size() >= 3 && unit.size() <= 0xFFFF) arrays[type - 32].push_back(&unit);
  }
  for (const auto& a : arrays)
    if (a.empty() || a.size() > 0xFFFF) return {};
  std::vector<uint8_t> sps = Payload(*arrays[1].front(), 2);
  // Video parameter set id, sub-layers, nesting; then the general profile, tier and level (12 bytes).
  if (sps.size() < 13) return {};
  BitReader bits(sps);
  int nested = 0;
  // This leaves the reader right behind profile_tier_level, where the fields below begin.
  const int subLayers = ReadHevcSpsHead(bits, &nested);
  bits.Golomb();  // seq_parameter_set_id
  uint32_t chroma = bits.Golomb();
  if (chroma == 3) bits.Skip(1);
  // Width and height are not needed, but their codes vary in length and must be read to get past
  // them. The same goes for the four cropping offsets.
  bits.Golomb();
  bits.Golomb();
  if (bits.Bits(1))
    for (int i = 0; i < 4; i++) bits.Golomb();
  uint32_t lumaDepth = bits.Golomb(), chromaDepth = bits.Golomb();
  // Depths are stored less 8 in three bits, so 10-bit video has 2 here and anything above 7 would
  // not fit.
  if (bits.failed || chroma > 3 || lumaDepth > 7 || chromaDepth > 7) return {};

  std::vector<uint8_t> record = {1};
  // The record has these 12 bytes in the same layout as the SPS, so they are copied whole.
  record.insert(record.end(), sps.begin() + 1, sps.begin() + 13);
  record.push_back(0xF0);  // spatial segmentation unknown
  record.push_back(0x00);
  record.push_back(0xFC);  // parallelism unknown
  record.push_back(uint8_t(0xFC | chroma));
  record.push_back(uint8_t(0xF8 | lumaDepth));
  record.push_back(uint8_t(0xF8 | chromaDepth));
  record.push_back(0);  // frame rate unknown
  record.push_back(0);
  // With one sub-layer (subLayers 0) and nesting set this gives 8 | 4 | 3 = 0x0F; the final 3
  // again means four-byte lengths.
  record.push_back(uint8_t(((subLayers + 1) << 3) | (nested << 2) | 3));
  record.push_back(3);
  for (int a = 0; a < 3; a++) {
    // Arrays not marked complete: the samples may repeat the sets in band.
    record.push_back(uint8_t(32 + a));
    record.push_back(uint8_t(arrays[a].size() >> 8));
    record.push_back(uint8_t(arrays[a].size()));
    for (const NalUnit* unit : arrays[a]) {
      record.push_back(uint8_t(unit->size() >> 8));
      record.push_back(uint8_t(unit->size()));
      record.insert(record.end(), unit->begin(), unit->end());
    }
  }
  return record;
}

std::vector<uint8_t> UnitPayload(const uint8_t* unit, size_t size, size_t limit) {
  // Stripping never lengthens the data, so the buffer is made for the worst case and then cut to
  // what was written.
  std::vector<uint8_t> out(std::min(size, limit));
  out.resize(Unescape(unit, size, out.data(), out.size()));
  return out;
}

int ReadHevcSpsHead(BitReader& bits, int* nested) {
  bits.Skip(4);
  const int subLayers = static_cast<int>(bits.Bits(3));
  *nested = static_cast<int>(bits.Bits(1));
  // profile_tier_level: the general profile, tier and level, then those of each sub-layer present.
  bits.Skip(96);
  // Three bits give at most 7 sub-layers, within the 8 places.
  bool profilePresent[8] = {}, levelPresent[8] = {};
  for (int i = 0; i < subLayers; i++) {
    profilePresent[i] = bits.Bits(1);
    levelPresent[i] = bits.Bits(1);
  }
  // When there are sub-layers, the flag pairs are padded to eight: for 2 sub-layers, 4 bits are
  // read and 12 skipped.
  if (subLayers > 0) bits.Skip(2 * (8 - subLayers));
  for (int i = 0; i < subLayers; i++) bits.Skip((profilePresent[i] ? 88 : 0) + (levelPresent[i] ? 8 : 0));
  return subLayers;
}

bool AvcUnit(const uint8_t* u) { return (u[0] & 0x80) == 0 && (u[0] & 31) >= 1 && (u[0] & 31) <= 20; }

// Reads two bytes. The masks 0x81 and 0xF8 cover the forbidden bit and the six layer id bits, and
// the last three bits must not be 0. For example, 26 01 passes as type 19.
bool HevcUnit(const uint8_t* u) {
  int type = (u[0] >> 1) & 63;
  return (u[0] & 0x81) == 0 && (u[1] & 0xF8) == 0 && (u[1] & 7) != 0 &&
         (HevcSlice(type) || (type >= 32 && type <= 40));
}

bool HevcSlice(int type) { return type <= 9 || (type >= 16 && type <= 21); }

bool HevcOpensAccessUnit(int type) { return (type >= 32 && type <= 35) || type == 39; }

}  // namespace mp4repair
}  // namespace zor
