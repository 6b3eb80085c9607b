// RGB to NV12 packed into RGBA8 texels: four luma values, or two chroma
// pairs, per texel.
#pragma once

#include "shader_program.h"

namespace kovrender {

// VSParam: the transform, (source width, ...), the four horizontal offsets;
// FSParam: the Y coefficients and offset.
struct RGBToYUV_YPlnaeProgram {
  static const ProgramTable& Table();
  static Torvik::ShaderSetup Setup() { return kovrender::Setup(Table()); }
};

// VSParam: the transform, (width, height, first offset), (second offset, ...);
// FSParam: U coefficients and offset, V coefficients and offset, the swap flag.
struct RGBToYUV_UVPlnaeProgram {
  static const ProgramTable& Table();
  static Torvik::ShaderSetup Setup() { return kovrender::Setup(Table()); }
};

}  // namespace kovrender
