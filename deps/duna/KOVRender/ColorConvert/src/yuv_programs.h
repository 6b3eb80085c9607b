// YUV planes to RGB: two planes (luma, interleaved chroma) or three.
#pragma once

#include "shader_program.h"

namespace kovrender {

// VSParam: the position matrix; FSParam rows 0-3 the colour matrix, row 4 x the chroma offset.
struct NV12ToRGBProgram {
  static const ProgramTable& Table();
  static Torvik::ShaderSetup Setup() { return kovrender::Setup(Table()); }
};

// As NV12ToRGBProgram, planes "yTexture", "uTexture", "vTexture"; clamped, alpha 1.
struct YUV420PToRGBProgram {
  static const ProgramTable& Table();
  static Torvik::ShaderSetup Setup() { return kovrender::Setup(Table()); }
};

}  // namespace kovrender
