/*
 * Resets the GL-side fields of the resources to their defaults and keeps a shader's tables from
 * uniform block and texture slots to GL locations and units. No Clear here calls GL, so names must
 * be deleted first or they leak; destroyTexture works in that order. The bind methods fill the
 * tables and the getters read them through the same range checks, so a slot outside a table is
 * refused on writing and reads as -1.
 */
#include "Gfx/private/gl/glResource.h"

#include "Core/Log.h"

namespace Torvik {
namespace _priv {

void glMesh::Clear() {
  for (buffer& buf : this->buffers) buf = buffer();
  meshBase::Clear();
}

void glShader::Clear() {
  this->glProgram = 0;
  // Unmapped entries are -1 because 0 is a valid uniform location and a valid texture unit.
  for (auto& stage : this->uniformMappings) {
    for (GLint& location : stage) location = -1;
  }
  for (int32_t& unit : this->samplerMappings) unit = -1;
  shaderBase::Clear();
}

namespace {

// The sampler table holds the vertex stage's slots, then the fragment stage's;
// -1 for a stage or slot outside the table.
int32_t samplerIndex(ShaderStage::Code bindStage, int32_t bindSlot) {
  if (bindStage == ShaderStage::VS && bindSlot >= 0 && bindSlot < GfxConfig::MaxNumVertexShaderTextures) {
    return bindSlot;
  }
  if (bindStage == ShaderStage::FS && bindSlot >= 0 && bindSlot < GfxConfig::MaxNumFragmentShaderTextures) {
    // Fragment slots follow the vertex slots: with 8 vertex slots, fragment slot 3 is entry 11, so
    // the same slot number in both stages never collides.
    return GfxConfig::MaxNumVertexShaderTextures + bindSlot;
  }
  return -1;
}

bool validStage(ShaderStage::Code bindStage) { return bindStage == ShaderStage::VS || bindStage == ShaderStage::FS; }

}  // namespace

bool glShader::bindUniformBlock(ShaderStage::Code bindStage, int32_t bindSlot, GLint glUniformLocation) {
  if (!validStage(bindStage) || bindSlot < 0 || bindSlot >= MaxUBsPerStage) {
    Log::Warn("uniform block slot %d of stage %d is outside the table, will be ignored!\n", bindSlot,
              static_cast<int>(bindStage));
    return false;
  }
  this->uniformMappings[bindStage][bindSlot] = glUniformLocation;
  return true;
}

bool glShader::bindSampler(ShaderStage::Code bindStage, int32_t bindSlot, int32_t textureUnit) {
  int32_t index = samplerIndex(bindStage, bindSlot);
  if (index < 0) {
    Log::Warn("texture slot %d of stage %d is outside the table, will be ignored!\n", bindSlot,
              static_cast<int>(bindStage));
    return false;
  }
  this->samplerMappings[index] = textureUnit;
  return true;
}

GLint glShader::getUniformLocation(ShaderStage::Code bindStage, int32_t bindSlot) const {
  if (!validStage(bindStage) || bindSlot < 0 || bindSlot >= MaxUBsPerStage) return -1;
  return this->uniformMappings[bindStage][bindSlot];
}

int32_t glShader::getSamplerIndex(ShaderStage::Code bindStage, int32_t bindSlot) const {
  int32_t index = samplerIndex(bindStage, bindSlot);
  return index < 0 ? -1 : this->samplerMappings[index];
}

void glTexture::Clear() {
  this->nativeHandles = false;
  this->glTarget = 0;
  this->glDepthRenderbuffer = 0;
  this->glMSAARenderbuffer = 0;
  this->glMSAATexture = false;
  this->updateFrameIndex = -1;
  // One slot is only the resting value; initTexture sets 0, 1 or 2.
  this->numSlots = 1;
  this->activeSlot = 0;
  this->glTextures[0] = this->glTextures[1] = 0;
  textureBase::Clear();
}

void glPipeline::Clear() {
  for (glVertexAttr& attr : this->glAttrs) attr = glVertexAttr();
  this->glPrimType = 0;
  pipelineBase::Clear();
}

void glRenderPass::Clear() {
  this->glFramebuffer = 0;
  for (GLuint& fb : this->glMSAAResolveFramebuffers) fb = 0;
  renderPassBase::Clear();
}

}  // namespace _priv
}  // namespace Torvik
