// The front-end halves of the graphics resources: the common header (Id,
// state, frame stamp), a copy of the setup, and the attributes every back end
// fills.
#pragma once

#include <cstdint>

#include "Gfx/GfxAttrs.h"
#include "Gfx/GfxTypes.h"
#include "Gfx/MeshSetup.h"
#include "Gfx/PassSetup.h"
#include "Gfx/PipelineSetup.h"
#include "Gfx/ShaderSetup.h"
#include "Gfx/TextureSetup.h"
#include "Gfx/VertexLayout.h"

namespace Torvik {
namespace _priv {

// Only pointers to these are held below, so the back end's headers are not needed here.
class shader;
class texture;

template <class SETUP>
class resourceBase {
 public:
  typedef SETUP SetupType;

  Torvik::Id Id;
  // ResourcePool writes this together with Id and FrameCount. It takes Initial to mean a free slot
  // when it lowers its highest used slot.
  ResourceState::Code State = ResourceState::Initial;
  // The pool's frame counter at the last state change, not a number of frames lived.
  int32_t FrameCount = 0;
  SETUP Setup;

  // Resets the setup alone; Id, State and FrameCount stay, being the pool's to change. It is not
  // virtual, so a call through this base skips the derived fields.
  void Clear() { this->Setup = SETUP(); }
};

struct VertexBufferAttrs {
  int32_t NumVertices = 0;
  VertexLayout Layout;
  Usage::Code BufferUsage = Usage::InvalidUsage;
};

struct IndexBufferAttrs {
  int32_t NumIndices = 0;
  IndexType::Code Type = IndexType::InvalidIndexType;
  Usage::Code BufferUsage = Usage::InvalidUsage;
};

class meshBase : public resourceBase<MeshSetup> {
 public:
  VertexBufferAttrs vertexBufferAttrs;
  IndexBufferAttrs indexBufferAttrs;
  int32_t numPrimGroups = 0;
  PrimitiveGroup primGroups[GfxConfig::MaxNumPrimGroups];

  void Clear();
};

class shaderBase : public resourceBase<ShaderSetup> {};

class textureBase : public resourceBase<TextureSetup> {
 public:
  TextureAttrs textureAttrs;

  void Clear();
};

class pipelineBase : public resourceBase<PipelineSetup> {
 public:
  // Resolved from Setup.Shader when the pipeline is made; null when it did not resolve.
  _priv::shader* shd = nullptr;

  void Clear();
};

// The textures are borrowed: Clear() nulls the pointers and deletes nothing.
class renderPassBase : public resourceBase<PassSetup> {
 public:
  texture* colorTextures[GfxConfig::MaxNumColorAttachments] = {nullptr, nullptr, nullptr, nullptr};
  texture* depthStencilTexture = nullptr;

  void Clear();
};

// Hides the base version, hence the explicit call at the end; without it the old setup would
// survive into the slot's next use.
inline void meshBase::Clear() {
  this->vertexBufferAttrs = VertexBufferAttrs();
  this->indexBufferAttrs = IndexBufferAttrs();
  this->numPrimGroups = 0;
  for (PrimitiveGroup& group : this->primGroups) group = PrimitiveGroup();
  resourceBase<MeshSetup>::Clear();
}

inline void textureBase::Clear() {
  this->textureAttrs = TextureAttrs();
  resourceBase<TextureSetup>::Clear();
}

inline void pipelineBase::Clear() {
  this->shd = nullptr;
  resourceBase<PipelineSetup>::Clear();
}

inline void renderPassBase::Clear() {
  for (texture*& tex : this->colorTextures) tex = nullptr;
  this->depthStencilTexture = nullptr;
  resourceBase<PassSetup>::Clear();
}

}  // namespace _priv
}  // namespace Torvik
