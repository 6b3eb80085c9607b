// GLSL pieces shared by the render-object programs: sphere directions, the
// lens polynomial projection, blend weights and fusion recovery.
#pragma once

#include <cstdint>

namespace kovrender {

// A layout hash of a block: one value per distinct member layout.
constexpr uint32_t BlockHash(const char* layout) {
  uint32_t h = 2166136261u;
  for (const char* p = layout; *p; ++p) h = (h ^ uint32_t(uint8_t(*p))) * 16777619u;
  return h;
}

namespace glsl {
// const float PI; vec3 equiDir(vec2 uv); vec2 dirToEqui(vec3 d);
// vec2 map_plane_uv(vec3 d) (acos form, clamped to [0, 1]).
extern const char* const kSphereDirections;
// float alphaNormalized(float x): the smooth step of the blend band.
extern const char* const kAlphaNormalized;
// vec3 recoverData3f(vec3 c, vec3 f) = clamp((c + 1) f - 1, 0, 1).
extern const char* const kRecoverData;
// gl_Position = VSParam[0..3] * position; uv = texcoord0 (position vec3 or vec4 by the layout).
extern const char* const kPassVertexMain;
}  // namespace glsl

}  // namespace kovrender
