/*
 * Resolves a layout of viewport fractions or scaled points into a rectangle, with y counted from
 * the top or the bottom.
 */
#include "model_layout.h"

#include <algorithm>

namespace kovrender {

ModelLayout::ModelLayout(float x0, float y0, float w, float h) {
  x.f = x0;
  y.f = y0;
  width.f = w;
  height.f = h;
}

glm::vec4 ModelLayout::ResolveInputFrame(const glm::vec4& v, float s) const {
  // Fractional sizes never fall below 1; sizes in points have no such floor.
  const float w = widthRelative ? std::max(1.0f, width.f * v.z) : float(width.i) * s;
  const float h = heightRelative ? std::max(1.0f, height.f * v.w) : float(height.i) * s;
  const float px = xRelative ? x.f * v.z : float(x.i) * s;
  const float py = yRelative ? y.f * v.w : float(y.i) * s;
  if (anchor == 1) return glm::vec4(float(double(px) - double(w) * 0.5), float(double(py) - double(h) * 0.5), w, h);
  if (anchor == 0) return glm::vec4(px, py, w, h);
  return glm::vec4(0.0f, 0.0f, w, h);
}

glm::vec4 ModelLayout::ResolveRenderFrame(const glm::vec4& v, float s) const {
  glm::vec4 f = ResolveInputFrame(v, s);
  // With viewport height 1000, y 100 and height 300 give 600.
  f.y = v.w - f.y - f.w;
  return f;
}

}  // namespace kovrender
