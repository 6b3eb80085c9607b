#include "Util/Media/video_timebase_util.h"

#include <iomanip>
#include <map>
#include <utility>

#include "compare.h"
#include "llog.h"

namespace wrex {

namespace {

// Rate -> {time base denominator, frame duration in its ticks}.
const std::map<double, std::pair<int, int>>& NtscRates() {
  static const std::map<double, std::pair<int, int>> rates = {
      {23.976, {24000, 1001}},   {29.97, {30000, 1001}},   {59.94, {60000, 1001}},   {99.9, {100000, 1001}},
      {119.88, {120000, 1001}}, {179.82, {180000, 1001}}, {199.8, {200000, 1001}}, {239.76, {240000, 1001}},
  };
  return rates;
}

}  // namespace

int AChoosProresFrameRate(double fps) {
  const auto& rates = NtscRates();
  auto exact = rates.find(fps);
  if (exact != rates.end()) {
    LOG(1) << std::fixed << std::setprecision(6) << " find exact fps " << fps << " key " << exact->first;
    return exact->second.first;
  }
  for (const auto& entry : rates) {
    if (fpsEqual(entry.first, fps)) {
      LOG(1) << std::fixed << std::setprecision(6) << " find workaround fps " << fps << " key " << entry.first;
      return entry.second.first;
    }
  }
  return int(fps) * 1000;
}

}  // namespace wrex
