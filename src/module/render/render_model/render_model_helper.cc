#include "module/render/render_model/render_model_helper.h"

#include <QString>
#include <vector>

#include "asset_info.h"
#include "llog.h"
#include "source.h"
#include "zorva_camera.h"

namespace repair {
namespace {

using kovrender::RenderModelType;
using kovrender::ZorvaCamera;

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

}  // namespace

RenderModelType RenderModelHelper::ResolveRenderModelType(const std::shared_ptr<BaseMetaData>& meta,
                                                          bool useExternalMap) {
  const RenderModelType::Type initial = meta ? InitialType(*meta) : RenderModelType::PLANE;
  RenderModelType type(initial);
  if (meta) {
    if (std::shared_ptr<kovrender::AssetInfo> info = meta->GetAssetInfo()) {
      type = kovrender::Source::ResolveRenderModelType(*info, kovrender::OffsetConvertOptions(), type);
    }
  }
  type.SetContentMode(RenderModelType::SPHERE_ASPECT_FIT);
  if (initial == RenderModelType::SPHERE_STITCHING || initial == RenderModelType::SPHERE_EQUIRECTANGULAR ||
      initial == RenderModelType::PLANE_STITCHING) {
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
  for (const auto& info : infos) {
    if (!info || info->GetFilePath().isEmpty() || info->GetReferFile().isEmpty()) continue;
    paths.push_back(info->GetFilePath());
    const auto refer = info->GetRepairReferMeta();
    if (!chosen && refer && refer->GetCamType() != nullptr) chosen = refer;
  }
  if (!chosen && infos.front()) chosen = infos.front()->GetRepairMeta();

  const RenderType fallback = unit->GetValidReferMeta() ? RenderType::Plain : RenderType::Unknown;
  if (!chosen || chosen->GetCamType() == nullptr) return fallback;

  const RenderModelType type = ResolveRenderModelType(chosen, false);
  switch (type.GetType()) {
    case RenderModelType::SPHERE_STITCHING:
    case RenderModelType::SPHERE_FISHEYE_DEWARP: return RenderType::SingleFishEye;
    case RenderModelType::PLANE_STITCHING:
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
