/*
 * Forwards sensor-data, record and metadata calls to the trailer view in extraInfoAsset_, and
 * answers with a fixed fallback when there is no view. The plain forwards are produced by two
 * macros that live just for this file; the last three methods are written out because they also
 * log the missing view. A fallback looks the same as a trailer that really holds that value, so a
 * caller who must tell them apart has to ask GetExtraInfoAsset for null.
 */
#include "trailer_backed_asset.h"

#include "llog.h"

namespace kovrender {

// Expands to a whole return statement with its semicolon, so it must be the last thing in a body.
// Both branches of the conditional need a common type, which is why nullptr works beside a
// shared_ptr and "" beside a std::string. Commas inside the call's own parentheses do not split
// the macro arguments.
#define KOVRENDER_TRAILER_OR(call, fallback) return extraInfoAsset_ ? extraInfoAsset_->call : fallback;

std::string TrailerBackedAsset::GetOffsetV2() const { KOVRENDER_TRAILER_OR(GetOffsetV2(), "") }
std::string TrailerBackedAsset::GetOffsetV3() const { KOVRENDER_TRAILER_OR(GetOffsetV3(), "") }
// The two range fallbacks are nonzero, unlike the data sizes below, so code that scales by a range
// still gets a usable number without a trailer.
int TrailerBackedAsset::GetAccRange() const { KOVRENDER_TRAILER_OR(GetAccRange(), 8) }
int TrailerBackedAsset::GetGyroRange() const { KOVRENDER_TRAILER_OR(GetGyroRange(), 2000) }
int TrailerBackedAsset::GetGyroDataSize() const { KOVRENDER_TRAILER_OR(GetGyroDataSize(), 0) }
int TrailerBackedAsset::GetExposureDataSize() const { KOVRENDER_TRAILER_OR(GetExposureDataSize(), 0) }
int TrailerBackedAsset::GetThreeADataSize() const { KOVRENDER_TRAILER_OR(GetThreeADataSize(), 0) }
int TrailerBackedAsset::GetThreeASimulationDataSize() const { KOVRENDER_TRAILER_OR(GetThreeASimulationDataSize(), 0) }
bool TrailerBackedAsset::HasSecondaryGyroData() const { KOVRENDER_TRAILER_OR(HasSecondaryGyroData(), false) }
bool TrailerBackedAsset::HasSecondaryExporsure() const { KOVRENDER_TRAILER_OR(HasSecondaryExporsure(), false) }

std::shared_ptr<GyroRawData> TrailerBackedAsset::CopyGyroRawData(bool stream) const {
  KOVRENDER_TRAILER_OR(CopyGyroRawData(stream), nullptr)
}
std::shared_ptr<GyroRawData> TrailerBackedAsset::CopySecondaryGyroRawData(bool stream) const {
  KOVRENDER_TRAILER_OR(CopySecondaryGyroRawData(stream), nullptr)
}
std::shared_ptr<ExposureRawData> TrailerBackedAsset::CopyExposureRawData() const {
  KOVRENDER_TRAILER_OR(CopyExposureRawData(), nullptr)
}
std::shared_ptr<TimelapseRawData> TrailerBackedAsset::CopyTimelapseRawData() const {
  KOVRENDER_TRAILER_OR(CopyTimelapseRawData(), nullptr)
}
std::shared_ptr<GyroRawData> TrailerBackedAsset::CopyGyroRawDataInTimestampRange(Range<double, double> r) const {
  KOVRENDER_TRAILER_OR(CopyGyroRawDataInTimestampRange(r), nullptr)
}
std::shared_ptr<GyroRawData> TrailerBackedAsset::CopySecondaryGyroRawDataInTimestampRange(
    Range<double, double> r) const {
  KOVRENDER_TRAILER_OR(CopySecondaryGyroRawDataInTimestampRange(r), nullptr)
}
std::shared_ptr<ExposureRawData> TrailerBackedAsset::CopyExposureRawDataInTimestampRange(
    Range<double, double> r) const {
  KOVRENDER_TRAILER_OR(CopyExposureRawDataInTimestampRange(r), nullptr)
}
std::shared_ptr<ExposureRawData> TrailerBackedAsset::CopySecondaryExposureRawDataInTimestampRange(
    Range<double, double> r) const {
  KOVRENDER_TRAILER_OR(CopySecondaryExposureRawDataInTimestampRange(r), nullptr)
}
std::shared_ptr<TimelapseRawData> TrailerBackedAsset::CopyTimelapseRawDataInTimestampRange(
    Range<double, double> r) const {
  KOVRENDER_TRAILER_OR(CopyTimelapseRawDataInTimestampRange(r), nullptr)
}
std::shared_ptr<ThreeARawData> TrailerBackedAsset::CopyThreeARawDataInTimestampRange(
    const Range<double, double>& r) const {
  KOVRENDER_TRAILER_OR(CopyThreeARawDataInTimestampRange(r), nullptr)
}
std::shared_ptr<ExposureRawData> TrailerBackedAsset::CopySecondaryExposureRawData() const {
  KOVRENDER_TRAILER_OR(CopySecondaryExposureRawData(), nullptr)
}
std::shared_ptr<TimeMapRawData> TrailerBackedAsset::CopyTimeMapRawData() const {
  KOVRENDER_TRAILER_OR(CopyTimeMapRawData(), nullptr)
}

// Defines a const member of the given name that calls the trailer's member of the same name, so
// the spelling has to match in both classes, "Gryo" included. Without a trailer the result is a
// default-constructed buffer reference.
#define KOVRENDER_TRAILER_BYTES(name) \
  brenk::WritableBufferRef TrailerBackedAsset::name() const { KOVRENDER_TRAILER_OR(name(), brenk::WritableBufferRef()) }
KOVRENDER_TRAILER_BYTES(CopyThumbnailData)
KOVRENDER_TRAILER_BYTES(CopyThumbnailExtData)
KOVRENDER_TRAILER_BYTES(CopyGpsData)
KOVRENDER_TRAILER_BYTES(CopyStarNumData)
KOVRENDER_TRAILER_BYTES(CopyThreeAData)
KOVRENDER_TRAILER_BYTES(CopyExposureData)
KOVRENDER_TRAILER_BYTES(CopyAnchorsData)
KOVRENDER_TRAILER_BYTES(CopyThreeASimulationData)
KOVRENDER_TRAILER_BYTES(CopyGryoData)
KOVRENDER_TRAILER_BYTES(CopySecondaryExposureData)
KOVRENDER_TRAILER_BYTES(CopySecondaryGryoData)
KOVRENDER_TRAILER_BYTES(CopyTimelapseData)
KOVRENDER_TRAILER_BYTES(CopyTimeMapData)
KOVRENDER_TRAILER_BYTES(CopySpeedData)
KOVRENDER_TRAILER_BYTES(CopyTBoxData)
#undef KOVRENDER_TRAILER_BYTES

int TrailerBackedAsset::WriteFrame(extra_info::FrameInfo& frame, const uint8_t* data, int length) {
  // The fallback is -1 rather than 0, so a write without a trailer can be told from one that wrote
  // nothing.
  KOVRENDER_TRAILER_OR(WriteFrame(frame, data, length), -1)
}
int TrailerBackedAsset::GetVideoPtsType() const { KOVRENDER_TRAILER_OR(GetVideoPtsType(), 0) }
bool TrailerBackedAsset::IsYul3Selfie() const { KOVRENDER_TRAILER_OR(IsYul3Selfie(), false) }
int TrailerBackedAsset::GetOffsetState() const { KOVRENDER_TRAILER_OR(GetOffsetState(), 0) }
#undef KOVRENDER_TRAILER_OR

void TrailerBackedAsset::SetExtraMetadata(const std::string& key, const extra_info::MetadataValue& value) {
  // The value is dropped when there is no view, and since the method returns nothing, the log line
  // is the one trace of it.
  if (!extraInfoAsset_) {
    LOG(3) << "extraInfoAsset_ is empty, but we try to SetExtraMetadata!!!";
    return;
  }
  extraInfoAsset_->SetExtraMetadata(key, value);
}

std::shared_ptr<zor::EmPlaylist> TrailerBackedAsset::GetEmPlayList() const {
  if (!extraInfoAsset_) {
    LOG(3) << "extraInfoAsset_ is empty, GetEmPlayList return nullptr";
    return nullptr;
  }
  return extraInfoAsset_->GetEmPlayList();
}

double TrailerBackedAsset::GetFirstFrameTimeOffsetMs() const {
  // The 0.0 means no shift for a caller that adds the offset to a time.
  if (!extraInfoAsset_) {
    LOG(3) << "extraInfoAsset_ is empty, GetFirstFrameTimeOffsetMs return 0.0";
    return 0.0;
  }
  return extraInfoAsset_->GetFirstFrameTimeOffsetMs();
}

}  // namespace kovrender
