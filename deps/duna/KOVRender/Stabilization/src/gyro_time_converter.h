// The camera's gyro clock (milliseconds) of a video time.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "asset/idx_timed.h"
#include "exposure_raw_data.h"
#include "time_map_raw_data.h"
#include "timelapse_raw_data.h"

namespace kovrender {

enum GyroTimestampResolveMethod : int {
  GyroTimestampFromVideoTime = 0,
  GyroTimestampFromExposure = 1,  // frame times looked up in the exposure data
};

// Filled by whoever holds it; every member may stay empty.
struct GyroTimeConverter {
  std::vector<double> segmentOffsetsMs;  // by segment index of a video time
  double timeShiftMs = 0;
  std::vector<std::shared_ptr<FixedExposureRawData>> exposureData;  // one per lens
  std::shared_ptr<FixedTimelapseRawData> timelapseData;
  std::shared_ptr<TimeMapRawData> timeMap;  // retimed recordings
  GyroTimestampResolveMethod resolveMethod = GyroTimestampFromVideoTime;
  std::optional<double> fixedTimeMs;  // replaces the time of every video time

  // 0 with a warning for a segment without an offset.
  double ToGyroTimeMs(zor::IdxTimed time, int lensIndex) const;

  // Exposure data moves the result to the middle of the lens's exposure.
  static double ConvertToGyroTimeMs(zor::IdxTimed time, double segmentOffsetMs, double timeShiftMs,
                                    GyroTimestampResolveMethod method, int lensIndex,
                                    const std::vector<std::shared_ptr<FixedExposureRawData>>& exposureData,
                                    const std::shared_ptr<FixedTimelapseRawData>& timelapseData);
};

}  // namespace kovrender
