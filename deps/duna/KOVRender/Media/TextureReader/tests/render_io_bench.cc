// Per-frame cost of the render foundation's picture paths at 1080p and 4K:
// upload of decoded planes, YUV to RGB on the GPU and the nv12 read-back,
// each beside swscale's same conversion on the CPU, from the same run.
// Not a test: run it by hand (it starts its own X server).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "Gfx/private/gl/gfxLoader.h"
#include "av_toolbox/frame_util.h"
#include "color_convert_cache.h"
#include "media_texture.h"
#include "offscreen_engine.h"
#include "plane_loaders.h"
#include "torvik_texture_reader.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace kovrender {
namespace {

// Calls work runs + 1 times, with the first call outside the clock, and returns the mean wall
// time. Only the CPU clock is read, so GPU work has to be waited for inside the callback to be
// counted.
double MsPerRun(int runs, const std::function<void()>& work) {
  work();  // warm-up
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / runs;
}

// The context is created before the timing and freed after it, so the figure covers sws_scale
// alone. The converted picture stays in dst, and the test relies on that to produce its inputs.
double SwscaleMs(const AVFrame* src, AVFrame* dst, int runs) {
  SwsContext* sws = sws_getContext(src->width, src->height, AVPixelFormat(src->format), dst->width, dst->height,
                                   AVPixelFormat(dst->format), SWS_POINT, nullptr, nullptr, nullptr);
  const double ms =
      MsPerRun(runs, [&] { sws_scale(sws, src->data, src->linesize, 0, src->height, dst->data, dst->linesize); });
  sws_freeContext(sws);
  return ms;
}

TEST(RenderIoBench, UploadConversionAndReadBackBesideSwscale) {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  ASSERT_TRUE(g->IsValid());
  const int runs = 10;
  for (auto [w, h] : {std::pair<int, int>{1920, 1080}, {3840, 2160}}) {
    auto yuv = zor::NewAVFrame(w, h, AV_PIX_FMT_YUV420P, 32);
    auto nv12 = zor::NewAVFrame(w, h, AV_PIX_FMT_NV12, 32);
    auto rgba = zor::NewAVFrame(w, h, AV_PIX_FMT_RGBA, 32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w * 4; ++x) rgba->data[0][y * rgba->linesize[0] + x] = uint8_t((x * 7 + y * 3) & 0xFF);
    // Called for the picture left in the destination; the time is dropped. The upload below reads
    // the yuv planes filled here.
    SwscaleMs(rgba.get(), yuv.get(), 1);
    SwscaleMs(rgba.get(), nv12.get(), 1);

    Yuv420pTextureLoader loader(engine.ctx(), false, Yuv420pTextureLoader::YUV420);
    auto sample = std::make_shared<zor::MediaSample>(yuv);
    auto frame = loader.CreateTextureFrame(sample);
    ASSERT_NE(frame, nullptr);
    const double upload = MsPerRun(runs, [&] {
      loader.LoadFrame(sample, frame, 0);
      // GL calls may return before the GPU has run them; glFinish keeps the wait inside the
      // measured time.
      glFinish();
    });
    // Wraps the texture frame the upload loop filled, so the converter samples the uploaded
    // planes.
    auto media = std::make_shared<MediaTexture>(g, w, h, frame);
    ColorConvertCache cache(engine.ctx());
    auto converter = cache.FetchColorConverter(media);
    Torvik::test::Pass target = Torvik::test::MakePass(g, w, h);
    const double convert = MsPerRun(runs, [&] {
      media->UpdateConverter(converter.get());
      g->BeginPass(target.pass, Torvik::PassAction::Clear());
      converter->Draw();
      g->EndPass();
      glFinish();
    });
    TorvikTextureReader reader;
    reader.Init(engine.ctx(), w, h);
    Torvik::RenderPassItem item;
    item.PassId = target.pass;
    auto out = std::make_shared<zor::MediaSample>(zor::NewAVFrame(w, h, AV_PIX_FMT_NV12, 32));
    // The target pass still holds the picture drawn by the last conversion run, and that is what
    // gets packed and read.
    const double readBack = MsPerRun(runs, [&] { reader.ReadFrame(out, &item, [] {}); });
    g->CommitFrame();

    // Runs before the nv12 conversion because it rewrites rgba, the source of the next line.
    const double swToRgb = SwscaleMs(yuv.get(), rgba.get(), runs);
    const double swToNv12 = SwscaleMs(rgba.get(), nv12.get(), runs);
    // Upload and conversion are added because swscale also starts from planes in memory.
    std::printf("%dx%d: upload yuv420p %.2f ms + GPU yuv->rgba %.2f ms = %.2f ms | swscale yuv420p->rgba %.2f ms\n", w,
                h, upload, convert, upload + convert, swToRgb);
    std::printf("%dx%d: nv12 read-back (GPU pack + read) %.2f ms | swscale rgba->nv12 %.2f ms\n", w, h, readBack,
                swToNv12);
  }
}

}  // namespace
}  // namespace kovrender
