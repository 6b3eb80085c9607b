/*
 * Turns a media time into an origin source time by interpolating between the map items of a binary
 * record. Create runs ParseHeader before it hands the object out, so the lookup can count on at
 * least one item. The record is a header, a range table that is skipped here, then the map items,
 * which the binary search needs in ascending media time.
 */
#include "time_map_raw_data.h"

#include <cstring>

#include "llog.h"

namespace kovrender {

std::shared_ptr<FixedTimeMapRawData> FixedTimeMapRawData::Create(brenk::ReadOnlyBufferRef data) {
  std::shared_ptr<FixedTimeMapRawData> map(new FixedTimeMapRawData(std::move(data)));
  if (!map->ParseHeader()) return nullptr;
  return map;
}

bool FixedTimeMapRawData::ParseHeader() {
  const uint64_t size = uint64_t(data_.Size() > 0 ? data_.Size() : 0);
  if (size < sizeof(header_)) {
    LOG(3) << "time map record too short: " << size;
    return false;
  }
  std::memcpy(&header_, data_.Data(), sizeof(header_));
  // The products are formed in 64 bits, so a huge count cannot wrap round and match a small size.
  if (uint64_t(header_.rangeSize) != uint64_t(header_.rangeCount) * sizeof(RawTimeMapRangeItem) ||
      uint64_t(header_.mapSize) != uint64_t(header_.mapCount) * sizeof(RawTimeMapItem) || header_.mapCount == 0) {
    LOG(3) << "time map sizes disagree with counts, range " << header_.rangeSize << "/" << header_.rangeCount
           << ", map " << header_.mapSize << "/" << header_.mapCount;
    return false;
  }
  uint64_t mapStart = sizeof(header_) + uint64_t(header_.rangeSize);
  if (mapStart + header_.mapSize > size) {
    LOG(3) << "time map record shorter than its header says: " << size;
    return false;
  }
  mapBuffer_ = std::make_shared<RawDataMemBuffer>(
      brenk::WritableBufferRef(data_.Data() + mapStart, int(header_.mapSize)), sizeof(RawTimeMapItem));
  return true;
}

const RawTimeMapItem& FixedTimeMapRawData::Item(size_t index) const {
  return *reinterpret_cast<const RawTimeMapItem*>(mapBuffer_->Data() + index * sizeof(RawTimeMapItem));
}

double FixedTimeMapRawData::MapToOriginSrcTimeMs(double t) const {
  size_t n = Count();
  size_t lo = 0, hi = n;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (Item(mid).mediaTimeMs < t) lo = mid + 1; else hi = mid;
  }
  if (lo == n) lo -= 1;
  if (lo == 0) return Item(0).originTimeMs;
  const RawTimeMapItem& a = Item(lo - 1);
  const RawTimeMapItem& b = Item(lo);
  if (!(b.mediaTimeMs != a.mediaTimeMs)) {
    LOG(3) << "time map items with equal media times: " << a.mediaTimeMs;
    return b.originTimeMs;
  }
  // Times before the first item were clamped above, but times past the end continue the last
  // segment: items mapping 1000 to 4000 and 2000 to 5000 give 5500 for t = 2500.
  return a.originTimeMs + (b.originTimeMs - a.originTimeMs) * (t - a.mediaTimeMs) / (b.mediaTimeMs - a.mediaTimeMs);
}

}  // namespace kovrender
