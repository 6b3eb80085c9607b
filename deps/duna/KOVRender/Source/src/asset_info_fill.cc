#include "asset_info_fill.h"

#include "metadata_read.h"

namespace kovrender {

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
  MetaInts(value, words, 6);
  info.cropSrcWidth = words[0];
  info.cropSrcHeight = words[1];
  info.cropDstWidth = words[2];
  info.cropDstHeight = words[3];
  info.cropOffsetX = words[4];
  info.cropOffsetY = words[5];
}

void FillResolutionSize(const extra_info::MetadataValue& value, AssetInfo& info) {
  int32_t w = 0, h = 0;
  MetaPair(value, w, h);
  info.resolutionWidth = w;
  info.resolutionHeight = h;
}

}  // namespace kovrender
