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
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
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

// The same picture without colour tags, as many recordings come.
std::string Untagged() {
  const std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=384x192:rate=30", "-t", "1",
                                         "-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p"};
  std::string recipe;
  for (const auto& a : args) recipe += a + " ";
  const std::string dir = fftest::SharedFixtureDir("gl-road-untagged", recipe, [&](const std::string& d) {
    auto full = args;
    full.push_back(d + "/untagged.mp4");
    return fftest::RunFfmpegTool(full);
  });
  return dir.empty() ? std::string() : dir + "/untagged.mp4";
}

struct Road {
  int width, height;            // output
  AVPixelFormat format;         // output pixel format
  std::optional<int> insets;    // edge insets on each side (not for spherical output)
  test::ModelFactory model;
  AVPixelFormat renderFormat = AV_PIX_FMT_YUV420P;  // the export renderer's read-back
  AVColorSpace space = AVCOL_SPC_BT709;             // of the output
};

// The targets and passes of the export: the lean ones chosen by what the models
// draw, or the earlier ones (four samples with depth everywhere, every unit drawn twice).
enum class Targets { kLean, kEveryPassMultisampled };

// The chain of the application's road, as the export engine links it.
struct Chain {
  Chain(const Road& road, const std::string& path, Targets targets = Targets::kLean) {
    const int grow = road.insets ? 2 * *road.insets : 0;
    const int rw = road.width + grow, rh = road.height + grow;
    renderer = std::make_shared<frender::RenderExporter2Render>(rw, rh, rw, rh, road.renderFormat,
                                                                 AV_PIX_FMT_YUV420P, 1, 1);
    const bool earlier = targets == Targets::kEveryPassMultisampled;
    if (earlier) {
      renderer->SetTargetSamples(4);
      renderer->SetForceDraw(true);
    }
    renderer->SetRenderNotifier(test::MakeRenderNotifier(road.model));
    renderer->SetFrameColorSpaceAndRange(road.space, AVCOL_RANGE_MPEG);
    render = std::make_shared<VideoRenderFilter>(renderer, 1);
    render->onUpdateInputUnit_ = [](const std::shared_ptr<InputUnit>&) {};
    insert = std::make_shared<RenderFrameInsertFilter>(!road.insets, road.width, road.height, 1);
    insert->SetFrameMapper(test::Mapper(EX_MAT_COLOR_I420, "FrameInsertMapper"));
    if (road.insets)
      insert->SetEdgeInfo(std::make_shared<EdgeInsets_s2<int>>(
          EdgeInsets_s2<int>{*road.insets, *road.insets, *road.insets, *road.insets}));
    plane = std::make_shared<frender::PlanePostRender>(road.width, road.height, rw, rh, road.format, 1);
    plane->SetPlaneRenderNotifier(planeNotifier);
    if (earlier) {
      plane->SetTargetSamples(4);
      plane->SetForceDraw(true);
    }
    plane->SetFrameColorSpaceAndRange(road.space, AVCOL_RANGE_MPEG);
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
    option->colorSpace = road.space;
    option->colorRange = AVCOL_RANGE_MPEG;
    option->x264EncodeOption = std::make_shared<X264EncodeOption>(X264EncodeOption{"veryfast", "high", "", 40});
    write = std::make_shared<MediaWriteFilter>(std::make_shared<MediaFrameWriter>(path, option, nullptr), 1);
    render->SetNextFiler(insert);
    insert->SetNextFiler(post);
    post->SetNextFiler(write);
  }

  // Each frame shown `shows` times: the repeats of a unit bring no frame of their own.
  void Run(const std::vector<std::shared_ptr<zor::MediaSample>>& frames, int shows = 1) {
    if (shows > 1)
      render->onUpdateInputUnit_ = [](const std::shared_ptr<InputUnit>& unit) {
        unit->SetMediaTimeMs(unit->rebuildMediaTimeMs_);
      };
    ASSERT_EQ(render->Start(), kWrexNoError);
    ASSERT_EQ(render->FilterClipStart(0), kWrexNoError);
    for (const auto& f : frames) {
      auto unit = test::MakeInputUnit(f);
      unit->samples_.front()->meta->cutsceneClipIndex = 0;
      for (int k = 0; shows > 1 && k < shows; ++k) {
        const double ms = f->meta->mediaTimeMs + k * 1000.0 / 30 / shows;
        unit->repeatHeadSrcProgressMsList.push_back(ms);
        unit->repeatHeadMediaMsList.push_back(ms);
      }
      const FErrorPtr error = render->Filter(unit);
      ASSERT_EQ(error, kWrexNoError) << error->description;
    }
    ASSERT_EQ(render->FilterClipEnd(0), kWrexNoError);
    ASSERT_EQ(render->End(), kWrexNoError);
    for (FErrorPtr e : {render->Error(), insert->Error(), post->Error(), write->Error()})
      EXPECT_EQ(e, kWrexNoError) << e->description;
  }

  std::shared_ptr<PlaneRenderNotifier> planeNotifier = test::MakePlaneNotifier();
  std::shared_ptr<frender::RenderExporter2Render> renderer;
  std::shared_ptr<frender::PlanePostRender> plane;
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

// PSNR over every plane of two frames of one size and pixel format.
double FramePsnr(const AVFrame& a, const AVFrame& b) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(a.format));
  double sum = 0, count = 0;
  for (int p = 0; p < av_pix_fmt_count_planes(AVPixelFormat(a.format)); ++p) {
    const int h = p ? AV_CEIL_RSHIFT(a.height, desc->log2_chroma_h) : a.height;
    const int bytes = av_image_get_linesize(AVPixelFormat(a.format), a.width, p);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < bytes; ++x) {
        const double d = double(a.data[p][y * a.linesize[p] + x]) - b.data[p][y * b.linesize[p] + x];
        sum += d * d;
      }
    count += double(h) * bytes;
  }
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * count / sum);
}

// PSNR of the chroma of an NV12 or YUV420P frame against a YUV420P one.
double ChromaPsnr(const AVFrame& got, const AVFrame& yuv) {
  const bool nv12 = got.format == AV_PIX_FMT_NV12;
  double sum = 0, count = 0;
  for (int y = 0; y < got.height / 2; ++y)
    for (int x = 0; x < got.width / 2; ++x)
      for (int k = 0; k < 2; ++k) {
        const uint8_t g = nv12 ? got.data[1][y * got.linesize[1] + 2 * x + k] : got.data[1 + k][y * got.linesize[1 + k] + x];
        const double d = double(g) - yuv.data[1 + k][y * yuv.linesize[1 + k] + x];
        sum += d * d;
        count += 1;
      }
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * count / sum);
}

// Every road's frames, as handed to the writer, against those of the earlier
// targets and passes on the same input; a flat model's second pass is a copy,
// and so is the first where it draws the source at its own size.
TEST(GlRoad, LeanTargetsKeepTheOutputOfEveryRoad) {
  const std::string equirect = Equirect(), untagged = Untagged();
  ASSERT_FALSE(equirect.empty());
  ASSERT_FALSE(untagged.empty());
  const stitch_rig::Material& fisheye = stitch_rig::MaterialOf(stitch_rig::Pattern::kTestSrc2);
  ASSERT_FALSE(fisheye.clip.empty());
  const struct {
    const char* name;
    std::string source;
    Road road;
    bool showsSource;  // the output is the source picture itself
    int shows = 1;     // times each frame is shown
    // The earlier road's forced second draw of a converted picture costs chroma
    // (about 42 dB on this pattern), which the copy does not: held by luma only.
    bool lumaOnly = false;
  } cases[] = {
      {"plain", equirect, {384, 192, AV_PIX_FMT_YUV420P, std::nullopt, test::PlaneModel}, true},
      {"plain, each frame twice", equirect, {384, 192, AV_PIX_FMT_YUV420P, std::nullopt, test::PlaneModel}, true, 2},
      {"plain with insets", equirect, {384, 192, AV_PIX_FMT_YUV420P, 96, test::PlaneModel}, false},
      {"plain nv12 read-back", equirect, {384, 192, AV_PIX_FMT_YUV420P, 96, test::PlaneModel, AV_PIX_FMT_NV12}, false},
      // The draw reads an untagged frame as BT.601: a copy into BT.601, a conversion into BT.709.
      {"untagged into bt601", untagged,
       {384, 192, AV_PIX_FMT_YUV420P, std::nullopt, test::PlaneModel, AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M}, true},
      {"untagged into bt709", untagged, {384, 192, AV_PIX_FMT_YUV420P, std::nullopt, test::PlaneModel}, false, 1,
       true},
      {"plain scaled up", equirect, {768, 384, AV_PIX_FMT_YUV420P, std::nullopt, test::PlaneModel}, false},
      {"equirectangular", equirect, {384, 192, AV_PIX_FMT_NV12, std::nullopt, test::PlaneModel, AV_PIX_FMT_NV12}, true},
      {"dual-fisheye stitched", fisheye.clip,
       {stitch_rig::kMapWidth, stitch_rig::kMapHeight, AV_PIX_FMT_YUV420P, std::nullopt, Stitching}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frames = test::DecodeVideo(c.source);
    ASSERT_GE(frames.size(), 12u);
    std::vector<std::shared_ptr<AVFrame>> out[2];  // earlier, lean
    int64_t passed[2] = {0, 0}, firstPassed[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      fftest::TempDir dir;
      Chain chain(c.road, dir.Path("road.mp4"), k ? Targets::kLean : Targets::kEveryPassMultisampled);
      chain.write->SetVideoFrameObserver([&out, k](const AVFrame& f) {
        out[k].emplace_back(av_frame_clone(&f), [](AVFrame* p) { av_frame_free(&p); });
      });
      chain.Run(frames, c.shows);
      passed[k] = chain.plane->PassedThroughUnits();
      firstPassed[k] = chain.renderer->PassedThroughUnits();
    }
    const size_t shown = frames.size() * c.shows;
    ASSERT_EQ(out[0].size(), shown);
    ASSERT_EQ(out[1].size(), shown);
    EXPECT_EQ(passed[0], 0);
    EXPECT_EQ(passed[1], int64_t(shown)) << "the flat second pass drew";
    EXPECT_EQ(firstPassed[0], 0);
    // Only a bare plane at the source's size is an identity; insets, a scale and a stitch draw.
    EXPECT_EQ(firstPassed[1], c.showsSource ? int64_t(shown) : 0) << "the first pass";
    double worstLuma = 99, worstFrame = 99;
    for (size_t i = 0; i < shown; ++i) {
      const AVFrame &earlier = *out[0][i], &lean = *out[1][i];
      ASSERT_EQ(lean.format, c.road.format);
      ASSERT_EQ(earlier.format, lean.format);
      ASSERT_EQ(lean.width, c.road.width);
      ASSERT_EQ(lean.height, c.road.height);
      EXPECT_EQ(lean.color_range, AVCOL_RANGE_MPEG);
      EXPECT_EQ(lean.colorspace, c.road.space);
      worstLuma = std::min(worstLuma, test::LumaPsnr(lean, earlier));
      worstFrame = std::min(worstFrame, FramePsnr(lean, earlier));
      if (c.showsSource) {
        // What the copy leaves out is the earlier road's second conversion: never farther from the source.
        const AVFrame& src = *frames[i / c.shows]->GetFrame();
        EXPECT_GE(test::LumaPsnr(lean, src), test::LumaPsnr(earlier, src) - 0.05) << i;
        EXPECT_GE(ChromaPsnr(lean, src), ChromaPsnr(earlier, src) - 0.05) << i;
        // Neither pass drew: the picture handed to the writer is the decoded one.
        EXPECT_EQ(test::LumaPsnr(lean, src), 99.0) << i;
        EXPECT_EQ(ChromaPsnr(lean, src), 99.0) << i;
      }
    }
    std::printf("%s: worst PSNR against the earlier road: luma %.2f dB, all planes %.2f dB\n", c.name, worstLuma,
                worstFrame);
    // A drawn identity goes through RGB and loses at saturated edges (about 38 dB
    // luma on this pattern), so a road that hands the source on is held to the source.
    if (!c.showsSource) {
      EXPECT_GE(worstLuma, 45.0);
      if (!c.lumaOnly) EXPECT_GE(worstFrame, 45.0);
    }
  }
}

}  // namespace
}  // namespace wrex
