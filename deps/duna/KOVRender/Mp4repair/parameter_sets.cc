#include "parameter_sets.h"

namespace zor {
namespace mp4repair {
namespace {

int UnitType(const NalUnit& unit, bool hevc) {
  if (unit.empty()) return -1;
  return hevc ? (unit[0] >> 1) & 63 : unit[0] & 31;
}

bool IsParameterSet(int type, bool hevc) { return hevc ? type >= 32 && type <= 34 : type == 7 || type == 8; }

}  // namespace

std::vector<NalUnit> InBandParameterSets(const uint8_t* sample, int64_t size, bool hevc) {
  std::vector<NalUnit> sets;
  for (int64_t at = 0; at + 4 < size;) {
    int64_t length = (int64_t(sample[at]) << 24) | (sample[at + 1] << 16) | (sample[at + 2] << 8) | sample[at + 3];
    if (length < 1 || at + 4 + length > size) break;
    NalUnit unit(sample + at + 4, sample + at + 4 + length);
    if (IsParameterSet(UnitType(unit, hevc), hevc)) sets.push_back(std::move(unit));
    at += 4 + length;
  }
  return sets;
}

std::vector<NalUnit> RecordParameterSets(const uint8_t* record, int64_t size, bool hevc) {
  std::vector<NalUnit> sets;
  auto take = [&](int64_t& at) {
    if (at + 2 > size) return false;
    int64_t length = (record[at] << 8) | record[at + 1];
    if (at + 2 + length > size) return false;
    sets.emplace_back(record + at + 2, record + at + 2 + length);
    at += 2 + length;
    return true;
  };
  if (hevc) {
    if (size < 23) return sets;
    int64_t at = 23;
    for (int arrays = record[22], a = 0; a < arrays; a++) {
      if (at + 3 > size) return sets;
      int count = (record[at + 1] << 8) | record[at + 2];
      at += 3;
      for (int i = 0; i < count; i++)
        if (!take(at)) return sets;
    }
    return sets;
  }
  if (size < 6) return sets;
  int64_t at = 6;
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
    if (type == 7 && unit.size() >= 4) sps.push_back(&unit);
    if (type == 8) pps.push_back(&unit);
  }
  if (sps.empty() || pps.empty() || sps.size() > 31 || pps.size() > 255) return {};
  const NalUnit& first = *sps.front();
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

}  // namespace mp4repair
}  // namespace zor
