/*
 * Answers camera-time lookups by adding timeOffset_ and binary searching the samples, which must
 * be in ascending time order; GetItem picks one stored sample, while GetISOValue blends two
 * neighbours.
 */
#include "three_a_raw_data.h"

#include <algorithm>

#include "llog.h"

namespace kovrender {

const RawThreeAItem& FixedThreeARawData::Item(size_t index) const {
  return *reinterpret_cast<const RawThreeAItem*>(buffer_->Data() + index * sizeof(RawThreeAItem));
}

size_t FixedThreeARawData::LowerBound(double t) const {
  size_t lo = 0, hi = Count();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (double(Item(mid).timestamp) < t) lo = mid + 1; else hi = mid;
  }
  return lo;
}

bool FixedThreeARawData::GetItem(double timeMs, RawThreeAItem& out) {
  size_t n = Count();
  if (n == 0) return false;
  size_t i = LowerBound(timeMs + timeOffset_);
  if (i == n) i = n - 1;
  return buffer_->Read(&out, i);
}

int FixedThreeARawData::GetISOValue(double timeMs) {
  size_t n = Count();
  if (n == 0) {
    LOG(3) << "3A data has no items, no ISO value";
    return 0;
  }
  double t = timeMs + timeOffset_;
  size_t i = LowerBound(t);
  if (i == n) i -= 1;
  if (i == 0) return int(Item(0).Iso());
  const RawThreeAItem& a = Item(i - 1);
  const RawThreeAItem& b = Item(i);
  double ta = a.timestamp, tb = b.timestamp;
  if (tb <= ta) {
    LOG(3) << "3A items with equal time stamps: " << a.timestamp;
    return int(b.Iso());
  }
  // LowerBound leaves ta below t, and the min holds f at 1 past the last sample: ISO 200 at 100 ms
  // and 400 at 120 ms give 300 at 110 ms and 400 at 500 ms.
  double f = (std::min(tb, t) - ta) / (tb - ta);
  return int(double(a.Iso()) + f * (double(b.Iso()) - double(a.Iso())));
}

}  // namespace kovrender
