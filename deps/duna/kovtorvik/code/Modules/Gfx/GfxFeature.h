// Capability codes that the graphics back end answers.
#pragma once

#include <cstdint>

namespace Torvik {

// Any 32-bit value is a code; unknown ones are answered false.
class GfxFeature {
 public:
  enum Code : int32_t {
    CompressedDXT = 0,
    CompressedPVRTC,
    CompressedATC,
    CompressedETC2,
    FloatTextures,
    HalfFloatTextures,
    InstancedDraw,
    BottomLeftOrigin,
    TopLeftOrigin,
    MultisampleTargets,
    Packed1010102Vertices,
    MultipleTargets,
    VolumeTextures,
    LayeredTextures,
    WrappedNativeTextures,
    BGRA8Textures,
    YUVTargetSampling,
    ExternalImageSampling,

    NumFeatures,
    InvalidFeature
  };
};

// Any 32-bit value is a number; only MaxTextureSize is answered.
class GPUCapability {
 public:
  enum CapabilityNumber : int32_t { MaxTextureSize = 0 };
};

}  // namespace Torvik
