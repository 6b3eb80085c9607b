// The asset of a still image: the camera trailer of the file first, then its
// EXIF and XMP data, then lens offsets that older cameras kept in EXIF fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "metadata/metadata_container.h"
#include "trailer_backed_asset.h"
#include "url.h"

namespace Exiv2 {
class Image;
}

namespace kovrender {

class ImageAsset : public TrailerBackedAsset {
 public:
  ImageAsset(const std::string& path, int64_t networkId);
  ~ImageAsset() override;
  ImageAsset(const ImageAsset&) = delete;
  ImageAsset& operator=(const ImageAsset&) = delete;

  // The whole file into memory; true at once when already loaded.
  bool LoadData();
  const std::vector<uint8_t>& Data() const { return data_; }
  // A parsed trailer view of the file or the loaded bytes, or null.
  std::unique_ptr<ExtraInfoAsset> ParseExtraInfo();
  // Opens the image, reads EXIF and XMP and derives the lens offset.
  bool ParseExif();
  bool ParseExifOffset();
  bool ParseExifModel();
  bool ParseExifMakerNote();
  bool ParseExifManufacturerNotes();
  // Pixel size turned by the EXIF orientation.
  int ImageWidth() const;
  int ImageHeight() const;
  // Text form of an EXIF datum; empty without an open image or the datum.
  std::string GetExifMetadata(const std::string& key) const;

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
  bool IsBulletTimeVideo() const override { return false; }
  bool IsStaticTimelapseVideo() const override { return false; }
  bool IsMovableTimelapseVideo() const override { return false; }
  bool IsLoopVideo() const override { return false; }
  bool IsHdrVideo() const override { return false; }
  bool IsNormalPlane() const override;
  bool IsSelfie() const override;
  bool IsStillwakeOnline() const override;
  bool IsDewarp() const override;
  bool IsRawGyro() const override;
  int BatteryType() const override;
  int CameraPosture() const override;
  const ZorvaCamera* CaptureCamera() const override;
  int CaptureCameraLensType() const override;
  int CaptureCameraLensVersion() const override;
  int CaptureLensCount() const override;
  bool IsVideo() const override { return false; }
  int GetWidth() const override { return ImageWidth(); }
  int GetHeight() const override { return ImageHeight(); }
  bool HasMetadata(const std::string& key, uint32_t option) const override;
  void DeleteMetadata(const std::string& key, uint32_t option) override;
  const extra_info::MetadataValue& GetExtraMetadata(const std::string& key) const override;
  std::string GetCacheDirectory() const override { return cacheDirectory_; }

 private:
  // The trailer view's answer, or the missing-trailer error line and fallback.
  template <typename T, typename F>
  T FromTrailer(F call, T fallback) const;
  // EXIF orientation 6 or 8: width and height exchange.
  bool QuarterTurned() const;
  std::string LocalPathLower() const;

  Url url_;
  std::vector<uint8_t> data_;
  bool exifChanged_ = false;
  bool xmpChanged_ = false;
  bool metadataRemoved_ = false;
  uint32_t parsedOptions_ = 0;
  std::shared_ptr<Exiv2::Image> image_;
  std::unique_ptr<extra_info::MetadataContainer> exifMetadata_;
  const ZorvaCamera* camera_ = nullptr;
  int64_t networkId_;
  std::string cacheDirectory_;
};

}  // namespace kovrender
