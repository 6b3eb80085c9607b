// The plane post render on an engine context of its own: frames decoded from
// files made by Debian's ffmpeg are drawn flat through the plane model and read
// back in the output formats, against swscale's conversion of the source frame.
#include "plane_post_render.h"


#include <gtest/gtest.h>

#include "overlay_filter.h"
#include "plane_test_util.h"
#include "render_model_test_util.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace wrex {
namespace frender {
namespace {

using kovrender::test::AllocFrame;
using test::PlaneDiff;
using test::PlaneModel;
using test::SourceFrame;
using test::SwsConvert;

// Counts and records what the renderer asks of its notifier. The callbacks capture this, so an
// object must stay where it was built and must outlive the rendering that calls it.
struct Notifier {
  std::shared_ptr<PlaneRenderNotifier> notifier = std::make_shared<PlaneRenderNotifier>();
  std::vector<std::vector<double>> units;
  int models = 0, allEnd = 0;
  Notifier() {
    notifier->onGetPlaneRenderModel = [this](int, std::shared_ptr<kovrender::RenderModel>& model) {
      ++models;
      model = PlaneModel();
    };
    notifier->onUpdatePlaneFrame = [this](int clip, double src, double progress, double repeat, double media) {
      // The recorded order is clip, source time, progress time, repeat value and media time, which
      // the comparison with a whole vector relies on.
      units.push_back({double(clip), src, progress, repeat, media});
    };
    notifier->onRenderAllClipsEnd = [this] { ++allEnd; };
  }
};

// Wraps a frame as one render unit. Each time field gets a different value (media + 1, media + 2,
// 3, media), so two arguments swapped on the way to the notifier would show in the record.
std::shared_ptr<OutputUnit> UnitOf(const std::shared_ptr<AVFrame>& frame, int clip = 0, double mediaMs = 0) {
  auto sample = std::make_shared<zor::MediaSample>(frame);
  sample->meta->cutsceneClipIndex = clip;
  sample->meta->srcTimeMs = mediaMs + 1;
  sample->meta->srcProgressTimeMs = mediaMs + 2;
  sample->meta->auxReal1 = 3;
  sample->meta->mediaTimeMs = mediaMs;
  return std::make_shared<OutputUnit>(sample, false);
}

TEST(PlanePostRender, OutputsEveryPixelFormatAtTheOutputSize) {
  struct Case {
    AVPixelFormat format;
    int inW, inH;  // the unit's frame; another size is drawn into the output size
  };
  const Case cases[] = {
      {AV_PIX_FMT_YUV420P, 320, 180},
      {AV_PIX_FMT_NV12, 320, 180},
      {AV_PIX_FMT_UYVY422, 320, 180},
      {AV_PIX_FMT_NV12, 640, 360},
  };
  auto source = SourceFrame();
  ASSERT_NE(source, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " from " + std::to_string(c.inW));
    auto input = c.inW == 320 ? source : SourceFrame(c.inW, c.inH);
    ASSERT_NE(input, nullptr);
    Notifier n;
    // The output size is 320 x 180; the second size, 512 x 372, is different on purpose of the
    // check: the frame read back must still measure 320 x 180.
    PlanePostRender render(320, 180, 512, 372, c.format, 1);
    render.SetPlaneRenderNotifier(n.notifier);
    render.SetFrameColorSpaceAndRange(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
    std::vector<std::shared_ptr<zor::MediaSample>> out;
    render.renderOutputCallback_ = [&](const std::shared_ptr<zor::MediaSample>& s, bool cut) {
      EXPECT_FALSE(cut);
      out.push_back(s);
    };
    ASSERT_EQ(render.Start(), kWrexNoError);
    ASSERT_EQ(render.ClipStart(0), kWrexNoError);
    ASSERT_EQ(render.RenderUnit(UnitOf(input, 0, 40)), kWrexNoError);
    ASSERT_EQ(render.ClipEnd(0), kWrexNoError);
    ASSERT_EQ(out.size(), 1u);
    const AVFrame* got = out[0]->GetFrame().get();
    EXPECT_EQ(got->format, c.format);
    EXPECT_EQ(got->width, 320);
    EXPECT_EQ(got->height, 180);
    EXPECT_EQ(got->colorspace, AVCOL_SPC_BT709);
    EXPECT_EQ(got->color_range, AVCOL_RANGE_MPEG);
    ASSERT_EQ(n.units.size(), 1u);
    // Media time 40 arrives as 40 + 1 = 41 for the source time, 42 for the progress time, the
    // fixed 3, and 40 itself.
    EXPECT_EQ(n.units[0], (std::vector<double>{0, 41, 42, 3, 40}));
    // The reference is made from the 320 x 180 source even when the unit's frame was 640 x 360, so
    // that row also measures the renderer's own downscale.
    auto want = SwsConvert(source.get(), c.format);
    auto [worst, above] = PlaneDiff(got, want.get(), 2);
    if (c.inW == 320) {
      EXPECT_LE(worst, 3);
      // Integer division makes the limits 57 here and 1152 in the downscale row, where the worst
      // difference is left unchecked.
      EXPECT_LE(above, 320 * 180 / 1000);
    } else {
      EXPECT_LE(above, 320 * 180 / 50);  // the downscale filters part a little on the waves
    }
    ASSERT_EQ(render.End(), kWrexNoError);
    // End drops the offscreen renderer and reports the end of all clips once.
    EXPECT_EQ(render.GetOffscreenRender(), nullptr);
    EXPECT_EQ(n.allEnd, 1);
  }
}

TEST(PlanePostRender, FailedReadBackIsStickyAndSilencesTheCallbacks) {
  auto source = SourceFrame();
  ASSERT_NE(source, nullptr);
  Notifier n;
  // No reader writes grey frames: the read-back fails.
  PlanePostRender render(320, 180, 320, 180, AV_PIX_FMT_GRAY8, 1);
  render.SetPlaneRenderNotifier(n.notifier);
  int outputs = 0;
  render.renderOutputCallback_ = [&](const std::shared_ptr<zor::MediaSample>&, bool) { ++outputs; };
  // Start is not called in this test; the clip start alone sets up the renderer.
  ASSERT_EQ(render.ClipStart(0), kWrexNoError);
  const FErrorPtr first = render.RenderUnit(UnitOf(source));
  ASSERT_NE(first, kWrexNoError);
  EXPECT_EQ(first->code, -1);
  EXPECT_EQ(first->domain, PlanePostRender::kDomain);
  EXPECT_EQ(first->description, "");
  // The same error pointer must come back each time, not merely an equal error, which shows that
  // later units stop before doing any work.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(render.RenderUnit(UnitOf(source, 0, 40.0 * (i + 1))), first);
  // The frame callback runs before the read-back, so the failing unit is recorded once; the three
  // units after it are not.
  EXPECT_EQ(n.units.size(), 1u);
  EXPECT_EQ(outputs, 0);
  // The sticky render error does not make End fail, and the clip start after it succeeds again.
  EXPECT_EQ(render.End(), kWrexNoError);
  // After Deinit a further clip start builds a new renderer; End without an end callback is silent.
  n.notifier->onRenderAllClipsEnd = nullptr;
  ASSERT_EQ(render.ClipStart(1), kWrexNoError);
  EXPECT_NE(render.GetOffscreenRender(), nullptr);
  EXPECT_EQ(render.End(), kWrexNoError);
  EXPECT_EQ(n.allEnd, 1);
  // The model is requested once per clip start, and two clips were started.
  EXPECT_EQ(n.models, 2);
}

TEST(PlanePostRender, DashboardOfTheOverlayFilterComesFromTheNotifier) {
  auto source = SourceFrame();
  ASSERT_NE(source, nullptr);
  Notifier n;
  auto overlay = std::make_shared<OverlayFilter>();
  n.notifier->onGetPlaneRenderModel = [&](int, std::shared_ptr<kovrender::RenderModel>& model) {
    model = PlaneModel();
    // The test keeps its own reference to the filter, so it can see what the renderer stores in it
    // between units.
    model->GetPostFilters().push_back(overlay);
  };
  int asked = 0;
  bool give = false;
  n.notifier->onGetDashboard = [&](int clip, double, double, double, double media, int& w, int& h,
                                   std::vector<uint8_t>& bytes) {
    ++asked;
    EXPECT_EQ(clip, 2);
    EXPECT_EQ(media, 80);
    // Returning false means there is no dashboard for this unit: the filter's data stays null, yet
    // the unit is still drawn and output, which is why two outputs are expected at the end of the
    // pair.
    if (!give) return false;
    w = 4;
    h = 2;
    // A 4 x 2 picture with four bytes per pixel takes 32 bytes.
    bytes.assign(4 * 2 * 4, 200);
    return true;
  };
  PlanePostRender render(320, 180, 320, 180, AV_PIX_FMT_YUV420P, 1);
  render.SetPlaneRenderNotifier(n.notifier);
  int outputs = 0;
  render.renderOutputCallback_ = [&](const std::shared_ptr<zor::MediaSample>&, bool) { ++outputs; };
  ASSERT_EQ(render.ClipStart(2), kWrexNoError);
  EXPECT_EQ(render.RenderUnit(UnitOf(source, 2, 80)), kWrexNoError);  // no data: rendering goes on
  EXPECT_EQ(overlay->GetOverlayData(), nullptr);
  give = true;
  EXPECT_EQ(render.RenderUnit(UnitOf(source, 2, 80)), kWrexNoError);
  ASSERT_NE(overlay->GetOverlayData(), nullptr);
  EXPECT_EQ(overlay->GetOverlayData()->width, 4);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(outputs, 2);
  // Without an overlay filter the notifier is never asked.
  n.notifier->onGetPlaneRenderModel = [&](int, std::shared_ptr<kovrender::RenderModel>& model) { model = PlaneModel(); };
  // This clip start takes the new model without a clip end before it. The count staying at 2 shows
  // that the renderer looks for the overlay filter in the current clip's model.
  ASSERT_EQ(render.ClipStart(3), kWrexNoError);
  EXPECT_EQ(render.RenderUnit(UnitOf(source, 2, 80)), kWrexNoError);
  EXPECT_EQ(asked, 2);
  overlay.reset();  // the filter goes before the engine that holds its resources
  EXPECT_EQ(render.End(), kWrexNoError);
}

}  // namespace
}  // namespace frender
}  // namespace wrex
