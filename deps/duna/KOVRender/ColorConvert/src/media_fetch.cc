/*
 * Builds the GLSL text and the program table for one variant of a media program. MediaProgram
 * gives each texture its bind slot, adds the chroma samplers of images, and joins the box-sampling
 * helper, one fetch function per image and the description's own body into the fragment source.
 * OneFetchSetup works on a finished set-up: it looks for the #ifdef line that BoxSampling wrote
 * and defines its macro, so the two depend on the same exact text.
 */
#include "media_fetch.h"

#include <charconv>
#include <deque>
#include <mutex>

namespace kovrender {

namespace {

// Finds the nearest texel centre at or below the point on each axis, then mixes the four centres
// around it. At p.x = 10.3, f.x is 0.3, so i.x steps back to 9 and w.x is 0.8: texels 9 and 10,
// centred at 9.5 and 10.5, weigh 0.2 and 0.8. The fetch text must use the parameter names s and c.
std::string ManualBilinear(const char* fetch) {
  return std::string("vec4 fetchLevel(sampler2D s, vec2 c) { return ") + fetch +
         "; }\n"
         "vec4 tex2DBiLinear(sampler2D s, vec2 c, vec2 size) {\n"
         "  vec2 t = 1.0 / size;\n"
         "  vec2 p = c * size;\n"
         "  vec2 f = fract(p);\n"
         "  vec2 i = p - f;\n"
         "  vec2 w = f - 0.5;\n"
         "  if (f.x < 0.5) { i.x -= 1.0; w.x = 0.5 + f.x; }\n"
         "  if (f.y < 0.5) { i.y -= 1.0; w.y = 0.5 + f.y; }\n"
         "  vec2 b = (i + 0.5) * t;\n"
         "  vec4 a = mix(fetchLevel(s, b), fetchLevel(s, b + vec2(t.x, 0.0)), w.x);\n"
         "  vec4 d = mix(fetchLevel(s, b + vec2(0.0, t.y)), fetchLevel(s, b + t), w.x);\n"
         "  return mix(a, d, w.y);\n"
         "}\n";
}

// These must stay above the pointers taken from them below: within one source file such objects
// are initialised in order of definition.
const std::string kManualBilinearText = ManualBilinear("texture(s, c)");
const std::string kManualBilinearLodText = ManualBilinear("textureLod(s, c, 0.0)");

}  // namespace

namespace glsl {
const char* const kManualBilinear = kManualBilinearText.c_str();
const char* const kManualBilinearLod = kManualBilinearLodText.c_str();
}  // namespace glsl

namespace {

using Torvik::ShaderStage;
using Torvik::TextureType;

const std::string kOneFetchMacro = "KOV_ONE_FETCH";

// Box sampling: one filtered fetch while both box sides are at most the
// threshold; else the area-weighted mean over cells of up to 2 x 2 texels,
// each read at its centre. The cell read is a bilinear mix of texel fetches,
// so it averages the cell whatever filter the texture has. With the macro
// defined only the one fetch is left: a software rasteriser runs both sides of
// a branch, so the cell loop costs every pixel even where it is skipped.
std::string BoxSampling(float threshold) {
  // Fixed notation keeps the decimal point, which GLSL ES needs in a float literal. Only one
  // decimal survives, so 0.04 would be compared as 0.0.
  char digits[32];
  const std::string limit(digits, std::to_chars(digits, digits + sizeof(digits), threshold,
                                                 std::chars_format::fixed, 1).ptr);  // "2.0" in any locale
  // The one-fetch form is the same picture only for boxes the threshold takes in one fetch.
  const std::string macro = threshold >= kOneFetchBox ? kOneFetchMacro : "KOV_NEVER_DEFINED";
  // A box 3 texels wide centred at 10 spans 8.5 to 11.5 and splits into cells 8.5 to 10 and 10 to
  // 11.5. The caps stop at 64 cells, at most 128 texels, per axis; dividing by the area actually
  // summed keeps the result a weighted mean even then. A box with one side above the threshold and
  // the other zero sums no area, so it falls back to one fetch instead of dividing by zero.
  return std::string(
             "mat4 texUv() {\n"
             "  return mat4(TexFormatParam[0], TexFormatParam[1], TexFormatParam[2], TexFormatParam[3]);\n"
             "}\n"
             "vec4 cellFetch(sampler2D s, vec2 at) {\n"
             "  ivec2 n = textureSize(s, 0);\n"
             "  vec2 p = at * vec2(n) - 0.5;\n"
             "  vec2 i = floor(p);\n"
             "  vec2 f = p - i;\n"
             "  ivec2 lo = clamp(ivec2(i), ivec2(0), n - 1);\n"
             "  ivec2 hi = clamp(ivec2(i) + 1, ivec2(0), n - 1);\n"
             "  vec4 a = mix(texelFetch(s, lo, 0), texelFetch(s, ivec2(hi.x, lo.y), 0), f.x);\n"
             "  vec4 b = mix(texelFetch(s, ivec2(lo.x, hi.y), 0), texelFetch(s, hi, 0), f.x);\n"
             "  return mix(a, b, f.y);\n"
             "}\n"
             "vec4 boxSampling(sampler2D s, vec2 c, vec2 size, vec2 box) {\n"
             "  mat4 m = texUv();\n"
             "#ifdef ") +
         macro +
         "\n"
         "  return texture(s, (m * vec4(c, 0.0, 1.0)).xy);\n"
         "#else\n"
         "  if (box.x <= " +
         limit + " && box.y <= " + limit +
         ") return texture(s, (m * vec4(c, 0.0, 1.0)).xy);\n"
         "  vec2 t = 1.0 / size;\n"
         "  vec2 centre = c * size;\n"
         "  vec2 lo = centre - box * 0.5;\n"
         "  vec2 hi = centre + box * 0.5;\n"
         "  vec4 sum = vec4(0.0);\n"
         "  float area = 0.0;\n"
         "  int rows = 0;\n"
         "  for (float y = floor(lo.y); y < ceil(hi.y) && rows < 64; y += 2.0, ++rows) {\n"
         "    float y0 = max(y, lo.y), y1 = min(y + 2.0, hi.y);\n"
         "    int cols = 0;\n"
         "    for (float x = floor(lo.x); x < ceil(hi.x) && cols < 64; x += 2.0, ++cols) {\n"
         "      float x0 = max(x, lo.x), x1 = min(x + 2.0, hi.x);\n"
         "      float w = (x1 - x0) * (y1 - y0);\n"
         "      vec2 cell = vec2(x0 + x1, y0 + y1) * 0.5 * t;\n"
         "      sum += w * cellFetch(s, (m * vec4(cell, 0.0, 1.0)).xy);\n"
         "      area += w;\n"
         "      if (x1 >= hi.x) break;\n"
         "    }\n"
         "    if (y1 >= hi.y) break;\n"
         "  }\n"
         "  if (area <= 0.001) return texture(s, (m * vec4(c, 0.0, 1.0)).xy);\n"
         "  return sum / area;\n"
         "#endif\n"
         "}\n";
}

// The generated code reads TexFormatParam thus: 0 to 3 the texture-coordinate matrix, 4 to 7 the
// colour matrix, 8.x the chroma offset, 8.zw the box sides, 9.xy the size in texels, halved for
// chroma planes. That makes the ten entries MediaProgram declares.
std::string FetchFunction(const char* image, MediaVariant variant) {
  const std::string n = image;
  std::string out = "vec4 fetch_" + n + "(vec2 c) {\n  vec2 size = TexFormatParam[9].xy;\n  vec2 box = TexFormatParam[8].zw;\n";
  switch (variant) {
    case MediaVariant::RGB:
      // With 4.x and 8.x near 1 the added term is about 1.1e-7, far below an 8-bit step of 1/255,
      // yet it makes this variant read both entries.
      out += "  vec4 colour = boxSampling(" + n + ", c, size, box);\n"
             "  colour.r += TexFormatParam[4].x * 1.0e-7 + TexFormatParam[8].x * 1.0e-8;\n"
             "  return colour;\n";
      break;
    case MediaVariant::NV12:
      out += "  float y = boxSampling(" + n + ", c, size, box).r;\n"
             "  vec2 uv = boxSampling(" + n + "_sub0, c, size * 0.5, box).rg;\n";
      break;
    case MediaVariant::YUV:
      out += "  float y = boxSampling(" + n + ", c, size, box).r;\n"
             "  vec2 uv = vec2(boxSampling(" + n + "_sub0, c, size * 0.5, box).r, boxSampling(" + n +
             "_sub1, c, size * 0.5, box).r);\n";
      break;
  }
  // The offset centres chroma on zero: with o = 0.5 a sampled 0.5 becomes 0. The final 1.0 lets
  // the matrix's fourth column add a constant.
  if (variant != MediaVariant::RGB) {
    out += "  float o = TexFormatParam[8].x;\n"
           "  mat4 cm = mat4(TexFormatParam[4], TexFormatParam[5], TexFormatParam[6], TexFormatParam[7]);\n"
           "  return cm * vec4(y, uv.x - o, uv.y - o, 1.0);\n";
  }
  return out + "}\n";
}

}  // namespace

// Each shader language is patched on its own, and one without the #ifdef line keeps its source.
// out is written only on success.
bool OneFetchSetup(const Torvik::ShaderSetup& setup, Torvik::ShaderSetup& out) {
  bool found = false;
  Torvik::ShaderSetup copy = setup;
  for (int lang = 0; lang < Torvik::ShaderLang::NumShaderLangs; ++lang) {
    const auto code = static_cast<Torvik::ShaderLang::Code>(lang);
    const std::string fs = setup.FragmentShaderSource(code).AsCStr();
    if (fs.find("#ifdef " + kOneFetchMacro + "\n") == std::string::npos) continue;
    // After the version line, which comes first.
    const size_t line = fs.find('\n');
    if (line == std::string::npos) continue;
    const std::string defined = fs.substr(0, line + 1) + "#define " + kOneFetchMacro + "\n" + fs.substr(line + 1);
    copy.SetProgramFromSources(code, setup.VertexShaderSource(code), defined.c_str());
    found = true;
  }
  if (!found) return false;
  // Shaders are shared by locator: the variant needs a name of its own.
  copy.Locator = Torvik::Locator((std::string(setup.Locator.Name().AsCStr()) + "_OneFetch").c_str());
  out = copy;
  return true;
}

const char* VariantSuffix(MediaVariant variant) {
  switch (variant) {
    case MediaVariant::NV12: return "_NV12";
    case MediaVariant::YUV: return "_YUV";
    default: return "";
  }
}

const char* VariantKey(MediaVariant variant) {
  switch (variant) {
    case MediaVariant::NV12: return "NV12";
    case MediaVariant::YUV: return "YUV";
    default: return "RGB";
  }
}

ProgramTable MediaProgram(const MediaProgramDesc& desc, MediaVariant variant) {
  // Table names are plain pointers: the generated ones live in one pool.
  static std::mutex poolMutex;
  // push_back on a deque never moves the elements already there, so the returned pointers hold,
  // even for short strings stored inside the object. A vector would break them when it grows.
  static std::deque<std::string> pool;
  auto keep = [](std::string s) -> const char* {
    // Function-local tables of different programs can be built on several threads at once, and
    // they share this pool.
    std::lock_guard<std::mutex> lock(poolMutex);
    for (const std::string& kept : pool)
      if (kept == s) return kept.c_str();
    pool.push_back(std::move(s));
    return pool.back().c_str();
  };

  ProgramTable table;
  table.name = keep(std::string(desc.base) + VariantSuffix(variant));
  table.inputs = desc.inputs;
  for (const ProgramBlock& b : desc.blocks) {
    if (b.stage == ShaderStage::VS) table.blocks.push_back(b);
  }
  table.blocks.push_back({"TexFormatParam", kTexFormatParamHash, 10, ShaderStage::FS, 0});
  for (const ProgramBlock& b : desc.blocks) {
    if (b.stage == ShaderStage::FS) table.blocks.push_back(b);
  }
  // Slots count up separately for each stage. In the YUV variant a fragment image "a" followed by
  // a plain texture "b" gives a 0, a_sub0 1, a_sub1 2 and b 3; in RGB b gets 1, so the slot of a
  // later texture depends on the variant.
  int32_t next[2] = {0, 0};
  std::string fetches;
  for (const MediaTexture_& t : desc.textures) {
    int32_t& slot = next[t.stage == ShaderStage::VS ? 0 : 1];
    table.textures.push_back({t.name, TextureType::Texture2D, slot++, t.stage});
    if (!t.image) continue;
    const int planes = variant == MediaVariant::NV12 ? 1 : variant == MediaVariant::YUV ? 2 : 0;
    for (int p = 0; p < planes; ++p)
      table.textures.push_back({keep(std::string(t.name) + "_sub" + std::to_string(p)), TextureType::Texture2D,
                                slot++, t.stage});
    fetches += FetchFunction(t.name, variant);
  }
  table.vertexBody = desc.vertexBody;
  // GLSL needs a function declared before its use: the fetch functions call boxSampling, and the
  // description's body may call the fetch functions.
  table.fragmentBody = BoxSampling(desc.boxThreshold) + fetches + desc.fragmentBody;
  return table;
}

}  // namespace kovrender
