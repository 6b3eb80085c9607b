// Programs of the image-effect filters: a full-screen quad reading
// "inputTexture" (and the filters' own look-up textures) at the quad's
// texture coordinate.
#pragma once

#include "render_programs.h"

namespace kovrender {

// The beautify level is part of the program name, so changing level means switching to another
// program, not setting a parameter on one.
KOV_PROGRAM(BeautifyLevel1Program);
KOV_PROGRAM(BeautifyLevel2Program);
KOV_PROGRAM(BeautifyLevel3Program);
KOV_PROGRAM(BeautifyLevel4Program);
KOV_PROGRAM(BeautifyLevel5Program);
// These names come singly. They have no _NV12 or _YUV siblings like the fisheye programs.
KOV_PROGRAM(LutProgram);
KOV_PROGRAM(ColorPlusProgram);
KOV_PROGRAM(HDRProShaderProgram);
KOV_PROGRAM(AlphaBlendProgram);
KOV_PROGRAM(AlphaMaskBlendProgram);
KOV_PROGRAM(WatermarkProgram);
KOV_PROGRAM(LottieProgram);
KOV_PROGRAM(MotionBlurProProgram);
KOV_PROGRAM(GaussianProgram);
// Two separate programs that differ by the digit in the name, so code that uses radial blur has to
// pick one explicitly.
KOV_PROGRAM(RadialBlurProgram0);
KOV_PROGRAM(RadialBlurProgram1);
KOV_PROGRAM(GrayScaleProgram);
KOV_PROGRAM(SharpenProgram);
KOV_PROGRAM(LookupProgram);
KOV_PROGRAM(SobelEdgeProgram);
KOV_PROGRAM(SketchProgram);
KOV_PROGRAM(Transform3DProgram);
KOV_PROGRAM(RoundedRectangleProgram);
KOV_PROGRAM(CutFilterProgram);
KOV_PROGRAM(CircleFilterProgram);
KOV_PROGRAM(ThreeChannelLookupProgram);
KOV_PROGRAM(BOLookupProgram);
KOV_PROGRAM(BrannanProgram);
KOV_PROGRAM(EarlyBirdProgram);
KOV_PROGRAM(HefeProgram);
KOV_PROGRAM(InkwellProgram);
KOV_PROGRAM(LookupVignetteProgram);
KOV_PROGRAM(AmbervaleProgram);
KOV_PROGRAM(SutroProgram);
KOV_PROGRAM(ToasterProgram);
KOV_PROGRAM(ValenciaProgram);
KOV_PROGRAM(OriginProgram);

}  // namespace kovrender
