// The render configuration of one piece of media: which render model, how the
// picture is laid out, the lens offset and its fisheye model, the stitching,
// blending and flow options. Copied by value; copies share the fisheye model.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include "algo_types.h"
#include "equirectangular_type.h"
#include "image_layout.h"
#include "offset_util.h"

namespace kovrender {

// Enough for the shared pointer below; code that reads the model's members must include
// fisheye_model.h.
class FisheyeModel;

// UNDEFINED means that no dynamic stitching was chosen; PrintInfo tests for it.
enum class DynamicStitchType : int32_t { UNDEFINED = 0, IMAGE = 1, VIDEO = 2, TEMPLATE = 3 };

// Handed unchanged to the seam blender's cold-shoe flag.
enum class ColdShoeMode : int32_t {};

// Most setters only store a value. SetOffset and SetCustomTemplateStitchBlendAngle also act on the
// fisheye model: the first gives this object another model, the second writes into the one it may
// share with its copies. There is no locking, so threads that share an object or its model must
// arrange their own.
class RenderModelType {
 public:
  // GetCategory switches on these numbers, not on the names, so renumbering an entry would move it
  // to another category or make its check fail.
  enum Type : int32_t {
    AUTO = 0,
    SPHERE_AUTO = 1,
    SPHERE_STITCHING = 2,
    SPHERE_EQUIRECTANGULAR = 3,
    SPHERE_FISHEYE_DEWARP = 4,
    PLANE_AUTO = 10,
    PLANE_STITCHING = 11,
    PLANE_EQUIRECTANGULAR = 12,
    PLANE_FISHEYE_DEWARP = 13,
    PLANE_MERCATOR = 15,
    PLANE = 20,
  };
  // DEFAULT leaves the choice to the render model. For sphere types,
  // RenderModel::GetResolvedContentMode turns SCALE_TO_FILL and ASPECT_FIT into the two sphere
  // values at the end.
  enum ContentMode : int32_t {
    DEFAULT = 0,
    ASPECT_FIT = 1,
    SCALE_TO_FILL = 2,
    ASPECT_FILL = 3,
    SPHERE_SCALE_TO_FILL = 10,
    SPHERE_ASPECT_FIT = 11,
  };
  enum PovMode : int32_t { NONE = 0, ASPECT_4x3_TO_16x9 = 1 };

  // Explicit, so that a bare Type does not turn into a whole configuration unnoticed.
  explicit RenderModelType(Type type);

  Type GetType() const { return type_; }
  void SetType(Type type) { type_ = type; }
  ImageLayout GetImageLayout() const { return imageLayout_; }
  void SetImageLayout(ImageLayout layout) { imageLayout_ = layout; }
  // The explicit secondary layout; else 0 when the main layout is 2, else the main layout.
  ImageLayout GetSecondaryStreamImageLayout() const;
  // RenderModel looks at the stream of a frame only when this is on; otherwise it counts textures
  // as for the main stream.
  bool IsBuiltinSecondaryStreamSupportEnabled() const { return builtinSecondaryStreamSupport_; }
  void SetBuiltinSecondaryStreamSupport(bool enabled) { builtinSecondaryStreamSupport_ = enabled; }
  // Overrides the derived layout from then on; no setter here returns to deriving it.
  void SetSecondaryStreamImageLayout(ImageLayout layout) { secondaryStreamImageLayout_ = layout; }
  ContentMode GetContentMode() const { return contentMode_; }
  void SetContentMode(ContentMode mode) { contentMode_ = mode; }
  // Null while no lens data is set. The result is the shared, mutable model, so a write through it
  // reaches other configurations that hold it.
  std::shared_ptr<FisheyeModel> GetFisheyeModel() const { return fisheyeModel_; }
  int32_t GetFisheyeIndex() const { return fisheyeIndex_; }
  bool GetPreferDynamicVertex() const { return preferDynamicVertex_; }
  void SetPreferDynamicVertex(bool value) { preferDynamicVertex_ = value; }
  DynamicStitchType GetDynamicStitchType() const { return dynamicStitchType_; }
  void SetDynamicStitchType(DynamicStitchType type) { dynamicStitchType_ = type; }
  int32_t GetDynamicStitchAccuracyLevel() const { return dynamicStitchAccuracyLevel_; }
  bool GetDynamicStitchDroneFlag() const { return dynamicStitchDroneFlag_; }
  bool GetImageFusionEnable() const { return imageFusionEnable_; }
  void SetImageFusionEnable(bool value) { imageFusionEnable_ = value; }
  bool GetColorAdjustEnable() const { return colorAdjustEnable_; }
  void SetColorAdjustEnable(bool value) { colorAdjustEnable_ = value; }
  bool GetBlendAngleOptimize() const { return blendAngleOptimize_; }
  void SetBlendAngleOptimize(bool value) { blendAngleOptimize_ = value; }
  bool GetBlendRealTimeRunning() const { return blendRealTimeRunning_; }
  bool GetBlendUsingFisheyeMask() const { return blendUsingFisheyeMask_; }
  bool GetBlendDynamicAlphaFlag() const { return blendDynamicAlphaFlag_; }
  StitchModeOfDIS GetStitchModeOfDIS() const { return stitchModeOfDIS_; }
  bool GetBeltImgIntensityAdjustFlag() const { return beltImgIntensityAdjustFlag_; }
  OpticalFlowType GetOpticalFlowType() const { return opticalFlowType_; }
  void SetOpticalFlowType(OpticalFlowType type) { opticalFlowType_ = type; }
  // In radians, and separate from the custom template angle, which is in degrees and goes into the
  // fisheye model.
  float GetBlendAngleRad() const { return blendAngleRad_; }
  // Degrees; a non-negative angle also goes, truncated, into the fisheye model.
  void SetCustomTemplateStitchBlendAngle(float degrees);
  int32_t GetHWAccelFlags() const { return hwAccelFlags_; }
  void SetHWAccelFlags(int32_t flags) { hwAccelFlags_ = flags; }
  EquirectangularType GetOutputEquiType() const { return outputEquiType_; }
  void SetOutputEquiType(EquirectangularType type) { outputEquiType_ = type; }
  EquirectangularType GetInputEquiType() const { return inputEquiType_; }
  void SetInputEquiType(EquirectangularType type) { inputEquiType_ = type; }
  int GetSphereSlices() const { return sphereSlices_; }
  int GetSphereStacks() const { return sphereStacks_; }
  float GetMaxVerticalAngle() const { return maxVerticalAngle_; }
  PovMode GetPovMode() const { return povMode_; }
  void SetPovMode(PovMode mode) { povMode_ = mode; }
  // Level; info, when given, receives the debug text.
  int32_t GetDebug(std::string* info = nullptr) const;

  // 1 sphere, 2 plane stitching, 3 plane; any other type fails a check.
  int GetCategory() const;
  bool RequireOffset() const;
  std::string ToString() const;

  // An empty text clears the lens data; else the text's own version is required.
  void SetOffset(const std::string& offset);
  // Refused, changing nothing, when unsupported or not of that version.
  void SetOffset(const std::string& offset, OffsetVersion version);
  // This and the next method refuse a text whose own version differs, whereas the overload without
  // a version accepts any supported one.
  void SetOffsetV2(const std::string& offset) { SetOffset(offset, OffsetVersionV2); }
  void SetOffsetV3(const std::string& offset) { SetOffset(offset, OffsetVersionV3); }
  std::string GetOffsetV2() const { return offsetV2_; }
  std::string GetOffsetV3() const { return offsetV3_; }
  std::string GetOffset() const { return GetOffsetInUsed(); }
  std::string GetOffsetInUsed() const;

  // 0 without a fisheye model; else the lens table's facing.
  int GetDefaultFacing() const;
  static glm::quat GetFacingRoationQuatOf(int facing);
  static glm::mat4 GetFacingRoationOf(int facing);

  bool IsSameModel(const RenderModelType& other) const;
  void PrintInfo() const;

  // Set directly by clients.
  bool frustomCullingEnable_ = true;
  bool useExternalMap_ = false;
  bool asyncStitch_ = false;
  int32_t stitchInterval_ = 0;
  ColdShoeMode coldShoeMode_{};
  bool useBuiltinSphereMesh_ = false;
  int32_t builtinSphereMeshIndex_ = 1;
  int32_t planeRotationDegree_ = 0;
  // These two are part of IsSameModel, so a new map size makes two configurations differ; the
  // alpha map size below is not compared.
  uint32_t mapWidth_ = 200, mapHeight_ = 100;
  int32_t fisheyeAlphaMapWidth_ = 800, fisheyeAlphaMapHeight_ = 800;
  float fixedBoxFilteringSize_ = 0;
  int32_t fractionalBoxFilteringSize_ = 0;
  bool stitchOptimize_ = false;
  // PrintInfo shows it only while stitchOptimize_ is on.
  float occlusionRate_ = 0;
  // True tries the version 3 text, then version 2, then the model's own text; false puts the
  // model's text first.
  bool preferNewerOffset_ = true;
  bool useRotationMetaForFisheyeObjects_ = false;
  OpticalFlowResolutionLevel opticalFlowResolutionLevel_{};
  bool clipContentAngleToImage_ = false;
  bool isYul3Selfie_ = false;
  bool isYul3BulletTime_ = false;
  bool singleLensStitchFlag_ = true;
  bool policeCameraFlag_ = false;

 private:
  Type type_;
  ImageLayout imageLayout_{};
  // Empty means that the layout is derived from the main one at each call, so later changes of
  // imageLayout_ carry through.
  std::optional<ImageLayout> secondaryStreamImageLayout_;
  bool builtinSecondaryStreamSupport_ = false;
  ContentMode contentMode_ = DEFAULT;
  // Built from the offset text set last. Copying the configuration copies this pointer, not the
  // model.
  std::shared_ptr<FisheyeModel> fisheyeModel_;
  int32_t fisheyeIndex_ = 0;
  bool preferDynamicVertex_ = false;
  DynamicStitchType dynamicStitchType_ = DynamicStitchType::UNDEFINED;
  int32_t dynamicStitchAccuracyLevel_ = 0;
  bool dynamicStitchDroneFlag_ = false;
  bool imageFusionEnable_ = false;
  bool colorAdjustEnable_ = false;
  bool blendAngleOptimize_ = false;
  bool blendRealTimeRunning_ = false;
  bool blendUsingFisheyeMask_ = false;
  bool blendDynamicAlphaFlag_ = false;
  StitchModeOfDIS stitchModeOfDIS_ = static_cast<StitchModeOfDIS>(1);
  bool beltImgIntensityAdjustFlag_ = false;
  OpticalFlowType opticalFlowType_ = OpticalFlowType::DYNAMICSTITCH;
  // About 6 degrees, in radians.
  float blendAngleRad_ = 0.10472f;
  // In degrees. A negative value means not set; 0 is a real angle and is written into the model.
  float customTemplateStitchBlendAngle_ = -1.0f;
  int32_t hwAccelFlags_ = 15;
  EquirectangularType outputEquiType_{};
  EquirectangularType inputEquiType_{};
  int32_t sphereSlices_ = 100;
  // Held in eight bits, so at most 255; the getter widens it to int.
  uint8_t sphereStacks_ = 50;
  // Pi / 3, which is 60 degrees.
  float maxVerticalAngle_ = 1.0471976f;
  PovMode povMode_ = NONE;
  // The texts as they were accepted. Version 1 has no such member, since its text is read back
  // from the fisheye model.
  std::string offsetV2_;
  std::string offsetV3_;
  int32_t debugLevel_ = 0;
  std::string debugInfo_;
};

// The type's name; "Unknown: " and the number for values without one.
std::string RenderModelTypeName(RenderModelType::Type type);

}  // namespace kovrender
