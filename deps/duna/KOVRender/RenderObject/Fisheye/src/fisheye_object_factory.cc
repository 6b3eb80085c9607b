// Picks the fisheye object for a render configuration.
#include <cmath>
#include <memory>

#include "dynamic_stitch_double_fisheye.h"
#include "dynamic_vertex_double_fisheye.h"
#include "dynamic_vertex_single_fisheye.h"
#include "equi_render_object.h"
#include "fisheye_object_factory.h"
#include "llog.h"
#include "offset_util.h"
#include "pov_dynamic_stitch_single_fisheye.h"
#include "pov_dynamic_vertex_single_fisheye.h"

namespace kovrender {

namespace {

// Gathers the configuration into one value that every object below receives. The radius is not
// taken from the configuration and keeps its default of 1. The stack count is narrowed to 8 bits,
// so it has to stay at 255 or below. The secondary stream differs from the primary one in its
// image layout alone.
FisheyeObjectSetup SetupFromType(const RenderModelType& type, bool stabilizerEnabled, VideoStream stream) {
  FisheyeObjectSetup setup;
  setup.useBuiltinSphereMesh = type.useBuiltinSphereMesh_;
  setup.sphereSlices = type.GetSphereSlices();
  setup.sphereStacks = uint8_t(type.GetSphereStacks());
  setup.builtinSphereMeshIndex = type.builtinSphereMeshIndex_;
  setup.imageLayout = stream == VideoStream::kSecondary ? type.GetSecondaryStreamImageLayout() : type.GetImageLayout();
  setup.fisheyeModel = type.GetFisheyeModel();
  setup.offset = type.GetOffset();
  setup.preferDynamicVertex = type.GetPreferDynamicVertex();
  setup.mapWidth = int32_t(type.mapWidth_);
  setup.mapHeight = int32_t(type.mapHeight_);
  setup.stabilizerEnabled = stabilizerEnabled;
  setup.blendAngleOptimize = type.GetBlendAngleOptimize();
  setup.blendAngleRad = type.GetBlendAngleRad();
  setup.hwAccelFlags = type.GetHWAccelFlags();
  setup.povMode = type.GetPovMode();
  setup.fisheyeAlphaMapWidth = type.fisheyeAlphaMapWidth_;
  setup.fisheyeAlphaMapHeight = type.fisheyeAlphaMapHeight_;
  setup.stitchOptimize = type.stitchOptimize_;
  setup.occlusionRate = type.occlusionRate_;
  setup.useRotationMetaForFisheyeObjects = type.useRotationMetaForFisheyeObjects_;
  setup.debugLevel = type.GetDebug(&setup.debugInfo);
  setup.clipContentAngleToImage = type.clipContentAngleToImage_;
  return setup;
}

// Called just before each per-vertex object is built. The branches that build stitch-map objects
// do not pass through here, so at this stage they accept a configuration without a model.
void CheckFisheyeModel(const RenderModelType& type) {
  CHECK(type.GetFisheyeModel() != nullptr) << "Fisheye model not set!!!";
}

}  // namespace

// CreateObject puts the raw pointer straight into its unique_ptr. The options are assigned after
// construction, so the constructor runs without them.
DynamicStatichDoubleFisheyeRenderObject* CreateDynamicStatichDoubleFisheyeRenderObject(const FisheyeObjectSetup& setup,
                                                                                       const RenderModelType& type) {
  auto* object = new DynamicStatichDoubleFisheyeRenderObject(setup, "DynamicStitchDoubleFisheyeRenderObject");
  object->SetImageFusionEnable(type.GetImageFusionEnable());
  object->SetColorAdjustEnable(type.GetColorAdjustEnable());
  object->SetUseExternalMap(type.useExternalMap_);
  object->isYul3Selfie_ = type.isYul3Selfie_;
  object->isYul3BulletTime_ = type.isYul3BulletTime_;
  object->singleLensMask_ = type.singleLensStitchFlag_;
  return object;
}

// The selfie, bullet-time and single-lens settings of the sphere variant are not carried over to
// this plane object. An option meant for both kinds has to be added to both functions.
DynamicStitchDoubleFisheyeStitchObject* CreateDynamicStitchDoubleFisheyeStitchObject(const FisheyeObjectSetup& setup,
                                                                                     const RenderModelType& type) {
  auto* object = new DynamicStitchDoubleFisheyeStitchObject(setup, "DynamicStitchDoubleFisheyeStitchObject");
  object->SetImageFusionEnable(type.GetImageFusionEnable());
  object->SetColorAdjustEnable(type.GetColorAdjustEnable());
  object->SetUseExternalMap(type.useExternalMap_);
  return object;
}

// POV mode is tested first and takes precedence over the type. Otherwise the type selects sphere
// or plane, and the offset version, for stitching types also the dynamic stitch setting, selects
// stitch map or per-vertex rotation. For example, SPHERE_STITCHING with offset version 1 and
// dynamic stitch type 0 gives the per-vertex double object, while version 2 gives the stitch-map
// object.
std::unique_ptr<FisheyeRenderObject> FisheyeRenderObject::CreateObject(const RenderModelType& type,
                                                                       bool stabilizerEnabled, VideoStream stream) {
  FisheyeObjectSetup setup = SetupFromType(type, stabilizerEnabled, stream);
  const int version = OffsetUtil::GetOffsetVersion(setup.offset);
  // Only 2 and 3 count as newer; every other version number is treated like the oldest, so
  // supporting a further one starts here.
  const bool newer = version == 2 || version == 3;
  const RenderModelType::Type t = type.GetType();
  // Consulted for the two stitching types only; the dewarp types and POV mode decide without it.
  const bool dynamicStitch = int(type.GetDynamicStitchType()) != 0;
  const uint64_t lens = uint64_t(type.GetFisheyeIndex());
  std::unique_ptr<FisheyeRenderObject> object;

  if (type.GetPovMode() == RenderModelType::ASPECT_4x3_TO_16x9) {
    // The message does not end the call. A plane stitching type still gets a POV object: the
    // stitch one for offset version 2 or 3, the per-vertex one otherwise.
    if (t == RenderModelType::PLANE_STITCHING) LOG(3) << "Planestitching cannot use pov!!";
    if (newer || t == RenderModelType::SPHERE_STITCHING) {
      // Fusion, colour adjustment and the external map are tied to the sphere stitching type.
      // Another type that arrives here through its offset version has all three switched off,
      // whatever the configuration says.
      const bool sphere = t == RenderModelType::SPHERE_STITCHING;
      auto pov = std::make_unique<PovDynamicStitchSingleFisheyeRenderObject>(setup, "PovDynamicStitchObject");
      pov->SetImageFusionEnable(sphere && type.GetImageFusionEnable());
      pov->SetColorAdjustEnable(sphere && type.GetColorAdjustEnable());
      pov->SetUseExternalMap(sphere && type.useExternalMap_);
      pov->isYul3Selfie_ = type.isYul3Selfie_;
      pov->isYul3BulletTime_ = type.isYul3BulletTime_;
      object = std::move(pov);
    } else {
      CheckFisheyeModel(type);
      object = std::make_unique<PovDynamicVertexSingleFisheyeRenderObject>(setup, lens,
                                                                           "DynamicVertexSingleFisheyeRenderObject");
    }
    object->SetPovMode(true);
  } else if (t == RenderModelType::SPHERE_FISHEYE_DEWARP) {
    // With a newer offset a dewarp type shares the stitch-map object with the stitching types, and
    // the lens index is not handed on; only the per-vertex object receives it.
    if (newer) {
      object.reset(CreateDynamicStatichDoubleFisheyeRenderObject(setup, type));
    } else {
      CheckFisheyeModel(type);
      object = std::make_unique<DynamicVertexSingleFisheyeRenderObject>(setup, lens,
                                                                        "DynamicVertexSingleFisheyeRenderObject");
    }
  } else if (t == RenderModelType::PLANE_FISHEYE_DEWARP) {
    if (newer) {
      object.reset(CreateDynamicStitchDoubleFisheyeStitchObject(setup, type));
    } else {
      CheckFisheyeModel(type);
      // Slices and longitude range are halved together so that each slice keeps its angular width:
      // 100 slices over 2 pi and 50 over pi are both 3.6 degrees. This has to happen before
      // construction, because the object is given the set-up there. An odd slice count is rounded
      // down.
      float width = float(2.0 * M_PI);
      if (int(type.GetOutputEquiType()) == 1) {
        setup.sphereSlices /= 2;
        width = float(M_PI);
      }
      object = std::make_unique<DynamicVertexSingleFisheyeStitchObject>(setup, width, lens,
                                                                        "DynamicVertexSingleFisheyeStitchObject");
    }
  } else if (t == RenderModelType::PLANE_STITCHING) {
    if (dynamicStitch || newer) {
      object.reset(CreateDynamicStitchDoubleFisheyeStitchObject(setup, type));
    } else {
      CheckFisheyeModel(type);
      object = std::make_unique<DynamicVertexDoubleFisheyeStitchObject>(setup, "DynamicVertexDoubleFisheyeStitchObject");
    }
  } else if (t == RenderModelType::SPHERE_STITCHING) {
    if (dynamicStitch || newer) {
      object.reset(CreateDynamicStatichDoubleFisheyeRenderObject(setup, type));
    } else {
      CheckFisheyeModel(type);
      auto sphere =
          std::make_unique<DynamicVertexDoubleFisheyeRenderObject>(setup, "DynamicVertexDoubleFisheyeRenderObject");
      // Set through the concrete pointer, before the object moves into the base-class pointer.
      sphere->cullInvisible = type.frustomCullingEnable_;
      object = std::move(sphere);
    }
  } else {
    // Relies on CHECK ending the process: no object exists on this path, and the lines below
    // dereference it.
    CHECK(false) << "RenderModelType is Not fisheye object !!!";
  }
  // Applied after the selection so that every kind gets both filter settings; a new branch needs
  // only to leave the object filled.
  object->fixedBoxFilteringSize_ = type.fixedBoxFilteringSize_;
  object->fractionalBoxFiltering_ = type.fractionalBoxFilteringSize_;
  return object;
}

}  // namespace kovrender
