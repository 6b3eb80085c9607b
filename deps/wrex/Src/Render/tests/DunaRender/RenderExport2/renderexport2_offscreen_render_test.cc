// The export offscreen renderer on a real engine context: a plane model over
// known RGBA frames read back in the output formats, size changes, crop
// viewports and the motion-blur sub-passes.
#include "renderexport2_offscreen_render.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "av_toolbox/frame_util.h"
#include "offscreen_engine.h"
#include "plane_render_model.h"
#include "reader_reference.h"
#include "render_model_test_util.h"
#include "render_test_support.h"

namespace wrex::frender {
namespace {

using wrex::test::PixelAt;

// Each renderer gets a model instance of its own, so a Deinit or a second Init in one test never
// works on a model that another renderer has used.
std::shared_ptr<kovrender::RenderModel> Plane() {
  return std::make_shared<kovrender::PlaneRenderModel>(kovrender::RenderModelType(kovrender::RenderModelType::PLANE));
}

// The colour space and range are only tags here: no pixels are written. A YUV destination carries
// them into RenderToSample, and the test then works out its reference values from the same pair.
// RGBA callers can leave the defaults.
std::shared_ptr<zor::MediaSample> Sample(int w, int h, AVPixelFormat format, AVColorSpace space = AVCOL_SPC_BT709,
                                         AVColorRange range = AVCOL_RANGE_MPEG) {
  auto frame = zor::NewAVFrame(w, h, format, 32);
  frame->colorspace = space;
  frame->color_range = range;
  return std::make_shared<zor::MediaSample>(frame);
}

// The frame's rows bottom first, as the readers' reference expects them.
std::vector<uint8_t> BottomUp(const AVFrame* rgba) {
  // The result is tightly packed at width * 4 bytes per row, while the source rows may be padded,
  // hence the copy row by row. With 320 x 180, row 0 lands at row 179, byte 179 * 320 * 4 =
  // 229120. The size_t casts keep the products out of int arithmetic.
  std::vector<uint8_t> out(size_t(rgba->width) * rgba->height * 4);
  for (int y = 0; y < rgba->height; ++y)
    std::memcpy(&out[size_t(rgba->height - 1 - y) * rgba->width * 4], PixelAt(rgba, 0, y), size_t(rgba->width) * 4);
  return out;
}

// gtest builds a new fixture for each test, so the engine context is never shared between tests.
// Renderers are locals of the test body and go away before the engine member does, and the tests
// call Deinit on them while the context still exists.
struct ExportOffscreen : testing::Test {
  Torvik::test::OffscreenEngine engine;

  // The reader choice and the root model are set before Init. Init's outcome is not checked here,
  // because the size tests also call this with sizes that must leave the renderer uninitialised.
  std::unique_ptr<RenderExport2OffscreenRender> Make(int w, int h) {
    auto r = std::make_unique<RenderExport2OffscreenRender>(w, h, true, true);
    r->SetPreferTorvikTextureReader(false);
    r->SetRootRenderModel(Plane());
    r->Init(engine.ctx(), nullptr);
    return r;
  }
  // Returns void because gtest's ASSERT macros need that. A failed upload records the failure and
  // leaves this helper only; the calling test goes on.
  void Show(RenderExport2OffscreenRender& r, const std::shared_ptr<AVFrame>& frame) {
    auto group = kovrender::test::UploadGroup(engine.ctx(), frame);
    ASSERT_NE(group, nullptr);
    r.UpdateFrameGroup(group);
  }
};

TEST_F(ExportOffscreen, PlaneModelReadsBackInTheSampleFormat) {
  const int w = 320, h = 180;
  auto src = wrex::test::SmoothRgba(w, h, 1);
  // Only the YUV cases compare against this bottom-first copy. The RGBA case compares with src
  // itself, top row first.
  const std::vector<uint8_t> pattern = BottomUp(src.get());
  struct Case {
    AVPixelFormat format;
    AVColorSpace space;
    AVColorRange range;
  };
  // The third case differs from the second in matrix and range only, so a reader that ignored the
  // destination's tags would miss the reference there. In YuvError its two flags become false for
  // BT.709 and true for full range.
  const Case cases[] = {{AV_PIX_FMT_NV12, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
                        {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
                        {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG},
                        {AV_PIX_FMT_RGBA, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " + av_color_space_name(c.space));
    // One renderer per case: the engine's reader keeps the matrix of the first frame it reads.
    auto r = Make(w, h);
    Show(*r, src);
    auto out = Sample(w, h, c.format, c.space, c.range);
    ASSERT_TRUE(r->RenderToSample(out));
    if (c.format == AV_PIX_FMT_RGBA) {
      EXPECT_LE(kovrender::test::MaxDiff(out->GetFrame().get(), src.get()), 2);
    } else {
      EXPECT_LE(kovrender::reference::YuvError(out->GetFrame().get(), pattern, c.space == AVCOL_SPC_BT709,
                                               c.range == AVCOL_RANGE_JPEG),
                2);
    }
    r->Deinit();
  }
}

TEST_F(ExportOffscreen, DestinationOfAnotherSizeIsAdoptedOnce) {
  auto src = wrex::test::GridRgba(320, 180, 4, 2);
  auto r = Make(320, 180);
  Show(*r, src);
  // Starts before the first resizing render, so the count below covers both renders. The second
  // destination already matches the adopted 160 x 90 and must not log another change.
  wrex::test::LogSince log;
  auto half = Sample(160, 90, AV_PIX_FMT_RGBA);
  ASSERT_TRUE(r->RenderToSample(half));
  EXPECT_EQ(r->OutWidth(), 160);
  EXPECT_EQ(r->OutHeight(), 90);
  ASSERT_TRUE(r->RenderToSample(Sample(160, 90, AV_PIX_FMT_RGBA)));
  EXPECT_EQ(log.Count(" RenderToSample w/h change from-to w (320,160) h(180,90)"), 1);
  // The picture is the whole frame at the new size: cell centres keep their colours.
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 2; ++row) {
      uint8_t want[3];
      wrex::test::GridColor(c, row, want);
      // Cells are 160 / 4 = 40 wide and 90 / 2 = 45 high, so cell (3, 1) is sampled at (140, 67).
      // Centres stay clear of the cell edges, where scaling may mix neighbouring colours.
      const uint8_t* got = PixelAt(half->GetFrame().get(), c * 40 + 20, row * 45 + 22);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 2) << c << "," << row;
    }
  // Deinit twice, then Init builds everything again.
  r->Deinit();
  r->Deinit();
  EXPECT_FALSE(r->IsInited());
  // The model and the frame are both supplied again after Deinit, so this render does not depend
  // on anything surviving it.
  r->SetRootRenderModel(Plane());
  r->Init(engine.ctx(), nullptr);
  Show(*r, src);
  EXPECT_TRUE(r->RenderToSample(Sample(160, 90, AV_PIX_FMT_RGBA)));
  r->Deinit();
}

TEST_F(ExportOffscreen, CropViewports) {
  const int W = 320, H = 180;
  struct Case {
    glm::vec4 crop, viewport;
  };
  // The viewport is the output scaled by output / crop and shifted so that the crop's corner lands
  // on the origin. For crop {32, 0, 160, 90} the scale is 320 / 160 = 2, giving x = -32 * 2 = -64
  // and a size of 640 x 360. A crop with zero width, even with a nonzero height and offset, means
  // the whole frame.
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0, W, H}},
      {{10, 10, 0, 50}, {0, 0, W, H}},
      {{0, 0, W, H}, {0, 0, W, H}},
      {{W / 4, H / 4, W / 2, H / 2}, {-W / 2, -H / 2, 2 * W, 2 * H}},
      {{32, 0, 160, 90}, {-64, 0, 640, 360}},
  };
  for (const Case& c : cases) {
    const glm::vec4 v = RenderExport2OffscreenRender::CropViewport(W, H, c.crop);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(v[i], c.viewport[i]) << i;
  }
  // The centre crop fills the output with the middle cells of a 4 x 4 grid.
  auto src = wrex::test::GridRgba(W, H, 4, 4);
  auto r = Make(W, H);
  Show(*r, src);
  // The crop (80, 45, 160, 90) covers exactly cells 1 and 2 in both directions, each 80 x 45 in
  // the source and 160 x 90 in the output.
  r->SetViewportCropRect(glm::vec4(W / 4, H / 4, W / 2, H / 2));
  auto out = Sample(W, H, AV_PIX_FMT_RGBA);
  ASSERT_TRUE(r->RenderToSample(out));
  for (int c = 1; c <= 2; ++c)
    for (int row = 1; row <= 2; ++row) {
      uint8_t want[3];
      wrex::test::GridColor(c, row, want);
      // Cell 1 is sampled at (80, 45) and cell 2 at (240, 135), the centres of the enlarged cells.
      const uint8_t* got = PixelAt(out->GetFrame().get(), (c - 1) * W / 2 + W / 4, (row - 1) * H / 2 + H / 4);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 2) << c << "," << row;
    }
  r->Deinit();
}

// Largest error over the colour channels against ratio * current + (1 - ratio) * background; alpha
// is left out. With ratio 0.25, 200 over 40 should give 50 + 30 = 80. The difference is rounded,
// so a limit of 1 accepts anything under 1.5. Both inputs must be at least as large as got, since
// they are read at its coordinates.
int MaxDiffFromMix(const AVFrame* got, const AVFrame* current, const AVFrame* background, float ratio) {
  int worst = 0;
  for (int y = 0; y < got->height; ++y)
    for (int x = 0; x < got->width; ++x)
      for (int k = 0; k < 3; ++k) {
        const double want = ratio * PixelAt(current, x, y)[k] + (1.0 - ratio) * PixelAt(background, x, y)[k];
        worst = std::max(worst, int(std::lround(std::fabs(PixelAt(got, x, y)[k] - want))));
      }
  return worst;
}

TEST_F(ExportOffscreen, MotionBlurSubPassesBlendWithThePreviousOutput) {
  const int w = 64, h = 32;
  auto a = wrex::test::SmoothRgba(w, h, 0), b = wrex::test::SmoothRgba(w, h, 3);
  for (float ratio : {1.0f, 0.0f, 0.25f}) {
    SCOPED_TRACE(ratio);
    // A new renderer for each ratio keeps the history of the previous round out of the blend.
    auto r = Make(w, h);
    Show(*r, a);
    // Ratio 1 needs no history, so this pass leaves plain a as the output that the next pass
    // blends with. Ratio 1 then shows b alone, 0 shows a alone and 0.25 shows a quarter of b.
    ASSERT_TRUE(r->RenderSubPass(w, h, 1.0f, true, nullptr));
    Show(*r, b);
    auto out = Sample(w, h, AV_PIX_FMT_RGBA);
    ASSERT_TRUE(r->RenderSubPass(w, h, ratio, false, out));
    EXPECT_LE(MaxDiffFromMix(out->GetFrame().get(), b.get(), a.get(), ratio), 1);
    r->Deinit();
  }
}

TEST_F(ExportOffscreen, SampleLessSubPassAdvancesTheHistory) {
  const int w = 64, h = 32;
  auto a = wrex::test::FlatRgba(w, h, 200, 40, 40), b = wrex::test::FlatRgba(w, h, 40, 200, 120),
       c = wrex::test::FlatRgba(w, h, 10, 10, 250);
  auto r = Make(w, h);
  {
    // The first sub-pass without history blends the frame with itself.
    wrex::test::LogSince log;
    Show(*r, a);
    auto first = Sample(w, h, AV_PIX_FMT_RGBA);
    ASSERT_TRUE(r->RenderSubPass(w, h, 0.5f, false, first));
    EXPECT_LE(kovrender::test::MaxDiff(first->GetFrame().get(), a.get()), 1);
    EXPECT_TRUE(log.Has(" motionBlurPassItem_ is null with ratio not 1.f but  0.5"));
  }
  Show(*r, b);
  // No sample receives this blend, (120, 120, 80) from a and b, so the ratio 0 pass below is what
  // makes it visible. The colour of c is far from it, so a leak of the current frame would show.
  ASSERT_TRUE(r->RenderSubPass(w, h, 0.5f, true, nullptr));
  EXPECT_TRUE(r->HasMotionBlurHistory());
  // Ratio 0 shows the previous output: the half-way blend of a and b.
  Show(*r, c);
  auto out = Sample(w, h, AV_PIX_FMT_RGBA);
  ASSERT_TRUE(r->RenderSubPass(w, h, 0.0f, false, out));
  EXPECT_LE(MaxDiffFromMix(out->GetFrame().get(), b.get(), a.get(), 0.5f), 1);
  // Ratio 1 drops the history and shows the current frame.
  auto fresh = Sample(w, h, AV_PIX_FMT_RGBA);
  ASSERT_TRUE(r->RenderSubPass(w, h, 1.0f, false, fresh));
  EXPECT_LE(kovrender::test::MaxDiff(fresh->GetFrame().get(), c.get()), 1);
  r->Deinit();
}

TEST_F(ExportOffscreen, HistoryOfTheOldSizeServesOnceAfterASizeChange) {
  auto a = wrex::test::FlatRgba(64, 32, 220, 30, 90), b = wrex::test::FlatRgba(32, 16, 20, 230, 40);
  auto r = Make(64, 32);
  Show(*r, a);
  ASSERT_TRUE(r->RenderSubPass(64, 32, 1.0f, true, nullptr));
  wrex::test::LogSince log;
  Show(*r, b);
  auto out = Sample(32, 16, AV_PIX_FMT_RGBA);
  // The expected colour is the mean of (220, 30, 90) and (20, 230, 40), which is (120, 130, 65).
  ASSERT_TRUE(r->RenderSubPass(32, 16, 0.5f, false, out));
  EXPECT_EQ(r->OutWidth(), 32);
  EXPECT_TRUE(log.Has(" RenderSubPass w/h change from-to w (64,32) h(32,16)"));
  EXPECT_TRUE(log.Has(" render sub pass when motionBlurFilter_ already save some frame"));
  // The 64 x 32 history, stretched, blends half and half with the new frame.
  auto half = wrex::test::FlatRgba(32, 16, 220, 30, 90);
  // A flat colour stays the same when stretched, so a flat 32 x 16 frame can stand for the scaled
  // history. The 64 x 32 frame a would not match the output's coordinates in general.
  EXPECT_LE(MaxDiffFromMix(out->GetFrame().get(), b.get(), half.get(), 0.5f), 1);
  r->Deinit();
}

// Sizes no engine pass can have give false from every render, never an abort
// or a pass of that size.
TEST_F(ExportOffscreen, AbsurdSizesAreRefusedWithFalse) {
  struct Size {
    int w, h;
  };
  // The negative pair has a positive product, 131072, so a check of the area alone would let it
  // through. The last entry is one past the largest side allowed.
  const Size refused[] = {{0, 180}, {320, 0}, {-512, -256}, {2147483647, 1}, {1, 2147483647},
                          {RenderExport2OffscreenRender::kMaxSide + 1, 16}};
  auto src = wrex::test::FlatRgba(64, 32, 200, 40, 40);
  for (const Size& s : refused) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    EXPECT_FALSE(RenderExport2OffscreenRender::IsUsableSize(s.w, s.h));
    // A renderer made with the size builds nothing and renders nothing.
    auto bad = Make(s.w, s.h);
    EXPECT_FALSE(bad->IsInited());
    EXPECT_FALSE(bad->RenderToSample(Sample(64, 32, AV_PIX_FMT_RGBA)));
    // The size passed here is a usable one: the refusal comes from the renderer never having been
    // initialised.
    EXPECT_FALSE(bad->RenderSubPass(64, 32, 1.0f, false, nullptr));
    bad->Deinit();
    // A working renderer refuses a destination or sub-pass of the size and
    // keeps its own.
    auto r = Make(64, 32);
    Show(*r, src);
    // Only the header fields are filled in and no pixel buffer is allocated, so even the
    // 2147483647 sizes cost no memory. The renderer has to refuse from width and height before it
    // touches any data.
    std::shared_ptr<AVFrame> header(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    header->width = s.w;
    header->height = s.h;
    header->format = AV_PIX_FMT_RGBA;
    EXPECT_FALSE(r->RenderToSample(std::make_shared<zor::MediaSample>(header)));
    EXPECT_FALSE(r->RenderSubPass(s.w, s.h, 1.0f, false, nullptr));
    EXPECT_EQ(r->OutWidth(), 64);
    EXPECT_EQ(r->OutHeight(), 32);
    // Rendering again after both refusals shows that the renderer still works at its old size with
    // the frame it was given before them.
    auto out = Sample(64, 32, AV_PIX_FMT_RGBA);
    ASSERT_TRUE(r->RenderToSample(out));
    EXPECT_LE(kovrender::test::MaxDiff(out->GetFrame().get(), src.get()), 2);
    r->Deinit();
  }
  // Both limits are inclusive: a side of 1 and a side of kMaxSide are accepted.
  EXPECT_TRUE(RenderExport2OffscreenRender::IsUsableSize(1, 1));
  EXPECT_TRUE(RenderExport2OffscreenRender::IsUsableSize(RenderExport2OffscreenRender::kMaxSide, 16));
}

}  // namespace
}  // namespace wrex::frender
