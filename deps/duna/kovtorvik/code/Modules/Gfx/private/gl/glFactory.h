// Makes and destroys the OpenGL objects of textures, render passes, meshes,
// shaders and pipelines. Runs on the context thread only.
#pragma once

#include <cstdint>

#include "Gfx/private/gfxFactoryBase.h"
#include "Gfx/private/gl/gfxLoader.h"

namespace Torvik {
namespace _priv {

class glFactory : public gfxFactoryBase {
 public:
  ResourceState::Code initTexture(texture* tex, const void* data, int32_t size);
  void destroyTexture(texture* tex);
  ResourceState::Code initRenderPass(renderPass* rp);
  void destroyRenderPass(renderPass* rp);

  ResourceState::Code initMesh(mesh* msh, const void* data, int32_t size);
  void destroyMesh(mesh* msh);
  ResourceState::Code initShader(shader* shd);
  void destroyShader(shader* shd);
  ResourceState::Code initPipeline(pipeline* pip);
  void destroyPipeline(pipeline* pip);

  // One GL buffer with data (or uninitialised), made around mesh-state invalidations.
  GLuint createBuffer(GLenum type, const void* data, uint32_t dataSize, Usage::Code usage);

  // The full-screen quad (no setup record of the engine asks for it).
  void createFullscreenQuad(mesh* msh);

 private:
  void attachFramebufferTextures(renderPass* rp, bool msaaRoute);
  void createStandardMesh(mesh* msh, const void* data);
  GLuint compileShader(ShaderStage::Code stage, const char* source, int32_t sourceLen);
};

}  // namespace _priv
}  // namespace Torvik
