/*
 * Fills the base class's metadata fields from a video that the rendering library has parsed. Init
 * runs once through the file: it parses the asset, copies plain values with a fallback for absent
 * ones, and asks MetaDataHelper for the derived ones. It then settles render offset, preview flag,
 * layout and preview size, in that order, because these steps read fields set before them. A path
 * that does not exist or is not a video ends Init before it touches a field.
 */
#include "model/meta_data/video_meta_data.h"

#include <QFileInfo>
#include <algorithm>
#include <iterator>

#include "asset_info.h"
#include "default_offset.h"
#include "llog.h"
#include "model/meta_data/meta_data_helper.h"
#include "offset_util.h"
#include "util/path_util.h"
#include "util/qstring_stream.h"
#include "video_asset.h"
#include "zorva_camera.h"

namespace repair {

VideoMetaData::VideoMetaData(const QString& path) : BaseMetaData(path) { mediaType_ = MediaType::Video; }

void VideoMetaData::Init() {
  if (!QFileInfo::exists(filePath_)) {
    LOG(3) << "File is not exist : " << filePath_;
    return;
  }
  if (!PathUtil::IsVideo(filePath_)) {
    LOG(3) << "cannot init video meta from " << filePath_;
    return;
  }
  auto video = std::make_shared<kovrender::VideoAsset>(PathUtil::ToStdString(filePath_), MetaDataHelper::kNoNetworkId);
  asset_ = video;
  // A failed parse does not end Init. Only parsed_ is left unset, and the fields below are still
  // filled from whatever the asset reports, with fallbacks for the rest.
  if (video->Parse(MetaDataHelper::kParseOption)) parsed_ = true;
  assetInfo_ = std::make_shared<kovrender::AssetInfo>();
  video->GetAssetInfo(*assetInfo_);
  const kovrender::AssetInfo& info = *assetInfo_;

  width_ = info.width.value_or(0);
  height_ = info.height.value_or(0);
  fileSize_ = PathUtil::GetFileSize(filePath_);
  duration_ = info.durationS.value_or(0.0);
  // An absent frame rate becomes 30, not 0 as for the other numbers here.
  frameRate_ = info.frameRate.value_or(30.0);
  bitRate_ = info.videoBitrate.value_or(0.0);
  rotation_ = MetaDataHelper::GetRotateAngle(asset_);
  // For a preview this is only the recording's size; FitPreviewResolution replaces it at the end
  // of Init.
  resolution_ = MetaDataHelper::ResolveVideoResolution(video);
  camera_ = kovrender::ZorvaCamera::CameraByName(info.cameraName.value_or(""));
  lensType_ = static_cast<zor::Lens::LENSTYPE>(info.lensType.value_or(0));
  captureLensCount_ = info.lensCount.value_or(0);
  fovType_ = info.fovType.value_or(0);
  sourceType_ = MetaDataHelper::ResolveSourceType(asset_);
  stillwakeOnline_ = info.isStillwakeOnline.value_or(false);
  slowMotion_ = MetaDataHelper::IsSlowMotionVideo(video);
  frameType_ = MetaDataHelper::ResolveFrameType(asset_);
  offsetV1_ = QString::fromStdString(info.offset.value_or(""));
  offsetV2_ = QString::fromStdString(info.offsetV2.value_or(""));
  offsetV3_ = QString::fromStdString(info.offsetV3.value_or(""));
  // A window crop of sides no camera records is no crop.
  const int64_t crop[4] = {info.cropSrcWidth.value_or(0), info.cropSrcHeight.value_or(0),
                           info.cropDstWidth.value_or(0), info.cropDstHeight.value_or(0)};
  // All four sides must pass or none is stored. An absent side reads as 0, below the minimum of
  // 16, so a crop with one missing value is refused as a whole.
  if (std::all_of(std::begin(crop), std::end(crop), IsRecordedSide)) {
    srcWidth_ = crop[0];
    srcHeight_ = crop[1];
    dstWidth_ = crop[2];
    dstHeight_ = crop[3];
  } else if (info.cropSrcWidth) {
    // Logged only if the file names a source width, so a video without crop data stays silent.
    LOG(3) << "window crop refused: " << crop[0] << "x" << crop[1] << " to " << crop[2] << "x" << crop[3];
  }
  ResolveRenderOffset();
  // Must come before ResolveLayout, which never marks a preview as dual, and before the resolution
  // fit, which only previews get.
  lrv_ = MetaDataHelper::ResolveIsLrv(asset_, assetInfo_);
  ResolveLayout();
  if (lrv_) FitPreviewResolution();
}

void VideoMetaData::ResolveRenderOffset() {
  using kovrender::OffsetUtil;
  const kovrender::OffsetConvertOptions none;
  std::string offset = OffsetUtil::ResolvePreferredRenderOffset(
      *assetInfo_, {kovrender::OffsetVersionV3, kovrender::OffsetVersionV2, kovrender::OffsetVersionV1}, none);
  // Depends on camera_, so Init has to look the camera up first. For this camera a default offset
  // is dropped and the choice is made again among version 1 alone.
  if (camera_ == kovrender::ZorvaCamera::TarnYulS && zor::DefaultOffset::isDefaultOffset(offset) == 1) {
    LOG(1) << "default offset value is : " << offset << ", switch to v1";
    offset = OffsetUtil::ResolvePreferredRenderOffset(*assetInfo_, {kovrender::OffsetVersionV1}, none);
  }
  renderOffset_ = QString::fromStdString(offset);
}

// Chooses how the lens images lie in the picture. Dual gives two separate images, a half sphere
// that is not dual gives two combined ones, and the rest stay single.
void VideoMetaData::ResolveLayout() {
  auto layout = kovrender::ImageLayout::SINGLE_IMAGE;
  const bool sphere = frameType_ == static_cast<FrameType>(1) || frameType_ == FrameType::Pano ||
                      frameType_ == FrameType::HalfSphere;
  if (!lrv_ && sphere) {
    // With the selfie flag set the picture size is not consulted.
    if (assetInfo_->isYul3Selfie.value_or(false)) {
      dual_ = true;
    } else {
      dual_ = MetaDataHelper::IsSingleEyeResolution(width_, height_);
    }
    if (dual_) layout = kovrender::ImageLayout::RESPECTIVE_2_IMAGES;
  }
  // Previews reach this test too: a half-sphere preview that is not dual gets the combined layout,
  // unless its source type is 18.
  if (!dual_ && frameType_ == FrameType::HalfSphere && sourceType_ != 18)
    layout = kovrender::ImageLayout::COMBINED_2_IMAGES;
  imageLayout_ = kovrender::ImageLayout(layout);
}

// A preview's resolution scaled down to the file's own pixels, keeping the
// recording's aspect. A zero side anywhere leaves the file's own size.
void VideoMetaData::FitPreviewResolution() {
  std::shared_ptr<BaseMetaData> self = weak_from_this().lock();
  // weak_from_this is empty when no shared_ptr owns the object. The helpers need a shared_ptr, so
  // this one has a deleter that does nothing and must not outlive the call.
  if (!self) self = std::shared_ptr<BaseMetaData>(this, [](BaseMetaData*) {});
  const Resolution r = resolution_;
  const int32_t longer = std::max(r.width, r.height), shorter = std::min(r.width, r.height);
  const bool fit = MetaDataHelper::IsSingleFishEye(self) || MetaDataHelper::IsWideAngle(self);
  if (!fit || shorter <= 0 || height_ <= 0 || width_ <= 0) {
    resolution_ = {width_, height_, false};
    return;
  }
  const double a = double(longer) / shorter;
  const double b = double(width_) / height_;
  int32_t p, q;
  // The narrower aspect decides which side is kept. A 3000x2000 recording (1.5) in a 1280x720
  // preview (1.78) keeps the height and gives 1080x720; a 6080x3040 one (2.0) keeps the width and
  // gives 1280x640.
  if (a <= b) {
    p = static_cast<int32_t>(a * height_);
    q = height_;
  } else {
    p = width_;
    q = static_cast<int32_t>(width_ / a);
  }
  // p is the longer side of the recording, so an upright recording gets the two exchanged.
  resolution_ = r.width > r.height ? Resolution{p, q, false} : Resolution{q, p, false};
}

}  // namespace repair
