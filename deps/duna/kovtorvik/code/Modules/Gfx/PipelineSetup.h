// How a pipeline is created.
#pragma once

#include <glm/vec4.hpp>

#include "Gfx/GfxStates.h"
#include "Gfx/GfxTypes.h"
#include "Gfx/VertexLayout.h"
#include "Resource/Locator.h"

namespace Torvik {

class PipelineSetup {
 public:
  Torvik::Locator Locator;
  Torvik::BlendState BlendState;
  glm::vec4 BlendColor = glm::vec4(1.0f, 1.0f, 1.0f, 1.0f);
  Torvik::DepthStencilState DepthStencilState;
  Torvik::RasterizerState RasterizerState;
  // FromLayoutAndShader fills slot 0 only; the other layouts stay without components until the
  // caller sets them.
  VertexLayout Layouts[GfxConfig::MaxNumInputMeshes];
  PrimitiveType::Code PrimType = PrimitiveType::Triangles;
  // Invalid until set. The factory turns it into a shader pointer when the pipeline is created.
  Id Shader;

  static PipelineSetup FromLayoutAndShader(const VertexLayout& layout, const Id& shader);
};

}  // namespace Torvik
