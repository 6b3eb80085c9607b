/*
 * Holds GLSL fragments that program sources paste in ahead of their main, plus one complete
 * pass-through vertex main. They are plain text, so each must appear before its first use and only
 * once per shader.
 */
#include "program_glsl.h"

namespace kovrender {
namespace glsl {

// The vertical axis flips on a round trip: equiDir at y 0.25 points downwards, and dirToEqui
// returns 0.75 for it.
const char* const kSphereDirections =
    "const float PI = 3.14159274;\n"
    "vec3 equiDir(vec2 c) {\n"
    "  float phi = PI * (1.0 - c.y);\n"
    "  float theta = 2.0 * PI * c.x;\n"
    "  return vec3(-sin(phi) * sin(theta), cos(phi), sin(phi) * cos(theta));\n"
    "}\n"
    "vec2 dirToEqui(vec3 d) {\n"
    "  float phi = atan(length(d.xz), d.y);\n"
    "  float theta = atan(-d.x, d.z);\n"
    "  if (theta <= 0.0) theta += 2.0 * PI;\n"
    "  return vec2(theta / (2.0 * PI), phi / PI);\n"
    "}\n"
    "vec2 map_plane_uv(vec3 d) {\n"
    "  d = normalize(d);\n"
    "  float phi = acos(clamp(d.y, -1.0, 1.0));\n"
    "  float theta = atan(-d.x, d.z);\n"
    "  if (theta <= 0.0) theta += 2.0 * PI;\n"
    "  return clamp(vec2(theta / (2.0 * PI), phi / PI), 0.0, 1.0);\n"
    "}\n";

// Symmetric S-curve through 0.5; an input of 0.25 gives about 0.014 and 0.75 about 0.986.
const char* const kAlphaNormalized =
    "float alphaNormalized(float x) {\n"
    "  if (x <= 0.5) return 0.5 * pow(2.0 * x, 5.2);\n"
    "  return 1.0 - 0.5 * pow(2.0 * (1.0 - x), 5.2);\n"
    "}\n";

// A gain of 1 changes nothing; 0.5 with gain 1.2 gives 1.5 * 1.2 - 1 = 0.8.
const char* const kRecoverData =
    "vec3 recoverData3f(vec3 c, vec3 f) { return clamp((c + 1.0) * f - 1.0, 0.0, 1.0); }\n";

const char* const kPassVertexMain =
    "void main() {\n"
    "  uv = texcoord0;\n"
    "  gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * vec4(position.xyz, 1.0);\n"
    "}\n";

}  // namespace glsl
}  // namespace kovrender
