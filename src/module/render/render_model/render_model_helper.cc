/*
 * Turns camera metadata into a render configuration, and that configuration into a model object or
 * a coarse render kind. A first type comes from the frame type, camera and slow-motion flag; the
 * asset's lens description may then change it. The render kind of a repair entry and the test for
 * unusable lens data both build on this resolution, so a change to it reaches them as well. No
 * state is kept between calls.
 */
#include "module/render/render_model/render_model_helper.h"

#include <QString>
#include <vector>

#include "asset.h"
#include "asset_info.h"
#include "base_camera_controller.h"
#include "llog.h"
#include "metadata/metadata_keys.h"
#include "plane_render_model.h"
#include "plane_stitching_render_model.h"
#include "sphere_render_model.h"
#include "source.h"
#include "zorva_camera.h"

namespace repair {
namespace {

using kovrender::RenderModelType;
using kovrender::ZorvaCamera;

// Slow motion swaps the two single-lens cases by camera: fisheye footage is dewarped except for
// VEKO slow motion, which is flat, while wide-angle footage is flat except for slow motion of
// other cameras, which is dewarped.
RenderModelType::Type InitialType(const BaseMetaData& meta) {
  const ZorvaCamera* camera = meta.GetCamType();
  switch (meta.GetFrameType()) {
    case FrameType::Pano: return RenderModelType::PLANE_STITCHING;
    case FrameType::Fisheye:
      return camera == ZorvaCamera::VEKO && meta.GetIsSlowMotionVideo() ? RenderModelType::PLANE
                                                                         : RenderModelType::SPHERE_FISHEYE_DEWARP;
    case FrameType::Equirectangular: return RenderModelType::PLANE_EQUIRECTANGULAR;
    case FrameType::WideAngle:
      return camera != ZorvaCamera::VEKO && meta.GetIsSlowMotionVideo() ? RenderModelType::SPHERE_FISHEYE_DEWARP
                                                                         : RenderModelType::PLANE;
    case FrameType::HalfSphere: return RenderModelType::SPHERE_STITCHING;
    default: return RenderModelType::PLANE;
  }
}

// The types the configuration places in a model category; any other type
// fails the category's check.
bool HasCategory(RenderModelType::Type type) {
  switch (static_cast<int>(type)) {
    case 2: case 3: case 4: case 11: case 12: case 13: case 20: case 21:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::shared_ptr<kovrender::RenderModel> RenderModelHelper::CreateRenderModel(const RenderModelType& type) {
  // AUTO is answered before the category check, so it gets a model whether or not that list holds
  // it.
  if (type.GetType() == RenderModelType::AUTO) {
    LOG(3) << "create plain model when type is auto";
    return std::make_shared<kovrender::PlaneRenderModel>(type);
  }
  // Types outside the list end here, so GetCategory is asked only about listed ones. Callers must
  // be ready for null.
  if (!HasCategory(type.GetType())) {
    LOG(3) << "no render model for type " << static_cast<int>(type.GetType());
    return nullptr;
  }
  switch (type.GetCategory()) {
    case 1: return std::make_shared<kovrender::SphereRenderModel>(type);
    case 2: return std::make_shared<kovrender::PlaneStitchingRenderModel>(type);
    case 3: return std::make_shared<kovrender::PlaneRenderModel>(type);
    default: return nullptr;
  }
}

void RenderModelHelper::SetupHalfFisheyeDefaultCameraController(
    const std::shared_ptr<kovrender::BaseCameraController>& controller) {
  if (!controller) return;
  // The controller is given radians: -90 degrees is about -1.571 and 180 degrees about 3.142. Yaw
  // is left as it was.
  controller->SetPitch(static_cast<float>(Angle::Degree(-90).getRadians()));
  controller->SetRoll(static_cast<float>(Angle::Degree(180).getRadians()));
}

RenderModelType RenderModelHelper::ResolveRenderModelType(const std::shared_ptr<BaseMetaData>& meta,
                                                          bool useExternalMap) {
  // The first type is kept apart from the resolved one, because the stitching block below tests
  // what the footage is, not what the resolution made of it.
  const RenderModelType::Type initial = meta ? InitialType(*meta) : RenderModelType::PLANE;
  RenderModelType type(initial);
  if (meta) {
    if (std::shared_ptr<kovrender::AssetInfo> info = meta->GetAssetInfo()) {
      type = kovrender::Source::ResolveRenderModelType(*info, kovrender::OffsetConvertOptions(), type);
    }
  }
  // Set after the resolution, which replaces the whole object and would drop settings made
  // earlier.
  type.SetContentMode(RenderModelType::SPHERE_ASPECT_FIT);
  // Footage that began as stitched gets these settings even when the resolution lowered its type
  // to PLANE.
  if (initial == RenderModelType::SPHERE_STITCHING || initial == RenderModelType::SPHERE_EQUIRECTANGULAR ||
      initial == RenderModelType::PLANE_STITCHING) {
    // The flag is only ever raised here; passing false leaves the resolved value alone.
    if (useExternalMap) type.useExternalMap_ = true;
    const ZorvaCamera* camera = meta ? meta->GetCamType() : nullptr;
    const bool fixedVertex = camera == ZorvaCamera::Ulmo || camera == ZorvaCamera::Pell ||
                             camera == ZorvaCamera::PellS || camera == ZorvaCamera::Tarn;
    type.SetPreferDynamicVertex(!fixedVertex);
    type.SetDynamicStitchType(kovrender::DynamicStitchType::VIDEO);
    type.SetImageFusionEnable(true);
    type.SetOpticalFlowType(kovrender::OpticalFlowType::DISFLOW);
  }
  if (meta) type.SetImageLayout(meta->GetImageLayout());
  return type;
}

// False also means that nothing can be told: without an asset or a known camera no judgement is
// made.
bool RenderModelHelper::LensDataUnusable(const std::shared_ptr<BaseMetaData>& meta) {
  const std::shared_ptr<kovrender::Asset> asset = meta ? meta->GetAsset() : nullptr;
  if (!asset || meta->GetCamType() == nullptr) return false;
  // The camera wrote the offset of two lenses ...
  namespace mk = extra_info::metadata;
  bool twoLenses = false;
  for (const char* key : {mk::kOffset, mk::kOffsetV2, mk::kOffsetV3}) {
    if (!asset->HasMetadata(key, kovrender::kMetadataOptionAll)) continue;
    const std::string text = asset->GetExtraMetadata(key).ToString();
    // With position 0, rfind matches only at the start of the text: "2_..." counts, "12_..." does
    // not. One matching key is enough.
    twoLenses = twoLenses || text.rfind("2_", 0) == 0;
  }
  if (!twoLenses) return false;
  // ... that its reader refused, or that the stitching could not use.
  if (asset->GetOffset().empty() && asset->GetOffsetV2().empty() && asset->GetOffsetV3().empty()) return true;
  const RenderModelType::Type initial = InitialType(*meta);
  const bool stitched = initial == RenderModelType::PLANE_STITCHING || initial == RenderModelType::SPHERE_STITCHING;
  // A flat result proves unusable lens data only where stitching was the starting point; other
  // footage may be flat by nature.
  return stitched && ResolveRenderModelType(meta, false).GetType() == RenderModelType::PLANE;
}

BaseRepairUnit::RenderType RenderModelHelper::ResolveRenderType(const std::shared_ptr<BaseRepairUnit>& unit) {
  using RenderType = BaseRepairUnit::RenderType;
  if (!unit) {
    LOG(3) << "unit is null";
    return RenderType::Unknown;
  }
  const std::vector<std::shared_ptr<RepairFileInfo>> infos = unit->GetAllRepairInfos();
  if (infos.empty()) {
    LOG(3) << "repair info is empty";
    return RenderType::Unknown;
  }

  std::vector<QString> paths;
  std::shared_ptr<BaseMetaData> chosen;
  // The loop runs on after a reference is chosen, because the number of complete entries, those
  // with both a file and a reference path, is needed for the two-image check below.
  for (const auto& info : infos) {
    if (!info || info->GetFilePath().isEmpty() || info->GetReferFile().isEmpty()) continue;
    paths.push_back(info->GetFilePath());
    const auto refer = info->GetRepairReferMeta();
    if (!chosen && refer && refer->GetCamType() != nullptr) chosen = refer;
  }
  // Without a reference whose camera is known, the first entry's own metadata decides.
  if (!chosen && infos.front()) chosen = infos.front()->GetRepairMeta();

  // An entry with a valid reference can at least be shown flat, so Plain stands in when the camera
  // or the resolved type gives no answer.
  const RenderType fallback = unit->GetValidReferMeta() ? RenderType::Plain : RenderType::Unknown;
  if (!chosen || chosen->GetCamType() == nullptr) return fallback;

  const RenderModelType type = ResolveRenderModelType(chosen, false);
  switch (type.GetType()) {
    case RenderModelType::SPHERE_STITCHING:
    case RenderModelType::SPHERE_FISHEYE_DEWARP: return RenderType::SingleFishEye;
    case RenderModelType::PLANE_STITCHING:
      // A layout of two separate images needs exactly two complete entries; with one or three the
      // panorama gives way to Plain.
      if (type.GetImageLayout() == kovrender::ImageLayout::RESPECTIVE_2_IMAGES && paths.size() != 2) {
        return RenderType::Plain;
      }
      return RenderType::Pano;
    case RenderModelType::PLANE_EQUIRECTANGULAR:
    case RenderModelType::PLANE: return RenderType::Plain;
    default: return fallback;
  }
}

}  // namespace repair
