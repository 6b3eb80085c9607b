// The interface through which every reader sees a camera file: a video, a
// photo or a bare metadata trailer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "BufferRef.h"
#include "asset_info.h"
#include "metadata/metadata_value.h"
#include "trailer/extra_info.h"

namespace zor {
// A forward declaration is enough because the interface names the type just inside a shared_ptr;
// code that uses the playlist's members includes its header.
class EmPlaylist;
}

namespace kovrender {

// These types appear below as pointers or shared_ptr targets, so readers of the interface don't
// pull in their headers.
class ZorvaCamera;
class ExtraInfoAsset;
class GyroRawData;
class ExposureRawData;
class TimelapseRawData;
class ThreeARawData;
class TimeMapRawData;

// Which metadata sources a query uses.
enum MetadataOption : uint32_t {
  // The values are separate bits, so sources can be or-ed into one option word. The enum is
  // unscoped, which is why callers write plain ExtraInfo.
  ExtraInfo = 0x1,
  Exif = 0x100,
  Xmp = 0x200,
  Desc = 0x10000,
};
// What an asset records once its trailer is parsed.
constexpr uint32_t kMetadataOptionTrailer = 0x1D;
// The trailer mask 0x1D together with Exif, Xmp and Desc: 0x1D + 0x100 + 0x200 + 0x10000 =
// 0x1031D. A new source bit has to be added here too.
constexpr uint32_t kMetadataOptionAll = 0x1031D;

// A window of media time in seconds: start, length; length 0 is the whole record.
template <typename A, typename B>
struct Range {
  A first{};
  // A length and not an end time: {2.0, 3.0} covers seconds 2 to 5. Both members start at zero, so
  // a default Range asks for the whole record.
  B second{};
};

// A pure interface without state of its own. Queries are const; parsing, resetting, saving and the
// calls that change metadata or frames are not, so code holding a const Asset can read but not
// alter it.
class Asset {
 public:
  // Virtual so that deleting a reader through an Asset pointer runs the reader's own destructor.
  virtual ~Asset() = default;

  virtual std::string Path() const = 0;
  // The option is a mask of MetadataOption bits. Check the result before relying on parsed values:
  // AssetUtil, for one, uses an offset of 0.0 when this returns false.
  virtual bool Parse(uint32_t option) = 0;
  virtual bool GetAssetInfo(AssetInfo& info) const = 0;
  virtual void Reset() = 0;
  virtual bool Save() = 0;
  virtual void AppendNewExtraInfo(int version) = 0;
  virtual ExtraInfoAsset* GetExtraInfoAsset() = 0;
  // The const overload gives a const view, so a const asset can't be changed through its trailer.
  virtual const ExtraInfoAsset* GetExtraInfoAsset() const = 0;
  virtual std::string GetOffset() const = 0;
  virtual std::string GetOffsetV2() const = 0;
  virtual std::string GetOffsetV3() const = 0;
  virtual bool IsZorFormat() const = 0;
  virtual bool IsPanoramaFormat() const = 0;
  virtual bool IsFisheye3D() const = 0;
  virtual bool IsBulletTimeVideo() const = 0;
  virtual bool IsStaticTimelapseVideo() const = 0;
  virtual bool IsMovableTimelapseVideo() const = 0;
  virtual bool IsLoopVideo() const = 0;
  virtual bool IsHdrVideo() const = 0;
  virtual bool IsNormalPlane() const = 0;
  virtual bool IsSelfie() const = 0;
  virtual bool IsStillwakeOnline() const = 0;
  virtual bool IsDewarp() const = 0;
  virtual bool IsRawGyro() const = 0;
  virtual int BatteryType() const = 0;
  virtual int CameraPosture() const = 0;
  virtual const ZorvaCamera* CaptureCamera() const = 0;
  virtual int CaptureCameraLensType() const = 0;
  virtual int CaptureCameraLensVersion() const = 0;
  virtual int CaptureLensCount() const = 0;
  virtual bool IsVideo() const = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual int GetAccRange() const = 0;
  virtual int GetGyroRange() const = 0;
  virtual int GetGyroDataSize() const = 0;
  virtual int GetExposureDataSize() const = 0;
  virtual int GetThreeADataSize() const = 0;
  virtual int GetThreeASimulationDataSize() const = 0;
  virtual bool HasSecondaryGyroData() const = 0;
  virtual bool HasSecondaryExporsure() const = 0;
  virtual std::shared_ptr<GyroRawData> CopyGyroRawData(bool stream) const = 0;
  virtual std::shared_ptr<GyroRawData> CopySecondaryGyroRawData(bool stream) const = 0;
  virtual std::shared_ptr<ExposureRawData> CopyExposureRawData() const = 0;
  virtual std::shared_ptr<TimelapseRawData> CopyTimelapseRawData() const = 0;
  virtual std::shared_ptr<GyroRawData> CopyGyroRawDataInTimestampRange(Range<double, double> range) const = 0;
  virtual std::shared_ptr<GyroRawData> CopySecondaryGyroRawDataInTimestampRange(Range<double, double> range) const = 0;
  virtual std::shared_ptr<ExposureRawData> CopyExposureRawDataInTimestampRange(Range<double, double> range) const = 0;
  virtual std::shared_ptr<ExposureRawData> CopySecondaryExposureRawDataInTimestampRange(
      Range<double, double> range) const = 0;
  virtual std::shared_ptr<TimelapseRawData> CopyTimelapseRawDataInTimestampRange(Range<double, double> range) const = 0;
  // Takes the range by const reference where the other range queries take it by value; an override
  // has to repeat that form exactly.
  virtual std::shared_ptr<ThreeARawData> CopyThreeARawDataInTimestampRange(const Range<double, double>& range) const = 0;
  virtual std::shared_ptr<ExposureRawData> CopySecondaryExposureRawData() const = 0;
  virtual std::shared_ptr<TimeMapRawData> CopyTimeMapRawData() const = 0;
  // From here on the copies are plain byte buffers, without the typed record objects that the
  // RawData calls above return.
  virtual brenk::WritableBufferRef CopyThumbnailData() const = 0;
  virtual brenk::WritableBufferRef CopyThumbnailExtData() const = 0;
  virtual brenk::WritableBufferRef CopyGpsData() const = 0;
  virtual brenk::WritableBufferRef CopyStarNumData() const = 0;
  virtual brenk::WritableBufferRef CopyThreeAData() const = 0;
  virtual brenk::WritableBufferRef CopyExposureData() const = 0;
  virtual brenk::WritableBufferRef CopyAnchorsData() const = 0;
  virtual brenk::WritableBufferRef CopyThreeASimulationData() const = 0;
  virtual brenk::WritableBufferRef CopyGryoData() const = 0;
  virtual brenk::WritableBufferRef CopySecondaryExposureData() const = 0;
  virtual brenk::WritableBufferRef CopySecondaryGryoData() const = 0;
  virtual brenk::WritableBufferRef CopyTimelapseData() const = 0;
  virtual brenk::WritableBufferRef CopyTimeMapData() const = 0;
  virtual brenk::WritableBufferRef CopySpeedData() const = 0;
  virtual brenk::WritableBufferRef CopyTBoxData() const = 0;
  // Tells a missing key from one whose value is empty or zero. FillKeyedFields asks this with
  // ExtraInfo before it reads a key.
  virtual bool HasMetadata(const std::string& key, uint32_t option) const = 0;
  virtual void DeleteMetadata(const std::string& key, uint32_t option) = 0;
  // Returns a reference, and the interface promises nothing about how long it stays valid. Copy
  // the value if it is needed after a call that sets, deletes or resets metadata.
  virtual const extra_info::MetadataValue& GetExtraMetadata(const std::string& key) const = 0;
  virtual void SetExtraMetadata(const std::string& key, const extra_info::MetadataValue& value) = 0;
  virtual std::shared_ptr<zor::EmPlaylist> GetEmPlayList() const = 0;
  // In milliseconds, while the Range arguments above are in seconds; convert before combining
  // them.
  virtual double GetFirstFrameTimeOffsetMs() const = 0;
  // The frame is a non-const reference, so an implementation may change the caller's copy. The
  // data pointer must cover length bytes.
  virtual int WriteFrame(extra_info::FrameInfo& frame, const uint8_t* data, int length) = 0;
  virtual std::string GetCacheDirectory() const = 0;
  virtual int GetVideoPtsType() const = 0;
  virtual bool IsYul3Selfie() const = 0;
  virtual int GetOffsetState() const = 0;
};

}  // namespace kovrender
