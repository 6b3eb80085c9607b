// Attribute records of the graphics module: primitive groups, pass actions,
// display, texture and image-data attributes, native info and draw state.
#pragma once

#include <cstdint>

#include <glm/vec4.hpp>

#include "Core/String/String.h"
#include "Gfx/GfxTypes.h"
#include "Resource/Locator.h"

namespace Torvik {

struct PrimitiveGroup {
  int32_t BaseElement = 0;
  int32_t NumElements = 0;
  PrimitiveGroup() = default;
  PrimitiveGroup(int32_t baseElement, int32_t numElements) : BaseElement(baseElement), NumElements(numElements) {}
};

// What BeginPass does to the target's contents.
struct PassAction {
  enum Flag : uint16_t {
    ClearC0 = 1 << 0,
    ClearC1 = 1 << 1,
    ClearC2 = 1 << 2,
    ClearC3 = 1 << 3,
    ClearDS = 1 << 8,
    ClearAll = ClearC0 | ClearC1 | ClearC2 | ClearC3 | ClearDS,
  };

  glm::vec4 Color[GfxConfig::MaxNumColorAttachments];
  float Depth = 1.0f;
  uint8_t Stencil = 0;
  uint16_t Flags = ClearAll;

  PassAction();
  // Every colour attachment cleared to color, with depth and stencil.
  static PassAction Clear(const glm::vec4& color = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), float depth = 1.0f,
                          uint8_t stencil = 0);
};

struct TextureAttrs {
  Torvik::Locator Locator;
  TextureType::Code Type = TextureType::InvalidTextureType;
  PixelFormat::Code ColorFormat = PixelFormat::InvalidPixelFormat;
  PixelFormat::Code DepthFormat = PixelFormat::InvalidPixelFormat;
  int32_t SampleCount = 1;
  Usage::Code TextureUsage = Usage::InvalidUsage;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Depth = 0;
  int32_t NumMipMaps = 1;
  bool IsRenderTarget = false;
  bool HasDepthBuffer = false;
};

// Size and formats of a drawing target.
struct DisplayAttrs {
  int32_t WindowWidth = 0;
  int32_t WindowHeight = 0;
  int32_t WindowPosX = 0;
  int32_t WindowPosY = 0;
  int32_t FramebufferWidth = 0;
  int32_t FramebufferHeight = 0;
  double DevicePixelRatio = 1.0;
  PixelFormat::Code ColorPixelFormat = PixelFormat::RGBA8;
  PixelFormat::Code DepthPixelFormat = PixelFormat::DEPTHSTENCIL;
  int32_t SampleCount = 1;
  bool Windowed = true;
  int32_t SwapInterval = 1;
  String WindowTitle;

  static DisplayAttrs FromTextureAttrs(const TextureAttrs& texAttrs);
};

// Where each face and mip level lies in a block of pixel data.
struct ImageDataAttrs {
  int32_t NumFaces = 0;
  int32_t NumMipMaps = 0;
  int32_t Offsets[GfxConfig::MaxNumFaces][GfxConfig::MaxNumTextureMipMaps];
  int32_t Sizes[GfxConfig::MaxNumFaces][GfxConfig::MaxNumTextureMipMaps];
  ImageDataAttrs();
};

// Native GL objects behind a texture or a render pass.
struct ResourceNativeInfo {
  struct Attachment {
    uint32_t Texture = 0;
    uint32_t ResolveFramebuffer = 0;
  };
  uint16_t Type = 0;
  Attachment Attachments[GfxConfig::MaxNumColorAttachments];
  uint32_t Framebuffer = 0;
  int32_t NumAttachments = 0;
  bool IsMultisample = false;
  uint32_t NativeTexture = 0;
};

// Resources bound for the next draws; each array is used up to its first invalid Id.
struct DrawState {
  Id Pipeline;
  Id Mesh[GfxConfig::MaxNumInputMeshes];
  Id VSTexture[GfxConfig::MaxNumVertexShaderTextures];
  Id FSTexture[GfxConfig::MaxNumFragmentShaderTextures];
};

}  // namespace Torvik
