// An asset that answers its sensor-data and record questions from an owned
// trailer view, with the neutral answers when it has none.
#pragma once

#include <memory>

#include "asset.h"
#include "extra_info_asset.h"

namespace kovrender {

// Gives an asset class its sensor-data, record and metadata answers by passing each question to
// one owned trailer view. Subclasses decide when that view exists: they fill, replace or clear
// extraInfoAsset_, and until then the members return neutral values such as 0, false, null or an
// empty buffer instead of failing. The null test is made on every call, so answers change as soon
// as the view does. What the trailer lacks, such as track properties, stays with the subclass.
class TrailerBackedAsset : public Asset {
 public:
  // The pointer is borrowed and may be null. It dangles once the subclass resets or replaces the
  // view, so fetch it again after such a call.
  ExtraInfoAsset* GetExtraInfoAsset() override { return extraInfoAsset_.get(); }
  const ExtraInfoAsset* GetExtraInfoAsset() const override { return extraInfoAsset_.get(); }
  std::string GetOffsetV2() const override;
  std::string GetOffsetV3() const override;
  // Without a trailer the two ranges are 8 and 2000, not 0.
  int GetAccRange() const override;
  int GetGyroRange() const override;
  int GetGyroDataSize() const override;
  int GetExposureDataSize() const override;
  int GetThreeADataSize() const override;
  int GetThreeASimulationDataSize() const override;
  bool HasSecondaryGyroData() const override;
  bool HasSecondaryExporsure() const override;
  std::shared_ptr<GyroRawData> CopyGyroRawData(bool stream) const override;
  std::shared_ptr<GyroRawData> CopySecondaryGyroRawData(bool stream) const override;
  std::shared_ptr<ExposureRawData> CopyExposureRawData() const override;
  std::shared_ptr<TimelapseRawData> CopyTimelapseRawData() const override;
  std::shared_ptr<GyroRawData> CopyGyroRawDataInTimestampRange(Range<double, double> range) const override;
  std::shared_ptr<GyroRawData> CopySecondaryGyroRawDataInTimestampRange(Range<double, double> range) const override;
  std::shared_ptr<ExposureRawData> CopyExposureRawDataInTimestampRange(Range<double, double> range) const override;
  std::shared_ptr<ExposureRawData> CopySecondaryExposureRawDataInTimestampRange(
      Range<double, double> range) const override;
  std::shared_ptr<TimelapseRawData> CopyTimelapseRawDataInTimestampRange(Range<double, double> range) const override;
  std::shared_ptr<ThreeARawData> CopyThreeARawDataInTimestampRange(const Range<double, double>& range) const override;
  std::shared_ptr<ExposureRawData> CopySecondaryExposureRawData() const override;
  std::shared_ptr<TimeMapRawData> CopyTimeMapRawData() const override;
  brenk::WritableBufferRef CopyThumbnailData() const override;
  brenk::WritableBufferRef CopyThumbnailExtData() const override;
  brenk::WritableBufferRef CopyGpsData() const override;
  brenk::WritableBufferRef CopyStarNumData() const override;
  brenk::WritableBufferRef CopyThreeAData() const override;
  brenk::WritableBufferRef CopyExposureData() const override;
  brenk::WritableBufferRef CopyAnchorsData() const override;
  brenk::WritableBufferRef CopyThreeASimulationData() const override;
  brenk::WritableBufferRef CopyGryoData() const override;
  brenk::WritableBufferRef CopySecondaryExposureData() const override;
  brenk::WritableBufferRef CopySecondaryGryoData() const override;
  brenk::WritableBufferRef CopyTimelapseData() const override;
  brenk::WritableBufferRef CopyTimeMapData() const override;
  brenk::WritableBufferRef CopySpeedData() const override;
  brenk::WritableBufferRef CopyTBoxData() const override;
  void SetExtraMetadata(const std::string& key, const extra_info::MetadataValue& value) override;
  std::shared_ptr<zor::EmPlaylist> GetEmPlayList() const override;
  double GetFirstFrameTimeOffsetMs() const override;
  // Returns -1 without a trailer; otherwise the result is the trailer's own.
  int WriteFrame(extra_info::FrameInfo& frame, const uint8_t* data, int length) override;
  int GetVideoPtsType() const override;
  bool IsYul3Selfie() const override;
  int GetOffsetState() const override;

 protected:
  // Null means there is no trailer to ask. VideoAsset sets it in Parse and AppendNewExtraInfo and
  // clears it in Reset; a subclass must not store a view whose parse failed, because non-null is
  // read as "has a trailer".
  std::unique_ptr<ExtraInfoAsset> extraInfoAsset_;
};

}  // namespace kovrender
