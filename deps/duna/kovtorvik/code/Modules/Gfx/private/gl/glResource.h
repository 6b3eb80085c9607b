// The OpenGL halves of the graphics resources: GL names, buffer slots and the
// precomputed vertex attribute records.
#pragma once

#include <cstdint>

#include "Gfx/private/gl/gfxLoader.h"
#include "Gfx/private/resourceBase.h"

namespace Torvik {
namespace _priv {

// One vertex attribute location as a pipeline binds it; compared field by
// field by the renderer.
struct glVertexAttr {
  uint8_t index = 0;
  uint8_t enabled = 0;
  uint8_t vbIndex = 0;
  uint8_t divisor = 0;
  uint8_t stride = 0;
  uint8_t size = 0;
  uint8_t normalized = 0;
  uint32_t offset = 0;
  GLenum type = 0;

  bool operator==(const glVertexAttr& rhs) const {
    return this->index == rhs.index && this->enabled == rhs.enabled && this->vbIndex == rhs.vbIndex &&
           this->divisor == rhs.divisor && this->stride == rhs.stride && this->size == rhs.size &&
           this->normalized == rhs.normalized && this->offset == rhs.offset && this->type == rhs.type;
  }
  bool operator!=(const glVertexAttr& rhs) const { return !(*this == rhs); }
};

class glMesh : public meshBase {
 public:
  static const int32_t MaxNumSlots = 2;
  struct buffer {
    int32_t updateFrameIndex = -1;
    uint8_t numSlots = 1;
    uint8_t activeSlot = 0;
    GLuint glBuffers[MaxNumSlots] = {0, 0};
  };
  enum { vb = 0, ib = 1, numBuffers = 2 };
  buffer buffers[numBuffers];

  void Clear();
};

class glShader : public shaderBase {
 public:
  GLuint glProgram = 0;

  void Clear();
  // Stage VS or FS, slot 0 to 3; anything else is warned about and ignored.
  bool bindUniformBlock(ShaderStage::Code bindStage, int32_t bindSlot, GLint glUniformLocation);
  // Stage VS (slots 0 to 7) or FS (slots 0 to 15); anything else is warned about and ignored.
  bool bindSampler(ShaderStage::Code bindStage, int32_t bindSlot, int32_t textureUnit);
  // -1 when the block or texture is not mapped.
  GLint getUniformLocation(ShaderStage::Code bindStage, int32_t bindSlot) const;
  int32_t getSamplerIndex(ShaderStage::Code bindStage, int32_t bindSlot) const;

  static const int32_t MaxUBsPerStage = 4;
  static const int32_t MaxTexturesPerStage = GfxConfig::MaxNumFragmentShaderTextures;
  // The units a program may use in all: the renderer caches 16.
  static const int32_t MaxTextureUnits = 16;

 private:
  GLint uniformMappings[ShaderStage::NumShaderStages][MaxUBsPerStage];
  int32_t samplerMappings[GfxConfig::MaxNumVertexShaderTextures + GfxConfig::MaxNumFragmentShaderTextures];

 public:
  glShader() { this->Clear(); }
};

class glTexture : public textureBase {
 public:
  static const int32_t MaxNumSlots = 2;
  bool nativeHandles = false;
  GLenum glTarget = 0;
  GLuint glDepthRenderbuffer = 0;
  GLuint glMSAARenderbuffer = 0;
  bool glMSAATexture = false;
  int32_t updateFrameIndex = -1;
  uint8_t numSlots = 1;
  uint8_t activeSlot = 0;
  GLuint glTextures[MaxNumSlots] = {0, 0};

  void Clear();
};

class glPipeline : public pipelineBase {
 public:
  glVertexAttr glAttrs[VertexAttr::NumVertexAttrs];
  GLenum glPrimType = 0;

  void Clear();
};

class glRenderPass : public renderPassBase {
 public:
  GLuint glFramebuffer = 0;
  GLuint glMSAAResolveFramebuffers[GfxConfig::MaxNumColorAttachments] = {0, 0, 0, 0};

  void Clear();
};

}  // namespace _priv
}  // namespace Torvik
