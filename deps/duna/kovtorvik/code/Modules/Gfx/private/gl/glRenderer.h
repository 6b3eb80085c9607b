// The OpenGL renderer: a shadow of every GL state it changes, so that each
// state-setting call reaches GL only on a difference. Here: set-up and
// discard, the state-cache resets the factory and the display manager call,
// program binding and the capability queries.
#pragma once

#include <cstdint>

#include <glm/vec4.hpp>

#include "Gfx/GfxAttrs.h"
#include "Gfx/GfxFeature.h"
#include "Gfx/GfxSetup.h"
#include "Gfx/GfxStates.h"
#include "Gfx/private/gfxPointers.h"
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

  // The cached bindings, for the back end and its tests.
  GLuint cachedProgram() const { return this->curProgram; }
  GLuint cachedTexture(int32_t unit) const { return this->samplers2D[unit]; }
  GLuint globalVertexArray() const { return this->globalVAO; }

 private:
  void setupDepthStencilState();
  void setupBlendState();
  void setupRasterizerState();
  void setupVertexAttributes();

  bool valid = false;
  gfxPointers pointers;
  GLuint globalVAO = 0;
  int32_t frameIndex = 0;
  bool rpValid = false;
  Torvik::DisplayAttrs rpAttrs;
  GfxSetup gfxSetup;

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

}  // namespace _priv
}  // namespace Torvik
