// The enumerations of the graphics module and their query functions.
#pragma once

#include <cstdint>

#include "Gfx/GfxConfig.h"
#include "Gfx/GfxResourceType.h"
#include "Gfx/Id.h"

namespace Torvik {

class ResourceState {
 public:
  enum Code { Initial = 0, Setup, Pending, Valid, Failed, NumStates, InvalidState };
};

class IndexType {
 public:
  enum Code { None = 0, Index16, Index32, NumIndexTypes, InvalidIndexType };
  static int32_t ByteSize(IndexType::Code c);
};

class PrimitiveType {
 public:
  enum Code { Points = 0, Lines, LineStrip, Triangles, TriangleStrip, NumPrimitiveTypes, InvalidPrimitiveType };
};

// InvalidUsage is -1, below the valid codes, so a test against NumUsages alone does not catch it.
class Usage {
 public:
  enum Code { Immutable = 0, Dynamic, Stream, NumUsages, InvalidUsage = -1 };
};

// The invalid code is -1 here as well, and TextureAttrs starts out with it, so a type has to be
// set before the record describes a texture.
class TextureType {
 public:
  enum Code {
    Texture2D = 0,
    TextureCube,
    Texture3D,
    TextureArray,
    TextureExternal,
    TextureRectangle,
    NumTextureTypes,
    InvalidTextureType = -1
  };
};

// SamplerState stores these in two bits, so real modes must stay within 0 to 3.
class TextureWrapMode {
 public:
  enum Code { ClampToEdge = 0, Repeat, MirroredRepeat, NumTextureWrapModes, InvalidTextureWrapMode };
};

// With the count (6) and the invalid code (7) the values just fill the three bits in SamplerState;
// one more mode would push the invalid code out of range. In OpenGL the mipmap modes are valid for
// minification only.
class TextureFilterMode {
 public:
  enum Code {
    Nearest = 0,
    Linear,
    NearestMipmapNearest,
    NearestMipmapLinear,
    LinearMipmapNearest,
    LinearMipmapLinear,
    NumTextureFilterModes,
    InvalidTextureFilterMode
  };
};

class ShaderStage {
 public:
  enum Code { VS = 0, FS, NumShaderStages, InvalidShaderStage = -1 };
};

// NumShaderLangs repeats GfxConfig::NumShaderLangs, so the two have to change together.
class ShaderLang {
 public:
  // Slot 1 holds "#version 330" sources, slot 2 "#version 300 es" sources.
  enum Code { Slot0 = 0, GLSL330 = 1, GLSLES3 = 2, Slot3 = 3, Slot4 = 4, NumShaderLangs = 5, InvalidShaderLang };
};

class VertexStepFunction {
 public:
  enum Code { PerVertex = 0, PerInstance, NumVertexStepFunctions, InvalidVertexStepFunction };
};

// BlendState keeps a factor in five bits, enough for values up to 31. The BlendColor and
// BlendAlpha codes refer to a constant colour for which BlendState has no field.
class BlendFactor {
 public:
  enum Code {
    Zero = 0,
    One,
    SrcColor,
    OneMinusSrcColor,
    SrcAlpha,
    OneMinusSrcAlpha,
    DstColor,
    OneMinusDstColor,
    DstAlpha,
    OneMinusDstAlpha,
    SrcAlphaSaturated,
    BlendColor,
    OneMinusBlendColor,
    BlendAlpha,
    OneMinusBlendAlpha,
    NumBlendFactors,
    InvalidBlendFactor
  };
};

// In OpenGL, Subtract takes destination from source and ReverseSubtract takes source from
// destination.
class BlendOperation {
 public:
  enum Code { Add = 0, Subtract, ReverseSubtract, NumBlendOperations, InvalidBlendOperation };
};

// Never is 0, so a merely zeroed state would reject everything; this is why DepthStencilState sets
// Always explicitly.
class CompareFunc {
 public:
  enum Code {
    Never = 0,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always,
    NumCompareFuncs,
    InvalidCompareFunc
  };
};

// The Clamp codes stop at the ends of the range, while the Wrap codes run over: with 8 stencil
// bits IncrWrap turns 255 into 0.
class StencilOp {
 public:
  enum Code { Keep = 0, Zero, Replace, IncrClamp, DecrClamp, Invert, IncrWrap, DecrWrap, NumStencilOps, InvalidStencilOp };
};

class Face {
 public:
  enum Code { Front = 0, Back, Both, NumFaceCodes, InvalidFace };
};

// Each channel is one bit, so masks combine with OR. The colour channels take the lowest four,
// which makes RGBA 15 and lets it fit BlendState's write mask.
class PixelChannel {
 public:
  typedef uint32_t Mask;
  enum Bits : Mask {
    None = 0,
    Alpha = 1 << 0,
    Blue = 1 << 1,
    Green = 1 << 2,
    Red = 1 << 3,
    Depth = 1 << 4,
    Stencil = 1 << 5,

    RGBA = Red | Green | Blue | Alpha,
    RGB = Red | Green | Blue,
    RG = Red | Green,
    R = Red,
    DepthStencil = Depth | Stencil,
  };
};

// Inserting or moving a code shifts the locations and must be matched in the name table of
// ToString.
class VertexAttr {
 public:
  enum Code {
    Position = 0,
    Normal,
    TexCoord0,
    TexCoord1,
    TexCoord2,
    TexCoord3,
    Tangent,
    Binormal,
    Weights,
    Indices,
    Color0,
    Color1,
    Instance0,
    Instance1,
    Instance2,
    Instance3,

    NumVertexAttrs,
    InvalidVertexAttr = NumVertexAttrs + 1
  };
  // The attribute name the GL back end binds to the location of the same number.
  static const char* ToString(Code c);
};

// A code stands for a whole vertex element: Float3 is 12 bytes, not the 4 of a single float.
class VertexFormat {
 public:
  enum Code {
    Float = 0,
    Float2,
    Float3,
    Float4,
    Byte4,
    Byte4N,
    UByte4,
    UByte4N,
    Short2,
    Short2N,
    Short4,
    Short4N,
    UInt10_2N,

    NumVertexFormats,
    InvalidVertexFormat = NumVertexFormats + 1
  };
  // Byte size of one component of the format.
  static int32_t ByteSize(Code c);
};

// The order carries meaning, because IsCompressedFormat tests ranges of codes. BlendState stores a
// code in eight bits, so values must stay below 256.
class PixelFormat {
 public:
  enum Code {
    RGBA8 = 0,
    RGB8,
    RGBA16,
    RGB16,
    RGBA4,
    R5G6B5,
    R5G5B5A1,
    R10G10B10A2,
    RGBA32F,
    RGBA16F,
    RG32F,
    R32F,
    R16F,
    RG8,
    RG16,
    R8,
    R16,
    DXT1,
    DXT3,
    DXT5,
    DEPTH,
    DEPTHSTENCIL,
    PVRTC2_RGB,
    PVRTC4_RGB,
    PVRTC2_RGBA,
    PVRTC4_RGBA,
    ETC2_RGB8,
    ETC2_SRGB8,
    BGRA8,
    BGRA16,
    BGRA4,
    B5G5R5A1,
    B10G10R10A2,
    BGRA16F,
    BGRA32F,

    NumPixelFormats,
    // Also the no-depth-buffer value of a texture setup.
    InvalidPixelFormat = NumPixelFormats + 1,
    // Shares the value 36 with InvalidPixelFormat, so the two cannot be told apart.
    None = InvalidPixelFormat,
  };

  static bool IsValidTextureDepthFormat(Code c) { return c == DEPTH || c == DEPTHSTENCIL; }
  static bool IsDepthStencilFormat(Code c) { return c == DEPTHSTENCIL; }
  // The two ranges, 17 to 19 and 22 to 27, leave out DEPTH (20) and DEPTHSTENCIL (21) between
  // them. A new compressed format has to be placed inside one of them.
  static bool IsCompressedFormat(Code c) { return (c >= DXT1 && c <= DXT5) || (c >= PVRTC2_RGB && c <= ETC2_SRGB8); }
  // Bytes per pixel; a compressed format, RG16 or an invalid code ends the process.
  static int32_t ByteSize(Code c);
  // Bytes per row of width pixels.
  static int32_t RowPitch(Code c, int32_t width);
  // Bits of one channel; 0 when the format lacks it.
  static int8_t NumBits(Code c, PixelChannel::Bits channel);
};

}  // namespace Torvik
