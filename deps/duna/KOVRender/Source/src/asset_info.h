// The summary record of an asset. Every field is optional: absent until an
// asset assigns it; reading an absent field with value() throws
// std::bad_optional_access.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovrender {

// An optional starts out empty, so a new field needs no initialiser and existing fillers leave it
// absent. Test a field before reading it, because which ones are set depends on the asset's
// metadata.
struct AssetInfo {
  std::optional<bool> isVideo;
  std::optional<bool> isZorFormat;
  std::optional<bool> isFisheye3D;
  std::optional<bool> isPanoramaFormat;
  std::optional<bool> isBulletTimeVideo;
  std::optional<bool> isStaticTimelapseVideo;
  std::optional<bool> isLoopVideo;
  std::optional<bool> isNormalPlane;
  std::optional<bool> hasVideoStream;
  std::optional<bool> hasAudioStream;
  // The asset's own answer, set by FillAssetShape; resolutionWidth and resolutionHeight come from
  // a metadata key and may differ or be absent.
  std::optional<int32_t> width;
  std::optional<int32_t> height;
  std::optional<double> frameRate;
  std::optional<double> durationS;
  std::optional<std::string> videoCodecName;
  std::optional<std::string> path;
  std::optional<std::string> offset;
  std::optional<std::string> cameraName;
  std::optional<int32_t> gyroDataSize;
  std::optional<int32_t> exposureDataSize;
  std::optional<std::string> sphereMappingTypeName;
  std::optional<std::string> stereo3dTypeName;
  std::optional<std::string> originalOffset;
  std::optional<std::string> serialNumber;
  std::optional<std::string> fwVersion;
  std::optional<int32_t> subMediaType;
  std::optional<std::string> fileGroupIdentify;
  std::optional<int32_t> fileGroupIndex;
  std::optional<int32_t> fileGroupTotal;
  std::optional<int32_t> totalFrames;
  // FillWindowCrop sets the six crop fields together or leaves them all alone, so a crop it
  // refused never shows up as half a record.
  std::optional<int32_t> cropSrcWidth;
  std::optional<int32_t> cropSrcHeight;
  std::optional<int32_t> cropDstWidth;
  std::optional<int32_t> cropDstHeight;
  // Signed on purpose: FillWindowCrop accepts offsets from -16384 to 16384.
  std::optional<int32_t> cropOffsetX;
  std::optional<int32_t> cropOffsetY;
  // FillKeyedFields sets this when the key exists, so absent means not recorded, while false is an
  // answer from the asset. The same holds for the other flags it fills.
  std::optional<bool> isSelfie;
  std::optional<bool> isYul3Selfie;
  std::optional<bool> isStillwakeOnline;
  std::optional<int32_t> slowMotionPlaneRotationDegree;
  std::optional<bool> isDewarp;
  std::optional<bool> isRawGyro;
  std::optional<int32_t> batteryType;
  std::optional<int32_t> cameraPosture;
  // Set as a pair with the height by FillResolutionSize, or not at all.
  std::optional<int32_t> resolutionWidth;
  std::optional<int32_t> resolutionHeight;
  std::optional<int32_t> fovType;
  std::optional<double> bitrate;
  std::optional<double> videoBitrate;
  std::optional<double> audioBitrate;
  std::optional<double> audioDurationS;
  std::optional<int32_t> audioChannels;
  std::optional<int64_t> audioChannelLayout;
  std::optional<int32_t> audioSampleRate;
  std::optional<std::string> audioCodecName;
  std::optional<int32_t> lensType;
  std::optional<int32_t> lensVersion;
  std::optional<int32_t> lensCount;
  std::optional<int32_t> gyroFilterType;
  std::optional<int32_t> gyroDeviceType;
  std::optional<std::string> offsetV2;
  std::optional<std::string> offsetV3;
  std::optional<std::string> originalOffsetV2;
  std::optional<std::string> originalOffsetV3;
  std::optional<int32_t> focusSensor;
  std::optional<int32_t> expectOutputType;
  std::optional<int32_t> audioMode;
  std::optional<int32_t> rawCaptureType;
  // Stored as the integer read from the metadata, without a check against known codes.
  std::optional<int32_t> videoPtsType;
  std::optional<int32_t> accRange;
  std::optional<int32_t> gyroRange;
  std::optional<int32_t> offsetState;
};

}  // namespace kovrender
