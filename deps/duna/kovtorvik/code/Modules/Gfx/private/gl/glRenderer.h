// The OpenGL renderer: a shadow of every GL state it changes, so that each
// state-setting call reaches GL only on a difference: passes and their
// clears, viewport, draw state, draws, buffer and texture updates, read-back,
// blits and the frame commit.
#pragma once

#include <cstdint>

#include <glm/vec4.hpp>

#include "Gfx/GfxAttrs.h"
#include "Gfx/GfxFeature.h"
#include "Gfx/GfxSetup.h"
#include "Gfx/GfxStates.h"
#include "Gfx/private/gfxPointers.h"
#include "Gfx/private/gl/glBlitter.h"
#include "Gfx/private/gl/gfxLoader.h"
#include "Gfx/private/gl/glResource.h"

namespace Torvik {
namespace _priv {

class glRenderer {
 public:
  static const int32_t MaxTextureSamplers = 16;

  void setup(const GfxSetup& setup, const gfxPointers& ptrs);
  void discard();
  bool isValid() const { return this->valid; }

  // GL and the cache back to the defaults of setup.
  void resetStateCache();
  void invalidateMeshState();
  void invalidateShaderState();
  void invalidateTextureState();
  // Binds a program through the cache.
  void useProgram(GLuint prog);

  bool queryFeature(GfxFeature::Code feature) const;
  // Only MaxTextureSize is answered; any other number ends the process.
  int32_t queryGPULimit(GPUCapability::CapabilityNumber number) const;
  void waitFinish();

  void commitFrame();
  void applyViewPort(int32_t x, int32_t y, int32_t width, int32_t height, bool originTopLeft);
  // A null pass is the display.
  void beginPass(renderPass* pass, const PassAction& action);
  void endPass();
  void readFrame(int32_t x, int32_t y, int32_t width, int32_t height, PixelFormat::Code format, void* buffer,
                 renderPass* pass, int32_t attachmentIndex);
  // At least one side must be a pass; a null side is the display.
  void blit(int32_t srcX0, int32_t srcY0, int32_t srcX1, int32_t srcY1, int32_t dstX0, int32_t dstY0, int32_t dstX1,
            int32_t dstY1, renderPass* srcPass, renderPass* dstPass);
  void applyDrawState(pipeline* pip, mesh** meshes, int32_t numMeshes);
  void applyUniformBlock(ShaderStage::Code stage, int32_t bindSlot, uint32_t layoutHash, const uint8_t* data,
                         int32_t byteSize);
  void applyTextures(ShaderStage::Code stage, texture** textures, int32_t numTextures);
  void draw(int32_t baseElement, int32_t numElements, int32_t numInstances);
  void draw(int32_t primGroupIndex, int32_t numInstances);
  void updateVertices(mesh* msh, const void* data, int32_t numBytes);
  void updateIndices(mesh* msh, const void* data, int32_t numBytes);
  void updateTexture(texture* tex, const void* data, const ImageDataAttrs& offsetsAndSizes);

  const Torvik::DisplayAttrs& passAttrs() const { return this->rpAttrs; }
  bool inPass() const { return this->rpValid; }

  // The cached bindings, for the back end and its tests.
  GLuint cachedProgram() const { return this->curProgram; }
  GLuint cachedTexture(int32_t unit) const { return this->samplers2D[unit]; }
  GLuint globalVertexArray() const { return this->globalVAO; }

 private:
  void setupDepthStencilState();
  void setupBlendState();
  void setupRasterizerState();
  void setupVertexAttributes();
  void applyStencilState(const DepthStencilState& state, const StencilState& face, GLenum glFace);
  void bindVertexBuffer(GLuint vb);
  void bindIndexBuffer(GLuint ib);
  void updateBuffer(mesh* msh, int32_t which, GLenum target, const void* data, int32_t numBytes);

  bool valid = false;
  gfxPointers pointers;
  GLuint globalVAO = 0;
  int32_t frameIndex = 0;
  bool rpValid = false;
  Torvik::DisplayAttrs rpAttrs;
  GfxSetup gfxSetup;
  OpenGLBlitter blitter;

  renderPass* curRenderPass = nullptr;
  pipeline* curPipeline = nullptr;
  mesh* curPrimaryMesh = nullptr;

  BlendState blendState;
  DepthStencilState depthStencilState;
  RasterizerState rasterizerState;
  GLint viewPortX = 0;
  GLint viewPortY = 0;
  GLint viewPortWidth = 0;
  GLint viewPortHeight = 0;
  glm::vec4 blendColor = glm::vec4(1.0f);
  GLuint vertexBuffer = 0;
  GLuint indexBuffer = 0;
  GLuint curProgram = 0;
  GLuint samplers2D[MaxTextureSamplers] = {};
  glVertexAttr glAttrs[VertexAttr::NumVertexAttrs];
  GLuint glAttrVBs[VertexAttr::NumVertexAttrs] = {};
};

// For the display manager, whose sources cannot see the GL names.
void glRendererResetStateCache(glRenderer* renderer);

}  // namespace _priv
}  // namespace Torvik
