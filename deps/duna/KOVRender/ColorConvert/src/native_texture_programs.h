// YUV to RGB over the planes that platform decoders hand out: two-plane
// pictures in rectangle textures, and external images (GLSL ES only).
#pragma once

#include "shader_program.h"

namespace kovrender {

// VSParam: the position matrix; FSParam: the colour matrix. Rectangle planes
// "yTexture" and "uvTexture" take texel coordinates; chroma offset 0.50196.
struct OpenGLTextureRectNV12ToRgbProgram {
  static const ProgramTable& Table();
  static Torvik::ShaderSetup Setup() { return kovrender::Setup(Table()); }
};

// "#version 300 es" sources only: an external image "tex", converted by the
// colour matrix where the YUV-target extension exists, else the driver's RGB.
struct OpenGLOESToRgbProgram {
  static const ProgramTable& Table();
  static Torvik::ShaderSetup Setup();
};

}  // namespace kovrender
