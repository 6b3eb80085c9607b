// Enumerations of the template blender.
#pragma once

#include <cstdint>

namespace zor {

// Panorama layout: 0 one 360-degree panorama, 7 side by side, 9 side by side exchanged.
enum PANOTYPE : int32_t {
  PANOTYPE_PANORAMA = 0,
  PANOTYPE_SIDE_BY_SIDE = 7,
  PANOTYPE_SIDE_BY_SIDE_SWAPPED = 9,
};

// Output projection: 0 equirectangular, 1 cube map.
enum TRANSFORMTYPE : int32_t {
  TRANSFORMTYPE_EQUIRECT = 0,
  TRANSFORMTYPE_CUBEMAP = 1,
};

// 0: both image circles in one source image; 1: each lens in its own half image.
enum FISHEYEARRANGEMENT : int32_t {
  FISHEYEARRANGEMENT_ONE_IMAGE = 0,
  FISHEYEARRANGEMENT_SPLIT = 1,
};

enum BLENDERTYPE : int32_t {
  BGR_CPU = 0,
  BGR_CUDA = 1,
  BGR_OPENCL = 2,
  BGR_OPENCL2 = 3,
  NV12_CPU = 4,
  NV12_CUDA = 5,
  NV12_CUDA_ARRAY = 6,
  NV12_OPENCL = 7,
  NV12_OPENCL2 = 8,
  YUV420P_CPU = 9,
  YUV420P_CUDA = 10,
  YUV420P_OPENCL = 11,
  YUV420P_OPENCL2 = 12,
  RAW_CPU = 13,
  RAW_CUDA = 14,
  RAW_OPENCL = 15,
  RAW_OPENCL2 = 16,
  OPENCL2_SVM = 17,
  VULKAN = 18,
  METAL = 19,
};

}  // namespace zor
