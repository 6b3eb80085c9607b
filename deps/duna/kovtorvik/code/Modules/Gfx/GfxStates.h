// Packed render-state words, copied and compared as whole integers.
#pragma once

#include <cstdint>

#include "Gfx/GfxTypes.h"

namespace Torvik {

// Has no constructor, so a lone instance holds indeterminate bits until it is assigned;
// DepthStencilState fills both of its copies itself. Where bit fields start at the low bit, three
// Keep (0) and Always (7) give the Hash 0x7000.
struct StencilState {
  union {
#pragma pack(push, 1)
    struct {
      uint16_t FailOp : 4;       // StencilOp
      uint16_t DepthFailOp : 4;  // StencilOp
      uint16_t PassOp : 4;       // StencilOp
      uint16_t CmpFunc : 4;      // CompareFunc
    };
#pragma pack(pop)
    uint16_t Hash;
  };
};

// The two stencil halves take the lower 32 bits and the remaining fields exactly the upper 32: 5 +
// 1 + 1 + 8 + 1 + 8 + 8. A wider field would break the size that the constructor asserts.
struct DepthStencilState {
  union {
#pragma pack(push, 1)
    struct {
      StencilState StencilFront;
      StencilState StencilBack;
      uint32_t DepthCmpFunc : 5;  // CompareFunc
      uint32_t DepthWriteEnabled : 1;
      uint32_t StencilEnabled : 1;
      uint32_t StencilReadMask : 8;
      // Pads the 15 bits before it to 16, so the write mask and the reference each fill a whole
      // byte.
      uint32_t : 1;
      uint32_t StencilWriteMask : 8;
      uint32_t StencilRef : 8;
    };
#pragma pack(pop)
    uint64_t Hash;
  };

  DepthStencilState() {
    static_assert(sizeof(DepthStencilState) == 8, "DepthStencilState size");
    // Clears the unnamed bit too, which no field assignment reaches but the comparison of the
    // upper word includes.
    this->Hash = 0;
    this->StencilFront.Hash = 0;
    this->StencilFront.FailOp = StencilOp::Keep;
    this->StencilFront.DepthFailOp = StencilOp::Keep;
    this->StencilFront.PassOp = StencilOp::Keep;
    this->StencilFront.CmpFunc = CompareFunc::Always;
    this->StencilBack = this->StencilFront;
    // Always with writing off lets every fragment pass and leaves the depth buffer as it is.
    this->DepthCmpFunc = CompareFunc::Always;
    this->DepthWriteEnabled = false;
    this->StencilEnabled = false;
    this->StencilReadMask = 0xFF;
    this->StencilWriteMask = 0xFF;
    this->StencilRef = 0;
  }
  // The upper 32-bit word, the front or the back stencil state differ.
  bool operator!=(const DepthStencilState& rhs) const {
    return (this->Hash >> 32) != (rhs.Hash >> 32) || this->StencilFront.Hash != rhs.StencilFront.Hash ||
           this->StencilBack.Hash != rhs.StencilBack.Hash;
  }
  bool operator==(const DepthStencilState& rhs) const { return !(*this != rhs); }
};

// The fields use 50 of the 64 bits. The formats and the target count are part of the word, so two
// states that blend alike but draw to different formats compare unequal.
struct BlendState {
  union {
#pragma pack(push, 1)
    struct {
      uint64_t BlendEnabled : 1;
      uint64_t SrcFactorRGB : 5;    // BlendFactor
      uint64_t DstFactorRGB : 5;    // BlendFactor
      uint64_t OpRGB : 3;           // BlendOperation
      uint64_t SrcFactorAlpha : 5;  // BlendFactor
      uint64_t DstFactorAlpha : 5;  // BlendFactor
      uint64_t OpAlpha : 3;         // BlendOperation
      // Four bits hold just the colour channels; the Depth (16) and Stencil (32) bits of
      // PixelChannel do not fit.
      uint64_t ColorWriteMask : 4;  // PixelChannel mask
      uint64_t ColorFormat : 8;     // PixelFormat of the target
      uint64_t DepthFormat : 8;     // PixelFormat of the target
      uint64_t MRTCount : 3;
    };
#pragma pack(pop)
    uint64_t Hash;
  };

  BlendState() {
    static_assert(sizeof(BlendState) == 8, "BlendState size");
    // The 14 bits without a field must be zero, or states with equal fields could differ in Hash.
    this->Hash = 0;
    this->BlendEnabled = false;
    // One and Zero with Add write the source unchanged, so turning blending on without setting
    // factors does not alter the result.
    this->SrcFactorRGB = BlendFactor::One;
    this->DstFactorRGB = BlendFactor::Zero;
    this->OpRGB = BlendOperation::Add;
    this->SrcFactorAlpha = BlendFactor::One;
    this->DstFactorAlpha = BlendFactor::Zero;
    this->OpAlpha = BlendOperation::Add;
    this->ColorWriteMask = PixelChannel::RGBA;
    this->ColorFormat = PixelFormat::RGBA8;
    this->DepthFormat = PixelFormat::DEPTHSTENCIL;
    this->MRTCount = 1;
  }
  bool operator==(const BlendState& rhs) const { return this->Hash == rhs.Hash; }
  bool operator!=(const BlendState& rhs) const { return this->Hash != rhs.Hash; }
};

struct RasterizerState {
  union {
#pragma pack(push, 1)
    struct {
      uint16_t CullFaceEnabled : 1;
      uint16_t ScissorTestEnabled : 1;
      uint16_t DitherEnabled : 1;
      uint16_t : 1;
      uint16_t CullFace : 3;  // Face
      // Holds 0 to 15; a count of 16 would be cut to 0.
      uint16_t SampleCount : 4;
    };
#pragma pack(pop)
    uint16_t Hash;
  };

  RasterizerState() {
    static_assert(sizeof(RasterizerState) == 2, "RasterizerState size");
    // Zeroes the unnamed bit and the five bits above SampleCount, since equality looks at the
    // whole word.
    this->Hash = 0;
    this->CullFaceEnabled = false;
    this->ScissorTestEnabled = false;
    this->DitherEnabled = true;
    this->CullFace = Face::Back;
    this->SampleCount = 1;
  }
  bool operator==(const RasterizerState& rhs) const { return this->Hash == rhs.Hash; }
  bool operator!=(const RasterizerState& rhs) const { return this->Hash != rhs.Hash; }
};

struct SamplerState {
  union {
#pragma pack(push, 1)
    struct {
      // Two bits hold 0 to 3, which covers the three real modes but not InvalidTextureWrapMode
      // (4).
      uint16_t WrapU : 2;      // TextureWrapMode
      uint16_t WrapV : 2;      // TextureWrapMode
      uint16_t WrapW : 2;      // TextureWrapMode
      uint16_t MagFilter : 3;  // TextureFilterMode
      uint16_t MinFilter : 3;  // TextureFilterMode
    };
#pragma pack(pop)
    uint16_t Hash;
  };

  SamplerState() {
    static_assert(sizeof(SamplerState) == 2, "SamplerState size");
    // Twelve bits have fields; the other four must be zero for equal samplers to compare equal.
    this->Hash = 0;
    this->WrapU = TextureWrapMode::Repeat;
    this->WrapV = TextureWrapMode::Repeat;
    this->WrapW = TextureWrapMode::Repeat;
    this->MagFilter = TextureFilterMode::Nearest;
    this->MinFilter = TextureFilterMode::Nearest;
  }
  bool operator==(const SamplerState& rhs) const { return this->Hash == rhs.Hash; }
  bool operator!=(const SamplerState& rhs) const { return this->Hash != rhs.Hash; }
};

}  // namespace Torvik
