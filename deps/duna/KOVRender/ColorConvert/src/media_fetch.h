// Programs that draw a decoded media texture come in three variants that
// differ in how planes turn into colour: RGB, NV12 (luma and interleaved
// chroma) and YUV (three planes). This builds such a program's table from one
// description: image samplers expand to their chroma planes, bind slots are
// counted per stage, and the box-sampled fetch of each image is generated.
#pragma once

#include <string>
#include <vector>

#include "shader_program.h"

namespace kovrender {

enum class MediaVariant { RGB, NV12, YUV };

// "", "_NV12", "_YUV".
const char* VariantSuffix(MediaVariant variant);
// The colour-format key of the variant: "RGB", "NV12", "YUV".
const char* VariantKey(MediaVariant variant);

constexpr uint32_t kTexFormatParamHash = 2597603981u;

struct MediaTexture_ {
  const char* name;
  bool image;  // a media image: expands to "<name>_sub0" (and "_sub1") in the chroma variants
  Torvik::ShaderStage::Code stage = Torvik::ShaderStage::FS;
};

struct MediaProgramDesc {
  const char* base;                    // class name of the RGB variant
  std::vector<ProgramBlock> blocks;    // without TexFormatParam (added as FS slot 0)
  std::vector<MediaTexture_> textures;  // in slot order per stage
  std::string vertexBody;
  std::string fragmentBody;  // may call fetch_<image>(vec2) for each image sampler
  float boxThreshold = 2.0f;  // box sides up to this take one fetch
  ProgramInputs inputs = ProgramInputs::PosTex;
};

// Fragment blocks of the description other than TexFormatParam keep their
// slots; TexFormatParam takes fragment slot 0.
ProgramTable MediaProgram(const MediaProgramDesc& desc, MediaVariant variant);

// Box sides up to this take one fetch in every media program.
constexpr float kOneFetchBox = 1.0f;

// The set-up with box sampling reduced to its one fetch, for draws whose box
// sides are at most kOneFetchBox: the same picture without the cell loop.
// False when the set-up has no box sampling.
bool OneFetchSetup(const Torvik::ShaderSetup& setup, Torvik::ShaderSetup& out);

// The set-up of one variant of a family; the table is built once.
template <MediaProgramDesc (*Desc)(), MediaVariant V>
Torvik::ShaderSetup MediaSetup() {
  static const ProgramTable table = MediaProgram(Desc(), V);
  return Setup(table);
}

namespace glsl {
// vec4 tex2DBiLinear(sampler2D s, vec2 c, vec2 size): the mean of the four
// texel centres around c, weighted by distance; independent of the filter mode.
extern const char* const kManualBilinear;
// The same with explicit level 0 for the vertex stage.
extern const char* const kManualBilinearLod;
}  // namespace glsl

}  // namespace kovrender
