#include "Util/Media/video_timebase_util.h"

#include <cmath>
#include <iomanip>
#include <map>

#include "compare.h"
#include "llog.h"

namespace wrex {

namespace {

// Rate -> N/1001.
const std::map<double, int>& NtscRates() {
  static const std::map<double, int> rates = {
      {23.976, 24000}, {29.97, 30000},   {59.94, 60000},   {99.9, 100000},
      {119.88, 120000}, {179.82, 180000}, {199.8, 200000}, {239.76, 240000},
  };
  return rates;
}

}  // namespace

AVRational AChoosProresFrameRateRational(double fps) {
  const auto& rates = NtscRates();
  auto exact = rates.find(fps);
  if (exact != rates.end()) {
    LOG(1) << std::fixed << std::setprecision(6) << " find exact fps " << fps << " key " << exact->first;
    return {exact->second, 1001};
  }
  for (const auto& entry : rates) {
    if (fpsEqual(entry.first, fps)) {
      LOG(1) << std::fixed << std::setprecision(6) << " find workaround fps " << fps << " key " << entry.first;
      return {entry.second, 1001};
    }
  }
  // Thousandths of a frame a second: a rate cut to its whole number (12.5 -> 12) shows the pictures
  // slower than their sound.
  return {static_cast<int>(std::lround(fps * 1000)), 1000};
}

int AChoosProresFrameRate(double fps) { return AChoosProresFrameRateRational(fps).num; }

}  // namespace wrex
