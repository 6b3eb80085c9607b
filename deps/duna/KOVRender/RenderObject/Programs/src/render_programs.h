// Programs of the equirectangular, plane, remap, sticker and point-of-view
// objects and the export's motion-blur blend.
#pragma once

#include "Gfx/ShaderSetup.h"
#include "media_fetch.h"
#include "program_glsl.h"

#define KOV_PROGRAM(Name) \
  struct Name {           \
    static Torvik::ShaderSetup Setup(); \
  }

// Defines Setup() of a media family's three variants from one description.
#define KOV_MEDIA_FAMILY(Name, Desc)                                                            \
  Torvik::ShaderSetup Name::Setup() { return MediaSetup<Desc, MediaVariant::RGB>(); }          \
  Torvik::ShaderSetup Name##_NV12::Setup() { return MediaSetup<Desc, MediaVariant::NV12>(); }  \
  Torvik::ShaderSetup Name##_YUV::Setup() { return MediaSetup<Desc, MediaVariant::YUV>(); }

namespace kovrender {

constexpr uint32_t kMvpTexVSParamHash = 1823451305u;  // MVP, then the texture-coordinate matrix
constexpr uint32_t kMvpVSParamHash = 2635524038u;     // MVP alone
constexpr uint32_t kEquiRotationFSParamHash = BlockHash("FSParam:rotation");
constexpr uint32_t kMercatorFSParamHash = BlockHash("FSParam:rotation,mercatorTop");
constexpr uint32_t kRemapFSParamsHash = BlockHash("FSParams:remapSize,divisor,on");
constexpr uint32_t kPovRemapFSParamsHash = BlockHash("FSParams:size,flip");
constexpr uint32_t kStickerVSParamHash = BlockHash("VSParam:mvp,direction");
constexpr uint32_t kStickerFSParamHash = BlockHash("FSParam:angularSize");
constexpr uint32_t kBlendWeightFSParamsHash = BlockHash("FSParams:weight");

inline const ProgramBlock kMvpTexVSParam{"VSParam", kMvpTexVSParamHash, 8, Torvik::ShaderStage::VS, 0};
inline const ProgramBlock kMvpVSParam{"VSParam", kMvpVSParamHash, 4, Torvik::ShaderStage::VS, 0};

// Equirectangular panorama on a plane: VSParam MVP and texture matrix;
// FSParam the rotation of the viewing direction.
KOV_PROGRAM(EquiPlaneProgram);
KOV_PROGRAM(EquiPlaneProgram_NV12);
KOV_PROGRAM(EquiPlaneProgram_YUV);
// Mercator plane: FSParam rotation, then row 4 x the ordinate of the upper edge.
KOV_PROGRAM(MercatorPlaneProgram);
KOV_PROGRAM(MercatorPlaneProgram_NV12);
KOV_PROGRAM(MercatorPlaneProgram_YUV);
// Plane looked up through a remap texture: FSParams remap size, divisors, on flag.
KOV_PROGRAM(PlaneRemap);
KOV_PROGRAM(PlaneRemap_NV12);
KOV_PROGRAM(PlaneRemap_YUV);
// Sticker on the sphere: one plain fetch.
KOV_PROGRAM(NormalProgram2);
// Flat sticker projected onto the viewing sphere.
KOV_PROGRAM(StickerFlattenProgram);
// Point-of-view compression of a fisheye picture.
KOV_PROGRAM(Remap);
// Export motion blur: the current frame over the running result.
KOV_PROGRAM(WREXMotionBlurProgram);

}  // namespace kovrender
