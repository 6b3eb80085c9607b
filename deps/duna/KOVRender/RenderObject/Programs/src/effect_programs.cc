/*
 * Builds the shader programs of the picture effects from GLSL text. Small helpers describe uniform
 * blocks and samplers, others assemble shader text that several programs share, and the macro near
 * the end turns each description into a Setup() method. The shader strings use position,
 * texcoord0, uv, fragColor, the samplers and the blocks without declaring them, so those names
 * must agree with the table that travels with the text. Uniform blocks are read as arrays of
 * four-float rows, which means that a row index in a shader, the row count in its table and the
 * data the caller uploads have to change together.
 */
#include "effect_programs.h"

namespace kovrender {

namespace {

using Torvik::ShaderStage;
using Torvik::TextureType;

// The default vertex stage. It applies no matrix, so the vertex positions must already be in clip
// space, and it hands the texture coordinate on as uv, which the fragment stages read.
const char* const kQuadVertexMain =
    "void main() {\n"
    "  uv = texcoord0;\n"
    "  gl_Position = position;\n"
    "}\n";

// Describes a fragment uniform block at slot 0. The row count must cover the highest index the
// shader reads: HDRProShaderProgram uses rows 0 to 3 for a matrix, 4 to 19 for thresholds, 20 to
// 35 for slopes, 36 for channel weights and 37 for an offset, hence 38. The name must equal the
// identifier in the shader text, which is why the programs that read FSParam[0] pass it
// explicitly.
ProgramBlock FSParams(const char* layout, uint32_t rows, const char* name = "FSParams") {
  // Only the hash of the layout text is kept, so programs given the same text, such as the two
  // radial blurs, share one hash and can take the same uniform data. Vertex blocks are written out
  // by hand in the tables because the stage is fixed here.
  return {name, BlockHash(layout), rows, ShaderStage::FS, 0};
}

// Makes the sampler list for programs that read 2D textures only. Tables that include a 3D
// texture, such as LutProgram, write their entries and slots by hand.
std::vector<ProgramTexture> Samplers(std::initializer_list<const char*> names) {
  std::vector<ProgramTexture> out;
  // The slot is the list size before the new entry is added, so three names get 0, 1 and 2. The
  // order of the names is therefore the binding order: swapping two names in a table also swaps
  // which bound texture each sampler reads.
  for (const char* n : names) out.push_back({n, TextureType::Texture2D, int32_t(out.size())});
  return out;
}

// Puts the parts of one program together, with the plain quad vertex stage unless another is
// given. A fragment stage that declares inputs of its own needs the vertex stage that writes them:
// taps goes with kGaussianVertex, the neighbour coordinates with kNeighbourVertex, and circleUv
// with the text in CircleFilterProgram's own entry. With the default stage those inputs would have
// no matching output.
ProgramTable Filter(const char* name, std::vector<ProgramBlock> blocks, std::vector<ProgramTexture> textures,
                    const std::string& fragment, const std::string& vertex = kQuadVertexMain) {
  return {name, std::move(blocks), std::move(textures), vertex, fragment};
}

// Curve look-ups of the colour-grading programs.
const char* const kCurves =
    "vec3 rowLookup(sampler2D k, vec3 c) {\n"
    "  return vec3(texture(k, vec2(c.r, 0.5)).r, texture(k, vec2(c.g, 0.5)).g, texture(k, vec2(c.b, 0.5)).b);\n"
    "}\n"
    "vec3 threeRowLookup(sampler2D k, vec3 c, vec3 rows) {\n"
    "  return vec3(texture(k, vec2(c.r, rows.x)).r, texture(k, vec2(c.g, rows.y)).g, texture(k, vec2(c.b, rows.z)).b);\n"
    "}\n"
    "float vignetteDistance() {\n"
    "  vec2 p = 2.0 * uv - 1.0;\n"
    "  return dot(p, p);\n"
    "}\n"
    "vec3 vignetteLookup(sampler2D k, vec3 c) {\n"
    "  float d = vignetteDistance();\n"
    "  return vec3(texture(k, vec2(d, c.r)).r, texture(k, vec2(d, c.g)).g, texture(k, vec2(d, c.b)).b);\n"
    "}\n"
    "vec3 softLight(sampler2D metal, sampler2D light, vec3 c) {\n"
    "  vec3 m = texture(metal, uv).rgb;\n"
    "  return vec3(texture(light, vec2(m.r, c.r)).r, texture(light, vec2(m.g, c.g)).g, texture(light, vec2(m.b, c.b)).b);\n"
    "}\n"
    "const vec3 kRows = vec3(0.16666, 0.5, 0.83333);\n"
    "const vec3 kLuma = vec3(0.3, 0.59, 0.11);\n";

// Makes the smoothing shader for one strength. The arguments are pasted in as GLSL constants, so
// they must be written as float literals such as 1.0. The first is the exponent that turns
// luminance into the mask q: at luminance 0.5, an exponent of 1.0 gives 0.5 and 0.33 gives about
// 0.80, so a smaller value lets the effect reach darker tones. The second is the exponent applied
// to the smoothed colour, where less than 1 brightens. The last two are mix weights, for the soft
// blend and for the final colour matrix.
std::string Beautify(const char* p, const char* gamma, const char* sigma, const char* tau) {
  // The blur weights add up to 22 + 12 × 1 + 8 × 2 = 50, the divisor. Its offsets are fixed
  // fractions of the picture, so the blur covers the same share at any resolution. Subtracting the
  // blur leaves 0.5 in flat areas, and the five rounds keep 0.5 but drive other values apart: 0.4
  // goes to 0.32, 0.205, 0.084, 0.014 and about 0.0004. That contrast mask then lifts dark detail
  // and lowers bright detail. The max calls before pow are needed because GLSL leaves pow
  // undefined for a negative base. Output alpha is 1.
  return std::string(
             "const float kP = ") + p + ";\nconst float kGamma = " + gamma + ";\nconst float kSigma = " + sigma +
         ";\nconst float kTau = " + tau +
         ";\n"
         "float blurGreen() {\n"
         "  const vec2 ring[12] = vec2[](vec2(0.0, -10.0), vec2(5.0, -8.0), vec2(8.0, -5.0), vec2(10.0, 0.0),\n"
         "      vec2(8.0, 5.0), vec2(5.0, 8.0), vec2(0.0, 10.0), vec2(-5.0, 8.0), vec2(-8.0, 5.0), vec2(-10.0, 0.0),\n"
         "      vec2(-8.0, -5.0), vec2(-5.0, -8.0));\n"
         "  const vec2 inner[8] = vec2[](vec2(0.0, -6.0), vec2(-4.0, -4.0), vec2(-6.0, 0.0), vec2(-4.0, 4.0),\n"
         "      vec2(0.0, 6.0), vec2(4.0, 4.0), vec2(6.0, 0.0), vec2(4.0, -4.0));\n"
         "  vec2 step = vec2(2.0 / 720.0, 2.0 / 1280.0);\n"
         "  float sum = texture(inputTexture, uv).g * 22.0;\n"
         "  for (int i = 0; i < 12; ++i) sum += texture(inputTexture, uv + ring[i] * step).g;\n"
         "  for (int i = 0; i < 8; ++i) sum += 2.0 * texture(inputTexture, uv + inner[i] * step).g;\n"
         "  return sum / 50.0;\n"
         "}\n"
         "void main() {\n"
         "  vec3 c = texture(inputTexture, uv).rgb;\n"
         "  float d = c.g - blurGreen() + 0.5;\n"
         "  for (int i = 0; i < 5; ++i) d = d <= 0.5 ? 2.0 * d * d : 1.0 - 2.0 * (1.0 - d) * (1.0 - d);\n"
         "  vec3 s = c * 1.03 - d * 0.03;\n"
         "  float q = pow(max(dot(s, vec3(0.299, 0.587, 0.114)), 0.0), kP);\n"
         "  float a = 1.0 + 0.1 * q;\n"
         "  s = clamp(pow(max(c * a - d * (a - 1.0), vec3(0.0)), vec3(kGamma)), 0.0, 1.0);\n"
         "  vec3 screen = 1.0 - (1.0 - s) * (1.0 - c);\n"
         "  vec3 lighten = max(s, c);\n"
         "  vec3 soft = 2.0 * c * s + c * c - 2.0 * c * c * s;\n"
         "  vec3 o = mix(c, screen, q);\n"
         "  o = mix(o, lighten, q);\n"
         "  o = mix(o, soft, kSigma);\n"
         "  vec3 sat = vec3(1.1102 * o.r - 0.0598 * o.g - 0.061 * o.b, -0.0774 * o.r + 1.0826 * o.g - 0.1186 * o.b,\n"
         "                  -0.0228 * o.r - 0.0228 * o.g + 1.1772 * o.b);\n"
         "  fragColor = vec4(mix(o, sat, kTau), 1.0);\n"
         "}\n";
}

// Nine taps along one axis, passed from the vertex stage.
const char* const kGaussianVertex =
    "out vec2 taps[9];\n"
    "void main() {\n"
    "  gl_Position = position;\n"
    "  uv = texcoord0;\n"
    "  vec2 e = VSParams[0].xy * VSParams[0].zw * VSParams[1].x;\n"
    "  for (int k = -4; k <= 4; ++k) taps[k + 4] = texcoord0 + float(k) * e;\n"
    "}\n";

// Computes the eight surrounding texture coordinates once per vertex and lets interpolation carry
// them to the pixels. VSParam[0].xy is the distance to a neighbour, and top means larger v. With
// uv (0.5, 0.5) and a step of (0.01, 0.02), leftUv is (0.49, 0.5), topUv is (0.5, 0.52) and
// bottomRightUv is (0.51, 0.48). A program that uses this stage must list a vertex block named
// VSParam with one row.
const char* const kNeighbourVertex =
    "out vec2 leftUv; out vec2 rightUv; out vec2 topUv; out vec2 bottomUv;\n"
    "out vec2 topLeftUv; out vec2 topRightUv; out vec2 bottomLeftUv; out vec2 bottomRightUv;\n"
    "void main() {\n"
    "  gl_Position = position;\n"
    "  uv = texcoord0;\n"
    "  vec2 s = VSParam[0].xy;\n"
    "  leftUv = uv - vec2(s.x, 0.0); rightUv = uv + vec2(s.x, 0.0);\n"
    "  topUv = uv + vec2(0.0, s.y); bottomUv = uv - vec2(0.0, s.y);\n"
    "  topLeftUv = uv + vec2(-s.x, s.y); topRightUv = uv + s;\n"
    "  bottomLeftUv = uv - s; bottomRightUv = uv + vec2(s.x, -s.y);\n"
    "}\n";

// The fragment side of kNeighbourVertex. Names and types must match its outputs for the two stages
// to link, so a change to one string has to be made in the other. SharpenProgram reads just the
// four direct neighbours, yet still takes the whole set.
const char* const kNeighbourInputs =
    "in vec2 leftUv; in vec2 rightUv; in vec2 topUv; in vec2 bottomUv;\n"
    "in vec2 topLeftUv; in vec2 topRightUv; in vec2 bottomLeftUv; in vec2 bottomRightUv;\n";

// Makes a Sobel edge shader. The argument is a GLSL expression that may use m, the gradient length
// times FSParam[0].x; SobelEdgeProgram shows m itself and SketchProgram shows 1 - m, dark lines on
// white. For a vertical edge with 0 on the left and 1 on the right, and equal values above and
// below, w = 1 + 2 + 1 = 4 and h = 0. A strength of 0.25 then gives m = 1, white in the first
// program and black in the second.
std::string Edge(const char* output) {
  // The gradient is taken from the red channel alone, so an edge that shows only in green or blue
  // has no effect. For a grey picture red stands for the brightness.
  return std::string(kNeighbourInputs) +
         "float I(vec2 p) { return texture(inputTexture, p).r; }\n"
         "void main() {\n"
         "  float h = -I(topLeftUv) - 2.0 * I(topUv) - I(topRightUv) + I(bottomLeftUv) + 2.0 * I(bottomUv) +\n"
         "            I(bottomRightUv);\n"
         "  float w = -I(bottomLeftUv) - 2.0 * I(leftUv) - I(topLeftUv) + I(bottomRightUv) + 2.0 * I(rightUv) +\n"
         "            I(topRightUv);\n"
         "  float m = length(vec2(h, w)) * FSParam[0].x;\n"
         "  fragColor = " + output + ";\n"
         "}\n";
}

// Makes a blur around a centre point: along the ray away from it when spin is false, along an arc
// around it when true. Both variants read the same two rows: centre and texel size in row 0, step
// size and number of extra taps in row 1. Since the shared text opens main without closing it,
// each branch below has to finish the body and add the last brace.
std::string RadialBlur(bool spin) {
  // Dividing by the texel size measures the offset in pixels, so directions and circles stay
  // undistorted on a picture that is not square. One is added to the tap count for the pixel
  // itself, so a count of 0 still gives one tap and a divisor of 1. At the exact centre the length
  // is 0 and has no direction; setting it to 1 prevents a division by zero, and a single tap is
  // enough there.
  std::string s =
      "bool inside(vec2 p) { return p.x >= 0.0 && p.x <= 1.0 && p.y >= 0.0 && p.y <= 1.0; }\n"
      "void main() {\n"
      "  vec2 centre = FSParams[0].xy;\n"
      "  vec2 texel = FSParams[0].zw;\n"
      "  float z = FSParams[1].x;\n"
      "  vec2 d = (uv - centre) / texel;\n"
      "  float l = length(d);\n"
      "  float count = FSParams[1].y + 1.0;\n"
      "  if (l == 0.0) { l = 1.0; count = 1.0; }\n"
      "  vec4 sum = vec4(0.0);\n";
  if (!spin) {
    // Steps outward by z pixels per tap. With a centre of (0.5, 0.5), a texel of 0.001 and z = 2,
    // the pixel at (0.8, 0.5) has d = (300, 0) and l = 300, so tap 3 reads u = 0.8 + 0.001 × 2 × 3
    // = 0.806. A tap beyond the picture is replaced by the pixel's own colour and not dropped,
    // which keeps the number of summed taps in step with the divisor.
    s += "  for (int i = 0; float(i) < count && i < 1024; ++i) {\n"
         "    vec2 p = uv + (d / l) * texel * z * float(i);\n"
         "    sum += texture(inputTexture, inside(p) ? p : uv);\n"
         "  }\n"
         "  fragColor = sum / count;\n"
         "}\n";
  } else {
    // Keeps the radius and turns the angle by 0.01 × z radians per tap, so with z = 2 tap 10 lies
    // 0.2 radians further on. Because the angle and radius are in pixels, multiplying by texel
    // brings the point back to texture coordinates. Here taps outside the picture are skipped, so
    // the divisor is n, the number actually read, and not count. If none was inside, the source
    // colour is used, which avoids dividing by zero.
    s += "  float a = atan(d.y, d.x);\n"
         "  float n = 0.0;\n"
         "  for (int i = 0; float(i) < count && i < 1024; ++i) {\n"
         "    float b = a + 0.01 * z * float(i);\n"
         "    vec2 p = centre + l * vec2(cos(b), sin(b)) * texel;\n"
         "    if (!inside(p)) continue;\n"
         "    sum += texture(inputTexture, p);\n"
         "    n += 1.0;\n"
         "  }\n"
         "  fragColor = n > 0.0 ? sum / n : texture(inputTexture, uv);\n"
         "}\n";
  }
  return s;
}

// Blends two pictures for a transition. If row 16 y is 1, the mask's alpha alone mixes them and
// the rest is skipped. Otherwise row 15 w enables the two matrices and row 16 x the blurs; where
// neither picture covers the pixel, the background shows. place scales y by height over width
// around the matrix so that a rotation does not shear: at 1000x2000, y = 0.75 becomes 0.5 and
// returns to 0.75 under an identity matrix. A blur strength of 50 gives radius 10, or 21 taps; an
// amount of 50 adds 10 taps, hence the division by n + 1.
const char* const kLottie =
    "const vec4 kBackground = vec4(0.7765, 0.7765, 0.7765, 1.0);\n"
    "bool inRect(vec2 p, vec4 r) { return p.x >= r.x && p.x <= r.z && p.y >= r.y && p.y <= r.w; }\n"
    "bool onOrBeyond(vec2 p, vec4 r) { return p.x <= r.x || p.x >= r.z || p.y <= r.y || p.y >= r.w; }\n"
    "vec2 place(mat4 t, vec2 c) {\n"
    "  float r = FSParams[0].y / FSParams[0].x;\n"
    "  vec2 p = (t * vec4(c.x - 0.5, (c.y - 0.5) * r, 0.0, 1.0)).xy;\n"
    "  p.y /= r;\n"
    "  return p + 0.5;\n"
    "}\n"
    "vec4 gaussian(sampler2D s, vec2 c, vec4 rect, float strength, float direction) {\n"
    "  int radius = int(20.0 * strength / 100.0);\n"
    "  vec2 step = direction == 2.0 ? vec2(3.0 / FSParams[0].x, 0.0) : vec2(0.0, 3.0 / FSParams[0].y);\n"
    "  float sigma = float(radius + 1) * 0.5;\n"
    "  vec4 centre = texture(s, c);\n"
    "  vec3 sum = vec3(0.0);\n"
    "  float total = 0.0;\n"
    "  float alpha = centre.a;\n"
    "  for (int x = -radius; x <= radius; ++x) {\n"
    "    float w = exp(-float(x * x) / (2.0 * sigma * sigma)) / sigma;\n"
    "    vec2 p = c + float(x) * step;\n"
    "    vec4 tap = onOrBeyond(p, rect) ? centre : texture(s, p);\n"
    "    sum += w * tap.rgb;\n"
    "    total += w;\n"
    "    alpha = tap.a;\n"
    "  }\n"
    "  return vec4(sum / total, alpha);\n"
    "}\n"
    "vec4 effects(sampler2D s, vec2 c, vec4 rect, float edge, float strength, float direction, float amount,\n"
    "             vec2 centre, float type) {\n"
    "  vec4 blurRect = edge == 1.0 ? vec4(-100.0, -100.0, 100.0, 100.0) : rect;\n"
    "  vec4 sum = gaussian(s, c, blurRect, strength, direction);\n"
    "  int n = int(amount / 100.0 * 20.0);\n"
    "  vec2 d = c - centre;\n"
    "  float dist = length(d);\n"
    "  float a = atan(d.y, d.x);\n"
    "  vec2 dir = dist > 0.0 ? d / dist : vec2(0.0);\n"
    "  for (int j = 1; j <= n; ++j) {\n"
    "    vec2 p = type == 1.0 ? centre + dist * vec2(cos(a + 0.01 * float(j)), sin(a + 0.01 * float(j)))\n"
    "                         : c + float(j) * 0.005 * dir;\n"
    "    if (p.x < rect.x || p.x > rect.z) p.x = c.x;\n"
    "    if (p.y < rect.y || p.y > rect.w) p.y = c.y;\n"
    "    sum += texture(s, p);\n"
    "  }\n"
    "  return sum / float(n + 1);\n"
    "}\n"
    "float ratio(float a, float b) { return b == 0.0 ? 1.0 : a / b; }\n"
    "void main() {\n"
    "  if (FSParams[16].y == 1.0) {\n"
    "    fragColor = mix(texture(imageIn, uv), texture(imageOut, uv), texture(lottieMask, vec2(uv.x, 1.0 - uv.y)).a);\n"
    "    return;\n"
    "  }\n"
    "  vec4 inRectC = vec4(FSParams[0].z, FSParams[1].x, FSParams[0].w, FSParams[1].y);\n"
    "  vec4 outRectC = vec4(FSParams[1].z, FSParams[2].x, FSParams[1].w, FSParams[2].y);\n"
    "  float inOpacity = FSParams[7].x, inEdge = FSParams[7].y;\n"
    "  float outOpacity = FSParams[12].x, outEdge = FSParams[12].y;\n"
    "  vec2 ci = uv, co = uv;\n"
    "  if (FSParams[15].w == 1.0) {\n"
    "    ci = place(mat4(FSParams[3], FSParams[4], FSParams[5], FSParams[6]), uv);\n"
    "    co = place(mat4(FSParams[8], FSParams[9], FSParams[10], FSParams[11]), uv);\n"
    "  }\n"
    "  bool inArea = inRect(ci, vec4(0.0, 0.0, 1.0, 1.0)) || inEdge == 1.0;\n"
    "  bool outArea = inRect(co, vec4(0.0, 0.0, 1.0, 1.0)) || outEdge == 1.0;\n"
    "  vec4 cin, cout;\n"
    "  if (FSParams[16].x == 1.0) {\n"
    "    cin = effects(imageIn, ci, inRectC, inEdge, FSParams[12].z, FSParams[12].w, FSParams[13].x, FSParams[13].zw,\n"
    "                  FSParams[14].x);\n"
    "    cout = effects(imageOut, co, outRectC, outEdge, FSParams[14].y, FSParams[14].z, FSParams[14].w,\n"
    "                   FSParams[15].xy, FSParams[15].z);\n"
    "  } else {\n"
    "    cin = texture(imageIn, ci);\n"
    "    cout = texture(imageOut, co);\n"
    "  }\n"
    "  if (inArea && outArea) {\n"
    "    vec4 colour = mix(cout, cin, inOpacity);\n"
    "    if (inEdge != 1.0) {\n"
    "      float xMax = 0.9 + 0.1 * pow(uv.x, 4.0), yMax = 0.9 + 0.1 * pow(uv.y, 4.0);\n"
    "      float xMin = 0.1 - 0.1 * pow(1.0 - uv.x, 4.0), yMin = 0.1 - 0.1 * pow(1.0 - uv.y, 4.0);\n"
    "      if (ci.x >= xMax) colour = mix(cin, cout, ratio(ci.x - xMax, 1.0 - xMax));\n"
    "      else if (ci.y >= yMax) colour = mix(cin, cout, ratio(ci.y - yMax, 1.0 - yMax));\n"
    "      else if (ci.x <= xMin) colour = mix(cin, cout, ratio(abs(ci.x - xMin), xMin));\n"
    "      else if (ci.y <= yMin) colour = mix(cin, cout, ratio(abs(ci.y - yMin), abs(yMin)));\n"
    "    }\n"
    "    fragColor = colour;\n"
    "  } else if (inArea) {\n"
    "    fragColor = mix(kBackground, cin, inOpacity);\n"
    "  } else if (outArea) {\n"
    "    fragColor = mix(kBackground, cout, outOpacity);\n"
    "  } else {\n"
    "    fragColor = kBackground;\n"
    "  }\n"
    "}\n";

}  // namespace

// Defines Name::Setup() for a class that declares it. The arguments are variadic because the
// preprocessor splits braced lists at their commas; __VA_ARGS__ joins them again for Filter. They
// follow Filter's order: blocks, textures, fragment text and, where needed, a vertex text. The
// table is a local static, so its strings are assembled at the first call and reused later, and
// C++ makes that first construction happen once even with several threads. The qualified
// kovrender::Setup is needed, since a plain Setup would find the member itself, which takes no
// argument.
#define KOV_TABLE_PROGRAM(Name, ...)                        \
  Torvik::ShaderSetup Name::Setup() {                       \
    static const ProgramTable table = Filter(#Name, __VA_ARGS__); \
    return kovrender::Setup(table);                         \
  }

// From level 1 to 5 both exponents fall and both mix weights rise, which strengthens the effect.
// Further down, flat areas keep their colour because weights sum to 1: GaussianProgram has
// 0.382928 + 2 × 0.308536, and SharpenProgram has 1 + 4s - 4s. LookupProgram picks tiles by blue:
// 0.5 gives 31.5, so tile 31 (column 7, row 3) and tile 32 (column 0, row 4) are mixed half and
// half. The tables that begin with kCurves look each channel up separately, and the order of their
// look-ups matters because each one reads the colour left by the step before.
KOV_TABLE_PROGRAM(BeautifyLevel1Program, {}, Samplers({"inputTexture"}), Beautify("1.0", "1.0", "0.15", "0.15"))
KOV_TABLE_PROGRAM(BeautifyLevel2Program, {}, Samplers({"inputTexture"}), Beautify("0.8", "0.9", "0.2", "0.2"))
KOV_TABLE_PROGRAM(BeautifyLevel3Program, {}, Samplers({"inputTexture"}), Beautify("0.6", "0.8", "0.25", "0.25"))
KOV_TABLE_PROGRAM(BeautifyLevel4Program, {}, Samplers({"inputTexture"}), Beautify("0.4", "0.7", "0.38", "0.3"))
KOV_TABLE_PROGRAM(BeautifyLevel5Program, {}, Samplers({"inputTexture"}), Beautify("0.33", "0.63", "0.4", "0.35"))

KOV_TABLE_PROGRAM(LutProgram, {FSParams("FSParams:intensity", 1)},
                  {{"inputTexture", TextureType::Texture2D, 0}, {"lutTexture", TextureType::Texture3D, 1}},
                  "void main() {\n"
                  "  vec4 c = texture(inputTexture, uv);\n"
                  "  float k = FSParams[0].x;\n"
                  "  fragColor = vec4(texture(lutTexture, c.rgb).rgb, c.a) * k + c * (1.0 - k);\n"
                  "}\n")

KOV_TABLE_PROGRAM(ColorPlusProgram, {}, Samplers({"inputTexture"}),
                  "void main() { fragColor = texture(inputTexture, uv); }\n")

KOV_TABLE_PROGRAM(HDRProShaderProgram, {FSParams("FSParams:hdrCurve", 38)},
                  {{"inputTexture", TextureType::Texture2D, 0},
                   {"redChannelTexture", TextureType::Texture3D, 1},
                   {"greenChannelTexture", TextureType::Texture3D, 2},
                   {"blueChannelTexture", TextureType::Texture3D, 3}},
                  "void main() {\n"
                  "  vec3 c = texture(inputTexture, uv).rgb;\n"
                  "  mat4 m = mat4(FSParams[0], FSParams[1], FSParams[2], FSParams[3]);\n"
                  "  vec3 x = (m * vec4(c, 1.0)).rgb;\n"
                  "  vec3 acc = vec3(0.0);\n"
                  "  for (int i = 0; i < 16; ++i) acc += FSParams[20 + i].xyz * max(x - FSParams[4 + i].xyz, 0.0);\n"
                  "  float g = dot(FSParams[36].xyz, acc) + FSParams[37].x;\n"
                  "  vec3 at = vec3(uv, g);\n"
                  "  vec4 p = vec4(c, 1.0);\n"
                  "  fragColor = vec4(clamp(vec3(dot(p, texture(redChannelTexture, at)), dot(p, texture(greenChannelTexture, at)),\n"
                  "                              dot(p, texture(blueChannelTexture, at))), 0.0, 1.0), 1.0);\n"
                  "}\n")

KOV_TABLE_PROGRAM(AlphaBlendProgram, {FSParams("FSParams:weight", 1)},
                  Samplers({"inputTexture", "inputBackgroundTexture"}),
                  "void main() {\n"
                  "  fragColor = mix(texture(inputBackgroundTexture, uv), texture(inputTexture, uv), FSParams[0].x);\n"
                  "}\n")

KOV_TABLE_PROGRAM(AlphaMaskBlendProgram, {}, Samplers({"inputMaskTexture", "inputTexture", "inputBackgroundTexture"}),
                  "void main() {\n"
                  "  float w = texture(inputMaskTexture, vec2(uv.x, 1.0 - uv.y)).a;\n"
                  "  fragColor = mix(texture(inputBackgroundTexture, uv), texture(inputTexture, uv), w);\n"
                  "}\n")

KOV_TABLE_PROGRAM(WatermarkProgram, {FSParams("FSParams:watermark", 4)},
                  Samplers({"inputTexture", "inputWatermarkTexture"}),
                  "void main() {\n"
                  "  vec4 content = FSParams[0];\n"
                  "  vec4 mark = FSParams[1];\n"
                  "  vec4 colour = FSParams[2];\n"
                  "  if (uv.x >= content.x && uv.x <= content.z && uv.y >= content.y && uv.y <= content.w)\n"
                  "    colour = texture(inputTexture, (uv - 0.5) / (content.zw - content.xy) + 0.5);\n"
                  "  if (FSParams[3].x != 1.0 && uv.x >= mark.x && uv.x <= mark.z && uv.y >= mark.y && uv.y <= mark.w) {\n"
                  "    vec4 w = texture(inputWatermarkTexture,\n"
                  "                     vec2((uv.x - mark.x) / (mark.z - mark.x), (mark.w - uv.y) / (mark.w - mark.y)));\n"
                  "    colour.rgb = mix(colour.rgb, w.rgb, w.a);\n"
                  "  }\n"
                  "  fragColor = colour;\n"
                  "}\n")

KOV_TABLE_PROGRAM(LottieProgram, {FSParams("FSParams:lottie", 17)}, Samplers({"imageIn", "imageOut", "lottieMask"}),
                  kLottie)

KOV_TABLE_PROGRAM(MotionBlurProProgram, {FSParams("FSParams:weight", 1)},
                  Samplers({"currentFrameTexture", "previousFrameTexture"}),
                  "void main() {\n"
                  "  vec4 current = texture(currentFrameTexture, uv);\n"
                  "  vec4 previous = texture(previousFrameTexture, uv);\n"
                  "  fragColor = vec4(mix(previous.rgb, current.rgb, FSParams[0].x), current.a);\n"
                  "}\n")

KOV_TABLE_PROGRAM(GaussianProgram, {{"VSParams", BlockHash("VSParams:gaussianStep"), 2, ShaderStage::VS, 0}},
                  Samplers({"inputTexture"}),
                  "in vec2 taps[9];\n"
                  "void main() {\n"
                  "  const float w[5] = float[](0.382928, 0.241732, 0.060598, 0.005977, 0.000229);\n"
                  "  vec3 sum = w[0] * texture(inputTexture, taps[4]).rgb;\n"
                  "  for (int k = 1; k <= 4; ++k)\n"
                  "    sum += w[k] * (texture(inputTexture, taps[4 - k]).rgb + texture(inputTexture, taps[4 + k]).rgb);\n"
                  "  fragColor = vec4(sum, 1.0);\n"
                  "}\n",
                  kGaussianVertex)

KOV_TABLE_PROGRAM(RadialBlurProgram0, {FSParams("FSParams:radialBlur", 2)}, Samplers({"inputTexture"}),
                  RadialBlur(false))
KOV_TABLE_PROGRAM(RadialBlurProgram1, {FSParams("FSParams:radialBlur", 2)}, Samplers({"inputTexture"}),
                  RadialBlur(true))

KOV_TABLE_PROGRAM(GrayScaleProgram, {}, Samplers({"inputTexture"}),
                  "void main() {\n"
                  "  float l = dot(texture(inputTexture, uv).rgb, vec3(0.2125, 0.7154, 0.0721));\n"
                  "  fragColor = vec4(l, l, l, 1.0);\n"
                  "}\n")

KOV_TABLE_PROGRAM(SharpenProgram,
                  {{"VSParam", BlockHash("VSParam:texelStep"), 1, ShaderStage::VS, 0},
                   FSParams("FSParam:sharpness", 1, "FSParam")},
                  Samplers({"inputTexture"}),
                  std::string(kNeighbourInputs) +
                      "void main() {\n"
                      "  vec4 c = texture(inputTexture, uv);\n"
                      "  float s = FSParam[0].x;\n"
                      "  vec3 around = texture(inputTexture, leftUv).rgb + texture(inputTexture, rightUv).rgb +\n"
                      "                texture(inputTexture, topUv).rgb + texture(inputTexture, bottomUv).rgb;\n"
                      "  fragColor = vec4(c.rgb * (1.0 + 4.0 * s) - s * around, c.a);\n"
                      "}\n",
                  kNeighbourVertex)

KOV_TABLE_PROGRAM(LookupProgram, {FSParams("FSParam:intensity", 1, "FSParam")},
                  Samplers({"inputTexture", "inputLookupTexture"}),
                  "vec2 tile(float n, vec2 rg) {\n"
                  "  vec2 q = vec2(mod(n, 8.0), floor(n / 8.0));\n"
                  "  return q * 0.125 + 0.0009765625 + 0.123046875 * rg;\n"
                  "}\n"
                  "void main() {\n"
                  "  vec4 c = texture(inputTexture, uv);\n"
                  "  float b = c.b * 63.0;\n"
                  "  vec4 lo = texture(inputLookupTexture, tile(floor(b), c.rg));\n"
                  "  vec4 hi = texture(inputLookupTexture, tile(ceil(b), c.rg));\n"
                  "  vec4 r = mix(lo, hi, fract(b));\n"
                  "  fragColor = mix(c, vec4(r.rgb, c.a), FSParam[0].x);\n"
                  "}\n")

KOV_TABLE_PROGRAM(SobelEdgeProgram,
                  {{"VSParam", BlockHash("VSParam:texelStep"), 1, ShaderStage::VS, 0},
                   FSParams("FSParam:edgeStrength", 1, "FSParam")},
                  Samplers({"inputTexture"}), Edge("vec4(m, m, m, 1.0)"), kNeighbourVertex)
KOV_TABLE_PROGRAM(SketchProgram,
                  {{"VSParam", BlockHash("VSParam:texelStep"), 1, ShaderStage::VS, 0},
                   FSParams("FSParam:edgeStrength", 1, "FSParam")},
                  Samplers({"inputTexture"}), Edge("vec4(1.0 - m, 1.0 - m, 1.0 - m, 1.0)"), kNeighbourVertex)

KOV_TABLE_PROGRAM(Transform3DProgram, {{"VSParam", kMvpVSParamHash, 4, ShaderStage::VS, 0}},
                  Samplers({"inputTexture"}), "void main() { fragColor = texture(inputTexture, uv); }\n",
                  "void main() {\n"
                  "  uv = texcoord0;\n"
                  "  gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * position;\n"
                  "}\n")

KOV_TABLE_PROGRAM(RoundedRectangleProgram, {FSParams("FSParams:roundedRect", 1)}, Samplers({"inputTexture"}),
                  "bool outsideCorner(vec2 p, vec2 centre, float r, bool inSquare) {\n"
                  "  return inSquare && distance(p, centre) > r;\n"
                  "}\n"
                  "void main() {\n"
                  "  float r = FSParams[0].x, m = FSParams[0].y, w = FSParams[0].z, h = FSParams[0].w;\n"
                  "  vec2 p = uv * vec2(w, h);\n"
                  "  float k = m + r;\n"
                  "  bool hidden = p.x < m || p.x > w - m || p.y < m || p.y > h - m ||\n"
                  "      outsideCorner(p, vec2(k, k), r, p.x < k && p.y < k) ||\n"
                  "      outsideCorner(p, vec2(k, h - k), r, p.x < k && p.y > h - k) ||\n"
                  "      outsideCorner(p, vec2(w - k, k), r, p.x > w - k && p.y < k) ||\n"
                  "      outsideCorner(p, vec2(w - k, h - k), r, p.x > w - k && p.y > h - k);\n"
                  "  fragColor = hidden ? vec4(1.0, 1.0, 1.0, 0.0) : texture(inputTexture, uv);\n"
                  "}\n")

KOV_TABLE_PROGRAM(CutFilterProgram, {FSParams("FSParams:cutRect", 1)}, Samplers({"inputTexture"}),
                  "void main() {\n"
                  "  vec4 r = FSParams[0];\n"
                  "  fragColor = texture(inputTexture, r.xy + uv * (r.zw - r.xy));\n"
                  "}\n")

KOV_TABLE_PROGRAM(CircleFilterProgram, {{"VSParams", BlockHash("VSParams:circle"), 6, ShaderStage::VS, 0}},
                  Samplers({"inputTexture"}),
                  "in vec2 circleUv;\n"
                  "void main() { fragColor = texture(inputTexture, circleUv); }\n",
                  "out vec2 circleUv;\n"
                  "void main() {\n"
                  "  float s = VSParams[5].w, k = VSParams[5].z;\n"
                  "  gl_Position = mat4(VSParams[0], VSParams[1], VSParams[2], VSParams[3]) *\n"
                  "                vec4(position.x * s, position.y * s, position.z, 1.0);\n"
                  "  circleUv = VSParams[5].xy + 2.0 * VSParams[4].xy * texcoord0.x * k + 2.0 * VSParams[4].zw * texcoord0.y * k;\n"
                  "  uv = texcoord0;\n"
                  "}\n")

KOV_TABLE_PROGRAM(ThreeChannelLookupProgram, {}, Samplers({"inputTexture", "inputLookupTexture"}),
                  std::string(kCurves) +
                      "void main() {\n"
                      "  fragColor = vec4(threeRowLookup(inputLookupTexture, texture(inputTexture, uv).rgb, kRows), 1.0);\n"
                      "}\n")

KOV_TABLE_PROGRAM(BOLookupProgram, {},
                  Samplers({"inputTexture", "inputBlowoutTexture", "inputOverlayTexture", "inputLookupTexture"}),
                  std::string(kCurves) +
                      "void main() {\n"
                      "  vec3 c = texture(inputTexture, uv).rgb;\n"
                      "  vec3 x = texture(inputBlowoutTexture, uv).rgb;\n"
                      "  c = vec3(texture(inputOverlayTexture, vec2(x.r, c.r)).r, texture(inputOverlayTexture, vec2(x.g, c.g)).g,\n"
                      "           texture(inputOverlayTexture, vec2(x.b, c.b)).b);\n"
                      "  fragColor = vec4(threeRowLookup(inputLookupTexture, c, kRows), 1.0);\n"
                      "}\n")

KOV_TABLE_PROGRAM(BrannanProgram, {},
                  Samplers({"inputTexture", "inputProcessTexture", "inputBlowoutTexture", "inputContrastTexture",
                            "inputLumaTexture", "inputScreenTexture"}),
                  std::string(kCurves) +
                      "void main() {\n"
                      "  vec3 c = rowLookup(inputProcessTexture, texture(inputTexture, uv).rgb);\n"
                      "  c = vec3(1.10515 * c.r - 0.08805 * c.g - 0.0171 * c.b, -0.04485 * c.r + 1.06195 * c.g - 0.0171 * c.b,\n"
                      "           -0.046 * c.r - 0.0892 * c.g + 1.1329 * c.b);\n"
                      "  c = mix(rowLookup(inputBlowoutTexture, c), c, smoothstep(0.0, 1.0, vignetteDistance()));\n"
                      "  c = rowLookup(inputContrastTexture, c);\n"
                      "  float l = dot(c, kLuma);\n"
                      "  c = mix(texture(inputLumaTexture, vec2(l, 0.5)).rgb, c, 0.5);\n"
                      "  fragColor = vec4(rowLookup(inputScreenTexture, c), 1.0);\n"
                      "}\n")

KOV_TABLE_PROGRAM(EarlyBirdProgram, {},
                  Samplers({"inputTexture", "inputCurvesTexture", "inputOverlayTexture", "inputVigTexture",
                            "inputBlowoutTexture", "inputLookupTexture"}),
                  std::string(kCurves) +
                      "void main() {\n"
                      "  vec3 c = rowLookup(inputCurvesTexture, texture(inputTexture, uv).rgb);\n"
                      "  vec3 o = texture(inputOverlayTexture, vec2(dot(c, kLuma), 0.5)).rgb;\n"
                      "  c = mix(c, o, 0.5);\n"
                      "  c = vec3(1.2103 * c.r - 0.1761 * c.g - 0.0342 * c.b, -0.0897 * c.r + 1.1239 * c.g - 0.0342 * c.b,\n"
                      "           -0.091 * c.r - 0.1774 * c.g + 1.2658 * c.b);\n"
                      // The second coordinate of the last two look-ups is the blue value before the vignette.
                      "  float row = c.b;\n"
                      "  c = vignetteLookup(inputVigTexture, c);\n"
                      "  vec3 x = vec3(texture(inputBlowoutTexture, vec2(c.r, row)).r, texture(inputBlowoutTexture, vec2(c.g, row)).g,\n"
                      "                texture(inputBlowoutTexture, vec2(c.b, row)).b);\n"
                      "  c = mix(x, c, smoothstep(0.0, 1.25, pow(vignetteDistance(), 1.35) / 1.65));\n"
                      "  c = vec3(texture(inputLookupTexture, vec2(c.r, row)).r, texture(inputLookupTexture, vec2(c.g, row)).g,\n"
                      "           texture(inputLookupTexture, vec2(c.b, row)).b);\n"
                      "  fragColor = vec4(c, 1.0);\n"
                      "}\n")

KOV_TABLE_PROGRAM(HefeProgram, {},
                  Samplers({"inputTexture", "inputLookupTexture", "inputMetalTexture", "inputSoftLightTexture",
                            "inputGradientTexture"}),
                  std::string(kCurves) +
                      "void main() {\n"
                      "  vec3 c = threeRowLookup(inputLookupTexture, texture(inputTexture, uv).rgb, kRows);\n"
                      "  fragColor = vec4(softLight(inputMetalTexture, inputSoftLightTexture, c), 1.0);\n"
                      "}\n")

KOV_TABLE_PROGRAM(InkwellProgram, {}, Samplers({"inputTexture", "inputLookupTexture"}),
                  "void main() {\n"
                  "  float l = dot(texture(inputTexture, uv).rgb, vec3(0.3, 0.6, 0.1));\n"
                  "  float grey = texture(inputLookupTexture, vec2(l, 0.16666)).r;\n"
                  "  fragColor = vec4(grey, grey, grey, 1.0);\n"
                  "}\n")

KOV_TABLE_PROGRAM(LookupVignetteProgram, {}, Samplers({"inputTexture", "inputLookupTexture", "inputVignetteTexture"}),
                  std::string(kCurves) +
                      "void main() {\n"
                      "  vec3 c = threeRowLookup(inputLookupTexture, texture(inputTexture, uv).rgb, kRows);\n"
                      "  fragColor = vec4(vignetteLookup(inputVignetteTexture, c), 1.0);\n"
                      "}\n")

KOV_TABLE_PROGRAM(AmbervaleProgram, {}, Samplers({"inputTexture", "inputLookupTexture"}),
                  std::string(kCurves) +
                      "void main() {\n"
                      "  fragColor = vec4(rowLookup(inputLookupTexture, texture(inputTexture, uv).rgb), 1.0);\n"
                      "}\n")

KOV_TABLE_PROGRAM(SutroProgram, {},
                  Samplers({"inputTexture", "inputVignetteTexture", "inputMetalTexture", "inputSoftLightTexture",
                            "inputLookupTexture"}),
                  std::string(kCurves) +
                      "void main() {\n"
                      "  vec3 c = vignetteLookup(inputVignetteTexture, texture(inputTexture, uv).rgb);\n"
                      "  float l = dot(c, kLuma) - 0.03058;\n"
                      "  c = mix(c, vec3(0.1019 + l, l, l), 0.32);\n"
                      "  c = softLight(inputMetalTexture, inputSoftLightTexture, c);\n"
                      "  fragColor = vec4(threeRowLookup(inputLookupTexture, c, kRows), 1.0);\n"
                      "}\n")

KOV_TABLE_PROGRAM(ToasterProgram, {},
                  Samplers({"inputTexture", "inputMetalTexture", "inputSoftLightTexture", "inputCurvesTexture",
                            "inputOverlayTexture", "inputColorShiftTexture"}),
                  std::string(kCurves) +
                      "void main() {\n"
                      "  vec3 c = softLight(inputMetalTexture, inputSoftLightTexture, texture(inputTexture, uv).rgb);\n"
                      "  c = threeRowLookup(inputCurvesTexture, c, vec3(0.16666, 0.5, 0.833333));\n"
                      "  c = vignetteLookup(inputOverlayTexture, c);\n"
                      "  fragColor = vec4(threeRowLookup(inputColorShiftTexture, c, kRows), 1.0);\n"
                      "}\n")

KOV_TABLE_PROGRAM(ValenciaProgram, {}, Samplers({"inputTexture", "inputLookupTexture", "inputGradientTexture"}),
                  std::string(kCurves) +
                      "void main() {\n"
                      "  vec3 c = threeRowLookup(inputLookupTexture, texture(inputTexture, uv).rgb,\n"
                      "                          vec3(0.1666666, 0.5, 0.8333333));\n"
                      "  c = vec3(1.1402 * c.r - 0.1174 * c.g - 0.0228 * c.b, -0.0598 * c.r + 1.0826 * c.g - 0.0228 * c.b,\n"
                      "           -0.061 * c.r - 0.1186 * c.g + 1.1772 * c.b);\n"
                      "  float l = dot(c, kLuma);\n"
                      "  c = vec3(texture(inputGradientTexture, vec2(l, c.r)).r, texture(inputGradientTexture, vec2(l, c.g)).g,\n"
                      "           texture(inputGradientTexture, vec2(l, c.b)).b);\n"
                      "  fragColor = vec4(c, 1.0);\n"
                      "}\n")

KOV_TABLE_PROGRAM(OriginProgram, {FSParams("FSParams:alphaOverride", 1)}, Samplers({"inputTexture"}),
                  "void main() {\n"
                  "  vec4 c = texture(inputTexture, uv);\n"
                  "  if (FSParams[0].x > 0.0) c.a = FSParams[0].y;\n"
                  "  fragColor = c;\n"
                  "}\n")

}  // namespace kovrender
