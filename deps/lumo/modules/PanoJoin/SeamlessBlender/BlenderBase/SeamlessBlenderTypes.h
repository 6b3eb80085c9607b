// Enumerations and records of the seamless blender.
#pragma once

#include <cstdint>
#include <string>

#include "TemplateBlenderTypes.h"
#include "lens_transform.h"

namespace zor {

// Working resolution of the seam belt: 0 a third, 1 a half, anything else the full belt.
enum SPEED : int32_t {
  SPEED_FAST = 0,
  SPEED_MEDIUM = 1,
  SPEED_FULL = 2,
};

// Engine of the seam flow: 4 the dynamic block stitcher, 5 inverse-search flow, 6 block flow.
enum OPTFLOWTYPE : int32_t {
  OPTFLOWTYPE_DYNAMIC_STITCHER = 4,
  OPTFLOWTYPE_DIS = 5,
  OPTFLOWTYPE_BLOCK_FLOW = 6,
};

// Name of a blender type for log lines; "UNKONW BLENDERTYPE:" and the number past VULKAN.
std::string blenderTypeName(BLENDERTYPE type);

}  // namespace zor

namespace lumo {

// Temporal filter choice of the seam flow: 0 the long median, 1 the short one.
enum StitchModeOfDIS : int32_t {
  StitchModeOfDIS_Long = 0,
  StitchModeOfDIS_Short = 1,
};

// Graphics context handed through setGlContext; nothing reads it.
struct GlContext2Cl {
  void* display = nullptr;
  void* context = nullptr;
};

// One GPU plane; no implementation here takes them.
struct GpuMem {
  void* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t pitch = 0;
};

}  // namespace lumo
