/*
 * Defines the two programs that pack RGB into NV12 bytes, one writing four luma values per texel
 * and the other two chroma pairs. Their vertex bodies pass sample offsets from VSParam through a
 * varying, and the fragment adds them to uv for its lookups. The offsets are the same at all
 * vertices, so interpolation leaves them unchanged.
 */
#include "rgb_to_yuv_programs.h"

namespace kovrender {

namespace {
using Torvik::ShaderStage;
using Torvik::TextureType;

// The quad's 2-float position through the transform.
const char* const kTransformedUv =
    "  uv = texcoord0;\n"
    "  gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * vec4(position.xy, 0.0, 1.0);\n";
}  // namespace

// The four lookups go left to right into r, g, b and a, so the bytes in memory follow the source
// pixels. FSParam[0] has the weights in rgb and the offset in a.
const ProgramTable& RGBToYUV_YPlnaeProgram::Table() {
  static const ProgramTable table{
      "RGBToYUV_YPlnaeProgram",
      {{"VSParam", 2111125763u, 6, ShaderStage::VS, 0}, {"FSParam", 472736759u, 1, ShaderStage::FS, 0}},
      {{"tex", TextureType::Texture2D, 0}},
      std::string("out vec4 offsets;\nvoid main() {\n") + kTransformedUv + "  offsets = VSParam[5];\n}\n",
      "in vec4 offsets;\n"
      "float luma(float dx) { return dot(texture(tex, uv + vec2(dx, 0.0)).rgb, FSParam[0].rgb) + FSParam[0].a; }\n"
      "void main() {\n"
      "  fragColor = vec4(luma(offsets.x), luma(offsets.y), luma(offsets.z), luma(offsets.w));\n"
      "}\n"};
  return table;
}

// Each chroma call gives a (U, V) pair, and the texel holds the left pair, then the right. A swap
// flag of exactly 1.0 exchanges the red and blue channels, turning (Ua, Va, Ub, Vb) into (Ub, Va,
// Ua, Vb).
const ProgramTable& RGBToYUV_UVPlnaeProgram::Table() {
  static const ProgramTable table{
      "RGBToYUV_UVPlnaeProgram",
      {{"VSParam", 791630809u, 6, ShaderStage::VS, 0}, {"FSParam", 1351854309u, 3, ShaderStage::FS, 0}},
      {{"tex", TextureType::Texture2D, 0}},
      std::string("out vec4 offsets;\nvoid main() {\n") + kTransformedUv +
          "  offsets = vec4(VSParam[4].zw, VSParam[5].xy);\n}\n",
      "in vec4 offsets;\n"
      "vec2 chroma(vec2 d) {\n"
      "  vec3 rgb = texture(tex, uv + d).rgb;\n"
      "  return vec2(dot(rgb, FSParam[0].rgb) + FSParam[0].a, dot(rgb, FSParam[1].rgb) + FSParam[1].a);\n"
      "}\n"
      "void main() {\n"
      "  vec2 a = chroma(offsets.xy);\n"
      "  vec2 b = chroma(offsets.zw);\n"
      "  fragColor = FSParam[2].x == 1.0 ? vec4(b.x, a.y, a.x, b.y) : vec4(a, b);\n"
      "}\n"};
  return table;
}

}  // namespace kovrender
