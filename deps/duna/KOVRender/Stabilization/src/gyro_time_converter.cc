/*
 * Turns a video time into gyro milliseconds in two steps. The member function settles which time
 * and which segment offset apply; the static one then takes a base from timelapse data, exposure
 * data or plain addition, adds the shift and steps back by half the shutter time.
 */
#include "gyro_time_converter.h"

#include "llog.h"

namespace kovrender {

double GyroTimeConverter::ToGyroTimeMs(zor::IdxTimed time, int lensIndex) const {
  double ms = time.timeMs;
  if (timeMap) ms = timeMap->MapToOriginSrcTimeMs(ms);
  const int segment = time.segmentIndex;
  if (segment < 0 || size_t(segment) >= segmentOffsetsMs.size()) {
    LOG(2) << "GyroTimeConverter can not get gyro time offset, segment: " << segment;
    return 0;
  }
  // Replaces the mapped time too, but comes after the segment check, so a segment without an
  // offset still gives 0.
  if (fixedTimeMs) ms = *fixedTimeMs;
  time.timeMs = ms;
  return ConvertToGyroTimeMs(time, segmentOffsetsMs[size_t(segment)], timeShiftMs, resolveMethod, lensIndex,
                             exposureData, timelapseData);
}

double GyroTimeConverter::ConvertToGyroTimeMs(zor::IdxTimed time, double segmentOffsetMs, double timeShiftMs,
                                              GyroTimestampResolveMethod method, int lensIndex,
                                              const std::vector<std::shared_ptr<FixedExposureRawData>>& exposureData,
                                              const std::shared_ptr<FixedTimelapseRawData>& timelapseData) {
  const std::shared_ptr<FixedExposureRawData> exposure =
      exposureData.empty() ? nullptr
      : lensIndex >= 0 && size_t(lensIndex) < exposureData.size() ? exposureData[size_t(lensIndex)]
                                                                  : exposureData.front();
  double base;
  // Timelapse data wins over the resolve method: the offset becomes a video position, the time is
  // added there, and the sum is mapped back.
  if (timelapseData) {
    base = timelapseData->SystemTimestampFromVideoPts(timelapseData->SystemTimestampToVideoPts(segmentOffsetMs) +
                                                      time.timeMs);
  } else if (method == GyroTimestampFromExposure) {
    if (exposure) {
      base = exposure->SystemTimestampMsFromVideoPts(time);
    } else {
      LOG(2) << "use exposure data map gyro timestamp, but empty, stabilizer maybe bad effect";
      base = time.timeMs + segmentOffsetMs;
    }
  } else {
    base = time.timeMs + segmentOffsetMs;
  }
  // The shutter is looked up at the shifted time; 0.02 s there takes off 10 ms.
  if (!exposure) return base + timeShiftMs;
  // Shutter speed in seconds: the middle of the exposure.
  return base + timeShiftMs - 0.5 * 1000 * exposure->GetShutterSpeed(base + timeShiftMs);
}

}  // namespace kovrender
