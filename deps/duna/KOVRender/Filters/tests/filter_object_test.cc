// The filter base on a real engine context: resources under one label, the
// quad's texture coordinates through the region matrix, the two draw paths
// and asset loading.
#include "filter_object.h"

#include <cstdio>
#include <fstream>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "effect_programs.h"
#include "offscreen_engine.h"
#include "temp_dir.h"

extern "C" int stbi_write_png(const char* filename, int w, int h, int comp, const void* data, int stride_in_bytes);

namespace kovrender {
namespace {

// Passes its input through.
struct CopyFilter : FilterObject {
  void SetInputTexture(const Torvik::Id& texture) override { drawState_.FSTexture[0] = texture; }
  Torvik::ShaderSetup GetShaderSetup() override { return OriginProgram::Setup(); }
  void ApplyParams() override {
    const glm::vec4 params(0.0f);
    gfx().applyUniformBlock(Torvik::ShaderStage::FS, 0, OriginProgram::Setup().UniformBlockTypeHash(0),
                            reinterpret_cast<const uint8_t*>(&params), 16);
  }
  bool inPass = false;
  bool InPass() const override { return inPass; }
  int initResources = 0;
  void InitResources() override {
    ++initResources;
    FilterObject::InitResources();
  }
};

int EntriesOf(Torvik::test::OffscreenEngine& e, Torvik::ResourceLabel label) {
  const auto& reg = e.container().Registry();
  int n = 0;
  for (int i = 0; i < reg.NumEntries(); ++i) n += reg.EntryAt(i).label == label;
  return n;
}

struct FilterGl : testing::Test {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  // A 4x2 source: column x, row y get red 60x, green 100y.
  Torvik::Id source() {
    std::vector<uint8_t> px;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) px.insert(px.end(), {uint8_t(60 * x), uint8_t(100 * y), 0, 255});
    return Torvik::test::MakeTexture(g, 4, 2, Torvik::PixelFormat::RGBA8, px.data(), Torvik::TextureFilterMode::Nearest);
  }
  std::vector<uint8_t> drawInto(CopyFilter& f, int w, int h, const glm::vec4& viewport) {
    Torvik::test::Pass pass = Torvik::test::MakePass(g, w, h);
    Torvik::RenderPassItem item;
    item.PassId = pass.pass;
    f.Draw(viewport, {&item}, Torvik::PassAction::Clear(glm::vec4(0, 0, 1, 1)));
    return Torvik::test::ReadPixels(g, pass.pass, w, h);
  }
};

TEST_F(FilterGl, InitOncePerContextAndMovesToAnother) {
  auto f = std::make_unique<CopyFilter>();
  const int depth = engine.labelDepth();
  f->Init(engine.ctx());
  ASSERT_TRUE(f->HasInited());
  const Torvik::ResourceLabel first = f->label_;
  EXPECT_NE(first, Torvik::InvalidResourceLabel);
  EXPECT_GE(EntriesOf(engine, first), 1);  // the mesh
  EXPECT_EQ(engine.labelDepth(), depth);
  f->Init(engine.ctx());
  EXPECT_EQ(f->initResources, 1);
  EXPECT_EQ(f->label_, first);

  Torvik::test::OffscreenEngine second;
  ASSERT_TRUE(second.makeCurrent());
  f->Init(second.ctx());
  EXPECT_EQ(f->initResources, 2);
  EXPECT_EQ(f->GetAppContext(), second.ctx());
  EXPECT_GE(EntriesOf(second, f->label_), 1);
  f.reset();
  second.gfx()->CommitFrame();
  ASSERT_TRUE(engine.makeCurrent());
  g->CommitFrame();
  EXPECT_EQ(EntriesOf(engine, first), 0);
}

TEST_F(FilterGl, DestructionReleasesTheLabel) {
  Torvik::ResourceLabel label;
  {
    CopyFilter f;
    f.Init(engine.ctx());
    label = f.label_;
  }
  g->CommitFrame();
  EXPECT_EQ(EntriesOf(engine, label), 0);
  CopyFilter never;  // touches no GPU state when destroyed
}

TEST_F(FilterGl, DrawsThroughTheRegionMatrix) {
  const Torvik::Id src = source();
  struct Row {
    const char* what;
    glm::mat4 region;
    bool beforeInit;
    // Expected red column index and green row index of output pixel (x, y), rows bottom first.
    int (*col)(int x, int y);
    int (*row)(int x, int y);
  };
  // Mirror u: u' = 1 - u.
  const glm::mat4 mirror = glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0)) * glm::scale(glm::mat4(1.0f), glm::vec3(-1, 1, 1));
  const Row rows[] = {
      {"identity", glm::mat4(1.0f), false, [](int x, int) { return x; }, [](int, int y) { return y; }},
      {"mirror before init", mirror, true, [](int x, int) { return 3 - x; }, [](int, int y) { return y; }},
      {"mirror after init", mirror, false, [](int x, int) { return 3 - x; }, [](int, int y) { return y; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CopyFilter f;
    if (r.beforeInit) f.SetTextureMeshRegion(r.region);
    f.Init(engine.ctx());
    if (!r.beforeInit) f.SetTextureMeshRegion(r.region);
    f.UpdateTextures({src});
    f.UpdateTextures(std::vector<Torvik::Id>{});  // keeps the input
    const std::vector<uint8_t> px = drawInto(f, 4, 2, glm::vec4(0, 0, 4, 2));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        const uint8_t* p = &px[(y * 4 + x) * 4];
        EXPECT_EQ(p[0], 60 * r.col(x, y)) << x << "," << y;
        EXPECT_EQ(p[1], 100 * r.row(x, y)) << x << "," << y;
      }
  }
}

TEST_F(FilterGl, ViewportIsRoundedAndInPassIgnoresThePassList) {
  CopyFilter f;
  f.Init(engine.ctx());
  f.SetInputTexture(source());
  const std::vector<uint8_t> px = drawInto(f, 120, 120, glm::vec4(0.5f, 1.5f, 99.5f, 100.4f));
  auto drawn = [&](int x, int y) { return px[(y * 120 + x) * 4 + 2] == 0; };  // the clear is blue
  EXPECT_TRUE(drawn(1, 2));
  EXPECT_TRUE(drawn(100, 101));
  EXPECT_FALSE(drawn(0, 2));
  EXPECT_FALSE(drawn(1, 1));
  EXPECT_FALSE(drawn(101, 101));
  EXPECT_FALSE(drawn(100, 102));

  // In-pass: draws into the pass the caller began; the list and its action are not used.
  f.inPass = true;
  Torvik::test::Pass pass = Torvik::test::MakePass(g, 8, 8);
  g->BeginPass(pass.pass, Torvik::PassAction::Clear(glm::vec4(0, 0, 1, 1)));
  Torvik::RenderPassItem other;
  other.PassId = Torvik::test::MakePass(g, 8, 8).pass;
  f.Draw(glm::vec4(0, 0, 4, 8), {&other}, Torvik::PassAction::Clear(glm::vec4(1, 1, 1, 1)));
  g->EndPass();
  const std::vector<uint8_t> in = Torvik::test::ReadPixels(g, pass.pass, 8, 8);
  EXPECT_EQ(in[2], 0);            // left half drawn
  EXPECT_EQ(in[(7) * 4 + 2], 255);  // right half kept the caller's clear
}

TEST_F(FilterGl, NullPassItemDrawsIntoTheDisplay) {
  CopyFilter f;
  f.Init(engine.ctx());
  f.SetInputTexture(source());
  // The display is 1x1: an empty viewport leaves the pass action's clear, a
  // full one samples the source's centre texel (column 2, row 1).
  uint8_t px[4] = {};
  f.Draw(glm::vec4(0, 0, 0, 0), {nullptr}, Torvik::PassAction::Clear(glm::vec4(0, 1, 0, 1)));
  g->ReadFrame(0, 0, 1, 1, Torvik::PixelFormat::RGBA8, px);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 255);
  f.Draw(glm::vec4(0, 0, 1, 1), {nullptr}, Torvik::PassAction::Clear(glm::vec4(0, 1, 0, 1)));
  g->ReadFrame(0, 0, 1, 1, Torvik::PixelFormat::RGBA8, px);
  EXPECT_EQ(px[0], 120);
  EXPECT_EQ(px[1], 100);
}

TEST_F(FilterGl, LoadAssetReadsRowsInFileOrder) {
  // A folder of the case's own: other test processes and runs of the suite share the temporary folder.
  const fftest::TempDir folder;
  const std::string dir = folder.Path("");
  const std::string saved = FilterObject::assetDir_;
  FilterObject::assetDir_ = dir;
  const uint8_t rows[] = {255, 0, 0, 255, 0, 255, 0, 255};  // top red, bottom green (1x2)
  ASSERT_NE(stbi_write_png((dir + "two.png").c_str(), 1, 2, 4, rows, 4), 0);
  g->PushResourceLabel();
  const Torvik::Id tex = FilterObject::LoadAsset(engine.ctx(), "two.png");
  const Torvik::Id none = FilterObject::LoadAsset(engine.ctx(), "missing.png");
  g->PopResourceLabel();
  FilterObject::assetDir_ = saved;
  EXPECT_FALSE(none.IsValid());
  ASSERT_TRUE(tex.IsValid());
  CopyFilter f;
  f.Init(engine.ctx());
  f.SetInputTexture(tex);
  const std::vector<uint8_t> px = drawInto(f, 1, 2, glm::vec4(0, 0, 1, 2));
  // The file's first row lands at texture row 0, which the quad puts at the bottom.
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[5], 255);
}

TEST(FilterDeath, ChecksEndTheProcess) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(
      {
        CopyFilter f;
        f.GetFixedOutputSize();
      },
      "hasFixedOutputSize_");
  EXPECT_DEATH(
      {
        CopyFilter f;
        f.Init(nullptr);
      },
      "");
}

TEST(FilterStatics, QuadAndFullRegion) {
  const float* v = reinterpret_cast<const float*>(FilterObject::kMeshData());
  const uint16_t* i = reinterpret_cast<const uint16_t*>(FilterObject::kMeshData() + 80);
  EXPECT_EQ(v[0], -1.0f);
  EXPECT_EQ(v[4], 1.0f);
  EXPECT_EQ(v[15], -1.0f);
  EXPECT_EQ(i[5], 3);
  EXPECT_EQ(FilterObject::kFullRegion[2], glm::vec4(1, 0, 0, 1));
  EXPECT_EQ(FilterObject::assetDir_, "./FilterAssets/");
}

}  // namespace
}  // namespace kovrender
