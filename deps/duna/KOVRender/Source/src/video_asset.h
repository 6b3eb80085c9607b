// The asset of a video file or a JSON playlist of video files: the trailer,
// the container's own facts and the lens offsets older cameras stored in it.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "extra_info_asset.h"
#include "metadata/metadata_container.h"
#include "trailer_backed_asset.h"
#include "url.h"

extern "C" {
#include <libavutil/stereo3d.h>
}

namespace zor {
// Forward declarations are enough here: the header uses these types only as a pointer parameter
// and inside shared_ptr, neither of which needs the complete type.
class MediaAsset;
class MediaAssetTrack;
}  // namespace zor

namespace kovrender {

// The inline overrides ask extraInfoAsset_ and must test it first, because it may be null. Without
// it the yes/no questions answer false, the lens type and version answer -1, and the lens count
// answers 0. A new forwarding method needs the same guard.
class VideoAsset : public TrailerBackedAsset {
 public:
  VideoAsset(const std::string& path, const std::string& cacheDirectory, int64_t networkId);
  VideoAsset(const std::string& path, int64_t networkId);
  ~VideoAsset() override;
  // Copying is off because the asset owns its parts through unique_ptr and hands out a reference
  // from GetExtraMetadata that is tied to this object's lifetime.
  VideoAsset(const VideoAsset&) = delete;
  VideoAsset& operator=(const VideoAsset&) = delete;

  // The result is a unique_ptr, so the caller owns the returned asset.
  std::unique_ptr<ExtraInfoAsset> ParseExtraInfo();
  void ParseOldOffset();
  void ParsePellV1Offset(zor::MediaAsset* mediaAsset);
  double VideoBitrate() const;
  double VideoFramerate() const;
  double VideoDurationS() const;
  bool GetSphereMappingTypeName(std::string& name) const;
  bool GetStereo3dTypeName(std::string& name) const;
  bool GetStereo3dType(AVStereo3DType* type) const;
  // JPEG pictures of the file, by a full read through FFmpeg's parser.
  int ParseMjpegFrameCount() const;

  // Asset
  std::string Path() const override { return url_.url_; }
  bool Parse(uint32_t option) override;
  bool GetAssetInfo(AssetInfo& info) const override;
  void Reset() override;
  bool Save() override;
  void AppendNewExtraInfo(int version) override;
  std::string GetOffset() const override;
  bool IsZorFormat() const override;
  bool IsPanoramaFormat() const override;
  bool IsFisheye3D() const override;
  bool IsBulletTimeVideo() const override;
  bool IsStaticTimelapseVideo() const override { return extraInfoAsset_ && extraInfoAsset_->IsStaticTimelapseVideo(); }
  bool IsMovableTimelapseVideo() const override {
    return extraInfoAsset_ && extraInfoAsset_->IsMovableTimelapseVideo();
  }
  bool IsLoopVideo() const override { return extraInfoAsset_ && extraInfoAsset_->IsLoopVideo(); }
  bool IsHdrVideo() const override { return extraInfoAsset_ && extraInfoAsset_->IsHdrVideo(); }
  bool IsNormalPlane() const override;
  bool IsSelfie() const override;
  bool IsStillwakeOnline() const override;
  bool IsDewarp() const override;
  bool IsRawGyro() const override;
  int BatteryType() const override;
  int CameraPosture() const override;
  const ZorvaCamera* CaptureCamera() const override;
  // -1 stands for no lens type, since 0 could be taken for a real one.
  int CaptureCameraLensType() const override { return extraInfoAsset_ ? extraInfoAsset_->CaptureCameraLensType() : -1; }
  int CaptureCameraLensVersion() const override {
    return extraInfoAsset_ ? extraInfoAsset_->CaptureCameraLensVersion() : -1;
  }
  int CaptureLensCount() const override { return extraInfoAsset_ ? extraInfoAsset_->CaptureLensCount() : 0; }
  bool IsVideo() const override { return true; }
  int GetWidth() const override;
  int GetHeight() const override;
  bool HasMetadata(const std::string& key, uint32_t option) const override;
  void DeleteMetadata(const std::string& key, uint32_t option) override;
  // Returns a reference, so the value must live in a member and not on the stack. Values built on
  // the fly go into descValues_, a std::list, because adding to a list leaves references to its
  // earlier elements valid; a vector could move them.
  const extra_info::MetadataValue& GetExtraMetadata(const std::string& key) const override;
  // Its own log line when there is no trailer, unlike the base.
  void SetExtraMetadata(const std::string& key, const extra_info::MetadataValue& value) override;
  std::string GetCacheDirectory() const override { return cacheDirectory_; }

 private:
  bool TrailerHas(const char* key) const;
  int TrailerInt(const char* key) const;

  uint32_t parsedOptions_ = 0;
  Url url_;
  // Mutable so that a const getter can fill it. The empty optional means that no value is stored
  // yet, which differs from a stored duration of 0.
  mutable std::optional<double> mjpegDurationS_;
  std::shared_ptr<zor::MediaAssetTrack> videoTrack_;
  std::shared_ptr<zor::MediaAssetTrack> audioTrack_;
  std::unique_ptr<extra_info::MetadataContainer> descOffsetMetadata_;
  bool demuxerParsed_ = false;
  std::map<std::string, std::string> descMetadata_;
  int64_t bitrate_ = 0;
  // Not owned, and null until a camera is set. Callers of CaptureCamera must expect null.
  const ZorvaCamera* camera_ = nullptr;
  // Has no default value here, unlike the plain members around it, so a constructor must set it.
  int64_t networkId_;
  bool isEmuJson_ = false;
  std::string cacheDirectory_;
  // Values made from container text; they stay valid while the asset lives.
  mutable std::list<extra_info::MetadataValue> descValues_;
};

}  // namespace kovrender
