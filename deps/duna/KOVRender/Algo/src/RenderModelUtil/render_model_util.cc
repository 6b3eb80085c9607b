/*
 * Decides whether a changed render configuration calls for another stitcher, and builds one from a
 * configuration. The comparison works on the configurations alone and needs no existing stitcher.
 * A field that affects how the stitcher is set up has to be considered in both functions: copied
 * in one, compared in the other. The debug level and text are copied but not compared, so changing
 * them alone does not ask for a new stitcher.
 */
#include "render_model_util.h"

#include <cmath>
#include <string>

namespace kovrender {

// One differing field is enough. Only the blend angle has a tolerance, so that rounding does not
// force a rebuild: 1.0 and 1.0000005 rad count as equal, 1.0 and 1.00001 do not.
bool RenderModelUtil::IsNewStitcherRequired(const RenderModelType& a, const RenderModelType& b) {
  return a.GetDynamicStitchType() != b.GetDynamicStitchType() || a.GetOffset() != b.GetOffset() ||
         a.mapWidth_ != b.mapWidth_ || a.mapHeight_ != b.mapHeight_ ||
         std::abs(a.GetBlendAngleRad() - b.GetBlendAngleRad()) > 1e-6 || a.GetHWAccelFlags() != b.GetHWAccelFlags() ||
         a.GetBlendAngleOptimize() != b.GetBlendAngleOptimize() ||
         a.GetPreferDynamicVertex() != b.GetPreferDynamicVertex() ||
         a.GetDynamicStitchDroneFlag() != b.GetDynamicStitchDroneFlag() ||
         a.GetDynamicStitchAccuracyLevel() != b.GetDynamicStitchAccuracyLevel() ||
         a.asyncStitch_ != b.asyncStitch_ || a.stitchInterval_ != b.stitchInterval_ ||
         a.coldShoeMode_ != b.coldShoeMode_ || a.GetBlendRealTimeRunning() != b.GetBlendRealTimeRunning() ||
         a.GetBlendUsingFisheyeMask() != b.GetBlendUsingFisheyeMask() ||
         a.GetBlendDynamicAlphaFlag() != b.GetBlendDynamicAlphaFlag() ||
         a.GetStitchModeOfDIS() != b.GetStitchModeOfDIS() ||
         a.GetBeltImgIntensityAdjustFlag() != b.GetBeltImgIntensityAdjustFlag() ||
         a.GetOpticalFlowType() != b.GetOpticalFlowType() ||
         a.opticalFlowResolutionLevel_ != b.opticalFlowResolutionLevel_ || a.isYul3Selfie_ != b.isYul3Selfie_ ||
         a.isYul3BulletTime_ != b.isYul3BulletTime_;
}

// Offset, map size, blend angle and acceleration flags go in through the constructor, the rest
// through setters before the stitcher is handed out.
std::shared_ptr<DynamicStitcher> RenderModelUtil::CreateStitcher(const RenderModelType& type,
                                                                 Torvik::AppContext* context) {
  DynamicStitchType stitchType = type.GetDynamicStitchType();
  // A configuration without a stitch type gets the template stitcher.
  if (stitchType == DynamicStitchType::UNDEFINED) stitchType = DynamicStitchType::TEMPLATE;
  auto s = std::make_shared<DynamicStitcher>(type.GetOffset(), static_cast<int>(type.mapWidth_),
                                             static_cast<int>(type.mapHeight_), type.GetBlendAngleRad(),
                                             type.GetHWAccelFlags());
  s->SetStitchType(stitchType);
  s->SetBlendOptimize(type.GetBlendAngleOptimize());
  s->SetEnableStillwake(type.GetPreferDynamicVertex());
  s->SetRenderContext(context);
  s->SetDroneFlag(type.GetDynamicStitchDroneFlag());
  s->SetDynamicStitchAccuracyLevel(type.GetDynamicStitchAccuracyLevel());
  s->SetAsyncStitch(type.asyncStitch_);
  s->SetStitchInterval(type.stitchInterval_);
  s->SetColdShoeMode(type.coldShoeMode_);
  s->SetBlendRealTimeRunning(type.GetBlendRealTimeRunning());
  s->SetBlendUsingFisheyeMask(type.GetBlendUsingFisheyeMask());
  s->SetBlendDynamicAlphaFlag(type.GetBlendDynamicAlphaFlag());
  s->SetStitchModeOfDIS(type.GetStitchModeOfDIS());
  s->SetBeltImgIntensityAdjustFlag(type.GetBeltImgIntensityAdjustFlag());
  s->SetOpticalFlowType(type.GetOpticalFlowType());
  s->SetOpticalFlowResolutionLevel(type.opticalFlowResolutionLevel_);
  s->SetIsYul3Selfie(type.isYul3Selfie_);
  s->SetIsYul3BulletTime(type.isYul3BulletTime_);
  s->SetPoliceCameraFlag(type.policeCameraFlag_);
  std::string info;
  // GetDebug returns the level and fills info through the pointer, so it runs in a statement of
  // its own before info is passed on.
  const int level = type.GetDebug(&info);
  s->SetDebug(level, info);
  return s;
}

}  // namespace kovrender
