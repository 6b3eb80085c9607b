// Every program's set-up against its own texts: declared arrays and samplers
// each have one entry of the same name, stage and size, slots run without
// gaps, chroma planes follow their image, variants share the vertex side,
// inputs equal the layout; then all of them compile and link on the real
// facade and the shader cache gives the first shader again.
#include <map>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "fisheye_programs.h"
#include "offscreen_engine.h"
#include "program_list.h"
#include "render_programs.h"

namespace kovrender {
namespace {

using Torvik::ShaderLang;
using Torvik::ShaderSetup;
using Torvik::ShaderStage;
using Torvik::TextureType;

// What a shader text declares, to be compared with what the set-up lists.
struct Declared {
  std::map<std::string, uint32_t> arrays;  // name -> rows
  std::map<std::string, std::string> samplers;  // name -> GLSL type
};

// Collects declarations by pattern, so they must be written exactly in this form, with single
// spaces. For example, uniform vec4 VSParam[8]; gives VSParam with 8 rows. A uniform of another
// type, such as a bare mat4, is not seen.
Declared Parse(const std::string& text) {
  Declared d;
  static const std::regex array(R"(uniform vec4 (\w+)\[(\d+)\];)");
  static const std::regex sampler(R"(uniform (sampler\w+) (\w+);)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), array); it != std::sregex_iterator(); ++it)
    d.arrays[(*it)[1]] = uint32_t(std::stoul((*it)[2]));
  for (auto it = std::sregex_iterator(text.begin(), text.end(), sampler); it != std::sregex_iterator(); ++it)
    d.samplers[(*it)[2]] = (*it)[1];
  return d;
}

// Returns a copy as std::string, so the text can be searched and compared after the set-up's own
// string is gone.
std::string Text(const ShaderSetup& s, ShaderStage::Code stage) {
  return (stage == ShaderStage::VS ? s.VertexShaderSource(ShaderLang::GLSL330)
                                   : s.FragmentShaderSource(ShaderLang::GLSL330))
      .AsCStr();
}

const char* const kPreamble =
    "#version 330\n#ifdef GL_ARB_shading_language_420pack\n#extension GL_ARB_shading_language_420pack : require\n"
    "#endif\n\n";

// Checks one set-up in two passes, one per stage, then the order across stages and the vertex
// inputs. A failed ASSERT leaves only this function, so the caller goes on with its next program.
void CheckAgainstTexts(const ShaderSetup& s) {
  const std::string name = s.Locator.Name().AsCStr();
  SCOPED_TRACE(name);
  for (ShaderStage::Code stage : {ShaderStage::VS, ShaderStage::FS}) {
    const std::string text = Text(s, stage);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    // GLSL needs the version line before any other code.
    EXPECT_EQ(text.rfind(kPreamble, 0), 0u);
    const Declared d = Parse(text);
    std::map<std::string, int> blocks, textures;
    std::vector<int32_t> blockSlots, textureSlots;
    for (int32_t i = 0; i < s.NumUniformBlocks(); ++i) {
      // The set-up lists both stages together, so entries of the other stage are left to the other
      // pass.
      if (s.UniformBlockBindStage(i) != stage) continue;
      const std::string type = s.UniformBlockType(i).AsCStr();
      ++blocks[type];
      // Must stop here on a missing name, as the at() below would throw.
      ASSERT_TRUE(d.arrays.count(type)) << type;
      // A vec4 row takes 16 bytes, so 8 rows must be listed as 128.
      EXPECT_EQ(d.arrays.at(type) * 16, s.UniformBlockByteSize(i)) << type;
      blockSlots.push_back(s.UniformBlockBindSlot(i));
    }
    std::map<std::string, int32_t> slotOf;
    for (int32_t i = 0; i < s.NumTextures(); ++i) {
      if (s.TexBindStage(i) != stage) continue;
      const std::string tex = s.TexName(i).AsCStr();
      ++textures[tex];
      ASSERT_TRUE(d.samplers.count(tex)) << tex;
      EXPECT_EQ(d.samplers.at(tex), s.TexType(i) == TextureType::Texture3D ? "sampler3D" : "sampler2D") << tex;
      textureSlots.push_back(s.TexBindSlot(i));
      slotOf[tex] = s.TexBindSlot(i);
    }
    // The loops above showed that each listed name is declared. Equal counts then prove the
    // reverse, that no declared array or sampler lacks an entry.
    EXPECT_EQ(blocks.size(), d.arrays.size());
    EXPECT_EQ(textures.size(), d.samplers.size());
    // The maps merge equal names, so a name listed twice shows only in its count.
    for (const auto& b : blocks) EXPECT_EQ(b.second, 1) << b.first;
    for (const auto& t : textures) EXPECT_EQ(t.second, 1) << t.first;
    // Slots are compared in list order, so this catches a gap, a duplicate and a wrong order
    // alike.
    for (size_t i = 0; i < blockSlots.size(); ++i) EXPECT_EQ(blockSlots[i], int32_t(i));
    for (size_t i = 0; i < textureSlots.size(); ++i) EXPECT_EQ(textureSlots[i], int32_t(i));
    // A chroma plane is named after its image with _sub and the plane number, and must sit right
    // behind that image. With samplerImage in slot 4, samplerImage_sub0 must be in 5 and
    // samplerImage_sub1 in 6.
    for (const auto& t : slotOf) {
      const size_t sub = t.first.rfind("_sub");
      if (sub == std::string::npos) continue;
      const int32_t plane = std::stoi(t.first.substr(sub + 4));
      ASSERT_TRUE(slotOf.count(t.first.substr(0, sub))) << t.first;
      EXPECT_EQ(t.second, slotOf.at(t.first.substr(0, sub)) + plane + 1) << t.first;
    }
  }
  // Vertex-stage entries come first in both lists.
  for (int32_t i = 1; i < s.NumUniformBlocks(); ++i)
    EXPECT_LE(s.UniformBlockBindStage(i - 1), s.UniformBlockBindStage(i));
  // Relies on the vertex stage having the lower code; a fragment entry before a vertex entry would
  // make the codes fall.
  for (int32_t i = 1; i < s.NumTextures(); ++i) EXPECT_LE(s.TexBindStage(i - 1), s.TexBindStage(i));

  // Inputs: explicit locations equal to the attribute codes, widths equal to the layout.
  std::vector<std::pair<int, int>> inputs;
  static const std::regex input(R"(layout\(location = (\d+)\) in (float|vec2|vec3|vec4) (\w+);)");
  const std::string vs = Text(s, ShaderStage::VS);
  for (auto it = std::sregex_iterator(vs.begin(), vs.end(), input); it != std::sregex_iterator(); ++it) {
    const std::string type = (*it)[2];
    // The fourth character of vec2, vec3 or vec4 is its width as a digit; a float counts as 1.
    inputs.push_back({std::stoi((*it)[1]), type == "float" ? 1 : type[3] - '0'});
    // The location number is itself the attribute code, so the name in the text must be the name
    // of that code.
    EXPECT_EQ((*it)[3], Torvik::VertexAttr::ToString(Torvik::VertexAttr::Code(std::stoi((*it)[1]))));
  }
  const Torvik::VertexLayout& layout = s.InputLayout();
  // Must hold before the loop, which indexes the parsed inputs by the layout's count.
  ASSERT_EQ(int32_t(inputs.size()), layout.NumComponents());
  for (int32_t i = 0; i < layout.NumComponents(); ++i) {
    EXPECT_EQ(inputs[i].first, int(layout.ComponentAt(i).Attr));
    // Components are compared as 4-byte floats, so a vec3 input needs a 12-byte format. A packed
    // format would fail here even if it had the right number of components.
    EXPECT_EQ(inputs[i].second * 4, Torvik::VertexFormat::ByteSize(Torvik::VertexFormat::Code(layout.ComponentAt(i).Format)));
  }
}

TEST(ProgramSetups, MatchTheirTextsAndAreUniqueAndStable) {
  const auto& programs = AllPrograms();
  // A fixed total, so a program that drops out of the list is noticed. Adding or removing one
  // means changing this number.
  EXPECT_EQ(programs.size(), 90u);
  std::set<std::string> names;
  for (const ProgramEntry& p : programs) {
    const ShaderSetup s = p.setup();
    EXPECT_EQ(std::string(s.Locator.Name().AsCStr()), p.name);
    // insert reports false for a name already present, which would mean two programs share it.
    EXPECT_TRUE(names.insert(p.name).second) << p.name;
    CheckAgainstTexts(s);
    // A second call must give the same texts, so nothing in a set-up may depend on how often it
    // was built.
    const ShaderSetup again = p.setup();
    EXPECT_EQ(Text(again, ShaderStage::VS), Text(s, ShaderStage::VS)) << p.name;
    EXPECT_EQ(Text(again, ShaderStage::FS), Text(s, ShaderStage::FS)) << p.name;
  }
}

TEST(ProgramSetups, VariantsShareVertexSideAndDifferInChromaPlanes) {
  // Sorted by name, so that a variant can be found from its base name and suffix.
  std::map<std::string, ShaderSetup> byName;
  for (const ProgramEntry& p : AllPrograms()) byName[p.name] = p.setup();
  int families = 0;
  for (const auto& entry : byName) {
    for (const char* suffix : {"_NV12", "_YUV"}) {
      const std::string variant = entry.first + suffix;
      // Skips programs without variants. Variants themselves are skipped as well, since adding a
      // second suffix to their names finds nothing.
      if (!byName.count(variant)) continue;
      SCOPED_TRACE(variant);
      const ShaderSetup& base = entry.second;
      const ShaderSetup& v = byName.at(variant);
      // The vertex side must be identical so that one mesh and one set of vertex uniforms serve
      // the whole family.
      EXPECT_EQ(Text(v, ShaderStage::VS), Text(base, ShaderStage::VS));
      EXPECT_NE(Text(v, ShaderStage::FS), Text(base, ShaderStage::FS));
      EXPECT_EQ(v.InputLayout().ByteSize(), base.InputLayout().ByteSize());
      ASSERT_EQ(v.NumUniformBlocks(), base.NumUniformBlocks());
      for (int32_t i = 0; i < base.NumUniformBlocks(); ++i) {
        // Equal hashes, sizes and slots let a caller upload the same blocks whichever variant is
        // bound.
        EXPECT_EQ(v.UniformBlockTypeHash(i), base.UniformBlockTypeHash(i));
        EXPECT_EQ(v.UniformBlockByteSize(i), base.UniformBlockByteSize(i));
        EXPECT_EQ(v.UniformBlockBindSlot(i), base.UniformBlockBindSlot(i));
      }
      int images = 0;
      for (int32_t i = 0; i < base.NumTextures(); ++i) {
        const std::string n = base.TexName(i).AsCStr();
        // Counts only pictures; map textures such as uvReMapTexture keep a single plane in each
        // variant.
        images += n == "samplerImage" || n == "samplerImageRight";
      }
      // NV12 adds one interleaved chroma plane per picture and YUV adds two. PlaneRemap has 3
      // textures, 2 of them pictures, so its variants have 5 and 7.
      EXPECT_EQ(v.NumTextures(), base.NumTextures() + images * (std::string(suffix) == "_NV12" ? 1 : 2));
      ++families;
    }
  }
  // Fourteen families with two variants each. The loop passes over a missing variant silently, so
  // this total is what reveals it.
  EXPECT_EQ(families, 2 * 14);
}

// A few rows of the interface tables, slot by slot, where order is easy to get wrong.
TEST(ProgramSetups, InterfaceRowsOfTheFisheyeFamilies) {
  // Expected interface of one program, with block sizes in list order and texture names in slot
  // order for each stage.
  struct Row {
    ShaderSetup setup;
    std::vector<uint32_t> blockBytes;
    std::vector<std::string> vertexTextures;
    std::vector<std::string> fragmentTextures;
    // Bytes per vertex: the 20 of Remap are a three-float position and a two-float texture
    // coordinate.
    int32_t vertexBytes;
  } rows[] = {
      {DynamicStitchDoubleFisheyeRenderProgram_NV12::Setup(),
       {144, 160, 32},
       {"leftFusionMap", "rightFusionMap", "leftUVLookupMap", "colorAdjustMap"},
       {"samplerImage", "samplerImage_sub0", "leftAlphaLookupMap", "fisheyeAlphaMap", "samplerImageRight",
        "samplerImageRight_sub0"},
       24},
      {DynamicStitchDoubleFisheye2TextureStitchProgram_YUV::Setup(),
       {128, 160, 96},
       {},
       {"leftFusionMap", "rightFusionMap", "leftUVLookupMap", "leftAlphaLookupMap", "samplerImage", "samplerImage_sub0",
        "samplerImage_sub1", "samplerImageRight", "samplerImageRight_sub0", "samplerImageRight_sub1", "colorAdjustMap",
        "fisheyeAlphaMap"},
       20},
      {DynamicVertexDoubleFisheyeRenderProgram::Setup(), {128, 160, 16}, {}, {"samplerImage", "samplerImageRight"}, 68},
      {DynamicVertexDoubleFisheyeStitchProgram::Setup(), {448, 160, 16}, {}, {"samplerImage", "samplerImageRight"}, 56},
      {DynamicVertexSingleFisheyeRenderProgram::Setup(), {64, 160, 16}, {}, {"samplerImage", "samplerImageRight"}, 60},
      {DynamicVertexSingleFisheyeStitchProgram::Setup(), {336, 160, 16}, {}, {"samplerImage", "samplerImageRight"}, 60},
      {PlaneRemap::Setup(), {128, 160, 32}, {}, {"uvReMapTexture", "samplerImage", "samplerImageRight"}, 24},
      {MercatorPlaneProgram::Setup(), {128, 160, 80}, {}, {"samplerImage", "samplerImageRight"}, 24},
      {Remap::Setup(), {64, 16}, {}, {"tex"}, 20},
  };
  // Comparing whole lists checks number, names and order at once. The 128, 160 and 32 bytes of
  // PlaneRemap are 8 rows for the vertex stage, 10 from the media set-up and the 2 of its own
  // block.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.setup.Locator.Name().AsCStr());
    ASSERT_EQ(r.setup.NumUniformBlocks(), int32_t(r.blockBytes.size()));
    for (size_t i = 0; i < r.blockBytes.size(); ++i) EXPECT_EQ(r.setup.UniformBlockByteSize(int32_t(i)), r.blockBytes[i]);
    std::vector<std::string> vs, fs;
    // Splits the list by stage and keeps its order, so a name moved to the other stage fails in
    // both comparisons.
    for (int32_t i = 0; i < r.setup.NumTextures(); ++i)
      (r.setup.TexBindStage(i) == ShaderStage::VS ? vs : fs).push_back(r.setup.TexName(i).AsCStr());
    EXPECT_EQ(vs, r.vertexTextures);
    EXPECT_EQ(fs, r.fragmentTextures);
    EXPECT_EQ(r.setup.InputLayout().ByteSize(), r.vertexBytes);
  }
}

TEST(ProgramsGl, AllCompileAndLinkWithEveryBlockKeptAndTheCacheGivesTheFirstShader) {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  ASSERT_TRUE(g->IsValid());
  for (const ProgramEntry& p : AllPrograms()) {
    // The log is emptied for each program, so messages found below belong to this one.
    Torvik::test::ClearLog();
    const ShaderSetup s = p.setup();
    const Torvik::Id id = g->CreateOrGetResourceFromCache(s);
    EXPECT_TRUE(id.IsValid()) << p.name << "\n" << Torvik::test::LoggedText();
    // A GLSL linker may remove a uniform array that the code never reads. A block listed for such
    // an array would then not be found, although the shader links.
    EXPECT_FALSE(Torvik::test::Logged("not found on shader")) << p.name << "\n" << Torvik::test::LoggedText();
    // Builds the set-up anew, so the cache must recognise an equal description and not just the
    // same object.
    EXPECT_EQ(g->CreateOrGetResourceFromCache(p.setup()), id) << p.name;
  }
}

}  // namespace
}  // namespace kovrender
