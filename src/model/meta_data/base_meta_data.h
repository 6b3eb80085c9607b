// The facts the application keeps about one media file. Always held by
// shared pointer; the subclasses fill the fields in Init.
#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>
#include <memory>

#include "image_layout.h"
#include "lens_types.h"
#include "model/base_model.h"
#include "model/global_enums.h"
#include "model/meta_data/resolution.h"
#include "util/angle.h"

namespace kovrender {
// Forward declarations are enough because the class holds these types through pointers; code that
// looks inside them must include their headers.
class ZorvaCamera;
class Asset;
class AssetInfo;
}  // namespace kovrender

namespace repair {

// Plain storage with virtual getters: a subclass either fills the protected fields or overrides
// the getter. Until then the defaults below are what callers see.
class BaseMetaData : public BaseModel {
  Q_OBJECT

 public:
  explicit BaseMetaData(const QString& path);

  // Has to be called after construction, as MetaDataHelper::CreateMetaData does; a call from this
  // constructor could not reach the subclass's version.
  virtual void Init() = 0;
  // Stays false unless a subclass sets parsed_, so an existing object is no proof that its file
  // was read.
  virtual bool IsSuccessParsed() const { return parsed_; }
  virtual QString GetFilePath() const { return filePath_; }
  virtual MediaType GetMediaType() const { return mediaType_; }
  virtual int32_t GetWidth() const { return width_; }
  virtual int32_t GetHeight() const { return height_; }
  virtual int64_t GetFileSize() const { return fileSize_; }
  virtual double GetDurationS() const { return duration_; }
  virtual double GetFrameRate() const { return frameRate_; }
  // The rate is held as a double, and the cast drops its fraction: 1500.9 becomes 1500.
  virtual uint64_t GetBitRate() const { return static_cast<uint64_t>(bitRate_); }
  virtual Angle GetRotateAngle() const { return rotation_; }
  virtual Resolution GetResolution() const { return resolution_; }
  virtual bool GetIsDual() const { return dual_; }
  virtual bool GetIsLrv() const { return lrv_; }
  virtual kovrender::ImageLayout GetImageLayout() const { return imageLayout_; }
  virtual zor::Lens::LENSTYPE GetLenType() const { return lensType_; }
  virtual const kovrender::ZorvaCamera* GetCamType() const { return camera_; }
  virtual int32_t GetCaptureLenCount() const { return captureLensCount_; }
  virtual int32_t GetFovType() const { return fovType_; }
  virtual int32_t GetSourceType() const { return sourceType_; }
  virtual bool GetIsStillWakeOnline() const { return stillwakeOnline_; }
  virtual bool GetIsSlowMotionVideo() const { return slowMotion_; }
  virtual FrameType GetFrameType() const { return frameType_; }
  virtual bool IsOstraSeries() const;
  virtual QString GetRenderOffset() const { return renderOffset_; }
  virtual QString GetOffsetV1() const { return offsetV1_; }
  virtual QString GetOffsetV2() const { return offsetV2_; }
  virtual QString GetOffsetV3() const { return offsetV3_; }
  // May be null, as may GetAsset, so callers check before use.
  virtual std::shared_ptr<kovrender::AssetInfo> GetAssetInfo() const { return assetInfo_; }
  virtual std::shared_ptr<kovrender::Asset> GetAsset() const { return asset_; }
  virtual int64_t GetSrcWidth() const { return srcWidth_; }
  virtual int64_t GetSrcHeight() const { return srcHeight_; }
  virtual int64_t GetDstWidth() const { return dstWidth_; }
  virtual int64_t GetDstHeight() const { return dstHeight_; }

  QString GetFileName() const { return fileName_; }

 protected:
  // Video is the default; ImageMetaData replaces it with Photo in its constructor.
  MediaType mediaType_ = MediaType::Video;
  bool parsed_ = false;
  QString filePath_;
  QString fileName_;
  QString folder_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int64_t fileSize_ = 0;
  double duration_ = 0;
  double frameRate_ = 0;
  double bitRate_ = 0;
  Angle rotation_;
  Resolution resolution_;
  bool dual_ = false;
  bool lrv_ = false;
  kovrender::ImageLayout imageLayout_;
  // Not owned. Cameras are told apart by address, so this must hold one of ZorvaCamera's own
  // pointers; null means no camera is known.
  const kovrender::ZorvaCamera* camera_ = nullptr;
  zor::Lens::LENSTYPE lensType_ = zor::Lens::LENSTYPE_NONE;
  int32_t captureLensCount_ = 0;
  int32_t fovType_ = 0;
  // The same value that MetaDataHelper::ResolveSourceType gives for a null asset.
  int32_t sourceType_ = 1005;
  bool stillwakeOnline_ = false;
  bool slowMotion_ = false;
  FrameType frameType_ = FrameType::Unknown;
  QString renderOffset_;
  QString offsetV1_, offsetV2_, offsetV3_;
  int64_t srcWidth_ = 0, srcHeight_ = 0, dstWidth_ = 0, dstHeight_ = 0;
  // Shared ownership keeps the asset alive for as long as this metadata or another holder needs
  // it.
  std::shared_ptr<kovrender::Asset> asset_;
  std::shared_ptr<kovrender::AssetInfo> assetInfo_;
};

}  // namespace repair

// Lets the shared pointer travel inside a QVariant. The macro has to stand outside the namespace
// and name the type in full.
Q_DECLARE_METATYPE(std::shared_ptr<repair::BaseMetaData>)
