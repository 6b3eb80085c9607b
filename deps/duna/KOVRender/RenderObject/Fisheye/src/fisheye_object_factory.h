// The two stitch-map objects as the fisheye factory builds them; the caller
// takes over the returned object.
#pragma once

#include "dynamic_stitch_double_fisheye.h"

namespace kovrender {

DynamicStatichDoubleFisheyeRenderObject* CreateDynamicStatichDoubleFisheyeRenderObject(const FisheyeObjectSetup& setup,
                                                                                       const RenderModelType& type);
DynamicStitchDoubleFisheyeStitchObject* CreateDynamicStitchDoubleFisheyeStitchObject(const FisheyeObjectSetup& setup,
                                                                                     const RenderModelType& type);

}  // namespace kovrender
