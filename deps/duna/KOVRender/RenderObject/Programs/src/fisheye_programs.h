// Programs of the fisheye objects: the double-fisheye stitch by precomputed
// maps (sphere render and plane stitch), by per-vertex lens projection
// (sphere render and plane stitch) and the single-fisheye render and stitch,
// each in single- and two-texture forms and RGB/NV12/YUV variants.
#pragma once

#include "render_programs.h"

namespace kovrender {

// BlockHash sees only this text, so edit the text whenever the slots change. Slots 0 to 3 are the
// matrix, 4 to 7 go unread, and slot 8 holds the map size in xy and the colour-adjust switch in z.
constexpr uint32_t kMapRenderVSParamHash = BlockHash("VSParam:mvp,pad,mapSize,colorAdjust");
// Slot 0 packs two sizes, xy for the left alpha map and zw for the fisheye alpha map. Slot 1 holds
// the blackout switches.
constexpr uint32_t kMapRenderFSParamHash = BlockHash("FSParam:alphaSizes,blackout");
constexpr uint32_t kMapStitchFSParamHash = BlockHash("FSParam:rotation,mapSize,colorAdjust,alphaSize");
// The two render forms keep the angle in different components, z here and y below, so they need
// separate hashes.
constexpr uint32_t kVertexRenderFSParamHash = BlockHash("FSParam:narrow,blackout,angle");
constexpr uint32_t kVertexRender2TexFSParamHash = BlockHash("FSParam:narrow,angle");
constexpr uint32_t kVertexStitchVSParamHash = BlockHash("VSParam:lenses,sphere,frame,lens,mvp,body");
// The two-texture stitch shares this layout but does not read the narrow switch.
constexpr uint32_t kVertexStitchFSParamHash = BlockHash("FSParam:mirror,narrow,angle");
// Used by both single-lens programs, so a layout change affects render and stitch together.
constexpr uint32_t kSingleWindowFSParamHash = BlockHash("FSParam:angleWindow");
// The last slot chooses between the per-instance matrix and the one in the block.
constexpr uint32_t kSingleStitchVSParamHash = BlockHash("VSParam:lens,longitude,stab,m,mvp,vertexStab");

// Every base name needs its _NV12 and _YUV siblings here and one KOV_MEDIA_FAMILY line in
// fisheye_programs.cc.
KOV_PROGRAM(DynamicStitchDoubleFisheyeRenderProgram);
KOV_PROGRAM(DynamicStitchDoubleFisheyeRenderProgram_NV12);
KOV_PROGRAM(DynamicStitchDoubleFisheyeRenderProgram_YUV);
KOV_PROGRAM(DynamicStitchDoubleFisheye2TextureRenderProgram);
KOV_PROGRAM(DynamicStitchDoubleFisheye2TextureRenderProgram_NV12);
KOV_PROGRAM(DynamicStitchDoubleFisheye2TextureRenderProgram_YUV);
KOV_PROGRAM(DynamicStitchDoubleFisheyeStitchProgram);
KOV_PROGRAM(DynamicStitchDoubleFisheyeStitchProgram_NV12);
KOV_PROGRAM(DynamicStitchDoubleFisheyeStitchProgram_YUV);
KOV_PROGRAM(DynamicStitchDoubleFisheye2TextureStitchProgram);
KOV_PROGRAM(DynamicStitchDoubleFisheye2TextureStitchProgram_NV12);
KOV_PROGRAM(DynamicStitchDoubleFisheye2TextureStitchProgram_YUV);
KOV_PROGRAM(DynamicVertexDoubleFisheyeRenderProgram);
KOV_PROGRAM(DynamicVertexDoubleFisheyeRenderProgram_NV12);
KOV_PROGRAM(DynamicVertexDoubleFisheyeRenderProgram_YUV);
KOV_PROGRAM(DynamicVertexDoubleFisheye2TexturesRenderProgram);
KOV_PROGRAM(DynamicVertexDoubleFisheye2TexturesRenderProgram_NV12);
KOV_PROGRAM(DynamicVertexDoubleFisheye2TexturesRenderProgram_YUV);
KOV_PROGRAM(DynamicVertexDoubleFisheyeStitchProgram);
KOV_PROGRAM(DynamicVertexDoubleFisheyeStitchProgram_NV12);
KOV_PROGRAM(DynamicVertexDoubleFisheyeStitchProgram_YUV);
KOV_PROGRAM(DynamicVertexDoubleFisheye2TexturesStitchProgram);
KOV_PROGRAM(DynamicVertexDoubleFisheye2TexturesStitchProgram_NV12);
KOV_PROGRAM(DynamicVertexDoubleFisheye2TexturesStitchProgram_YUV);
KOV_PROGRAM(DynamicVertexSingleFisheyeRenderProgram);
KOV_PROGRAM(DynamicVertexSingleFisheyeRenderProgram_NV12);
KOV_PROGRAM(DynamicVertexSingleFisheyeRenderProgram_YUV);
KOV_PROGRAM(DynamicVertexSingleFisheyeStitchProgram);
KOV_PROGRAM(DynamicVertexSingleFisheyeStitchProgram_NV12);
KOV_PROGRAM(DynamicVertexSingleFisheyeStitchProgram_YUV);

}  // namespace kovrender
