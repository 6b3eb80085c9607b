// Capability codes that the graphics back end answers.
#pragma once

namespace Torvik {

class GfxFeature {
 public:
  enum Code {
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

class GPUCapability {
 public:
  enum CapabilityNumber { MaxTextureSize = 0 };
};

}  // namespace Torvik
