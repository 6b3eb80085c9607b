// The export renderer driven as the video render filter drives it: the
// clip-start decisions, the dual-fisheye maps of every frame in unit order,
// the clip's colour-adjust map, motion-blur groups, the clip-start wait and
// the sticky render error.
#include "render_exporter2_render.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "Engine/Base/OrthographicCamera.h"
#include "av_toolbox/frame_util.h"
#include "default_offset.h"
#include "export_fixtures.h"
#include "gl_test_env.h"
#include "plane_render_model.h"
#include "plane_stitching_render_model.h"
#include "render_model_test_util.h"
#include "render_test_support.h"
#include "render_thread.h"
#include "simple_filters.h"
#include "video_asset.h"

namespace wrex::frender {
namespace {

using kovrender::RenderModelType;
using Usage = kovrender::ImageCPUData::Usage;

// A model that draws nothing: the renderer's own work is what is looked at.
struct BlankModel : kovrender::RenderModel {
  explicit BlankModel(const RenderModelType& type) : RenderModel(type) {}
  void UpdateModel(const RenderModelType&) override {}
  // Accepting every type lets one blank model stand in for all the projections in the clip-start
  // table.
  bool SupportModel(const RenderModelType&) override { return true; }
  int RequiredTextureCount(kovrender::VideoStream) const override { return 1; }
  std::shared_ptr<Torvik::Camera> GetCamera() override { return camera; }
  // Reporting success for any textures keeps a unit's result dependent on the renderer's own steps
  // alone.
  bool OnUpdateMediaTexture(const std::vector<std::shared_ptr<kovrender::FrameTextureData>>&, zor::IdxTimed) override {
    return true;
  }
  void OnInit() override {}
  std::shared_ptr<Torvik::Camera> camera = std::make_shared<Torvik::OrthographicCamera>();
};

using test::RenderThread;

struct Unit {
  std::shared_ptr<RenderInput> input;
};

// Builds a unit of one sample whose times follow from the index at 30 frames per second: index 3
// gives 1000 * 3 / 30 = 100 ms. The source, progress, media and segment times all agree, so the
// stages of the renderer see one consistent clock.
std::shared_ptr<RenderInput> MakeInput(const std::shared_ptr<AVFrame>& frame, int index,
                                       const std::shared_ptr<MotionBlur>& blur = nullptr, bool frameInsert = false) {
  auto sample = std::make_shared<zor::MediaSample>(frame);
  auto& m = *sample->meta;
  m.cutsceneClipIndex = 0;
  m.srcTimeMs = m.srcProgressTimeMs = m.mediaTimeMs = 1000.0 * index / 30;
  m.srcIdxTimed.segmentIndex = 0;
  m.srcIdxTimed.timeMs = m.srcIdxTimed.clipTimeMs = m.srcTimeMs;
  // Each index gets a different key, starting at 1 for the first frame.
  m.repeatKeyC = index + 1;
  return std::make_shared<RenderInput>(std::vector<std::shared_ptr<zor::MediaSample>>{sample}, frameInsert, false, 0,
                                       blur, nullptr);
}

// One renderer of 320 x 160 NV12 (frame-insert size 352 x 192) over the given model.
struct Renderer {
  // Drives the renderer from two threads, the caller's and the GL thread. Members are destroyed in
  // reverse order: the outputs first, then the GL thread, then the renderer. By then the
  // destructor body has already run End on the GL thread, while that thread still exists.
  explicit Renderer(const std::shared_ptr<kovrender::RenderModel>& m, int w = 320, int h = 160)
      : model(m), render(w, h, w + 32, h + 32, AV_PIX_FMT_NV12, AV_PIX_FMT_NV12, -1, -1) {
    auto notifier = std::make_shared<RenderNotifier>();
    // The model is read at the time of the call, not copied here, so a test can put another one
    // into the member before the next clip start.
    notifier->onGetRenderModel = [this](int, std::shared_ptr<kovrender::RenderModel>& out) { out = model; };
    notifier->onUpdateRenderFrame = [](int, double, double, double, double, int, bool) {};
    render.SetRenderNotifier(notifier);
    render.renderOutputCallback_ = [this](const std::shared_ptr<zor::MediaSample>& s, bool cut) {
      EXPECT_FALSE(cut);
      outputs.push_back(s);
    };
  }
  ~Renderer() {
    // The clip start made the GL objects on this thread, so End has to run there too. A test may
    // have called End already, so this can be the second call.
    gl.Run([this] { render.End(); });
  }
  // The renderer keeps the model from here on, so that it ends with the GL context.
  void Start() {
    gl.Run([this] {
      render.Start();
      render.ClipStart(0);
      model.reset();
    });
  }
  // PrepareUnit on the calling (filter) thread, RenderUnit on the GL thread.
  FErrorPtr Unit(const std::shared_ptr<RenderInput>& input) {
    // A unit without a frame has nothing to prepare and goes straight to the GL thread. When
    // PrepareUnit returns an error, the unit stops here: it is not rendered and adds no entry to
    // the maps, so that list can be shorter than the number of calls.
    if (!input->noFrame_) {
      if (FErrorPtr e = render.PrepareUnit(input)) return e;
    }
    FErrorPtr result;
    gl.Run([&] {
      result = render.RenderUnit(input);
      // Read in the same GL job as the render, right after it, so the maps belong to the frame
      // just presented. An empty string stands both for no presented group and for a frame without
      // maps.
      const auto group = render.Source()->GetPresentingFrameGroup();
      maps.push_back(group ? Maps(*group->GetFrameTextures().front()) : std::string());
    });
    return result;
  }
  // Which maps the presented frame carries: u(v), a(lpha), l(eft), r(ight), c(olour), o(pt).
  static std::string Maps(const kovrender::FrameTextureData& f) {
    // Letters are added in the order of the table, whatever order the maps were attached in, so a
    // frame with both stitch maps and both fusion maps reads "ualr".
    std::string s;
    const std::pair<Usage, char> kinds[] = {{Usage::kStitchUvMap, 'u'},    {Usage::kStitchAlphaMap, 'a'},
                                            {Usage::kFusionLeftMap, 'l'},  {Usage::kFusionRightMap, 'r'},
                                            {Usage::kColorAdjust, 'c'},    {Usage::kOptStitchMap, 'o'}};
    for (const auto& [usage, c] : kinds)
      if (f.HasSideData(usage)) s += c;
    return s;
  }

  std::shared_ptr<kovrender::RenderModel> model;
  RenderExporter2Render render;
  RenderThread gl;
  std::vector<std::shared_ptr<zor::MediaSample>> outputs;
  std::vector<std::string> maps;
};

const std::string kLegacyTwoLens =
    "2_1480.000_1520.000_1520.000_0.000_0.000_180.000_1480.000_4560.000_1520.000_0.000_0.000_0.000_6080_3040_3113";
const std::string kOneLens = "1_960.000_960.000_960.000_0.000_0.000_0.000_1920_1920_30";

TEST(ExportRenderer, StitchDecisionsAtClipStart) {
  using DST = kovrender::DynamicStitchType;
  // The fields up to fusion are the settings given to the model type; the last three are what the
  // clip start must decide from them. The final one is the dynamic stitch type that the clip is
  // left with.
  struct Case {
    const char* name;
    bool externalMap;
    RenderModelType::Type type;
    int povMode;
    DST dynamicType;
    std::string offset;
    bool fusion;
    bool stitch, hasFusion;
    DST stitchType;
  };
  // Several rows differ in one setting. Sphere dewarp with the same offset stitches at pov 0 and
  // not at pov 1; plane dewarp with the same pov stitches the v3 offset and not the v1 one; sphere
  // stitching without a dynamic type does the same. The one-lens row stitches without fusion, and
  // its dynamic type changes from VIDEO to TEMPLATE.
  const Case cases[] = {
      {"no external map", false, RenderModelType::SPHERE_STITCHING, 0, DST::VIDEO, zor::DefaultOffset::kV3, true,
       false, false, DST::VIDEO},
      {"sphere stitching v3", true, RenderModelType::SPHERE_STITCHING, 0, DST::UNDEFINED, zor::DefaultOffset::kV3,
       true, true, true, DST::UNDEFINED},
      {"sphere stitching v1 no dynamic type", true, RenderModelType::SPHERE_STITCHING, 0, DST::UNDEFINED,
       kLegacyTwoLens, true, false, false, DST::UNDEFINED},
      {"plane stitching v1 dynamic type", true, RenderModelType::PLANE_STITCHING, 0, DST::VIDEO, kLegacyTwoLens, true,
       true, true, DST::VIDEO},
      {"plane stitching v2", true, RenderModelType::PLANE_STITCHING, 0, DST::UNDEFINED, zor::DefaultOffset::kV2,
       false, true, false, DST::UNDEFINED},
      {"sphere dewarp pov 1 v1", true, RenderModelType::SPHERE_FISHEYE_DEWARP, 1, DST::VIDEO, kLegacyTwoLens, true,
       false, false, DST::VIDEO},
      {"sphere dewarp pov 0 v1", true, RenderModelType::SPHERE_FISHEYE_DEWARP, 0, DST::VIDEO, kLegacyTwoLens, true,
       true, true, DST::VIDEO},
      {"plane dewarp v1", true, RenderModelType::PLANE_FISHEYE_DEWARP, 0, DST::VIDEO, kLegacyTwoLens, true, false,
       false, DST::VIDEO},
      {"plane dewarp v3", true, RenderModelType::PLANE_FISHEYE_DEWARP, 0, DST::VIDEO, zor::DefaultOffset::kV3, true,
       true, true, DST::VIDEO},
      {"equirectangular", true, RenderModelType::SPHERE_EQUIRECTANGULAR, 0, DST::VIDEO, zor::DefaultOffset::kV3,
       true, false, false, DST::VIDEO},
      {"one lens", true, RenderModelType::SPHERE_STITCHING, 0, DST::VIDEO, kOneLens, true, true, false,
       DST::TEMPLATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderModelType type(c.type);
    type.useExternalMap_ = c.externalMap;
    type.SetPovMode(RenderModelType::PovMode(c.povMode));
    type.SetDynamicStitchType(c.dynamicType);
    type.SetOffset(c.offset);
    type.SetImageFusionEnable(c.fusion);
    type.SetColorAdjustEnable(true);
    type.stitchOptimize_ = true;
    // Opened before the renderer exists, so the lines logged during the clip start are covered.
    wrex::test::LogSince log;
    Renderer r(std::make_shared<BlankModel>(type));
    r.Start();
    EXPECT_EQ(r.render.HasStitch(), c.stitch);
    EXPECT_EQ(r.render.HasFusion(), c.hasFusion);
    // Colour adjustment and optimised stitching are enabled in every row, so whether they are on
    // depends on the decision alone: they need a stitched clip with two lenses.
    const bool dualLens = c.stitch && c.offset != kOneLens;
    EXPECT_EQ(r.render.HasColorAdjust(), dualLens);
    EXPECT_EQ(r.render.HasOptimizeStitch(), dualLens);
    r.gl.Run([&] { EXPECT_EQ(r.render.ClipRenderModelType().GetDynamicStitchType(), c.stitchType); });
    // The log text is matched letter for letter, including its spacing, so changing the message in
    // the renderer fails every row.
    EXPECT_TRUE(log.Has(" type.IsUseExteranlMapWhileDynamicStitch() " + std::to_string(int(c.externalMap)) +
                        " clip 0 hasStitch_ " + std::to_string(int(c.stitch)) + " render type " +
                        std::to_string(int(c.type))));
    // The plane stitching v2 row is the one that meets this condition: it stitches two lenses with
    // fusion switched off by the caller.
    EXPECT_EQ(log.Has(" app set image fusion false?"), c.stitch && dualLens && !c.fusion);
  }
}

// The settings that make a two-lens clip both stitch and fuse. Tests that need more, such as
// another projection or colour adjustment, change the returned type before building the model.
RenderModelType DualFisheyeType(const std::string& offset) {
  RenderModelType type(RenderModelType::SPHERE_STITCHING);
  type.useExternalMap_ = true;
  type.SetDynamicStitchType(kovrender::DynamicStitchType::VIDEO);
  type.SetImageFusionEnable(true);
  type.SetOffset(offset);
  return type;
}

struct DualFisheye : testing::Test {
  void SetUp() override {
    const auto& f = wrex::test::Fixtures();
    // A failed assertion in SetUp keeps the test body from running, so the tests can use the
    // offset and all six frames without checking them again.
    ASSERT_FALSE(f.dualFisheye.empty());
    kovrender::VideoAsset asset(f.dualFisheye, -2147483648LL);
    ASSERT_TRUE(asset.Parse(0x1021D));
    offset = asset.GetOffset();
    // The offset read from the file must be the one the fixture was made with; otherwise the maps
    // would be computed for other lenses.
    ASSERT_EQ(offset, f.offset);
    frames = wrex::test::DecodeFrames(f.dualFisheye, 6);
    ASSERT_EQ(frames.size(), 6u);
  }
  std::string offset;
  std::vector<std::shared_ptr<AVFrame>> frames;
};

TEST_F(DualFisheye, EveryFrameGetsItsMapsInUnitOrderAndAFailedStitchNone) {
  Renderer r(std::make_shared<BlankModel>(DualFisheyeType(offset)));
  r.Start();
  ASSERT_TRUE(r.render.HasStitch());
  ASSERT_TRUE(r.render.HasFusion());
  wrex::test::LogSince log;
  // The stitcher has no layout for 4:4:4 frames: the third unit fails to stitch.
  auto fails = wrex::test::Convert(frames[2].get(), AV_PIX_FMT_YUV444P);
  fails->color_range = AVCOL_RANGE_JPEG;
  for (int i = 0; i < 5; ++i) {
    auto frame = i == 2 ? fails : frames[i];
    // A failed stitch is no error of the unit: unit 2 returns success and is drawn without maps,
    // and the units after it go on as before.
    EXPECT_EQ(r.Unit(MakeInput(frame, i)), kWrexNoError) << i;
  }
  // A unit without a new frame re-renders the last one with its maps, waiting for nothing.
  auto empty = std::make_shared<zor::MediaSample>(std::shared_ptr<AVFrame>());
  *empty->meta = *MakeInput(frames[4], 4)->samples_.front()->meta;
  // The sample is there but its frame is null, so the unit counts as having no frame and skips
  // PrepareUnit. No new maps are made for it, and it must not wait for any.
  EXPECT_EQ(r.Unit(std::make_shared<RenderInput>(std::vector<std::shared_ptr<zor::MediaSample>>{empty}, false, false,
                                                 0, nullptr, nullptr)),
            kWrexNoError);
  // One entry per unit. The empty third entry is the failed stitch, and the full fourth one shows
  // that its missing maps did not shift the results of later units. The sixth repeats the maps of
  // unit 4.
  const std::vector<std::string> want = {"ualr", "ualr", "", "ualr", "ualr", "ualr"};
  EXPECT_EQ(r.maps, want);
  EXPECT_EQ(log.Count("dynamicStitcher_ process error "), 1);
  // An empty fusion result takes the place of the failed one, so the stitch and fusion lists stay
  // paired unit by unit.
  EXPECT_TRUE(log.Has(" force add empty fusionRes"));
  EXPECT_FALSE(log.Has("frametexture has no"));
  // The failed unit and the re-rendered one both give an output, so six units give six frames.
  ASSERT_EQ(r.outputs.size(), 6u);
  for (const auto& out : r.outputs) {
    EXPECT_EQ(out->GetFrame()->width, 320);
    EXPECT_EQ(out->GetFrame()->format, AV_PIX_FMT_NV12);
  }
  // A fresh log limits the check to End. Nothing may be left in either list, which means that
  // every unit took exactly the results queued for it.
  wrex::test::LogSince end;
  r.gl.Run([&] { r.render.End(); });
  EXPECT_FALSE(end.Has("but stitchResList_"));
  EXPECT_FALSE(end.Has("but fusionResList_"));
}

TEST_F(DualFisheye, ColourAdjustAndOptimisedStitchMapsOncePerClip) {
  RenderModelType type = DualFisheyeType(offset);
  type.SetColorAdjustEnable(true);
  type.stitchOptimize_ = true;
  Renderer r(std::make_shared<BlankModel>(type));
  r.Start();
  ASSERT_TRUE(r.render.HasColorAdjust());
  ASSERT_TRUE(r.render.HasOptimizeStitch());
  wrex::test::LogSince log;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.Unit(MakeInput(frames[i], i)), kWrexNoError);
  ASSERT_EQ(r.maps.size(), 3u);
  // Every frame carries the clip's fisheye alpha map; the colour-adjust map goes to the first alone.
  const bool colour = r.maps[0].find('c') != std::string::npos;
  const bool opt = r.maps[0].find('o') != std::string::npos;
  // Either map may turn out to be unavailable for this material. The test accepts both outcomes
  // but ties each to its log line, so a map that goes missing without a message still fails.
  EXPECT_EQ(colour, !log.Has(" get color adjust null"));
  EXPECT_EQ(opt, !log.Has(" get opt stitch null"));
  // A missing colour result is reported once for the clip, not once for each of the three units.
  EXPECT_EQ(log.Count(" get color adjust null"), colour ? 0 : 1);
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(r.maps[i].find('c'), std::string::npos) << i;
    EXPECT_EQ(r.maps[i].find('o') != std::string::npos, opt) << i;
  }
  // An old result still present when a new one is set would log this, so the count also shows that
  // the first unit took the result away.
  EXPECT_EQ(log.Count("SetColorAdjustResult but old not null"), 0);
}

TEST_F(DualFisheye, PlaneStitchingModelDrawsThePanoramaOfTheSource) {
  RenderModelType type = DualFisheyeType(offset);
  // The type must change before the model is built from it, since the renderer decides about
  // stitching from the model's type at the clip start.
  type.SetType(RenderModelType::PLANE_STITCHING);
  Renderer r(std::make_shared<kovrender::PlaneStitchingRenderModel>(type), 768, 384);
  r.render.SetFrameColorSpaceAndRange(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
  r.Start();
  ASSERT_TRUE(r.render.HasStitch());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(r.Unit(MakeInput(frames[i], i)), kWrexNoError);
  ASSERT_EQ(r.outputs.size(), 3u);
  // The reference is the equirectangular clip, frame by frame, so an output delayed or swapped by
  // one unit is compared with the wrong picture.
  const auto source = wrex::test::DecodeFrames(wrex::test::Fixtures().equirect, 3);
  ASSERT_EQ(source.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    auto got = wrex::test::Convert(r.outputs[i]->GetFrame().get(), AV_PIX_FMT_RGBA);
    auto want = wrex::test::Convert(source[i].get(), AV_PIX_FMT_RGBA);
    // Over the whole panorama, seam band included.
    EXPECT_GE(kovrender::test::Psnr(got.get(), want.get()), 23.0) << i;
  }
}

// Compares the pictures row by row and ignores the padding, as the two frames may have different
// line sizes. Both planes use the full width in bytes, because a chroma row holds width / 2 pairs
// of two bytes. At 768 x 384 that is 384 luma rows and 192 chroma rows of 768 bytes.
bool SameNv12(const AVFrame& a, const AVFrame& b) {
  if (a.format != AV_PIX_FMT_NV12 || b.format != AV_PIX_FMT_NV12 || a.width != b.width || a.height != b.height)
    return false;
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < (p ? a.height / 2 : a.height); ++y)
      if (memcmp(a.data[p] + y * a.linesize[p], b.data[p] + y * b.linesize[p], a.width)) return false;
  return true;
}

// Output frames still held downstream (as by the writer and the encoder) are
// never drawn over by later units, on either road; released ones may be.
TEST_F(DualFisheye, HeldOutputFramesKeepTheirPictures) {
  for (const auto road : {RenderExporter2Render::StitchRoad::kGl, RenderExporter2Render::StitchRoad::kCpu}) {
    SCOPED_TRACE(road == RenderExporter2Render::StitchRoad::kGl ? "gl" : "cpu");
    RenderModelType type = DualFisheyeType(offset);
    type.SetType(RenderModelType::PLANE_STITCHING);
    Renderer r(std::make_shared<kovrender::PlaneStitchingRenderModel>(type), 768, 384);
    // The road is chosen before the clip start, so the whole clip runs on it.
    r.render.SetStitchRoad(road);
    r.Start();
    std::vector<std::shared_ptr<AVFrame>> pictures;
    for (int i = 0; i < 6; ++i) {
      ASSERT_EQ(r.Unit(MakeInput(frames[i], i)), kWrexNoError);
      ASSERT_EQ(r.outputs.size(), size_t(i + 1));
      const AVFrame* out = r.outputs.back()->GetFrame().get();
      // A deep copy taken at once records the picture as it was when delivered; keeping only the
      // shared frame would compare the buffer with itself.
      auto copy = zor::NewAVFrame(out->width, out->height, AVPixelFormat(out->format), 32);
      ASSERT_GE(av_frame_copy(copy.get(), out), 0);
      pictures.push_back(copy);
      // Frames 0 and 1 stay held throughout; 2 to 4 are dropped one unit after they are drawn.
      if (i >= 3) r.outputs[i - 1].reset();
    }
    // Released outputs keep their empty slot, so indices still match the copies. Slots 2, 3 and 4
    // are empty by now, which leaves frames 0, 1 and 5 to compare.
    for (size_t i = 0; i < r.outputs.size(); ++i) {
      if (!r.outputs[i]) continue;
      const AVFrame* held = r.outputs[i]->GetFrame().get();
      for (size_t j = i + 1; j < r.outputs.size(); ++j)
        if (r.outputs[j]) EXPECT_NE(held->data[0], r.outputs[j]->GetFrame()->data[0]) << i << " " << j;
      // Different buffers alone would not show that a held picture was left untouched, so the
      // contents are compared with the copy as well.
      EXPECT_TRUE(SameNv12(*held, *pictures[i])) << i;
    }
  }
}

TEST(ExportRenderer, MotionBlurGroupOfFiveGivesOneFrame) {
  Renderer r(std::make_shared<kovrender::PlaneRenderModel>(RenderModelType(RenderModelType::PLANE)));
  r.render.SetFrameColorSpaceAndRange(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
  r.Start();
  wrex::test::LogSince log;
  for (int i = 0; i < 5; ++i) {
    auto blur = std::make_shared<MotionBlur>();
    // A weight of 1 / (i + 1) turns the blend into a running mean. Red goes in as 0, 40, 80, 120,
    // 160 and the blend reads 0, 20, 40, 60, 80. The first weight of 1 replaces whatever the blend
    // target held before.
    blur->ratio = 1.0 / (i + 1);
    blur->isTarget = i == 4;
    blur->motionblurIndex = i;
    blur->discardTotal = 5;
    EXPECT_EQ(r.Unit(MakeInput(wrex::test::FlatRgba(320, 160, uint8_t(40 * i), 90, 200), i, blur, i == 1)),
              kWrexNoError);
    // The first four units feed the blend and give no output; the target unit delivers the one
    // frame.
    EXPECT_EQ(r.outputs.size(), i == 4 ? 1u : 0u) << i;
  }
  // Units 0, 2 and 3 are not targets and carry no frame-insert flag.
  EXPECT_EQ(log.Count(" non-motion blur target render disable water mark false? ratio "), 3);
  ASSERT_EQ(r.outputs.size(), 1u);
  const AVFrame* out = r.outputs.front()->GetFrame().get();
  EXPECT_EQ(out->width, 320);
  EXPECT_EQ(out->height, 160);
  EXPECT_EQ(out->colorspace, AVCOL_SPC_BT709);
  // The running blend of the five flat frames: red ends near the mean 80 of 0..160 (limited-range luma aside).
  auto rgba = wrex::test::Convert(out, AV_PIX_FMT_RGBA);
  EXPECT_NEAR(wrex::test::PixelAt(rgba.get(), 160, 80)[0], 80, 6);

  // A frame-insert-size unit renders at the size grown by the insets.
  auto input = MakeInput(wrex::test::FlatRgba(320, 160, 1, 2, 3), 5);
  // The flag selects the second size given to the constructor, which the fixture sets 32 larger
  // each way: 320 + 32 = 352 and 160 + 32 = 192. This unit has no blur, so it gives its own
  // output.
  input->useFrameInsertSize_ = true;
  EXPECT_EQ(r.Unit(input), kWrexNoError);
  ASSERT_EQ(r.outputs.size(), 2u);
  EXPECT_EQ(r.outputs.back()->GetFrame()->width, 352);
  EXPECT_EQ(r.outputs.back()->GetFrame()->height, 192);
}

TEST(ExportRenderer, NoFrameToPresentIsAStickyError) {
  Renderer r(std::make_shared<BlankModel>(RenderModelType(RenderModelType::PLANE)));
  r.Start();
  auto empty = std::make_shared<zor::MediaSample>(std::shared_ptr<AVFrame>());
  auto input = std::make_shared<RenderInput>(std::vector<std::shared_ptr<zor::MediaSample>>{empty}, false, false, 0,
                                             nullptr, nullptr);
  // The null frame sets this flag, so the fixture skips PrepareUnit and the error must come from
  // RenderUnit, which has no earlier frame to show again.
  ASSERT_TRUE(input->noFrame_);
  const FErrorPtr error = r.Unit(input);
  ASSERT_NE(error, kWrexNoError);
  EXPECT_EQ(error->code, -1);
  EXPECT_EQ(error->domain, RenderExporter2Render::kDomain);
  // Later units return the same error object and render nothing.
  auto next = MakeInput(wrex::test::FlatRgba(320, 160, 1, 2, 3), 1);
  EXPECT_EQ(r.render.PrepareUnit(next), error);
  // The fixture returns as soon as PrepareUnit hands back the stored error, so this unit does not
  // reach RenderUnit.
  EXPECT_EQ(r.Unit(next), error);
  EXPECT_TRUE(r.outputs.empty());
}

TEST(ExportRenderer, FrameNoLoaderTakesIsAStickyError) {
  Renderer r(std::make_shared<BlankModel>(RenderModelType(RenderModelType::PLANE)));
  r.Start();
  wrex::test::LogSince log;
  // A pixel format that no texture loader accepts. The log line checked below shows that the
  // failure comes from the texture source.
  auto odd = zor::NewAVFrame(320, 160, AV_PIX_FMT_YUV410P, 32);
  const FErrorPtr error = r.Unit(MakeInput(odd, 0));
  ASSERT_NE(error, kWrexNoError);
  EXPECT_EQ(error->domain, RenderExporter2Render::kDomain);
  EXPECT_TRUE(log.Has(" textureSource->PrepareAndCheckUpdate() failed"));
  EXPECT_EQ(r.Unit(MakeInput(wrex::test::FlatRgba(320, 160, 1, 2, 3), 1)), error);
  EXPECT_TRUE(r.outputs.empty());
}

TEST(ExportRenderer, PrepareUnitWaitsForTheClipStartOrAClipEnd) {
  for (bool start : {true, false}) {
    SCOPED_TRACE(start ? "clip start" : "clip end");
    Renderer r(std::make_shared<BlankModel>(RenderModelType(RenderModelType::PLANE)));
    // Only the renderer is started, not the clip, so PrepareUnit has something to wait for.
    r.gl.Run([&] { r.render.Start(); });
    wrex::test::LogSince log;
    auto input = MakeInput(wrex::test::FlatRgba(320, 160, 1, 2, 3), 0);
    // PrepareUnit blocks its caller, so it runs on a thread of its own and leaves this one free to
    // start or end the clip.
    auto prepared = std::async(std::launch::async, [&] { return r.render.PrepareUnit(input); });
    // Still unfinished after 200 ms means that it is waiting; an early return would make the
    // future ready.
    EXPECT_EQ(prepared.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // A clip end without a start must release the waiting thread as well, or the filter thread
    // would hang when a clip is given up before it starts.
    r.gl.Run([&] {
      if (start)
        r.render.ClipStart(0);
      else
        r.render.ClipEnd(0);
      r.model.reset();
    });
    ASSERT_EQ(prepared.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Waking by a clip end is no error for the caller; the difference shows only in the three log
    // lines below, which are expected in that case alone.
    EXPECT_EQ(prepared.get(), kWrexNoError);
    EXPECT_TRUE(log.Has(" clip start wait"));
    EXPECT_EQ(log.Has(" clipStart_ not true when notify?"), !start);
    EXPECT_EQ(log.Has(" clip end 0 clip start false???"), !start);
    EXPECT_EQ(log.Has(" clipStart_ false when update unit ?? clip index 0"), !start);
  }
}

TEST(ExportRenderer, LeftoverResultsAreReportedNotRemoved) {
  {
    // An export that never starts a clip drains its queues and logs only the End line.
    Renderer r(std::make_shared<BlankModel>(RenderModelType(RenderModelType::PLANE)));
    wrex::test::LogSince log;
    r.gl.Run([&] {
      r.render.Start();
      r.render.End();
    });
    EXPECT_TRUE(log.Has(" RenderExporter2Render::End "));
    EXPECT_FALSE(log.Has(" but "));
  }
  Renderer r(std::make_shared<BlankModel>(RenderModelType(RenderModelType::PLANE)));
  auto stitch = std::make_shared<RenderExporter2Render::StitchResult>();
  r.render.SetStitchResult(stitch);
  // Both results are put in before the clip start, as if left over from an earlier clip. No fusion
  // result is added, so no message may mention that list.
  r.render.SetColorAdjustResult(std::make_shared<RenderExporter2Render::ColorAdjustResult>());
  wrex::test::LogSince log;
  r.Start();
  EXPECT_TRUE(log.Has("ClipStart but stitchResList_ size 1"));
  EXPECT_TRUE(log.Has("ClipStart  but colorAdjustRes_ not null "));
  EXPECT_FALSE(log.Has("but fusionResList_"));
  std::shared_ptr<RenderExporter2Render::StitchResult> taken;
  // The very same object coming back shows that the clip start reported the entry and left it in
  // the list.
  r.render.GetStitchResult(taken);
  EXPECT_EQ(taken, stitch);
  std::shared_ptr<RenderExporter2Render::ColorAdjustResult> colour;
  r.render.GetColorAdjustResult(colour);
  EXPECT_NE(colour, nullptr);
}

TEST(ExportRenderer, SecondClipKeepsTheGlObjectsAndChangesTheModel) {
  Renderer r(std::make_shared<BlankModel>(RenderModelType(RenderModelType::PLANE)));
  r.Start();
  EXPECT_EQ(r.Unit(MakeInput(wrex::test::FlatRgba(320, 160, 1, 2, 3), 0)), kWrexNoError);
  const auto offscreen = r.render.OffscreenRender();
  const auto source = r.render.Source();
  auto second = std::make_shared<BlankModel>(RenderModelType(RenderModelType::PLANE));
  // A clear colour set now reaches only renderers made later.
  r.render.SetClearColor(glm::vec4(1, 0, 0, 1));
  r.gl.Run([&] {
    r.render.ClipEnd(0);
    // The new model has to be in place before ClipStart, which asks the notifier for it.
    r.model = second;
    r.render.ClipStart(1);
    // The renderer now holds the model, and the fixture lets go of its reference, just as its own
    // Start does for the first clip.
    r.model.reset();
    EXPECT_EQ(r.render.OffscreenRender(), offscreen);
    EXPECT_EQ(r.render.Source(), source);
    EXPECT_EQ(r.render.OffscreenRender()->GetRootRenderModel(), second);
  });
  second.reset();
  EXPECT_EQ(r.Unit(MakeInput(wrex::test::FlatRgba(320, 160, 1, 2, 3), 1)), kWrexNoError);
  ASSERT_EQ(r.outputs.size(), 2u);
  // The blank model draws nothing: the frame keeps the first clear colour (black, not red).
  auto rgba = wrex::test::Convert(r.outputs.back()->GetFrame().get(), AV_PIX_FMT_RGBA);
  // A red clear would put this pixel close to 255; the limit of 40 leaves room for the conversion
  // from NV12 and still tells black from red.
  EXPECT_LT(wrex::test::PixelAt(rgba.get(), 10, 10)[0], 40);
}

// The caller may hold the clip's model and its post filter past the end of the
// export: they are released after the renderer's GL context is gone.
TEST(ExportRenderer, ModelAndFilterHeldPastTheEndAreReleasedLater) {
  auto model = std::make_shared<kovrender::PlaneRenderModel>(RenderModelType(RenderModelType::PLANE));
  auto filter = std::make_shared<kovrender::SharpenFilter>();
  model->GetPostFilters().push_back(filter);
  {
    // The inner scope ends the renderer, and its GL context with it, while the test still holds
    // the model and the filter.
    Renderer r(model);
    r.Start();
    EXPECT_EQ(r.Unit(MakeInput(wrex::test::FlatRgba(320, 160, 1, 2, 3), 0)), kWrexNoError);
    ASSERT_EQ(r.outputs.size(), 1u);
    EXPECT_TRUE(model->IsInited());
    EXPECT_TRUE(filter->HasInited());
  }
  // End has released the GL side of both objects although they live on. Their destructors, run
  // further down without a context, then have no GL resources left to free.
  EXPECT_FALSE(model->IsInited());
  EXPECT_FALSE(filter->HasInited());
  // The textures of the last frame are dropped too, since the model would otherwise carry them
  // past the end of the context.
  EXPECT_TRUE(model->GetCurrentMediaTextures().empty());
  model.reset();
  filter.reset();
}

// A render size no renderer takes is an error of the first clip start, before
// any engine or frame is made; later units return the same error.
TEST(ExportRenderer, RenderSizeOutOfRangeIsRefusedAtClipStart) {
  // One side out of range is enough, as in INT_MAX x 1 and 1 x INT_MAX; zero and negative sizes
  // are refused in the same way.
  const std::pair<int, int> sizes[] = {{0, 0}, {-512, -256}, {INT_MAX, 1}, {1, INT_MAX}, {16385, 16}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    std::shared_ptr<kovrender::RenderModel> model =
        std::make_shared<BlankModel>(RenderModelType(RenderModelType::PLANE));
    // Used directly on the test's thread: the clip start fails before it makes a context, so no GL
    // thread is needed.
    RenderExporter2Render render(w, h, w, h, AV_PIX_FMT_NV12, AV_PIX_FMT_NV12, -1, -1);
    auto notifier = std::make_shared<RenderNotifier>();
    notifier->onGetRenderModel = [&](int, std::shared_ptr<kovrender::RenderModel>& out) { out = model; };
    notifier->onUpdateRenderFrame = [](int, double, double, double, double, int, bool) {};
    render.SetRenderNotifier(notifier);
    render.renderOutputCallback_ = [](const std::shared_ptr<zor::MediaSample>&, bool) { ADD_FAILURE(); };
    ASSERT_EQ(render.Start(), kWrexNoError);
    const FErrorPtr error = render.ClipStart(0);
    ASSERT_NE(error, kWrexNoError);
    EXPECT_EQ(error->domain, RenderExporter2Render::kDomain);
    EXPECT_EQ(render.Context(), nullptr);
    EXPECT_EQ(render.OffscreenRender(), nullptr);
    EXPECT_EQ(render.ClipStart(1), error);
    auto input = MakeInput(wrex::test::FlatRgba(320, 160, 1, 2, 3), 0);
    // No clip has started, yet this must return at once: the stored error is checked instead of
    // waiting for a clip start that cannot succeed.
    EXPECT_EQ(render.PrepareUnit(input), error);
    EXPECT_EQ(render.RenderUnit(input), error);
    // The transition road shares the error with the clip road. End still reports success
    // afterwards.
    EXPECT_EQ(render.CutsceneStart(0, 1, 0.0, 100.0), error);
    EXPECT_EQ(render.End(), kWrexNoError);
  }
}

TEST(ExportRenderer, QuatToEulerAngles) {
  // With this value the two half-turn quaternions below have unit length, as h * h + h * h = 1.
  const float h = std::sqrt(0.5f);
  struct Case {
    glm::quat q;
    glm::vec3 want;
  };
  // The quaternion arguments are w, x, y, z, and the expected angles are in radians about x, y and
  // z. The last case is built from half angles: cos 0.2 and sin 0.2 on y stand for a turn of 0.4.
  // Negating x in the third case flips the signs of both non-zero angles of the second.
  const Case cases[] = {
      {glm::quat(1, 0, 0, 0), {0, 0, 0}},
      {glm::quat(0, h, h, 0), {float(M_PI), 0, float(M_PI / 2)}},
      {glm::quat(0, -h, h, 0), {-float(M_PI), 0, -float(M_PI / 2)}},
      {glm::quat(std::cos(0.2f), 0, std::sin(0.2f), 0), {0, 0.4f, 0}},
  };
  for (const Case& c : cases) {
    const glm::vec3 got = RenderExporter2Render::QuatToEulerAngles(c.q);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-5) << i;
  }
}

}  // namespace
}  // namespace wrex::frender
