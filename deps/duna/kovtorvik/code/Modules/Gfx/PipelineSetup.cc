/*
 * Fills a pipeline record with its shader and the layout in slot 0.
 */
#include "Gfx/PipelineSetup.h"

namespace Torvik {

PipelineSetup PipelineSetup::FromLayoutAndShader(const VertexLayout& layout, const Id& shader) {
  PipelineSetup setup;
  setup.Layouts[0] = layout;
  setup.Shader = shader;
  return setup;
}

}  // namespace Torvik
