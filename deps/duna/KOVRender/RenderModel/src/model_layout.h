// Where a sub-model of a composite model lies in the output: a corner- or
// centre-anchored rectangle whose values are viewport fractions or points.
#pragma once

#include <cstdint>

#include <glm/glm.hpp>

namespace kovrender {

class ModelLayout {
 public:
  // A corner-anchored layout of fractions.
  ModelLayout(float x, float y, float width, float height);

  // Corner at the top left (y down), viewport x and y not added.
  glm::vec4 ResolveInputFrame(const glm::vec4& viewport, float scale) const;
  // The same with y counted from the bottom.
  glm::vec4 ResolveRenderFrame(const glm::vec4& viewport, float scale) const;

  // 0: x and y are the corner; 1: the centre.
  int32_t anchor = 0;
  int32_t xRelative = 1;
  union { float f; int32_t i; } x;
  int32_t yRelative = 1;
  union { float f; int32_t i; } y;
  int32_t widthRelative = 1;
  union { float f; int32_t i; } width;
  int32_t heightRelative = 1;
  union { float f; int32_t i; } height;
};

}  // namespace kovrender
