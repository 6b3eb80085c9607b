/*
 * Keeps the render configuration consistent, compares two configurations and writes them to the
 * log. The lens data has two forms that SetOffset updates together: the offset texts of the newer
 * versions and the fisheye model built from the text set last. The custom blend angle is stored
 * beside them and written into each new model, so it may be set before or after the offset.
 * GetOffsetInUsed picks one text from these sources, and PrintInfo reports that choice.
 */
#include "render_model_type.h"

#include <cmath>
#include <sstream>

#include <glm/gtc/quaternion.hpp>

#include "fisheye_model.h"
#include "llog.h"
#include "zorva_camera.h"

namespace kovrender {
namespace {

bool SameLens(const FisheyeImageModel& a, const FisheyeImageModel& b) {
  // The tolerance is absolute. Neighbouring floats from 16 upwards lie further apart than 1e-6, so
  // for values that large this amounts to exact equality; it forgives rounding only in small
  // values.
  auto near = [](float x, float y) { return std::fabs(x - y) <= 1e-6f; };
  return a.lensType == b.lensType && near(a.cx, b.cx) && near(a.cy, b.cy) && near(a.radius, b.radius) &&
         near(a.yaw, b.yaw) && near(a.pitch, b.pitch) && near(a.roll, b.roll) && a.width == b.width &&
         a.height == b.height;
}

bool SameFisheyeModel(const FisheyeModel& a, const FisheyeModel& b) {
  // The lens counts are compared here, before the loop below indexes both lists with one counter.
  if (a.lensType != b.lensType || a.lensVersion != b.lensVersion || a.blendAngleDeg != b.blendAngleDeg ||
      a.modelFlag != b.modelFlag || a.mirrored != b.mirrored || a.models.size() != b.models.size()) {
    return false;
  }
  for (size_t i = 0; i < a.models.size(); ++i) {
    if (!SameLens(a.models[i], b.models[i])) return false;
  }
  return true;
}

const char* OnOff(bool on) { return on ? "ON" : "OFF"; }
const char* TrueFalse(bool on) { return on ? "true" : "false"; }
const char* YesNo(bool on) { return on ? "YES" : "NO"; }

}  // namespace

std::string RenderModelTypeName(RenderModelType::Type type) {
  switch (type) {
    case RenderModelType::AUTO: return "AUTO";
    case RenderModelType::SPHERE_AUTO: return "SPHERE_AUTO";
    case RenderModelType::SPHERE_STITCHING: return "SPHERE_STITCHING";
    case RenderModelType::SPHERE_EQUIRECTANGULAR: return "SPHERE_EQUIRECTANGULAR";
    case RenderModelType::SPHERE_FISHEYE_DEWARP: return "SPHERE_FISHEYE_DEWARP";
    case RenderModelType::PLANE_AUTO: return "PLANE_AUTO";
    case RenderModelType::PLANE_STITCHING: return "PLANE_STITCHING";
    case RenderModelType::PLANE_EQUIRECTANGULAR: return "PLANE_EQUIRECTANGULAR";
    case RenderModelType::PLANE_FISHEYE_DEWARP: return "PLANE_FISHEYE_DEWARP";
    case RenderModelType::PLANE: return "PLANE";
    default: return "Unknown: " + std::to_string(static_cast<int>(type));
  }
}

RenderModelType::RenderModelType(Type type) : type_(type) {}

// An explicit secondary layout wins. Without one, the main layout is reused, except that a main
// layout of two separate images becomes a single image.
ImageLayout RenderModelType::GetSecondaryStreamImageLayout() const {
  if (secondaryStreamImageLayout_) return *secondaryStreamImageLayout_;
  if (imageLayout_ == ImageLayout::RESPECTIVE_2_IMAGES) return ImageLayout::SINGLE_IMAGE;
  return imageLayout_;
}

// The fraction is cut off for the model: 5.9 is stored here as 5.9 but reaches blendAngleDeg as 5.
// The model is shared, so copies of this configuration that hold it see the new angle too. A
// negative angle leaves the current model untouched and stops the override for models created
// later.
void RenderModelType::SetCustomTemplateStitchBlendAngle(float degrees) {
  customTemplateStitchBlendAngle_ = degrees;
  if (degrees >= 0 && fisheyeModel_) fisheyeModel_->blendAngleDeg = static_cast<uint32_t>(degrees);
}

int32_t RenderModelType::GetDebug(std::string* info) const {
  if (info) *info = debugInfo_;
  return debugLevel_;
}

// The case numbers are the values of Type; 21 has no enumerator there. Automatic types have no
// category and must be resolved to a concrete type before this call.
int RenderModelType::GetCategory() const {
  switch (static_cast<int>(type_)) {
    case 2: case 3: case 4: return 1;
    case 11: case 12: case 13: return 2;
    case 20: case 21: return 3;
    default:
      CHECK(false) << "RenderModelType::GetCategory with an unsupport type orwith an auto type: " << ToString();
      return 0;
  }
}

// True for the stitching and dewarp types, on a sphere or a plane. ToString and IsSameModel look
// at the lens data only for these.
bool RenderModelType::RequireOffset() const {
  return type_ == SPHERE_STITCHING || type_ == SPHERE_FISHEYE_DEWARP || type_ == PLANE_STITCHING ||
         type_ == PLANE_FISHEYE_DEWARP;
}

std::string RenderModelType::ToString() const {
  std::string name = RenderModelTypeName(type_);
  if (!RequireOffset()) return name;
  return name + "(offset: " + (fisheyeModel_ ? fisheyeModel_->GetOffset() : std::string("empty")) + " )";
}

void RenderModelType::SetOffset(const std::string& offset) {
  // Clears both texts and the model together. The overload with a version touches only the text of
  // its own version, so it could not do this.
  if (offset.empty()) {
    fisheyeModel_.reset();
    offsetV2_.clear();
    offsetV3_.clear();
    return;
  }
  SetOffset(offset, OffsetUtil::GetOffsetVersion(offset));
}

void RenderModelType::SetOffset(const std::string& offset, OffsetVersion version) {
  // Both checks run before any member changes, so a refused text leaves the previous lens data in
  // force. An empty text skips them.
  if (!offset.empty()) {
    if (!OffsetUtil::IsSupported(offset)) {
      LOG(3) << "offset is not supported: " << offset;
      return;
    }
    OffsetVersion detected = OffsetUtil::GetOffsetVersion(offset);
    if (detected != version) {
      LOG(3) << "set offset, version not match, require: " << version << ", indeed: " << detected;
      return;
    }
  }
  // Puts another pointer in this object only; copies made earlier keep the model they had.
  fisheyeModel_ = OffsetUtil::CreateFisheyeModel(offset);
  // The custom angle, once set, overrides the one the new model came with.
  if (fisheyeModel_ && customTemplateStitchBlendAngle_ >= 0) {
    fisheyeModel_->blendAngleDeg = static_cast<uint32_t>(customTemplateStitchBlendAngle_);
  }
  switch (version) {
    // A version 1 text has no member of its own and lives on only inside the fisheye model. The
    // texts of versions 2 and 3 stay beside each other, as setting one does not clear the other.
    case OffsetVersionV1: break;
    case OffsetVersionV2: offsetV2_ = offset; break;
    case OffsetVersionV3: offsetV3_ = offset; break;
    default:
      LOG(3) << "set unkonw offset version: " << version;
      LOG(3) << "create fisheye model fail";
      fisheyeModel_.reset();
      break;
  }
}

// Returns the first non-empty text in the preferred order. If a version 3 text was set and then a
// version 2 text, preferNewerOffset_ still yields version 3, while without it the text of the
// model comes first.
std::string RenderModelType::GetOffsetInUsed() const {
  // A named copy, because the array below points at it until the return.
  const std::string model = fisheyeModel_ ? fisheyeModel_->GetOffset() : std::string();
  const std::string* order[3];
  if (preferNewerOffset_) {
    order[0] = &offsetV3_, order[1] = &offsetV2_, order[2] = &model;
  } else {
    order[0] = &model, order[1] = &offsetV3_, order[2] = &offsetV2_;
  }
  for (const std::string* candidate : order) {
    if (!candidate->empty()) return *candidate;
  }
  return "";
}

// The first lens stands for the whole camera; at() throws if the model has no lens.
int RenderModelType::GetDefaultFacing() const {
  if (!fisheyeModel_) return 0;
  return OffsetUtil::GetCameraFacing(fisheyeModel_->lensVersion, fisheyeModel_->models.at(0).lensType);
}

// The back facing is a half turn about the y axis, which takes (0, 0, -1) to (0, 0, 1). Its w is
// the cosine of 90 degrees as float arithmetic gives it, just off zero. Other facings get the
// identity.
glm::quat RenderModelType::GetFacingRoationQuatOf(int facing) {
  // glm takes w first.
  if (facing == ZorvaCamera::FacingBack) return glm::quat(-4.371139e-8f, 0.0f, 1.0f, 0.0f);
  return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

glm::mat4 RenderModelType::GetFacingRoationOf(int facing) { return glm::mat4_cast(GetFacingRoationQuatOf(facing)); }

// Only the members named here count as a difference; a change of asyncStitch_ or stitchInterval_,
// for example, goes unnoticed. Floats outside the lens list are compared exactly.
bool RenderModelType::IsSameModel(const RenderModelType& o) const {
  if (type_ != o.type_ || imageLayout_ != o.imageLayout_ || contentMode_ != o.contentMode_) return false;
  if (RequireOffset()) {
    // A missing model on either side means different, even when both are missing, so such a
    // configuration does not equal itself.
    if (!fisheyeModel_ || !o.fisheyeModel_) {
      LOG(3) << "RenderModelType need offset, but some fisheyeModel is empty.";
      return false;
    }
    if (!SameFisheyeModel(*fisheyeModel_, *o.fisheyeModel_) || preferDynamicVertex_ != o.preferDynamicVertex_ ||
        fisheyeIndex_ != o.fisheyeIndex_) {
      return false;
    }
  }
  return outputEquiType_ == o.outputEquiType_ && inputEquiType_ == o.inputEquiType_ &&
         dynamicStitchType_ == o.dynamicStitchType_ && imageFusionEnable_ == o.imageFusionEnable_ &&
         colorAdjustEnable_ == o.colorAdjustEnable_ && dynamicStitchDroneFlag_ == o.dynamicStitchDroneFlag_ &&
         dynamicStitchAccuracyLevel_ == o.dynamicStitchAccuracyLevel_ && blendAngleRad_ == o.blendAngleRad_ &&
         hwAccelFlags_ == o.hwAccelFlags_ && mapWidth_ == o.mapWidth_ && mapHeight_ == o.mapHeight_ &&
         useBuiltinSphereMesh_ == o.useBuiltinSphereMesh_ && builtinSphereMeshIndex_ == o.builtinSphereMeshIndex_ &&
         sphereSlices_ == o.sphereSlices_ && sphereStacks_ == o.sphereStacks_ &&
         planeRotationDegree_ == o.planeRotationDegree_ && maxVerticalAngle_ == o.maxVerticalAngle_ &&
         fixedBoxFilteringSize_ == o.fixedBoxFilteringSize_ && povMode_ == o.povMode_;
}

// Only writes to the log; the conflict reported first is not resolved here.
void RenderModelType::PrintInfo() const {
  if (povMode_ != NONE && dynamicStitchType_ != DynamicStitchType::UNDEFINED) {
    LOG(3) << "DynamicStitch is enable, But POV mode is enable too. DynamicStitch will be ignored.";
  }
  std::ostringstream s;
  // The stack count is cast because uint8_t streams as a character: 50 would appear as the digit
  // 2.
  s << "\n type:" << static_cast<int>(type_) << ",\n imageLayout:" << static_cast<int>(imageLayout_.value())
    << ",\n fisheye index:" << fisheyeIndex_ << ",\n dynamicVertex:" << preferDynamicVertex_
    << ",\n outputEquiType:" << static_cast<int>(outputEquiType_)
    << ",\n inputEquiType:" << static_cast<int>(inputEquiType_) << ",\n content model: " << contentMode_
    << ",\n planeRotationDegree:" << planeRotationDegree_ << ",\n slice:" << sphereSlices_
    << ",\n stack:" << static_cast<int>(sphereStacks_) << ",\n fixed box filtering size: " << fixedBoxFilteringSize_
    << ",\n maxVerticalAngle:" << maxVerticalAngle_
    << ",\n dynamicStitch Type:" << static_cast<int>(dynamicStitchType_)
    << ",\n frustomCullingEnable_:" << frustomCullingEnable_
    << ",\n useRotationMetaForFisheyeObjects:" << useRotationMetaForFisheyeObjects_
    << ",\n useExternalMap_:" << YesNo(useExternalMap_);
  if (builtinSecondaryStreamSupport_) {
    s << ",\n secStream Enabled";
    if (secondaryStreamImageLayout_) s << ": " << static_cast<int>(secondaryStreamImageLayout_->value());
  }
  if (customTemplateStitchBlendAngle_ >= 0) {
    s << ",\n custom template stitch blend angle: " << customTemplateStitchBlendAngle_ << " degrees";
  }
  const std::string offset = GetOffsetInUsed();
  const OffsetVersion version = OffsetUtil::GetOffsetVersion(offset);
  s << "\n Offse using: " << offset << ", version: " << version;
  // The stitching details are left out only when dynamic stitching is undefined and the offset is
  // of version 1.
  if (dynamicStitchType_ != DynamicStitchType::UNDEFINED || version != OffsetVersionV1) {
    // The factor is 180 / pi, so the default of 0.10472 radians prints as about 6 degrees.
    s << "\n dynamic stitch blend angle: " << blendAngleRad_ * 57.29578f << " degree"
      << "\n image fusion: " << OnOff(imageFusionEnable_) << ",\n color adjust: " << OnOff(colorAdjustEnable_)
      << ",\n sititch optimize:" << TrueFalse(stitchOptimize_);
    if (stitchOptimize_) s << ",\n occlustion rate:" << occlusionRate_;
    s << ",\n accuracyLevel: " << dynamicStitchAccuracyLevel_ << ",\n map size: " << mapWidth_ << "x" << mapHeight_
      << ",\n Drone flag:" << TrueFalse(dynamicStitchDroneFlag_) << ", hwaccel flags: " << hwAccelFlags_
      << ",\n async: " << YesNo(asyncStitch_) << ", interval: " << stitchInterval_
      << ",\n coldshoe mode: " << static_cast<int>(coldShoeMode_) << ",\n optical flow type: " << opticalFlowType_;
  }
  s << "\n";
  LOG(1) << s.str();
}

}  // namespace kovrender
