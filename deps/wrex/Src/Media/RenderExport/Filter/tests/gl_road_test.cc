// The application's chain on its GL road without the engine: decoded frames of
// an equirectangular recording and of a dual-fisheye one made from it (Debian's
// ffmpeg, v360) through video render, render frame insert, plane post render
// and media write, NV12 and YUV420P, read back with ffprobe and ffmpeg.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <gtest/gtest.h>

#include "chain_test_support.h"
#include "ex_mat_color_type.h"
#include "fixture.h"
#include "media_write_filter.h"
#include "plane_post_render_filter.h"
#include "render_frame_insert_filter.h"
#include "render_road_support.h"
#include "stitch_rig.h"
#include "video_render_filter.h"
#include "writer_probe.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace wrex {
namespace {

std::shared_ptr<kovrender::RenderModel> Stitching() { return test::StitchingModel(stitch_rig::kLens); }

// An equirectangular 2:1 H.264 + AAC recording, 1 s at 30 fps, BT.709.
std::string Equirect() {
  const std::vector<std::string> args = {
      "-f", "lavfi", "-i", "testsrc2=size=384x192:rate=30", "-f", "lavfi", "-i",
      "sine=frequency=440:sample_rate=48000", "-t", "1", "-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p",
      "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-c:a", "aac", "-shortest"};
  std::string recipe;
  for (const auto& a : args) recipe += a + " ";
  const std::string dir = fftest::SharedFixtureDir("gl-road-equirect", recipe, [&](const std::string& d) {
    auto full = args;
    full.push_back(d + "/equirect.mp4");
    return fftest::RunFfmpegTool(full);
  });
  return dir.empty() ? std::string() : dir + "/equirect.mp4";
}

struct Road {
  int width, height;            // output
  AVPixelFormat format;         // output pixel format
  std::optional<int> insets;    // edge insets on each side (not for spherical output)
  test::ModelFactory model;
};

// The chain of the application's road, as the export engine links it.
struct Chain {
  Chain(const Road& road, const std::string& path) {
    const int grow = road.insets ? 2 * *road.insets : 0;
    const int rw = road.width + grow, rh = road.height + grow;
    auto renderer = std::make_shared<frender::RenderExporter2Render>(rw, rh, rw, rh, AV_PIX_FMT_YUV420P,
                                                                      AV_PIX_FMT_YUV420P, 1, 1);
    renderer->SetRenderNotifier(test::MakeRenderNotifier(road.model));
    renderer->SetFrameColorSpaceAndRange(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
    render = std::make_shared<VideoRenderFilter>(renderer, 1);
    render->onUpdateInputUnit_ = [](const std::shared_ptr<InputUnit>&) {};
    insert = std::make_shared<RenderFrameInsertFilter>(!road.insets, road.width, road.height, 1);
    insert->SetFrameMapper(test::Mapper(EX_MAT_COLOR_I420, "FrameInsertMapper"));
    if (road.insets)
      insert->SetEdgeInfo(std::make_shared<EdgeInsets_s2<int>>(
          EdgeInsets_s2<int>{*road.insets, *road.insets, *road.insets, *road.insets}));
    auto plane = std::make_shared<frender::PlanePostRender>(road.width, road.height, rw, rh, road.format, 1);
    plane->SetPlaneRenderNotifier(planeNotifier);
    plane->SetFrameColorSpaceAndRange(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
    post = std::make_shared<PlanePostRenderFilter>(plane, 1);
    auto option = std::make_shared<VideoEncodeOption>();
    option->codecId = AV_CODEC_ID_H264;
    option->videoFormat = road.format;
    option->fileType = "mp4";
    option->width = road.width;
    option->height = road.height;
    option->bitrate = 20000000;
    option->fps = 30;
    option->isSpherical = !road.insets;
    option->colorSpace = AVCOL_SPC_BT709;
    option->colorRange = AVCOL_RANGE_MPEG;
    option->x264EncodeOption = std::make_shared<X264EncodeOption>(X264EncodeOption{"veryfast", "high", "", 40});
    write = std::make_shared<MediaWriteFilter>(std::make_shared<MediaFrameWriter>(path, option, nullptr), 1);
    render->SetNextFiler(insert);
    insert->SetNextFiler(post);
    post->SetNextFiler(write);
  }

  void Run(const std::vector<std::shared_ptr<zor::MediaSample>>& frames) {
    ASSERT_EQ(render->Start(), kWrexNoError);
    ASSERT_EQ(render->FilterClipStart(0), kWrexNoError);
    for (const auto& f : frames) {
      auto unit = test::MakeInputUnit(f);
      unit->samples_.front()->meta->cutsceneClipIndex = 0;
      const FErrorPtr error = render->Filter(unit);
      ASSERT_EQ(error, kWrexNoError) << error->description;
    }
    ASSERT_EQ(render->FilterClipEnd(0), kWrexNoError);
    ASSERT_EQ(render->End(), kWrexNoError);
    for (FErrorPtr e : {render->Error(), insert->Error(), post->Error(), write->Error()})
      EXPECT_EQ(e, kWrexNoError) << e->description;
  }

  std::shared_ptr<PlaneRenderNotifier> planeNotifier = test::MakePlaneNotifier();
  std::shared_ptr<VideoRenderFilter> render;
  std::shared_ptr<RenderFrameInsertFilter> insert;
  std::shared_ptr<PlanePostRenderFilter> post;
  std::shared_ptr<MediaWriteFilter> write;
};

// What the render at the grown size and the crop of the insets give: the plane
// model fits src into (w + 2 inset) x (h + 2 inset) keeping its aspect, centred,
// and the insets come off every side.
std::shared_ptr<AVFrame> GrownCentre(const AVFrame& src, int w, int h, int inset) {
  const int gw = w + 2 * inset, gh = h + 2 * inset;
  const double scale = std::min(double(gw) / src.width, double(gh) / src.height);
  const int sw = int(std::lround(src.width * scale)), sh = int(std::lround(src.height * scale));
  auto alloc = [](int fw, int fh) {
    std::shared_ptr<AVFrame> f(av_frame_alloc(), [](AVFrame* p) { av_frame_free(&p); });
    f->width = fw, f->height = fh, f->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(f.get(), 32);
    return f;
  };
  auto scaled = alloc(sw, sh);
  SwsContext* sws = sws_getContext(src.width, src.height, AVPixelFormat(src.format), sw, sh, AV_PIX_FMT_YUV420P,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
  sws_scale(sws, src.data, src.linesize, 0, src.height, scaled->data, scaled->linesize);
  sws_freeContext(sws);
  const int x0 = inset - (gw - sw) / 2, y0 = inset - (gh - sh) / 2;
  auto centre = alloc(w, h);
  for (int y = 0; y < h; ++y)
    memcpy(centre->data[0] + y * centre->linesize[0], scaled->data[0] + (y + y0) * scaled->linesize[0] + x0, w);
  return centre;
}

// BT.709 limited-range luma of an RGB picture (the stitcher's reference panorama).
std::shared_ptr<AVFrame> LumaOf(const cv::Mat& rgb) {
  std::shared_ptr<AVFrame> f(av_frame_alloc(), [](AVFrame* p) { av_frame_free(&p); });
  f->width = rgb.cols, f->height = rgb.rows, f->format = AV_PIX_FMT_GRAY8;
  av_frame_get_buffer(f.get(), 32);
  for (int y = 0; y < rgb.rows; ++y)
    for (int x = 0; x < rgb.cols; ++x) {
      const cv::Vec3b p = rgb.at<cv::Vec3b>(y, x);
      f->data[0][y * f->linesize[0] + x] =
          uint8_t(std::lround(16 + 219.0 * (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0));
    }
  return f;
}

TEST(GlRoad, BothRecordingsThroughRenderInsertPostRenderAndWriter) {
  const std::string equirect = Equirect();
  ASSERT_FALSE(equirect.empty());
  const stitch_rig::Material& fisheye = stitch_rig::MaterialOf(stitch_rig::Pattern::kTestSrc2);
  ASSERT_FALSE(fisheye.clip.empty());
  struct Case {
    const char* name;
    std::string source;
    Road road;
  };
  const Case cases[] = {
      {"equirect nv12", equirect, {384, 192, AV_PIX_FMT_NV12, std::nullopt, test::PlaneModel}},
      {"equirect yuv420p insets", equirect, {384, 192, AV_PIX_FMT_YUV420P, 96, test::PlaneModel}},
      {"fisheye nv12", fisheye.clip, {stitch_rig::kMapWidth, stitch_rig::kMapHeight, AV_PIX_FMT_NV12, std::nullopt, Stitching}},
      {"fisheye yuv420p", fisheye.clip, {stitch_rig::kMapWidth, stitch_rig::kMapHeight, AV_PIX_FMT_YUV420P, std::nullopt, Stitching}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frames = test::DecodeVideo(c.source);
    ASSERT_GE(frames.size(), 12u);
    fftest::TempDir dir;
    const std::string out = dir.Path("road.mp4");
    {
      Chain chain(c.road, out);
      chain.Run(frames);
      EXPECT_EQ(chain.write->GetWriteFrameCnt(), int64_t(frames.size()));
    }
    auto streams = test::Probe({"-select_streams", "v:0", "-count_frames", "-show_streams"}, out)["streams"];
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["width"], c.road.width);
    EXPECT_EQ(streams[0]["height"], c.road.height);
    EXPECT_EQ(streams[0]["nb_read_frames"], std::to_string(frames.size()));
    auto packets = test::Probe({"-select_streams", "v:0", "-show_entries", "frame=pts", "-show_frames"}, out)["frames"];
    ASSERT_EQ(packets.size(), frames.size());
    for (size_t i = 1; i < packets.size(); ++i) EXPECT_GT(packets[i]["pts"], packets[i - 1]["pts"]) << i;
    EXPECT_TRUE(test::DecodesCleanly(out));
    const auto written = test::DecodeVideo(out);
    ASSERT_EQ(written.size(), frames.size());
    const auto panorama = LumaOf(fisheye.equirect);
    double worst = 99;
    for (size_t i = 0; i < written.size(); ++i) {
      const AVFrame& got = *written[i]->GetFrame();
      if (c.source == equirect && !c.road.insets) {
        worst = std::min(worst, test::LumaPsnr(got, *frames[i]->GetFrame()));
      } else if (c.source == equirect) {
        worst = std::min(worst, test::LumaPsnr(got, *GrownCentre(*frames[i]->GetFrame(), 384, 192, 96)));
      } else {
        worst = std::min(worst, test::LumaPsnr(got, *panorama));
      }
    }
    RecordProperty(std::string(c.name) + " worst_luma_psnr", std::to_string(worst));
    std::printf("%s: worst luma PSNR %.2f dB\n", c.name, worst);
    // The stitched panorama against the pattern it was projected from, seam band included.
    EXPECT_GE(worst, c.source == equirect ? 30.0 : 20.0);
  }
}

}  // namespace
}  // namespace wrex
