// The filter library on the real engine: the registry, every registered
// filter drawing a frame, and the filters' pictures against CPU references.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "blend_filters.h"
#include "blur_filters.h"
#include "filter_registry.h"
#include "filter_run.h"
#include "look_filters.h"
#include "lut_filter.h"
#include "simple_filters.h"

// After the engine headers: Qt's keywords clash with their names.
#include <QImage>

namespace kovrender {
namespace {

using test::Image;

// The engine is declared before g because members are initialised in declaration order and g is
// read from the engine.
struct FiltersGl : testing::Test {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  void SetUp() override { ASSERT_TRUE(g->IsValid()); }

  // Makes a new pass with a texture of its own on each call. The setups are queried back from the
  // engine, so the item describes the target as it was really made.
  Torvik::RenderPassItem item(int w, int h) {
    Torvik::test::Pass pass = Torvik::test::MakePass(g, w, h);
    return Torvik::RenderPassItem(pass.pass, g->QueryTextureSetup(pass.texture), g->QueryPassSetup(pass.pass),
                                  Torvik::InvalidResourceLabel);
  }
  // A two-pass filter's draw: the first item gets the first pass, the last the result.
  Image drawTwoPass(FilterObject& f, const Image& in) {
    // Init comes first because the textures and the draw need the filter's resources. Calling it
    // again with the same context does nothing. The result is read back before the frame is
    // committed.
    f.Init(engine.ctx());
    const test::Frame frame = test::Upload(g, in);
    f.UpdateTextures({frame.texture});
    Torvik::RenderPassItem first = item(in.width, in.height), last = item(in.width, in.height);
    f.Draw(glm::vec4(0, 0, in.width, in.height), {&first, &last}, Torvik::PassAction::Clear());
    Image out = test::ReadBack(g, last.PassId, in.width, in.height);
    g->CommitFrame();
    return out;
  }
};

// The test below compares this list with FilterNames() index by index, so a new filter has to go
// in at its registered position. The count 44 is also written out in that test and must change
// with it.
const char* const kRegistered[44] = {
    "OriginFilter", "AlphaBlendFilter", "AlphaMaskBlendFilter", "WatermarkFilter", "MotionBlurProFilter",
    "Transform3DFilter", "RoundedRectangleFilter", "CutFilter", "CircleFilter", "LutFilter", "ColorPlusFilter",
    "HDRProFilter", "CartoonFilter", "ColorRestorationUnderWaterFilter", "GaussianFilter", "RadialBlurFilter",
    "GrayScaleFilter", "SharpenFilter", "RoselleFilter", "SobelEdgeFilter", "SketchFilter", "AmaroFilter",
    "BrannanFilter", "EarlybirdFilter", "F1977Filter", "HefeFilter", "HudsonFilter", "InkwellFilter", "LomoFilter",
    "AmbervaleFilter", "NashvilleFilter", "RiseFilter", "SierraFilter", "SutroFilter", "ToasterFilter",
    "ValenciaFilter", "WaldenFilter", "XproIIFilter", "BeautifyLevel1Filter", "BeautifyLevel2Filter",
    "BeautifyLevel3Filter", "BeautifyLevel4Filter", "BeautifyLevel5Filter", "LottieFilter"};

TEST(FilterRegistryTest, FortyFourNamesInOrderEachWithItsFactory) {
  const auto& names = FilterNames();
  ASSERT_EQ(names.size(), 44u);
  for (int i = 0; i < 44; ++i) EXPECT_EQ(names[i], kRegistered[i]) << i;
  const auto& factories = FilterFactories();
  ASSERT_EQ(factories.size(), 44u);
  // The names keep their registration order, with OriginFilter first, while the factories are
  // sorted by key. That is why their ends are AlphaBlendFilter and XproIIFilter.
  EXPECT_EQ(factories.begin()->first, "AlphaBlendFilter");
  EXPECT_EQ(factories.rbegin()->first, "XproIIFilter");
  // LomoFilter is the one entry whose own name differs from its key. It is found only under the
  // key, which is why the loop below leaves it out.
  EXPECT_EQ(factories.count("LomofiFilter"), 0u);
  auto lomo = factories.at("LomoFilter")->Create();
  EXPECT_EQ(lomo->GetName(), "LomofiFilter");
  // Both objects live until the comparison is over, so different pointers prove that the factory
  // makes a new filter each time.
  EXPECT_NE(factories.at("CutFilter")->Create(), factories.at("CutFilter")->Create());
  EXPECT_FALSE(std::static_pointer_cast<FilterObject>(factories.at("LutFilter")->Create())->InPass());
  for (const auto& [name, factory] : factories) {
    if (name == "LomoFilter") continue;
    EXPECT_EQ(factory->Create()->GetName(), name);
  }
}

TEST_F(FiltersGl, EveryRegisteredFilterInitialisesAndDrawsWithoutGlError) {
  const Image in = test::Pattern(64, 64);
  test::CapturedLog quiet;  // missing look images and unavailable effects log
  for (const std::string& name : FilterNames()) {
    // Everything made under this label is destroyed together at the end of the round, so 44 rounds
    // do not pile up textures and passes.
    g->PushResourceLabel();  // this round's frames and passes
    std::shared_ptr<FilterObject> f = FilterFactories().at(name)->Create();
    f->Init(engine.ctx());
    const test::Frame frame = test::Upload(g, in);
    const test::Frame second = test::Upload(g, test::Flat(64, 64, 9, 99, 199));
    // One item carrying just the frame's pass id serves for both textures of LottieFilter. The
    // texture list and the item list always have equal lengths here, two and two or one and one.
    Torvik::RenderPassItem input;
    input.PassId = frame.pass;
    if (name == "LottieFilter")
      f->UpdateTextures({frame.texture, second.texture}, {input, input});
    else
      f->UpdateTextures({frame.texture}, {input});
    Torvik::RenderPassItem first = item(64, 64), last = item(64, 64);
    std::vector<Torvik::RenderPassItem*> passes{&first};
    // The second target goes into the list only for filters that ask for two passes. The others
    // draw straight into the first.
    if (f->RequiredPassCount() == 2) passes.push_back(&last);
    f->Draw(glm::vec4(0, 0, 64, 64), passes, Torvik::PassAction::Clear());
    // The filter is let go before the textures it was given are destroyed, and before the error
    // check, so that GL errors from its destruction count against it too.
    f.reset();
    g->DestroyResources(g->PopResourceLabel());
    g->CommitFrame();
    EXPECT_TRUE(test::NoGlError()) << name;
  }
}

// The weights add up to 1, so flat grey 128 stays 128 and the result stays within 0 to 255. It is
// not rounded; callers round where the GPU stores 8 bits.
double Luma(const Image& im, int x, int y) {
  return 0.2125 * im.at(x, y, 0) + 0.7154 * im.at(x, y, 1) + 0.0721 * im.at(x, y, 2);
}

TEST_F(FiltersGl, SimpleFiltersMatchCpuReferences) {
  const int W = 48, H = 32;
  const Image in = test::Pattern(W, H);
  // Limits first and rounds afterwards, as storing a colour in an 8-bit target does.
  auto clamp = [](double v) { return int(std::lround(std::min(255.0, std::max(0.0, v)))); };
  struct Case {
    const char* name;
    std::function<std::unique_ptr<FilterObject>()> make;
    std::function<int(int x, int y, int c)> want;
    int tolerance;
  } cases[] = {
      {"grey", [] { return std::make_unique<GrayScaleFilter>(); },
       [&](int x, int y, int c) { return c == 3 ? 255 : clamp(Luma(in, x, y)); }, 1},
      {"sharpen", [] { return std::make_unique<SharpenFilter>(); },
       [&](int x, int y, int c) {
         if (c == 3) return 255;
         // Five times the pixel minus its four neighbours: the weights add up to 1, so flat areas
         // keep their value. A pixel of 100 among neighbours of 80 becomes 500 - 320 = 180.
         return clamp(5.0 * in.at(x, y, c) - in.at(x - 1, y, c) - in.at(x + 1, y, c) - in.at(x, y - 1, c) -
                      in.at(x, y + 1, c));
       },
       1},
      {"sharpen 0",
       [] {
         auto f = std::make_unique<SharpenFilter>();
         f->SetSharpness(0.0f);
         return f;
       },
       [&](int x, int y, int c) { return in.at(x, y, c); }, 0},
      {"cut default", [] { return std::make_unique<CutFilter>(); },
       [&](int, int, int c) { return in.at(0, 0, c); }, 0},
      {"transform", [] { return std::make_unique<Transform3DFilter>(); },
       [&](int x, int y, int c) { return in.at(x, y, c); }, 0},
      {"origin", [] { return std::make_unique<OriginFilter>(); }, [&](int x, int y, int c) { return in.at(x, y, c); },
       0},
      {"rounded rectangle", [] { return std::make_unique<RoundedRectangleFilter>(); },
       [&](int x, int y, int c) {
         // Measures from the pixel centre to the nearest point of the inner rectangle, which lies
         // 10 in from each side. Pixel (1, 1) has its centre at 1.5, so it is hypot(8.5, 8.5) =
         // 12.02 away and becomes transparent white. Pixel (3, 3) is 9.19 away and keeps its
         // colour.
         const double px = x + 0.5, py = y + 0.5, r = 10;
         const double cx = px < r ? r : px > W - r ? W - r : px, cy = py < r ? r : py > H - r ? H - r : py;
         const bool corner = (px < r || px > W - r) && (py < r || py > H - r);
         if (corner && std::hypot(px - cx, py - cy) > r) return c == 3 ? 0 : 255;
         return int(in.at(x, y, c));
       },
       0},
  };
  for (const Case& c : cases) {
    auto f = c.make();
    test::FilterRun run(engine, *f, W, H);
    const Image got = run.Frame(in);
    int err = 0;
    // The outermost pixels are left out because the sharpen reference reads all four neighbours
    // and would index outside the image there.
    for (int y = 1; y < H - 1; ++y)
      for (int x = 1; x < W - 1; ++x)
        for (int ch = 0; ch < 4; ++ch) err = std::max(err, std::abs(int(got.at(x, y, ch)) - c.want(x, y, ch)));
    EXPECT_LE(err, c.tolerance) << c.name;
  }
}

TEST_F(FiltersGl, EdgeFiltersRunGreyThenSobelInTwoPasses) {
  const int W = 40, H = 24;
  const Image in = test::Pattern(W, H);
  // The first pass holds 8-bit grey.
  std::vector<double> grey(size_t(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) grey[size_t(y) * W + x] = std::lround(Luma(in, x, y)) / 255.0;
  auto I = [&](int x, int y) { return grey[size_t(y) * W + x]; };
  auto sobel = [&](int x, int y) {
    // h is the row above minus the row below, w the right column minus the left one, each with the
    // middle counted twice. The weights add up to 0, so flat areas give 0. A vertical edge with a
    // step of 0.1 gives w = 0.4, which is 102 in 8 bits.
    const double h = -I(x - 1, y + 1) - 2 * I(x, y + 1) - I(x + 1, y + 1) + I(x - 1, y - 1) + 2 * I(x, y - 1) +
                     I(x + 1, y - 1);
    const double w = -I(x - 1, y - 1) - 2 * I(x - 1, y) - I(x - 1, y + 1) + I(x + 1, y - 1) + 2 * I(x + 1, y) +
                     I(x + 1, y + 1);
    // Strong edges exceed 1, up to 4 in one direction, and the 8-bit target cuts them off in the
    // same way.
    return std::min(1.0, std::hypot(h, w));
  };
  SobelEdgeFilter sobelFilter;
  SketchFilter sketchFilter;
  const Image edges = drawTwoPass(sobelFilter, in);
  const Image sketch = drawTwoPass(sketchFilter, in);
  int err = 0;
  for (int y = 1; y < H - 1; ++y)
    for (int x = 1; x < W - 1; ++x) {
      const int m = int(std::lround(sobel(x, y) * 255));
      // The sketch is the negative of the edge picture: an edge of 102 is drawn as 153.
      err = std::max({err, std::abs(edges.at(x, y, 0) - m), std::abs(sketch.at(x, y, 0) - (255 - m))});
      EXPECT_EQ(edges.at(x, y, 3), 255);
    }
  EXPECT_LE(err, 2);
  // Flat grey: no edges.
  SobelEdgeFilter flatSobel;
  SketchFilter flatSketch;
  // Unlike the comparison above, this one covers the whole picture, so the border must not produce
  // edges either.
  EXPECT_EQ(test::MaxDiff(drawTwoPass(flatSobel, test::Flat(W, H, 128, 128, 128)), test::Flat(W, H, 0, 0, 0)), 0);
  EXPECT_EQ(test::MaxDiff(drawTwoPass(flatSketch, test::Flat(W, H, 128, 128, 128)), test::Flat(W, H, 255, 255, 255)),
            0);
}

TEST_F(FiltersGl, AlphaBlendMixesFrameWithBackground) {
  const Image frame = test::Pattern(32, 32), back = test::Flat(32, 32, 200, 10, 100);
  for (float m : {0.0f, 0.5f, 1.0f}) {
    AlphaBlendFilter f;
    f.SetMixFactor(m);
    f.Init(engine.ctx());
    test::FilterRun run(engine, f, 32, 32);
    const test::Frame a = test::Upload(g, frame), b = test::Upload(g, back);
    // The order matters: the frame comes first, the background second. Both are bound by hand
    // because run.Frame takes a single image.
    f.UpdateTextures({a.texture, b.texture});
    Torvik::RenderPassItem out = run.Output();
    f.Draw(glm::vec4(0, 0, 32, 32), {&out}, Torvik::PassAction::Clear());
    const Image got = test::ReadBack(g, out.PassId, 32, 32);
    g->CommitFrame();
    // A factor of 0 gives the background and 1 the frame. At 0.5, a frame value of 100 over a
    // background of 200 gives 150.
    EXPECT_LE(test::MaxDiff(got, [&](int x, int y, int c) {
                return int(std::lround(back.at(x, y, c) + (frame.at(x, y, c) - back.at(x, y, c)) * m));
              }),
              1)
        << m;
  }
}

TEST_F(FiltersGl, WatermarkLetterboxesTheFrameInTheClearColour) {
  WatermarkFilter f;
  f.Init(engine.ctx());
  const Image frame = test::Pattern(108, 108);
  const test::Frame in = test::Upload(g, frame);
  f.UpdateTextures({in.texture});
  Torvik::RenderPassItem out = item(192, 108);
  // Green marks the bars: where the frame is not drawn, the clear colour must remain.
  f.Draw(glm::vec4(0, 0, 192, 108), {&out}, Torvik::PassAction::Clear(glm::vec4(0.0f, 1.0f, 0.0f, 1.0f)));
  const Image got = test::ReadBack(g, out.PassId, 192, 108);
  g->CommitFrame();
  // Left, top, right and bottom as fractions of the target. The square takes 108 / 192 = 0.5625 of
  // the width, which leaves 0.21875 or 42 pixels on each side, so the frame covers columns 42 to
  // 149.
  const glm::vec4 rect = f.ContentRect();
  EXPECT_NEAR(rect.x, 0.21875f, 1e-6);
  EXPECT_NEAR(rect.z, 0.78125f, 1e-6);
  EXPECT_NEAR(rect.y, 0.0f, 1e-6);
  EXPECT_NEAR(rect.w, 1.0f, 1e-6);
  // The samples are the outermost and innermost columns of both bars, so a frame shifted by a
  // pixel towards either side is noticed.
  for (int x : {0, 41, 150, 191}) EXPECT_EQ(got.at(x, 50, 1), 255) << x;  // bars
  EXPECT_LE(std::abs(got.at(42 + 54, 54, 0) - frame.at(54, 54, 0)), 2);
}

TEST_F(FiltersGl, GaussianEqualsSeparableReference) {
  const int W = 64, H = 48;
  const Image in = test::Pattern(W, H);
  GaussianFilter f;
  test::FilterRun run(engine, f, W, H);
  const Image got = run.Frame(in);
  // The weights for distances 0 to 4 from the centre. The first plus twice the others makes 1, so
  // the blur keeps the brightness.
  const float w[5] = {0.382928f, 0.241732f, 0.060598f, 0.005977f, 0.000229f};
  cv::Mat kernel(1, 9, CV_32F);
  for (int k = -4; k <= 4; ++k) kernel.at<float>(0, k + 4) = w[std::abs(k)];
  cv::Mat rgba(H, W, CV_8UC4, const_cast<uint8_t*>(in.rgba.data())), src, horizontal, both;
  rgba.convertTo(src, CV_32F);
  // A kernel of one element leaves its direction alone, so each call below blurs along one axis
  // only: first along the rows, then along the columns.
  const cv::Mat one = (cv::Mat_<float>(1, 1) << 1.0f);
  cv::sepFilter2D(src, horizontal, CV_32F, kernel, one, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  horizontal.convertTo(horizontal, CV_8U);  // 8-bit between the passes
  horizontal.convertTo(horizontal, CV_32F);
  cv::sepFilter2D(horizontal, both, CV_32F, one, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  int err = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      for (int c = 0; c < 3; ++c)
        err = std::max(err, std::abs(int(got.at(x, y, c)) - int(std::lround(both.at<cv::Vec4f>(y, x)[c]))));
      // The alpha is checked apart from the reference, which is compared for the three colours
      // only.
      EXPECT_EQ(got.at(x, y, 3), 255);
    }
  EXPECT_LE(err, 2);

  GaussianFilter copy;
  // Without iterations the filter has to be an exact copy, with no rounding allowed.
  copy.iterations_ = 0;
  test::FilterRun copyRun(engine, copy, W, H);
  EXPECT_EQ(test::MaxDiff(copyRun.Frame(in), in), 0);
}

// Each output is half the new frame and half the previous output. The first frame is shown as it
// is, the second gives (200 + 0) / 2 = 100 in red. The black third frame halves that to 50, 50,
// 70; averaging with the previous input instead would give 0, 100, 120.
TEST_F(FiltersGl, MotionBlurLeavesAnExponentialTrail) {
  MotionBlurProFilter f;
  test::FilterRun run(engine, f, 16, 16);
  const Image a = test::Flat(16, 16, 200, 0, 40), b = test::Flat(16, 16, 0, 200, 240), c = test::Flat(16, 16, 0, 0, 0);
  const Image out1 = run.Frame(a);
  EXPECT_LE(test::MaxDiff(out1, a), 0);
  const Image out2 = run.Frame(b);
  EXPECT_LE(test::MaxDiff(out2, test::Flat(16, 16, 100, 100, 140)), 1);
  const Image out3 = run.Frame(c);
  EXPECT_LE(test::MaxDiff(out3, test::Flat(16, 16, 50, 50, 70)), 1);
}

// Tables and look images written by the tests.
std::vector<uint8_t> IdentityTable(int n, bool invert) {
  std::vector<uint8_t> t(size_t(n) * n * n * 4);
  auto cell = [&](int i) {
    // The value at the centre of the cell, so that reading the table at a colour gives that colour
    // back. With n = 128 the cells run from 1 to 254, which puts pure black and white one step off
    // and is covered by the tolerance of the tests.
    const int v = int(std::lround((i + 0.5) / n * 255.0));
    return uint8_t(invert ? 255 - v : v);
  };
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        // x runs fastest and carries red, y carries green and z blue, with four bytes to a cell.
        uint8_t* p = &t[((size_t(z) * n + y) * n + x) * 4];
        p[0] = cell(x), p[1] = cell(y), p[2] = cell(z), p[3] = 255;
      }
  return t;
}

TEST_F(FiltersGl, LutFilterIdentityInvertIntensityAndBadTables) {
  const Image in = test::Pattern(32, 24);
  auto run = [&](LutFilter& f) {
    test::FilterRun r(engine, f, 32, 24);
    return r.Frame(in);
  };
  {
    LutFilter f;
    f.SetLut(128, 128, 128, IdentityTable(128, false));
    EXPECT_LE(test::MaxDiff(run(f), in), 2);
    // The filter no longer reports table data after its first frame, yet the table stays in
    // effect, as the repeated run in the next block shows.
    EXPECT_FALSE(f.HasLutData());
  }
  {
    LutFilter f;
    f.SetLut(128, 128, 128, IdentityTable(128, true));
    const Image got = run(f);
    EXPECT_LE(test::MaxDiff(got, [&](int x, int y, int c) { return c == 3 ? 255 : 255 - in.at(x, y, c); }), 2);
    // A table of the wrong size is refused; the old one stays.
    test::CapturedLog log;
    // A 4 x 4 x 4 table needs 256 bytes and gets 10. The refusal must leave the inverted table in
    // place, so the next picture has to equal the earlier one exactly.
    f.SetLut(4, 4, 4, std::vector<uint8_t>(10));
    EXPECT_NE(log.Text().find("does not fill a 4x4x4 table"), std::string::npos);
    test::FilterRun again(engine, f, 32, 24);
    EXPECT_LE(test::MaxDiff(again.Frame(in), got), 0);
  }
  {
    LutFilter f;
    // A table of sevens would turn every colour almost black, so getting the frame back proves
    // that intensity 0 leaves the table out.
    f.SetLut(2, 2, 2, std::vector<uint8_t>(2 * 2 * 2 * 4, 7));
    f.SetIntensity(0.0f);
    EXPECT_LE(test::MaxDiff(run(f), in), 1);
  }
  {
    LutFilter inPass(true);
    inPass.SetLut(2, 2, 2, std::vector<uint8_t>(2 * 2 * 2 * 4, 7));
    // Captured from before Init, so the count below covers Init and both draws together: one
    // message in all.
    test::CapturedLog log;
    inPass.Init(engine.ctx());
    EXPECT_TRUE(inPass.drawState_.FSTexture[0].IsValid());  // the table, in slot 0
    const Torvik::Id table = inPass.drawState_.FSTexture[0];
    // An in-pass filter works on what the current pass already holds and keeps its table in slot
    // 0. Setting an input texture must therefore not replace it.
    inPass.SetInputTexture(test::Upload(g, in).texture);
    EXPECT_EQ(inPass.drawState_.FSTexture[0], table);
    Torvik::RenderPassItem out = item(32, 24);
    // The caller opens and closes the pass around both draws. Without framebuffer fetch they must
    // leave the target alone, so the blue clear colour is what is read back.
    g->BeginPass(out.PassId, Torvik::PassAction::Clear(glm::vec4(0, 0, 1, 1)));
    inPass.Draw(glm::vec4(0, 0, 32, 24), {&out}, Torvik::PassAction());
    inPass.Draw(glm::vec4(0, 0, 32, 24), {&out}, Torvik::PassAction());
    g->EndPass();
    EXPECT_EQ(log.Count("framebuffer fetch not available"), 1u);
    EXPECT_EQ(test::MaxDiff(test::ReadBack(g, out.PassId, 32, 24), test::Flat(32, 24, 0, 0, 255)), 0);
    g->CommitFrame();
  }
}

struct LooksGl : FiltersGl {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("filter_assets_" + std::to_string(getpid()));
  std::string oldDir = FilterObject::assetDir_;
  void SetUp() override {
    FiltersGl::SetUp();
    std::filesystem::create_directories(dir);
    // assetDir_ is static and shared by all filters in the process, so TearDown puts the old value
    // back. The slash at the end is needed because image names are appended to it directly.
    FilterObject::assetDir_ = dir.string() + "/";
  }
  void TearDown() override {
    FilterObject::assetDir_ = oldDir;
    std::filesystem::remove_all(dir);
  }
  void write(const std::string& name, int w, int h, const std::function<QRgb(int x, int y)>& pixel) {
    QImage image(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) image.setPixel(x, y, pixel(x, y));
    // PNG is lossless, so the filters get exactly the values written here. A failed assertion ends
    // this helper only, not the test that called it.
    ASSERT_TRUE(image.save(QString::fromStdString((dir / name).string()), "PNG"));
  }
  // 8 x 8 tiles of 64 x 64: blue picks the tile, red and green the texel.
  void writeTiles(const std::string& name, bool invert) {
    write(name, 512, 512, [&](int x, int y) {
      // Tiles are numbered along the rows: pixel (130, 70) is in column 2 of row 1, so n = 1 * 8 +
      // 2 = 10.
      const int n = (y / 64) * 8 + x / 64;
      // Spreads 0 to 63 over 0 to 255 in whole numbers, rounding to the nearest: 0 gives 0, 32
      // gives 130 and 63 gives 255.
      auto v = [&](int i) { return invert ? 255 - (i * 255 + 31) / 63 : (i * 255 + 31) / 63; };
      return qRgba(v(x % 64), v(y % 64), v(n), 255);
    });
  }
};

TEST_F(LooksGl, TileAndCurveTablesLeaveOrInvertTheFrame) {
  const Image in = test::Pattern(32, 24);
  const auto inverted = [&](int x, int y, int c) { return c == 3 ? 255 : 255 - in.at(x, y, c); };
  writeTiles("identity.png", false);
  writeTiles("inverted.png", true);
  writeTiles("lookup_roselle.png", false);
  // A falling ramp, the same in all three rows, so each channel comes out inverted whichever row
  // it is read from. This file and lookup_roselle.png carry the names their filters load by
  // themselves, and all images must exist before the filters are initialised.
  write("1977map.png", 256, 3, [](int x, int) { return qRgba(255 - x, 255 - x, 255 - x, 255); });
  struct Case {
    const char* name;
    std::function<std::unique_ptr<FilterObject>()> make;
    bool invert;
  } cases[] = {
      {"lookup identity",
       [] {
         auto f = std::make_unique<LookupFilter>();
         f->SetLookupAssetName("identity.png");
         return f;
       },
       false},
      {"lookup inverted",
       [] {
         auto f = std::make_unique<LookupFilter>();
         f->SetLookupAssetName("inverted.png");
         return f;
       },
       true},
      {"roselle identity", [] { return std::make_unique<RoselleFilter>(); }, false},
      {"1977 inverted curves", [] { return std::make_unique<F1977Filter>(); }, true},
  };
  for (const Case& c : cases) {
    auto f = c.make();
    test::FilterRun run(engine, *f, 32, 24);
    const Image got = run.Frame(in);
    if (c.invert)
      EXPECT_LE(test::MaxDiff(got, inverted), 1) << c.name;
    else
      EXPECT_LE(test::MaxDiff(got, in), 1) << c.name;
  }
}

TEST_F(LooksGl, ImagesGoToTheirSlotsAndAMissingOneStaysUnbound) {
  // Each image gets a width of its own, so the width of the texture found in a slot tells which
  // file went there.
  const std::pair<const char*, int> hefe[] = {
      {"hefeMap.png", 4}, {"hefeGradientMap.png", 5}, {"hefeSoftLight.png", 3}, {"hefeMetal.png", 2}};
  for (const auto& [file, width] : hefe) write(file, width, 1, [](int, int) { return qRgba(1, 2, 3, 255); });
  HefeFilter look;
  look.Init(engine.ctx());
  // Indexed by slot; entry 0 is a filler because slot 0 is not checked here. The images are loaded
  // by Init, before any frame is drawn.
  const int widths[5] = {0, 4, 2, 3, 5};  // slots 1 to 4: map, metal, soft light, gradient
  for (int slot = 1; slot <= 4; ++slot)
    EXPECT_EQ(g->QueryTextureSetup(look.drawState_.FSTexture[slot]).Width, widths[slot]) << slot;

  // Only the second image exists. It must still go to slot 2 and not move up into the empty slot
  // 1, and the frame has to draw without a GL error.
  write("valenciaGradientMap.png", 8, 1, [](int, int) { return qRgba(1, 2, 3, 255); });
  ValenciaFilter missing;  // no valenciaMap.png
  test::CapturedLog log;
  test::FilterRun run(engine, missing, 16, 16);
  run.Frame(test::Pattern(16, 16));
  EXPECT_FALSE(missing.drawState_.FSTexture[1].IsValid());
  EXPECT_TRUE(missing.drawState_.FSTexture[2].IsValid());
  EXPECT_TRUE(test::NoGlError());

  // A lookup filter that was given no image name initialises all the same and leaves slot 1 empty.
  LookupFilter empty;
  empty.Init(engine.ctx());
  EXPECT_FALSE(empty.drawState_.FSTexture[1].IsValid());
}

}  // namespace
}  // namespace kovrender
