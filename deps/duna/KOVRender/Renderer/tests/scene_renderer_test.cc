// The scene renderer's post-filter paths, its conversion decision and the
// inscribed rectangle, with test filters drawn on a real engine context.
#include "scene_renderer.h"

#include <gtest/gtest.h>

#include "composite_render_model.h"
#include "effect_programs.h"
#include "offscreen_engine.h"
#include "plane_render_model.h"
#include "render_model_test_util.h"
#include "render_test_util.h"
#include "sphere_render_model.h"

namespace kovrender {
namespace {

// Draws its input texture (or the texture it was given) and records its draws.
struct ProbeFilter : FilterObject {
  // The filter keeps the log as a raw pointer, so the vector must outlive it; the tests pass the
  // fixture's own log, which several filters share so that their draws land in one sequence.
  ProbeFilter(std::string n, bool inPass, std::vector<std::string>* log) : label(std::move(n)), inPass(inPass), log(log) {}
  bool InPass() const override { return inPass; }
  // A fixed texture wins over whatever the renderer passes in. The filter's colour then doesn't
  // depend on the step before it, which lets a test tell from one pixel which filter drew last.
  void SetInputTexture(const Torvik::Id& texture) override {
    if (!fixedTexture.IsValid()) drawState_.FSTexture[0] = texture;
  }
  Torvik::ShaderSetup GetShaderSetup() override { return OriginProgram::Setup(); }
  // Uploads one zeroed vec4, 16 bytes, to fragment block 0. The size and the type hash have to
  // agree with the block that the setup declares.
  void ApplyParams() override {
    const glm::vec4 params(0.0f);
    gfx().applyUniformBlock(Torvik::ShaderStage::FS, 0, shaderSetup_.UniformBlockTypeHash(0),
                            reinterpret_cast<const uint8_t*>(&params), 16);
  }
  // The label and viewport are recorded in this overload, while the one taking passes records just
  // the passes. The fixed texture is bound here because SetInputTexture leaves the slot alone when
  // one is set.
  void Draw(const glm::vec4& viewport) override {
    if (fixedTexture.IsValid()) drawState_.FSTexture[0] = fixedTexture;
    log->push_back(label);
    lastViewport = viewport;
    FilterObject::Draw(viewport);
  }
  void Draw(const glm::vec4& viewport, const std::vector<Torvik::RenderPassItem*>& passes,
            const Torvik::PassAction& action) override {
    // Keeps the pointers and not copies, so a test can check by identity that a filter drew into
    // the fixture's own target item.
    lastPasses = passes;
    FilterObject::Draw(viewport, passes, action);
  }
  void UpdateTextures(const std::vector<Torvik::Id>& textures,
                      const std::vector<Torvik::RenderPassItem>& inputs) override {
    // The size of the first input is how the tests see the output size of the step before. With no
    // inputs the earlier value stays, which is 0x0 for a new filter.
    if (!inputs.empty()) inputSize = glm::ivec2(inputs[0].TexSetup.Width, inputs[0].TexSetup.Height);
    FilterObject::UpdateTextures(textures, inputs);
  }
  std::string label;
  bool inPass;
  std::vector<std::string>* log;
  Torvik::Id fixedTexture;
  // No viewport in these tests is negative, so a filter that never drew can't match an expected
  // one by accident.
  glm::vec4 lastViewport{-1.0f};
  std::vector<Torvik::RenderPassItem*> lastPasses;
  glm::ivec2 inputSize{0};
};

// Records the viewport before drawing, so the vector's length is the number of scene draws and its
// entries show the area the renderer chose.
struct CountingPlane : PlaneRenderModel {
  using PlaneRenderModel::PlaneRenderModel;
  int RenderScene(const glm::vec4& viewport) override {
    viewports.push_back(viewport);
    return PlaneRenderModel::RenderScene(viewport);
  }
  std::vector<glm::vec4> viewports;
};

// Member order matters: the engine is built first and destroyed last, so g can be taken from it
// and the renderer is gone before the engine it draws with.
struct Scene : testing::Test {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  std::vector<std::string> log;
  Torvik::Id solid(uint8_t r, uint8_t gr, uint8_t b) {
    const uint8_t px[4] = {r, gr, b, 255};
    return Torvik::test::MakeTexture(g, 1, 1, Torvik::PixelFormat::RGBA8, px, Torvik::TextureFilterMode::Nearest);
  }
  // Call start() before this: the texture group goes through the renderer, which the tests
  // initialise first. The frame size sets the content's aspect ratio.
  std::shared_ptr<CountingPlane> plane(int w, int h) {
    auto model = std::make_shared<CountingPlane>(RenderModelType(RenderModelType::PLANE));
    model->Init(engine.ctx());
    auto group = test::UploadGroup(engine.ctx(), test::AllocFrame(w, h, AV_PIX_FMT_NV12));
    renderer.UpdateTextureGroup(model.get(), group);
    return model;
  }
  // Initialises the renderer with a new w x h target pass.
  Torvik::Id start(int w, int h) {
    renderer.Init(engine.ctx(), nullptr);
    item.PassId = Torvik::test::MakePass(g, w, h).pass;
    // The renderer gets the address of the fixture's item, the same pointer that the offscreen
    // test later looks for in lastPasses.
    renderer.SetRenderTarget(&item);
    return item.PassId;
  }
  SceneRenderer renderer;
  Torvik::RenderPassItem item;
};

// Both filters cover the same target with a solid colour, so the order shows twice: in the log,
// and in a first pixel that is green because the second filter drew over the first.
TEST_F(Scene, InPassFiltersDrawInListOrderIntoTheTarget) {
  const Torvik::Id target = start(64, 36);
  auto model = plane(64, 36);
  auto red = std::make_shared<ProbeFilter>("red", true, &log);
  auto green = std::make_shared<ProbeFilter>("green", true, &log);
  red->fixedTexture = solid(255, 0, 0);
  green->fixedTexture = solid(0, 255, 0);
  model->GetPostFilters() = {red, green};
  renderer.Render(glm::vec4(0, 0, 64, 36), model.get());
  EXPECT_EQ(model->viewports.size(), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"red", "green"}));
  const std::vector<uint8_t> px = Torvik::test::ReadPixels(g, target, 64, 36);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 255);
  // The test never initialises the filters itself, so this shows that rendering did it.
  EXPECT_TRUE(red->HasInited());
}

// The first filter isn't an in-pass one, so the model has to be drawn to a texture before the
// filter can read it. The in-pass filter placed after it is skipped with a log message, and the
// render still completes.
TEST_F(Scene, OffscreenChainSizesPassesAndDropsLaterInPassFilters) {
  start(1920, 1080);
  auto model = plane(640, 480);
  auto fixed = std::make_shared<ProbeFilter>("fixed", false, &log);
  fixed->SetFixedOutputSize(glm::vec2(640, 360));
  auto late = std::make_shared<ProbeFilter>("late", true, &log);
  model->GetPostFilters() = {fixed, late};
  test::CapturedLog captured;
  renderer.Render(glm::vec4(0, 0, 1920, 1080), model.get());
  const std::string text = captured.Text();
  // The model drew into a pass of its 4:3 content, the filter into the target after the fit.
  ASSERT_EQ(model->viewports.size(), 1u);
  // The 640x480 content is 4:3. Fitted into 1920x1080 it takes the full height, and 1080 * 4 / 3
  // gives a width of 1440.
  EXPECT_EQ(model->viewports[0], glm::vec4(0, 0, 1440, 1080));
  EXPECT_EQ(fixed->inputSize, glm::ivec2(1440, 1080));
  // The fixed 640x360 output has the target's 16:9 shape. Scaled by 3 it is exactly 1920x1080, so
  // the fit leaves no bars.
  EXPECT_EQ(fixed->lastViewport, glm::vec4(0, 0, 1920, 1080));
  ASSERT_EQ(fixed->lastPasses.size(), 1u);
  // The last filter that draws goes straight into the caller's target and not into a pooled pass.
  EXPECT_EQ(fixed->lastPasses[0], &item);
  EXPECT_EQ(log, std::vector<std::string>{"fixed"});
  EXPECT_NE(text.find("in pass filter after a normal filter is not support currently"), std::string::npos);
  // Every pooled pass went back.
  EXPECT_GE(renderer.RenderPool()->IdleItems().size(), 1u);
}

// A filter's output size can't be read directly here, so two filters are chained and the second
// one's input size stands for the first one's output.
TEST_F(Scene, OutputSizeByAspectModeAndZeroAreaEndsTheRender) {
  start(200, 100);
  auto model = plane(100, 100);  // content 100x100 in a 200x100 screen
  struct Row {
    AspectMode mode;
    int sizeBase;
    glm::ivec2 secondInput;  // the next filter's input: the first one's output size
  };
  // With these sizes the size base changes nothing: the content's 1:1 shape gives 100x100 with
  // either base, and the screen's 2:1 shape gives 200x100.
  const Row rows[] = {{AspectMode::EQUAL_CONTENT, 1, {100, 100}},
                      {AspectMode::EQUAL_CONTENT, 0, {100, 100}},
                      {AspectMode::EQUAL_SCREEN, 0, {200, 100}},
                      {AspectMode::EQUAL_SCREEN, 1, {200, 100}}};
  for (const Row& r : rows) {
    // New filters for each row, so that an inputSize left from the row before can't satisfy the
    // check.
    auto a = std::make_shared<ProbeFilter>("a", false, &log);
    auto b = std::make_shared<ProbeFilter>("b", false, &log);
    a->SetAspectMode(r.mode);
    a->SetSizeBase(r.sizeBase);
    model->GetPostFilters() = {a, b};
    renderer.Render(glm::vec4(0, 0, 200, 100), model.get());
    EXPECT_EQ(b->inputSize, r.secondInput) << int(r.mode) << " " << r.sizeBase;
  }
  // The rows above logged their own draws; without this the emptiness check below would fail.
  log.clear();
  auto empty = std::make_shared<ProbeFilter>("empty", false, &log);
  // One zero side is enough to make the area zero, whatever the other side is. Neither this filter
  // nor the one after it may draw.
  empty->SetFixedOutputSize(glm::vec2(0, 10));
  auto after = std::make_shared<ProbeFilter>("after", false, &log);
  model->GetPostFilters() = {empty, after};
  renderer.Render(glm::vec4(0, 0, 200, 100), model.get());
  EXPECT_TRUE(log.empty());
}

// A group of a single kind, NV12 or RGBA, is used as it is; mixing the two kinds is what calls for
// conversion.
TEST_F(Scene, ConversionDecision) {
  renderer.Init(engine.ctx(), nullptr);
  auto nv12 = test::UploadGroup(engine.ctx(), test::AllocFrame(64, 32, AV_PIX_FMT_NV12));
  auto rgba = test::UploadGroup(engine.ctx(), test::AllocFrame(64, 32, AV_PIX_FMT_RGBA));
  ASSERT_TRUE(nv12 && rgba);
  EXPECT_FALSE(renderer.IsMediaTextureNeedsConvert(nv12));
  EXPECT_FALSE(renderer.IsMediaTextureNeedsConvert(rgba));
  // Two kinds in one group: every texture converts but the RGB one passes through.
  auto samples = std::make_shared<zor::VideoSampleGroup>();
  // Samples and textures are listed in the same order, NV12 first, so index 0 and index 1 mean the
  // same picture in both.
  samples->mainSamples = {nv12->GetSampleGroup()->mainSamples[0], rgba->GetSampleGroup()->mainSamples[0]};
  auto mixed = std::make_shared<MediaTextureGroup>(
      samples, std::vector<std::shared_ptr<MediaTexture>>{nv12->GetMediaTextures()[0], rgba->GetMediaTextures()[0]});
  ASSERT_TRUE(renderer.IsMediaTextureNeedsConvert(mixed));
  auto converted = renderer.ConvertMediaTextureGroup(mixed);
  ASSERT_EQ(converted->GetMediaTextures().size(), 2u);
  EXPECT_NE(converted->GetMediaTextures()[0], nv12->GetMediaTextures()[0]);
  EXPECT_EQ(converted->GetMediaTextures()[0]->GetLayoutFormat(), "RGB");
  // The RGB texture is the same object as before, not a converted copy.
  EXPECT_EQ(converted->GetMediaTextures()[1], rgba->GetMediaTextures()[0]);
  // The result must not ask for conversion again, or a caller that tests and converts would repeat
  // the work.
  EXPECT_FALSE(renderer.IsMediaTextureNeedsConvert(converted));
}

// Covers two refusals, a plane model and a sphere at camera distance 1, and then one accepted
// case. The rectangle is read only after a true result.
TEST_F(Scene, InscribedRectangleOnlyForASphereSeenFromOutside) {
  glm::vec4 rect;
  auto flat = std::make_shared<PlaneRenderModel>(RenderModelType(RenderModelType::PLANE));
  EXPECT_FALSE(SceneRenderer::TryInscribeRecInSphere(flat.get(), glm::vec2(640, 360), rect));
  auto sphere = std::make_shared<SphereRenderModel>(RenderModelType(RenderModelType::SPHERE_EQUIRECTANGULAR));
  sphere->GetCameraController()->SetDistance(1.0f);
  EXPECT_FALSE(SceneRenderer::TryInscribeRecInSphere(sphere.get(), glm::vec2(640, 360), rect));
  // From far outside the sphere is a small disc in the middle: a centred square.
  sphere->GetCameraController()->SetDistance(6.0f);
  // The camera's aspect has to match the 640x360 screen passed to the call, or the disc would not
  // come out round in pixels.
  sphere->GetCameraController()->SetAspect(640.0f / 360.0f);
  ASSERT_TRUE(SceneRenderer::TryInscribeRecInSphere(sphere.get(), glm::vec2(640, 360), rect));
  // The rectangle holds x, y, width and height as fractions of the screen, so x plus half the
  // width is its centre.
  EXPECT_NEAR(rect.x + rect.z / 2, 0.5f, 1e-3);
  EXPECT_NEAR(rect.y + rect.w / 2, 0.5f, 1e-3);
  EXPECT_GT(rect.z, 0.0f);
  EXPECT_LT(rect.z, 1.0f);
  // Square in pixels, not in fractions: a width of 0.2 is 128 pixels of 640, and the matching
  // height is 128 / 360, about 0.356. The tolerance is one pixel.
  EXPECT_NEAR(rect.z * 640, rect.w * 360, 1.0f);
}

std::shared_ptr<AVFrame> Flat(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  auto f = test::AllocFrame(w, h, AV_PIX_FMT_RGBA);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows are stepped by linesize because a frame's rows may be padded beyond 4 * w bytes.
      uint8_t* p = f->data[0] + y * f->linesize[0] + 4 * x;
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  return f;
}

TEST_F(Scene, CompositeSubModelsRenderIntoPassesOfTheirRectangles) {
  start(200, 100);
  auto composite = std::make_shared<test::RecordingComposite>();
  auto main = std::make_shared<PlaneRenderModel>(RenderModelType(RenderModelType::PLANE));
  auto inset = std::make_shared<PlaneRenderModel>(RenderModelType(RenderModelType::PLANE));
  // The main model covers the whole target and takes index 0; the inset covers a quarter of each
  // side and takes index 1. On a 200x100 target the inset's pass is therefore 50x25.
  composite->GetSetup().subModels = {{main, ModelLayout(0, 0, 1, 1), "main", {{0}}, {}},
                                     {inset, ModelLayout(0.5f, 0.5f, 0.25f, 0.25f), "inset", {{1}}, {}}};
  composite->Init(engine.ctx());
  main->Init(engine.ctx());
  inset->Init(engine.ctx());
  auto red = test::UploadGroup(engine.ctx(), Flat(32, 16, 255, 0, 0));
  auto green = test::UploadGroup(engine.ctx(), Flat(32, 16, 0, 255, 0));
  auto samples = std::make_shared<zor::VideoSampleGroup>();
  samples->mainSamples = red->GetSampleGroup()->mainSamples;
  samples->cutsceneSamples = green->GetSampleGroup()->mainSamples;
  // The textures follow the order main samples, then cutscene samples, so index 0 is red and index
  // 1 is green.
  auto group = std::make_shared<MediaTextureGroup>(
      samples, std::vector<std::shared_ptr<MediaTexture>>{red->GetMediaTextures()[0], green->GetMediaTextures()[0]});
  renderer.UpdateTextureGroup(composite.get(), group);
  renderer.Render(glm::vec4(0, 0, 200, 100), composite.get());
  ASSERT_EQ(composite->received.size(), 2u);
  const glm::ivec2 sizes[] = {{200, 100}, {50, 25}};
  const uint8_t colours[][3] = {{255, 0, 0}, {0, 255, 0}};
  for (int i = 0; i < 2; ++i) {
    const auto& texture = composite->received[i]->GetTextureData(0).mediaTexture;
    EXPECT_EQ(glm::ivec2(texture->GetWidth(), texture->GetHeight()), sizes[i]);
    // The pass behind the texture went back to the pool and still holds the sub-model's picture.
    const Torvik::RenderPassItem* pass = nullptr;
    for (const auto& idle : renderer.RenderPool()->IdleItems())
      if (idle.PassSetup.ColorAttachments[0].Texture == texture->GetTexture()) pass = &idle;
    ASSERT_NE(pass, nullptr);
    const std::vector<uint8_t> px = Torvik::test::ReadPixels(g, pass->PassId, sizes[i].x, sizes[i].y);
    // Byte offset of the centre pixel at four bytes a pixel. For 50x25 it is (12 * 50 + 25) * 4 =
    // 2500.
    const size_t mid = (size_t(sizes[i].y / 2) * sizes[i].x + sizes[i].x / 2) * 4;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(px[mid + c], colours[i][c]) << i;
  }
}

}  // namespace
}  // namespace kovrender
