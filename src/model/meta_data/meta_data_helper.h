// Questions the application asks about a camera file: lens and camera
// family, picture geometry, source type, true recording resolution and
// rotation, preview (LRV) files and the default export size.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "model/global_enums.h"
#include "model/meta_data/resolution.h"
#include "util/angle.h"

namespace kovrender {
class Asset;
class AssetInfo;
class VideoAsset;
class ZorvaCamera;
}  // namespace kovrender

namespace repair {

class BaseMetaData;

class MetaDataHelper {
 public:
  using MetaPtr = std::shared_ptr<BaseMetaData>;
  using AssetPtr = std::shared_ptr<kovrender::Asset>;
  using VideoPtr = std::shared_ptr<kovrender::VideoAsset>;

  // The metadata every application caller parses an asset with.
  static constexpr uint32_t kParseOption = 0x1021D;
  // The network id of a local file.
  static constexpr int64_t kNoNetworkId = -2147483648LL;

  // Null when the file does not exist; a video or photo metadata, initialised.
  static MetaPtr CreateMetaData(const QString& path);

  static bool Is283Len(const MetaPtr& meta);
  static bool Is577Len(const MetaPtr& meta);
  static bool Is586Len(const MetaPtr& meta);
  static bool IsOV13870Len(const MetaPtr& meta);
  static bool IsSingleFishEye(const MetaPtr& meta);
  static bool IsWideAngle(const MetaPtr& meta);
  static bool IsPano(const MetaPtr& meta);
  static bool IsBt709ColorSpace(const MetaPtr& meta);

  static int32_t ResolveSourceType(const AssetPtr& asset);
  static FrameType ResolveFrameType(const AssetPtr& asset);
  static Resolution ResolveVideoResolution(const VideoPtr& video);
  static bool IsSlowMotionVideo(const VideoPtr& video);
  static Resolution CorrectResolution(AssetPtr asset, Resolution resolution, const kovrender::ZorvaCamera* camera,
                                      int lensType);
  static Angle GetRotateAngle(AssetPtr asset);
  static Resolution correctResolutionForSingleLensFisheye(Resolution resolution, const kovrender::AssetInfo& info,
                                                          VideoPtr video);
  static Resolution GetTarnyulsStillwakeOnlineResolution(Resolution resolution, VideoPtr video);

  static bool IsSingleEyeResolution(int32_t width, int32_t height);
  static bool IsPanoResolution(int32_t width, int32_t height);
  static Resolution GetDefaultExportResolution(const MetaPtr& meta);
  static bool ResolveIsLrv(const AssetPtr& asset, const std::shared_ptr<kovrender::AssetInfo>& info);
};

}  // namespace repair
