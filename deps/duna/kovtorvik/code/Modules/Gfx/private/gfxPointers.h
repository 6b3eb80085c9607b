// The parts of one graphics state, handed to each of them at set-up. Holds
// no GL types, so Qt's GL headers may come with it.
#pragma once

namespace Torvik {
namespace _priv {

template <class RESOURCE>
class ResourcePool;
class mesh;
class shader;
class texture;
class pipeline;
class renderPass;
class glRenderer;
class qtDisplayMgr;
class gfxResourceContainer;

typedef ResourcePool<mesh> meshPool;
typedef ResourcePool<shader> shaderPool;
typedef ResourcePool<texture> texturePool;
typedef ResourcePool<pipeline> pipelinePool;
typedef ResourcePool<renderPass> renderPassPool;

struct gfxPointers {
  glRenderer* renderer = nullptr;
  qtDisplayMgr* displayMgr = nullptr;
  gfxResourceContainer* resContainer = nullptr;
  _priv::meshPool* meshPool = nullptr;
  _priv::shaderPool* shaderPool = nullptr;
  _priv::texturePool* texturePool = nullptr;
  _priv::pipelinePool* pipelinePool = nullptr;
  _priv::renderPassPool* renderPassPool = nullptr;
};

}  // namespace _priv
}  // namespace Torvik
