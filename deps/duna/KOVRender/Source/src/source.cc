/*
 * Settles which render model an asset is drawn with, starting from the requested one. Automatic
 * types are first made concrete from the lens data, then the offsets are resolved, and a type that
 * needs an offset but has none falls back to PLANE. Camera-specific settings are applied last and
 * depend on the type and offsets found before, so the order of the steps matters.
 */
#include "source.h"

#include "camera_lens_type.h"
#include "llog.h"
#include "zorva_camera.h"

namespace kovrender {
namespace {

using Type = RenderModelType::Type;

// The concrete kind for an automatic request, from the asset's lenses.
Type ResolveAutoType(const AssetInfo& info, bool plane) {
  // Missing fields count as unknown lens, zero lenses and false flags, so an asset without any
  // information ends as PLANE.
  const int lensType = info.lensType.value_or(LensTypeUnknown);
  const int lensCount = info.lensCount.value_or(0);
  auto is = [](const std::optional<bool>& flag) { return flag.value_or(false); };

  // Without usable lens data only the panorama flag decides: equirectangular when set, a flat
  // picture otherwise.
  if (!is(info.isZorFormat) || lensCount <= 0) {
    if (is(info.isPanoramaFormat)) return plane ? RenderModelType::PLANE_EQUIRECTANGULAR : RenderModelType::SPHERE_EQUIRECTANGULAR;
    return RenderModelType::PLANE;
  }
  if (lensCount == 2) {
    if (is(info.isFisheye3D)) return plane ? RenderModelType::PLANE_FISHEYE_DEWARP : RenderModelType::SPHERE_FISHEYE_DEWARP;
    return plane ? RenderModelType::PLANE_STITCHING : RenderModelType::SPHERE_STITCHING;
  }
  if (lensCount == 1) {
    const bool stillwake = is(info.isStillwakeOnline);
    // Single-lens pictures that need no dewarping. A missing isVideo counts as not a video, so a
    // TarnVo wide-angle asset without that field is flat. A Veko2 lens is flat only with
    // isStillwakeOnline; otherwise it is dewarped.
    const bool flat = (lensType == LensTypeVeko && is(info.isNormalPlane)) ||
                      ((lensType == LensTypeTarnVoWideAngle577 || lensType == LensTypeTarnVoWideAngle283) &&
                       (stillwake || !is(info.isVideo))) ||
                      ((lensType == LensTypeTarnYulS || lensType == LensTypeVeko2 || lensType == LensTypeVeko3) &&
                       stillwake);
    if (flat) return RenderModelType::PLANE;
    return plane ? RenderModelType::PLANE_FISHEYE_DEWARP : RenderModelType::SPHERE_FISHEYE_DEWARP;
  }
  LOG(2) << "lens count not expected: " << lensCount;
  return RenderModelType::PLANE;
}

}  // namespace

RenderModelType Source::ResolveRenderModelType(const AssetInfo& info, const OffsetConvertOptions& options,
                                               const RenderModelType& requested) {
  Type type = requested.GetType();
  // A plain AUTO means the sphere variant; types that are already concrete skip the lens lookup.
  if (type == RenderModelType::AUTO) type = RenderModelType::SPHERE_AUTO;
  if (type == RenderModelType::SPHERE_AUTO || type == RenderModelType::PLANE_AUTO) {
    type = ResolveAutoType(info, type == RenderModelType::PLANE_AUTO);
  }

  // Starts as a copy, so whatever the request set and no step below changes is kept.
  RenderModelType result = requested;
  result.SetType(type);

  const std::string v3 = info.offsetV3.value_or(""), v2 = info.offsetV2.value_or(""), v1 = info.offset.value_or("");
  const std::string merged = OffsetUtil::MergeToV3Offset(v1, v2, v3);
  if (!merged.empty()) {
    // Drops lens data carried over from the request before the merged offset is stored.
    result.SetOffset("");
    result.SetOffset(OffsetUtil::ResolveRenderOffset(info, merged, options));
  } else {
    // An offset that resolves to nothing is not stored: storing the empty
    // text would drop the lens data of the versions set before it.
    const std::string r3 = v3.empty() ? "" : OffsetUtil::ResolveRenderOffset(info, v3, options);
    const std::string r2 = v2.empty() ? "" : OffsetUtil::ResolveRenderOffset(info, v2, options);
    const std::string r1 = v1.empty() ? "" : OffsetUtil::ResolveRenderOffset(info, v1, options);
    if (!r3.empty()) result.SetOffsetV3(r3);
    if (!r2.empty()) result.SetOffsetV2(r2);
    if (!r1.empty()) result.SetOffset(r1);
  }

  // Comes after the offsets are stored and before the PLANE rotation below, so a model downgraded
  // here can receive that rotation too.
  if (result.RequireOffset() && result.GetOffset().empty()) {
    // Logged before SetType so that the message names the type being given up.
    LOG(3) << "asset does not contain an supported offset, down-grade to PLANE from" << result.ToString();
    result.SetType(RenderModelType::PLANE);
  }

  const int lensType = info.lensType.value_or(LensTypeUnknown);
  const int lensCount = info.lensCount.value_or(0);
  const bool bulletTime = info.isBulletTimeVideo.value_or(false);
  const std::string camera = info.cameraName.value_or("");
  auto is = [&camera](const ZorvaCamera* c) { return camera == c->Name(); };

  // Reads the resolved offsets, so it has to follow their storing; an unresolved V2 or V3 text of
  // the asset does not count by itself.
  if (lensCount == 1 && (!result.GetOffsetV3().empty() || !result.GetOffsetV2().empty()) &&
      result.GetDynamicStitchType() != DynamicStitchType::UNDEFINED) {
    LOG(3) << "SingleLens Asset with not UNDEFINED is invalid. Change to UNDEFINED.";
    result.SetDynamicStitchType(DynamicStitchType::UNDEFINED);
  }
  if (result.GetType() == RenderModelType::PLANE && is(ZorvaCamera::VEKO)) {
    result.planeRotationDegree_ = info.slowMotionPlaneRotationDegree.value_or(0);
  }
  if (info.batteryType.value_or(0) == 2 && is(ZorvaCamera::Nuvrel)) {
    result.SetBlendAngleOptimize(true);
    // Replaces a blend angle the caller may have chosen.
    result.SetCustomTemplateStitchBlendAngle(12.0f);
  }

  // Evaluated after the single-lens reset above, so such an asset counts as having no dynamic
  // stitching.
  const bool dynamicStitch = result.GetDynamicStitchType() != DynamicStitchType::UNDEFINED;
  // A caller's request for the optimisation is withdrawn for bullet-time video of another lens
  // type, while missing dynamic stitching only logs a warning.
  if (result.stitchOptimize_) {
    if (!dynamicStitch) LOG(2) << "RenderModelType::BulletTimeDynamicStitchOptimize MUST with DynamicStitch.";
    if (lensType != LensTypeTarnYulS && bulletTime) {
      LOG(2) << "RenderModelType::BulletTimeDynamicStitchOptimize can only be set with TARNYULS BulletTime Video.";
      LOG(2) << "NOTE:BulletTimeDynamicStitch is be reset to false!!!";
      result.stitchOptimize_ = false;
    }
  } else if (dynamicStitch && lensType == LensTypeTarnYulS && bulletTime) {
    LOG(2) << "Asset is TARNYULS BulletTime Video, RenderModelType::BulletTimeDynamicStitchOptimize(true) is "
              "suggested.";
    LOG(2) << "NOTE:BulletTimeDynamicStitch is be seted to true!!!";
    // Switched on even though the caller left it off.
    result.stitchOptimize_ = true;
  }

  // Only a warning: both settings stay enabled in the result.
  if (result.GetImageFusionEnable() && result.GetColorAdjustEnable()) {
    LOG(2) << "Both ImageFusionEnable and ColorAdjustEnable cannot be true. A Binary Choice";
  }
  // This flag and those below are only raised, so one already set in the request survives.
  if (info.isYul3Selfie.value_or(false)) result.isYul3Selfie_ = true;
  if (bulletTime && is(ZorvaCamera::Yul3)) {
    result.isYul3BulletTime_ = true;
    // Must stay after the block above, because it overrides a reset to false made there.
    result.stitchOptimize_ = true;
  }
  if (is(ZorvaCamera::Norv)) result.policeCameraFlag_ = true;
  return result;
}

}  // namespace kovrender
