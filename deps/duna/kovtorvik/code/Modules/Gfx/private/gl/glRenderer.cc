#include "Gfx/private/gl/glRenderer.h"

#include <cstdlib>

#include "Core/Log.h"
#include "Gfx/private/gl/glCaps.h"

namespace Torvik {
namespace _priv {

void glRenderer::setup(const GfxSetup& setup, const gfxPointers& ptrs) {
  this->valid = true;
  this->pointers = ptrs;
  this->gfxSetup = setup;
  this->frameIndex = 0;
  if (!glCaps::IsFlavour(glCaps::GLES2)) {
    glGenVertexArrays(1, &this->globalVAO);
    glBindVertexArray(this->globalVAO);
  }
  glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
  this->setupDepthStencilState();
  this->setupBlendState();
  this->setupRasterizerState();
  this->setupVertexAttributes();
}

void glRenderer::discard() {
  this->setupVertexAttributes();
  glUseProgram(0);
  this->curRenderPass = nullptr;
  this->curPipeline = nullptr;
  this->curPrimaryMesh = nullptr;
  this->curProgram = 0;
  for (GLuint& tex : this->samplers2D) tex = 0;
  if (!glCaps::IsFlavour(glCaps::GLES2) && this->globalVAO) {
    glDeleteVertexArrays(1, &this->globalVAO);
    this->globalVAO = 0;
  }
  this->pointers = gfxPointers();
  this->valid = false;
}

void glRenderer::resetStateCache() {
  if (!glCaps::IsFlavour(glCaps::GLES2)) glBindVertexArray(this->globalVAO);
  this->setupDepthStencilState();
  this->setupBlendState();
  this->setupRasterizerState();
  this->setupVertexAttributes();
  glUseProgram(0);
  this->curProgram = 0;
  for (GLuint& tex : this->samplers2D) tex = 0;
}

void glRenderer::invalidateMeshState() { this->setupVertexAttributes(); }

void glRenderer::invalidateShaderState() {
  glUseProgram(0);
  this->curProgram = 0;
}

void glRenderer::invalidateTextureState() {
  for (GLuint& tex : this->samplers2D) tex = 0;
}

void glRenderer::useProgram(GLuint prog) {
  if (prog != this->curProgram) {
    this->curProgram = prog;
    glUseProgram(prog);
  }
}

bool glRenderer::queryFeature(GfxFeature::Code feature) const { return glCaps::QueryFeature(feature); }

int32_t glRenderer::queryGPULimit(GPUCapability::CapabilityNumber number) const {
  if (number == GPUCapability::MaxTextureSize) return glCaps::GetLimit(glCaps::MaxTextureSize);
  Log::Error("capabilityNumber :%d has no implementation\n", static_cast<int>(number));
  abort();
}

void glRenderer::waitFinish() { glFinish(); }

void glRenderer::setupDepthStencilState() {
  this->depthStencilState = DepthStencilState();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glDepthMask(GL_FALSE);
  glDisable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glStencilMask(0xFFFFFFFF);
}

void glRenderer::setupBlendState() {
  this->blendState = BlendState();
  glDisable(GL_BLEND);
  glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  this->blendColor = glm::vec4(1.0f, 1.0f, 1.0f, 1.0f);
  glBlendColor(1.0f, 1.0f, 1.0f, 1.0f);
}

void glRenderer::setupRasterizerState() {
  this->rasterizerState = RasterizerState();
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CW);
  glCullFace(GL_BACK);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_DITHER);
  glEnable(GL_MULTISAMPLE);
}

void glRenderer::setupVertexAttributes() {
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  this->vertexBuffer = 0;
  this->indexBuffer = 0;
  for (int32_t i = 0; i < VertexAttr::NumVertexAttrs; i++) {
    if (this->glAttrs[i].enabled) glDisableVertexAttribArray(this->glAttrs[i].index);
    this->glAttrs[i] = glVertexAttr();
    this->glAttrVBs[i] = 0;
  }
}

}  // namespace _priv
}  // namespace Torvik
