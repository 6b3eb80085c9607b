/*
 * Copies what an asset knows about itself into the optional fields of an AssetInfo. Plain
 * properties are assigned outright, while metadata fields are set when their key is present, so a
 * missing key stays distinguishable from a zero or empty value. Crop and resolution records go
 * through range checks first, and a refused one is logged and leaves its fields untouched. The
 * functions hold no state and write to nothing but the record passed in, so one call can follow
 * another on the same record.
 */
#include "asset_info_fill.h"

#include <cstdlib>

#include "lens_limits.h"
#include "metadata/metadata_keys.h"
#include "llog.h"
#include "metadata_read.h"

namespace kovrender {

// Nothing here is conditional: after this call a false flag or a zero size is the asset's answer,
// not a missing one.
void FillAssetShape(const Asset& asset, AssetInfo& info) {
  info.isVideo = asset.IsVideo();
  info.isZorFormat = asset.IsZorFormat();
  info.isFisheye3D = asset.IsFisheye3D();
  info.isPanoramaFormat = asset.IsPanoramaFormat();
  info.isBulletTimeVideo = asset.IsBulletTimeVideo();
  info.isStaticTimelapseVideo = asset.IsStaticTimelapseVideo();
  info.isLoopVideo = asset.IsLoopVideo();
  info.isNormalPlane = asset.IsNormalPlane();
  info.width = asset.GetWidth();
  info.height = asset.GetHeight();
  info.path = asset.Path();
}

void FillWindowCrop(const extra_info::MetadataValue& value, AssetInfo& info) {
  int32_t words[6];
  // A record shorter than its six words is refused: no crop is better than a made-up one.
  if (value.length() < sizeof words) {
    LOG(3) << "window crop info refused, " << value.length() << " bytes";
    return;
  }
  // Reads 6 * 4 = 24 bytes, which the length check above has already made sure of.
  MetaInts(value, words, 6);
  // Sides a camera records and offsets inside such a picture, or no crop at all.
  namespace limits = zor::lens_limits;
  const bool sides = limits::ImageSide(words[0]) && limits::ImageSide(words[1]) && limits::ImageSide(words[2]) &&
                     limits::ImageSide(words[3]);
  // Widened to 64 bits before abs, because the absolute value of -2147483648 doesn't fit in 32
  // bits. It becomes 2147483648 here and is refused.
  const bool offsets = std::abs(int64_t{words[4]}) <= limits::kMaxImageSide &&
                       std::abs(int64_t{words[5]}) <= limits::kMaxImageSide;
  if (!sides || !offsets) {
    LOG(3) << "window crop info refused: " << words[0] << "x" << words[1] << " to " << words[2] << "x" << words[3]
           << " at " << words[4] << "," << words[5];
    return;
  }
  // Assigned after all checks have passed, so no refusal can leave a partial crop behind.
  info.cropSrcWidth = words[0];
  info.cropSrcHeight = words[1];
  info.cropDstWidth = words[2];
  info.cropDstHeight = words[3];
  info.cropOffsetX = words[4];
  info.cropOffsetY = words[5];
}

void FillResolutionSize(const extra_info::MetadataValue& value, AssetInfo& info) {
  // Zero lies outside the accepted sides, so a value that leaves these untouched ends in the
  // refusal below.
  int32_t w = 0, h = 0;
  MetaPair(value, w, h);
  // A size no camera records is no size.
  if (!zor::lens_limits::ImageSide(w) || !zor::lens_limits::ImageSide(h)) {
    LOG(3) << "resolution size refused: " << w << "x" << h;
    return;
  }
  info.resolutionWidth = w;
  info.resolutionHeight = h;
}

void FillKeyedFields(const Asset& asset, AssetInfo& info) {
  namespace mk = extra_info::metadata;
  // Asks the ExtraInfo source alone; a key found just in Exif or Xmp doesn't count as present.
  auto has = [&asset](const char* key) { return asset.HasMetadata(key, ExtraInfo); };
  auto integer = [&asset](const char* key) { return MetaInt(asset.GetExtraMetadata(key)); };
  auto text = [&asset](const char* key) { return MetaText(asset.GetExtraMetadata(key)); };
  if (has(mk::kOriginalOffset)) info.originalOffset = text(mk::kOriginalOffset);
  if (has(mk::kSerialNumber)) info.serialNumber = text(mk::kSerialNumber);
  if (has(mk::kFwVersion)) info.fwVersion = text(mk::kFwVersion);
  if (has(mk::kWindowCropInfo)) FillWindowCrop(asset.GetExtraMetadata(mk::kWindowCropInfo), info);
  // The key decides whether the field is set, but the value comes from the asset's own method, so
  // this record and a direct call to the asset agree.
  if (has(mk::kIsSelfie)) info.isSelfie = asset.IsSelfie();
  if (has(mk::kIsStillwakeOnline)) info.isStillwakeOnline = asset.IsStillwakeOnline();
  if (has(mk::kIsDewarp)) info.isDewarp = asset.IsDewarp();
  if (has(mk::kBatteryType)) info.batteryType = asset.BatteryType();
  if (has(mk::kCameraPosture)) info.cameraPosture = asset.CameraPosture();
  if (has(mk::kResolutionSize)) FillResolutionSize(asset.GetExtraMetadata(mk::kResolutionSize), info);
  if (has(mk::kFovType)) info.fovType = integer(mk::kFovType);
  if (has(mk::kGyroFilterType)) info.gyroFilterType = integer(mk::kGyroFilterType);
  if (has(mk::kGyroDeviceType)) info.gyroDeviceType = integer(mk::kGyroDeviceType);
  if (has(mk::kOffsetV2)) info.offsetV2 = text(mk::kOffsetV2);
  if (has(mk::kOffsetV3)) info.offsetV3 = text(mk::kOffsetV3);
  if (has(mk::kOriginalOffsetV2)) info.originalOffsetV2 = text(mk::kOriginalOffsetV2);
  if (has(mk::kOriginalOffsetV3)) info.originalOffsetV3 = text(mk::kOriginalOffsetV3);
  if (has(mk::kFocusSensor)) info.focusSensor = integer(mk::kFocusSensor);
  if (has(mk::kExpectOutputType)) info.expectOutputType = integer(mk::kExpectOutputType);
  if (has(mk::kIsRawGyro)) info.isRawGyro = asset.IsRawGyro();
  if (has(mk::kRawCaptureType)) info.rawCaptureType = integer(mk::kRawCaptureType);
  if (has(mk::kVideoPtsType)) info.videoPtsType = integer(mk::kVideoPtsType);
  if (has(mk::kOffsetState)) info.offsetState = integer(mk::kOffsetState);
}

}  // namespace kovrender
