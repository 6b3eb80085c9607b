// A camera recording seen only through its metadata trailer: metadata
// questions, raw records and sensor data by media time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asset.h"
#include "metadata/metadata_container.h"
#include "trailer/frame_type.h"
#include "trailer/io_source.h"
#include "trailer/io_tool.h"
#include "url.h"

namespace kovrender {

class RawDataBufferBase;

// Answers questions about a recording from its trailer alone. parseState_ gates the camera getters
// and the sensor copies, ioTool_ gives the trailer version and extraMetadatas_ holds the key and
// value pairs. The sensor copies look a record up with ListedRecord, narrow it to a time range if
// asked, then wrap the bytes in a typed record object. When isLoopVideo_ is set and playList_
// exists, gyro, exposure, GPS, star number and 3A copies are read through the playlist instead of
// this one trailer.
class ExtraInfoAsset : public Asset {
 public:
  ExtraInfoAsset(const std::string& path, const std::string& cacheDirectory, int64_t networkId = -2147483648LL);
  // endsWithTrailer false: the bytes are one metadata payload, wrapped into a
  // minimal version-3 trailer.
  ExtraInfoAsset(const std::vector<uint8_t>& bytes, bool endsWithTrailer);
  ~ExtraInfoAsset() override;
  ExtraInfoAsset(const ExtraInfoAsset&) = delete;
  ExtraInfoAsset& operator=(const ExtraInfoAsset&) = delete;

  void SetupNewExtraInfo(int version);
  // Takes a plain number rather than the enum, so a record type can be passed as a literal, as
  // CopyTimeMapData does with 128.
  brenk::WritableBufferRef CopyExtraFrame(uint8_t type) const;
  bool ParseExtraMetadata();
  bool ParseExtraGyro();
  int SubMediaType() const;
  std::string GroupIdentify() const;
  int GroupIndex() const;
  int GroupTotal() const;
  int TotalFrames() const;
  double TotalTimeS() const;
  bool IsPhotoGroupMediaType() const;
  // In milliseconds. It is added to media time to get the time used in the records: media time 2 s
  // with an offset of 500 is looked up at 2500 ms.
  double TimestampOffsetBetweenSystemAndMedia() const;
  // Gives 0 before a trailer tool exists. The copies branch on the version: 2 stores gyro data in
  // a form that must be parsed first, while 3 and above can be searched by time.
  int TrailerVersion() const { return ioTool_ ? ioTool_->Version() : 0; }

  // The range is a start and a duration in seconds, not a start and an end: {2, 1.5} covers 2 s up
  // to 3.5 s. A duration of 0 selects the whole record, whatever the start. The result is null
  // when nothing was parsed or the record is not listed.
  std::shared_ptr<GyroRawData> CopyGyroRawData(Range<double, double> range, bool stream,
                                               extra_info::FrameType type) const;
  // Range as for the gyro copy. Null for trailers of version 2 or below.
  std::shared_ptr<ExposureRawData> CopyExposureRawData(Range<double, double> range, extra_info::FrameType type) const;
  std::shared_ptr<TimelapseRawData> CopyTimelapseRawData(Range<double, double> range) const;
  // Length comes before offset, and both count stored bytes. For a version 2 trailer the returned
  // bytes are the parsed items, so their size can differ from the length asked for.
  brenk::WritableBufferRef CopyGyroData(uint8_t type, uint64_t length, uint64_t offset) const;

  // Asset
  std::string Path() const override { return url_.url_; }
  bool Parse(uint32_t option) override;
  bool GetAssetInfo(AssetInfo& info) const override;
  void Reset() override;
  bool Save() override;
  void AppendNewExtraInfo(int version) override;
  ExtraInfoAsset* GetExtraInfoAsset() override { return this; }
  const ExtraInfoAsset* GetExtraInfoAsset() const override { return this; }
  std::string GetOffset() const override;
  std::string GetOffsetV2() const override;
  std::string GetOffsetV3() const override;
  bool IsZorFormat() const override { return true; }
  bool IsPanoramaFormat() const override { return false; }
  bool IsFisheye3D() const override;
  bool IsBulletTimeVideo() const override;
  // This and the movable timelapse, HDR and Yul3 selfie answers compare one stored number with a
  // constant, so they exclude each other: a recording of sub media type 8 cannot also report 2, 6
  // or 18.
  bool IsStaticTimelapseVideo() const override { return SubMediaType() == 8; }
  bool IsMovableTimelapseVideo() const override { return SubMediaType() == 2; }
  // Comes from its own flag, not from the sub media type, so it can be true together with one of
  // the answers above.
  bool IsLoopVideo() const override { return isLoopVideo_; }
  bool IsHdrVideo() const override { return SubMediaType() == 6; }
  bool IsNormalPlane() const override;
  bool IsSelfie() const override;
  bool IsStillwakeOnline() const override;
  bool IsDewarp() const override;
  bool IsRawGyro() const override;
  int BatteryType() const override;
  int CameraPosture() const override;
  // Null while parseState_ is zero, even if the field is already set. The lens type and lens
  // version below follow the same rule with -1, so callers must handle both values.
  const ZorvaCamera* CaptureCamera() const override { return parseState_ ? captureCamera_ : nullptr; }
  int CaptureCameraLensType() const override { return parseState_ ? lensType_ : -1; }
  int CaptureCameraLensVersion() const override { return parseState_ ? lensVersion_ : -1; }
  // Not gated by parseState_, unlike the getters above; it starts at 0.
  int CaptureLensCount() const override { return lensCount_; }
  bool IsVideo() const override { return false; }
  int GetWidth() const override;
  int GetHeight() const override;
  int GetAccRange() const override;
  int GetGyroRange() const override;
  // This and the next three sizes are in bytes, not in items, and are 0 when there is no such
  // record.
  int GetGyroDataSize() const override { return RecordSize(extra_info::FrameTypeGyro); }
  int GetExposureDataSize() const override { return RecordSize(extra_info::FrameTypeExposure); }
  int GetThreeADataSize() const override { return RecordSize(extra_info::FrameTypeAaaData); }
  int GetThreeASimulationDataSize() const override { return RecordSize(extra_info::FrameTypeAaaSim); }
  // Presence is judged by length, so a secondary record that is listed with no payload counts as
  // absent.
  bool HasSecondaryGyroData() const override { return RecordSize(extra_info::FrameTypeGyroSecondary) > 0; }
  bool HasSecondaryExporsure() const override { return RecordSize(extra_info::FrameTypeExposureSecondary) > 0; }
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
  bool HasMetadata(const std::string& key, uint32_t option) const override;
  void DeleteMetadata(const std::string& key, uint32_t option) override;
  const extra_info::MetadataValue& GetExtraMetadata(const std::string& key) const override;
  void SetExtraMetadata(const std::string& key, const extra_info::MetadataValue& value) override;
  std::shared_ptr<zor::EmPlaylist> GetEmPlayList() const override { return playList_; }
  // The same millisecond offset that the sensor copies add to media time.
  double GetFirstFrameTimeOffsetMs() const override { return TimestampOffsetBetweenSystemAndMedia(); }
  int WriteFrame(extra_info::FrameInfo& frame, const uint8_t* data, int length) override;
  std::string GetCacheDirectory() const override { return cacheDirectory_; }
  int GetVideoPtsType() const override;
  bool IsYul3Selfie() const override { return SubMediaType() == 18; }
  int GetOffsetState() const override;

 private:
  bool Has(const char* key) const { return HasMetadata(key, ExtraInfo); }
  // Dereferences extraMetadatas_ without a check, so the container must exist. Ask Has first when
  // the key may be absent, as RecordFrameRate does.
  const extra_info::MetadataValue& Value(const char* key) const { return extraMetadatas_->Get(key); }
  int IntOr(const char* key, int fallback) const;
  bool BoolOf(const char* key) const;
  bool Dimension(int32_t& width, int32_t& height) const;
  std::string ValidOffset(const char* key, const char* what) const;
  // Payload length of a listed record of positive length, else 0.
  int RecordSize(uint8_t type) const;
  // Fills info for the given type. Callers give up on false before they use info, since the length
  // and start of the read come from it.
  bool ListedRecord(uint8_t type, extra_info::FrameInfo& info) const;
  // Record time stamps per millisecond: 1000 for raw gyro recordings, whose stamps are in
  // microseconds, and 1 otherwise. Exposure and timelapse records follow the same scale, so 2 s is
  // 2000000 or 2000 in all of them.
  double TimeScale() const { return IsRawGyro() ? 1000.0 : 1.0; }
  // The trailer's frame rate for the exposure and timelapse records; 30 when absent or not positive.
  double RecordFrameRate() const;
  // Reads `length` bytes at `offset` of a record into a new buffer; empty on failure.
  brenk::WritableBufferRef ReadRecordBytes(const extra_info::FrameInfo& info, uint64_t length, uint64_t offset) const;
  // Position of the payload in trailerLocation_. Item offsets are added to it to get file
  // positions.
  uint64_t RecordStart(const extra_info::FrameInfo& info) const;
  // Made from bytes: there is no file to read records from, only the trailer held in memory.
  bool FromBytes() const { return trailerLocation_.empty(); }
  // The record's items for a search by time: from the file, or from memory without one.
  std::shared_ptr<RawDataBufferBase> SearchItems(const extra_info::FrameInfo& info, size_t itemSize) const;

  Url url_;
  // The file whose trailer is read: the path, or a playlist's first segment.
  std::string trailerLocation_;
  int64_t networkId_ = -2147483648LL;
  std::vector<uint8_t> data_;
  int32_t emuJsonType_ = 0;
  // Zero until parsing has succeeded in some part. The sensor copies test it before they touch
  // ioTool_, so the test must stay first.
  uint32_t parseState_ = 0;
  std::unique_ptr<extra_info::IOSource> ioSource_;
  // May be null, which TrailerVersion allows for; the sensor copies rely on parseState_ instead.
  std::unique_ptr<extra_info::IOTool> ioTool_;
  std::unique_ptr<extra_info::MetadataContainer> extraMetadatas_;
  const ZorvaCamera* captureCamera_ = nullptr;
  int32_t lensType_ = -1;
  int32_t lensVersion_ = -1;
  int32_t lensCount_ = 0;
  bool metadataModified_ = false;
  bool metadataUnreadable_ = false;  // the stored record has bytes that did not deserialize
  // Only selects the joined reading together with a non-null playList_; the timelapse copy refuses
  // loop videos on this flag alone.
  bool isLoopVideo_ = false;
  std::shared_ptr<zor::EmPlaylist> playList_;
  bool isNewExtraInfo_ = false;
  // Handed to the file buffers and to the playlist readers.
  std::string cacheDirectory_;
  std::shared_ptr<extra_info::MetadataSerializer> serializer_;
};

}  // namespace kovrender
