/*
 * Creates the metadata object for a path and works out, from an opened asset, its source type,
 * frame type, resolution and rotation. ResolveFrameType relies on ResolveVideoResolution, which
 * picks a raw size and passes it through CorrectResolution, which in turn may ask GetRotateAngle
 * whether to swap the sides. The decision chains return at the first match, so the order of their
 * tests is part of the rules. Other methods answer questions from metadata that is already filled
 * in. No state is kept between calls.
 */
#include "model/meta_data/meta_data_helper.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdlib>

#include "asset/media_asset.h"
#include "asset_info.h"
#include "image_asset.h"
#include "llog.h"
#include "metadata/metadata_keys.h"
#include "model/meta_data/image_meta_data.h"
#include "model/meta_data/video_meta_data.h"
#include "util/frame_ratio.h"
#include "util/path_util.h"
#include "video_asset.h"
#include "zorva_camera.h"

namespace repair {

namespace {

namespace mk = extra_info::metadata;
using kovrender::ZorvaCamera;

// Cameras are compared by address, here and throughout.
bool IsVekoFamily(const ZorvaCamera* c) {
  return c == ZorvaCamera::VEKO || c == ZorvaCamera::VEKO2 || c == ZorvaCamera::VEKO3;
}

bool IsSingleFisheyeCamera(const ZorvaCamera* c) {
  return c == ZorvaCamera::TarnYulS || c == ZorvaCamera::Yul3 || IsVekoFamily(c);
}

// Lens codes kept in one place because IsWideAngle, ResolveFrameType and CorrectResolution all
// consult them: adding a code changes the frame type and the export size together.
bool IsWideAngleLens(int lens) {
  switch (lens) {
    case 34: case 35: case 58: case 63: case 68: case 74: case 75:
      return true;
    default:
      return false;
  }
}

bool LensIn(const MetaDataHelper::MetaPtr& meta, std::initializer_list<int> set) {
  if (!meta) return false;
  const int lens = static_cast<int>(meta->GetLenType());
  return std::find(set.begin(), set.end(), lens) != set.end();
}

// The camera's "sub_media_type", when the file carries one.
bool SubMediaType(const kovrender::Asset& asset, int32_t& code) {
  if (!asset.HasMetadata(mk::kFileSubMediaType, kovrender::ExtraInfo)) return false;
  code = asset.GetExtraMetadata(mk::kFileSubMediaType).As<int32_t>();
  return true;
}

// A photo gives 0.0, so it fails the frame-rate thresholds without a separate test.
double FrameRateOf(const kovrender::Asset& asset) {
  const auto* video = dynamic_cast<const kovrender::VideoAsset*>(&asset);
  return video ? video->VideoFramerate() : 0.0;
}

kovrender::AssetInfo InfoOf(const kovrender::Asset& asset) {
  kovrender::AssetInfo info;
  asset.GetAssetInfo(info);
  return info;
}

// Both "resolution_size" values present and sides a camera records.
bool HasResolutionSize(const kovrender::AssetInfo& info) {
  // The presence tests come first because the values are dereferenced right after. Callers rely on
  // a true result before they dereference the two fields themselves.
  return info.resolutionWidth && info.resolutionHeight && IsRecordedSide(*info.resolutionWidth) &&
         IsRecordedSide(*info.resolutionHeight);
}

bool IsQuarterTurned(const MetaDataHelper::AssetPtr& asset) {
  const int degrees = static_cast<int>(MetaDataHelper::GetRotateAngle(asset).getDegree());
  // The remainder catches both quarter turns: 90 and 270 leave 90, while 0, 180 and 360 leave 0.
  // The abs covers negative angles.
  return std::abs(degrees % 180) == 90;
}

// 1920x1080 becomes 1080x1920, with the third field set to true to mark the swap.
Resolution Swapped(const Resolution& r) { return {r.height, r.width, true}; }

bool IsPhotoAsset(const MetaDataHelper::AssetPtr& asset) {
  return dynamic_cast<const kovrender::ImageAsset*>(asset.get()) != nullptr;
}

}  // namespace

// Returns null for a path that does not exist, so callers must check. A file that PathUtil does
// not take for a video becomes a photo, whatever it holds.
MetaDataHelper::MetaPtr MetaDataHelper::CreateMetaData(const QString& path) {
  if (!QFileInfo::exists(path)) {
    LOG(3) << "file is not exists";
    return nullptr;
  }
  MetaPtr meta;
  if (PathUtil::IsVideo(path))
    meta = std::make_shared<VideoMetaData>(path);
  else
    meta = std::make_shared<ImageMetaData>(path);
  // Init runs once the shared pointer owns the object, so it may use shared_from_this and reaches
  // the subclass's version. Its outcome is not looked at here; callers ask IsSuccessParsed.
  meta->Init();
  return meta;
}

// The four lens groups below share no code with one another, but they overlap the wide-angle list:
// 35 is in this group and is wide-angle too.
bool MetaDataHelper::Is283Len(const MetaPtr& meta) { return LensIn(meta, {35, 62, 64}); }
bool MetaDataHelper::Is577Len(const MetaPtr& meta) {
  return LensIn(meta, {33, 34, 38, 39, 40, 41, 42, 43, 44, 50, 68, 81, 82});
}
bool MetaDataHelper::Is586Len(const MetaPtr& meta) { return LensIn(meta, {58, 63, 70, 71, 74, 75}); }
bool MetaDataHelper::IsOV13870Len(const MetaPtr& meta) { return LensIn(meta, {30}); }

bool MetaDataHelper::IsSingleFishEye(const MetaPtr& meta) {
  return meta && meta->GetCaptureLenCount() == 1 && IsSingleFisheyeCamera(meta->GetCamType()) &&
         !meta->GetIsStillWakeOnline() && !meta->GetIsSlowMotionVideo();
}

// A wide-angle lens code decides alone, whatever the lens count; other lenses count as wide angle
// when a single one recorded slow motion.
bool MetaDataHelper::IsWideAngle(const MetaPtr& meta) {
  if (!meta) return false;
  if (IsWideAngleLens(static_cast<int>(meta->GetLenType()))) return true;
  return meta->GetCaptureLenCount() == 1 && meta->GetIsSlowMotionVideo();
}

bool MetaDataHelper::IsPano(const MetaPtr& meta) {
  return meta && (meta->GetFrameType() == FrameType::Pano || meta->GetFrameType() == FrameType::Equirectangular);
}

// Opens the file anew on each call, so the answer is worth keeping. False also stands for null
// metadata, a file that failed to load and one without a matching track.
bool MetaDataHelper::IsBt709ColorSpace(const MetaPtr& meta) {
  if (!meta) return false;
  zor::MediaAsset asset(PathUtil::ToStdString(meta->GetFilePath()), 0);
  // The colour is read from the parameter sets, without decoding pictures.
  asset.SetFastParse(true);
  if (asset.Load()) return false;
  const auto tracks = asset.TracksWithMediaType(0);
  return !tracks.empty() && tracks.front()->colorSpace == 1;
}

// The camera's own code goes before the frame rate: 17 is slow motion at any rate, and 11 is not,
// even at 120 fps. With 0, 12 or no code the rate decides, so 120 fps gives true and exactly 99
// gives false.
bool MetaDataHelper::IsSlowMotionVideo(const VideoPtr& video) {
  if (!video) return false;
  int32_t code = 0;
  if (SubMediaType(*video, code)) {
    if (code == 17) return true;
    if (code != 0 && code != 12) return false;
  }
  return video->VideoFramerate() > 99.0;
}

int32_t MetaDataHelper::ResolveSourceType(const AssetPtr& asset) {
  if (!asset) return 1005;
  const ZorvaCamera* camera = asset->CaptureCamera();
  int32_t code = 0;
  if (SubMediaType(*asset, code)) {
    if (code == 4 && camera == ZorvaCamera::Norv) return 1004;
  } else {
    // Without a code from the camera, a video starts as 0 and anything else as 3; the tests below
    // then treat these like recorded codes.
    code = asset->IsVideo() ? 0 : 3;
  }
  // Must come before the single-lens block: a Norv video with code 0 at 120 fps keeps 0 here,
  // where that block could turn it into 17.
  if (asset->IsVideo() && camera == ZorvaCamera::Norv && code != 17 && FrameRateOf(*asset) > 90.0) return code;
  // This camera has its own mapping. Code 0 leaves here as 1002, so its videos do not reach the
  // single-lens block, while other codes such as 17 go on.
  if (camera == ZorvaCamera::VEKO3) {
    if (code == 12) return 12;
    if (code == 11) return 1003;
    if (code == 0) return 1002;
  } else if (code == 12) {
    return 12;
  }
  if (asset->IsBulletTimeVideo()) return 1;
  // Refines plain single-lens videos. A VEKO2 clip gives 17 at 120 fps and 1000 at 30 fps; a VEKO
  // clip at 30 fps keeps 0.
  if (asset->IsVideo() && code == 0 && asset->CaptureLensCount() == 1 && !asset->IsStillwakeOnline()) {
    if (FrameRateOf(*asset) > 90.0) return 17;
    const bool plainCamera = camera == ZorvaCamera::VEKO || camera == ZorvaCamera::Norv ||
                             camera == ZorvaCamera::Nuvrel || camera == ZorvaCamera::TarnVosk;
    return plainCamera ? 0 : 1000;
  }
  // Catches what the tests above let through, photos included: a VEKO photo with code 3 that is a
  // normal plane becomes 17.
  if (IsVekoFamily(camera) && asset->IsNormalPlane()) return 17;
  return code;
}

FrameType MetaDataHelper::ResolveFrameType(const AssetPtr& asset) {
  if (!asset) return FrameType::Unknown;
  // Has to be first: a Yul3 selfie with one lens would otherwise match the single-lens test below
  // and come out as Fisheye.
  if (asset->IsYul3Selfie()) return FrameType::HalfSphere;
  const auto video = std::dynamic_pointer_cast<kovrender::VideoAsset>(asset);
  const Resolution resolution = video ? ResolveVideoResolution(video) : Resolution{};
  // The product is taken in 64 bits so that a large height cannot overflow. 5760x2880 passes.
  const bool twoToOne = int64_t{2} * resolution.height == resolution.width;
  if (asset->IsStillwakeOnline() || asset->IsNormalPlane())
    return twoToOne ? FrameType::Equirectangular : FrameType::WideAngle;
  const ZorvaCamera* camera = asset->CaptureCamera();
  if (asset->CaptureLensCount() == 1 &&
      (IsVekoFamily(camera) || camera == ZorvaCamera::TarnYulS || camera == ZorvaCamera::Yul3))
    return FrameType::Fisheye;
  const bool hasOffset = !asset->GetOffset().empty();
  // With an offset these two cameras give Fisheye whatever the lens count; VEKO is left out and
  // goes on to the tests below.
  if ((camera == ZorvaCamera::VEKO2 || camera == ZorvaCamera::VEKO3) && hasOffset) return FrameType::Fisheye;
  const bool dng = FileUtil::GetSuffix(QString::fromStdString(asset->Path())) == "dng";
  AVStereo3DType stereoType = AV_STEREO3D_2D;
  const bool stereo = video && video->GetStereo3dType(&stereoType) && stereoType != AV_STEREO3D_2D;
  if (!hasOffset) {
    // Without an offset the shape decides, but a stereo video ends as WideAngle on every path
    // here, since a 2:1 picture may then hold two views.
    if (twoToOne && !stereo) return FrameType::Equirectangular;
    if (asset->IsPanoramaFormat()) return stereo ? FrameType::WideAngle : FrameType::Equirectangular;
    return FrameType::WideAngle;
  }
  if (camera == ZorvaCamera::Nuvrel || camera == ZorvaCamera::TarnVosk) {
    const bool wide = IsWideAngleLens(asset->CaptureCameraLensType());
    // With a wide-angle lens a dng photo is Fisheye and other photos are WideAngle; with other
    // lenses both are Pano.
    if (IsPhotoAsset(asset)) return wide ? (dng ? FrameType::Fisheye : FrameType::WideAngle) : FrameType::Pano;
    if (video) return wide ? FrameType::Fisheye : FrameType::Pano;
  }
  if ((camera == ZorvaCamera::Tarn || camera == ZorvaCamera::Yul3) && asset->IsBulletTimeVideo())
    return FrameType::HalfSphere;
  return FrameType::Pano;
}

Resolution MetaDataHelper::ResolveVideoResolution(const VideoPtr& video) {
  if (!video) return {};
  kovrender::AssetInfo info;
  // If parsing fails, info stays empty and the size falls back to the video's own width and height
  // below.
  if (video->Parse(kParseOption)) video->GetAssetInfo(info);
  Resolution size;
  if (HasResolutionSize(info)) {
    size.width = *info.resolutionWidth;
    size.height = *info.resolutionHeight;
  } else {
    size.width = video->GetWidth();
    size.height = video->GetHeight();
  }
  const ZorvaCamera* camera = video->CaptureCamera();
  // 2944x2880 stands for one of two eyes on these cameras, so the full frame becomes 5888x2944,
  // two squares of 2944 side by side. This runs before the correction, which then works on the
  // full size.
  if ((camera == ZorvaCamera::TarnVosk || camera == ZorvaCamera::Nuvrel) && size.width == 2944 &&
      size.height == 2880) {
    size.width = 5888;
    size.height = 2944;
  }
  return CorrectResolution(video, size, camera, video->CaptureCameraLensType());
}

Resolution MetaDataHelper::CorrectResolution(AssetPtr asset, Resolution resolution, const ZorvaCamera* camera,
                                             int lensType) {
  if (!camera || !asset) return resolution;
  // This branch returns in every case, so the offset and stillwake rules below do not apply to
  // these cameras with a wide-angle lens.
  if ((camera == ZorvaCamera::Nuvrel || camera == ZorvaCamera::TarnVosk) && IsWideAngleLens(lensType)) {
    struct Row {
      int32_t w, h, cw, ch;
    };
    static const Row kTable[] = {{4352, 2448, 3840, 2160},
                                 {3072, 1728, 2720, 1530},
                                 {2304, 1296, 1920, 1080},
                                 {3072, 2304, 2720, 2040},
                                 {2304, 1728, 1920, 1440}};
    // The table lists unturned sizes, so the lookup has to come before the swap: 4352x2448 becomes
    // 3840x2160, and 2160x3840 when quarter-turned. A size not listed keeps its value.
    for (const Row& row : kTable) {
      if (resolution.width == row.w && resolution.height == row.h) {
        resolution = {row.cw, row.ch, false};
        break;
      }
    }
    return IsQuarterTurned(asset) ? Swapped(resolution) : resolution;
  }
  if (asset->GetOffset().empty()) return resolution;
  const kovrender::AssetInfo info = InfoOf(*asset);
  if (camera == ZorvaCamera::Yul3 && asset->IsYul3Selfie()) {
    // Without a posture the selfie keeps its resolution.
    const int posture = info.cameraPosture.value_or(0);
    // Postures 1 and 3 are the quarter turns, matching 270 and 90 in GetRotateAngle.
    return posture == 1 || posture == 3 ? Swapped(resolution) : resolution;
  }
  // Returns before the single-lens rule, which would otherwise replace the size with the recorded
  // one.
  if (camera == ZorvaCamera::VEKO) return IsQuarterTurned(asset) ? Swapped(resolution) : resolution;
  const auto video = std::dynamic_pointer_cast<kovrender::VideoAsset>(asset);
  if (video && asset->CaptureLensCount() == 1 && IsSingleFisheyeCamera(asset->CaptureCamera()) &&
      !asset->IsStillwakeOnline())
    return correctResolutionForSingleLensFisheye(resolution, info, video);
  // A square dual file holds one eye, so 2880x2880 becomes 5760x2880. The upper bound on the side
  // keeps the doubling in range.
  if (asset->IsZorFormat() && PathUtil::LikeDualFile(QString::fromStdString(asset->Path())) &&
      resolution.width == resolution.height && resolution.width <= kMaxRecordedSide)
    return {2 * resolution.width, resolution.width, false};
  if (video && asset->IsStillwakeOnline() &&
      (camera == ZorvaCamera::TarnYulS || camera == ZorvaCamera::Yul3 || camera == ZorvaCamera::VEKO2))
    return GetTarnyulsStillwakeOnlineResolution(resolution, video);
  return resolution;
}

Resolution MetaDataHelper::correctResolutionForSingleLensFisheye(Resolution resolution,
                                                                 const kovrender::AssetInfo& info, VideoPtr video) {
  // The incoming resolution is a fallback; with a recorded size present it is ignored.
  if (!HasResolutionSize(info)) return resolution;
  const Resolution size{*info.resolutionWidth, *info.resolutionHeight, false};
  // Sides are swapped for slow motion alone, and not for VEKO3; other clips keep the recorded
  // order even when turned.
  if (IsSlowMotionVideo(video) && video->CaptureCamera() != ZorvaCamera::VEKO3 && IsQuarterTurned(video))
    return Swapped(size);
  return size;
}

// Prefers the recorded size like the fisheye rule, but swaps on a quarter turn without further
// conditions: 2560x1440 with posture 1 becomes 1440x2560.
Resolution MetaDataHelper::GetTarnyulsStillwakeOnlineResolution(Resolution resolution, VideoPtr video) {
  if (!video) return resolution;
  const kovrender::AssetInfo info = InfoOf(*video);
  Resolution size = resolution;
  if (HasResolutionSize(info)) size = {*info.resolutionWidth, *info.resolutionHeight, false};
  return IsQuarterTurned(video) ? Swapped(size) : size;
}

Angle MetaDataHelper::GetRotateAngle(AssetPtr asset) {
  if (!asset) return Angle::Degree(0);
  const kovrender::AssetInfo info = InfoOf(*asset);
  // VEKO takes its angle from the slow-motion field and ignores the posture. A stored 90 gives
  // 270, and a missing field gives 0.
  if (asset->CaptureCamera() == ZorvaCamera::VEKO) {
    if (info.slowMotionPlaneRotationDegree) return Angle::Degree(360 - *info.slowMotionPlaneRotationDegree);
    return Angle::Degree(0);
  }
  if (!info.cameraPosture) return Angle::Degree(0);
  int degrees = 0;
  switch (*info.cameraPosture) {
    case 1: degrees = 270; break;
    case 2: degrees = 180; break;
    case 3: degrees = 90; break;
    default: break;
  }
  // A selfie turns the other way: 270 becomes 90 and 180 stays. The remainder brings the 360 that
  // comes from 0 back to 0.
  if (asset->IsSelfie()) degrees = (360 - degrees) % 360;
  return Angle::Degree(degrees);
}

bool MetaDataHelper::IsSingleEyeResolution(int32_t width, int32_t height) {
  // Zero sides are refused first, since 0x0 would pass as a square. 2944x2880 is the one accepted
  // size that is not square.
  if (width == 0 || height == 0) return false;
  return width == height || (width == 2944 && height == 2880);
}

bool MetaDataHelper::IsPanoResolution(int32_t width, int32_t height) {
  return width != 0 && height != 0 && width == int64_t{2} * height;
}

Resolution MetaDataHelper::GetDefaultExportResolution(const MetaPtr& meta) {
  if (!meta) {
    LOG(3) << "meta is null";
    return {10, 10, false};
  }
  if (meta->GetImageLayout() == kovrender::ImageLayout::COMBINED_2_IMAGES) return {1920, 1080, false};
  const auto info = meta->GetAssetInfo();
  // Such a file exports at about half its longer side, in the aspect ratio of the recorded size
  // instead of its own.
  if (meta->GetIsLrv() && meta->GetSourceType() == 18 && info && HasResolutionSize(*info)) {
    const auto ratio =
        ZorvaAspectRatio::GetAspectRatio(ZorvaAspectRatio::GetAspectRatioType(*info->resolutionWidth,
                                                                             *info->resolutionHeight));
    const Resolution r = meta->GetResolution();
    const int32_t longer = std::max(r.width, r.height);
    const int32_t side = std::max(ratio.first, ratio.second);
    // Keeps a ratio of 0:0 from dividing by zero; the file's own resolution is then used.
    if (side > 0) {
      int32_t k = (longer / 2) / side;
      // An even factor makes both sides even. With 16:9 and a longer side of 1440, 720 / 16 gives
      // 45, lowered to 44, so the result is 704x396.
      k -= k % 2;
      return {k * ratio.first, k * ratio.second, false};
    }
  }
  return meta->GetResolution();
}

bool MetaDataHelper::ResolveIsLrv(const AssetPtr& asset, const std::shared_ptr<kovrender::AssetInfo>& info) {
  if (!asset || !info || !HasResolutionSize(*info)) return false;
  // Shorter sides are compared, so a turned picture gives the same answer.
  const int32_t recorded = std::min(*info->resolutionWidth, *info->resolutionHeight);
  const int32_t file = std::min(asset->GetWidth(), asset->GetHeight());
  // Without this test a file of unknown size, reported as 0, would count as a small copy.
  if (recorded == 0 || file == 0) return false;
  // Strictly more than double: recorded 2880 against 736 is true, against 1440 false.
  return recorded > 2 * file;
}

}  // namespace repair
