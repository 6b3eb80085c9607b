// Run by hand: decode -> plane model -> RGBA sample for a 30 s 1080p clip,
// beside Debian's ffmpeg decoding the same clip into RGBA.
#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "fixture.h"
#include "media_texture.h"
#include "plane_loaders.h"
#include "offscreen_engine.h"
#include "offscreen_render.h"
#include "plane_render_model.h"
#include "render_model_test_util.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kovrender {
namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Both runs decode the same clip on one thread and end in RGBA, so the two printed rates can be
// compared. Speed itself is not asserted, only that each step works and the frame count is right.
TEST(PlaneModelBenchmark, DecodeRenderReadBack) {
  // 30 seconds at 25 frames per second make the 750 pictures expected at the end.
  const std::string clip = test::MakeMedia(
      "bench_1080_30s.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-t", "30", "-c:v", "libx264",
                             "-preset", "veryfast", "-pix_fmt", "yuv420p"});
  ASSERT_FALSE(clip.empty());

  auto start = std::chrono::steady_clock::now();
  // The null muxer throws the pictures away, so the time covers decoding and the conversion to
  // RGBA but no writing.
  ASSERT_TRUE(fftest::RunFfmpegTool({"-threads", "1", "-i", clip, "-vf", "format=rgba", "-f", "null", "-"}));
  const double ffmpegSeconds = Seconds(start);

  Torvik::test::OffscreenEngine engine;
  OffscreenRender renderer(1920, 1080, true);
  renderer.SetRootRenderModel(std::make_shared<PlaneRenderModel>(RenderModelType(RenderModelType::PLANE)));
  renderer.Init(engine.ctx(), nullptr);
  auto sample = test::RgbaSample(1920, 1080);

  AVFormatContext* fmt = nullptr;
  ASSERT_GE(avformat_open_input(&fmt, clip.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar);
  dec->thread_count = 1;
  ASSERT_GE(avcodec_open2(dec, codec, nullptr), 0);
  AVPacket* pkt = av_packet_alloc();
  int frames = 0;
  // One texture frame, loaded again for every picture, as the video texture queue does.
  Yuv420pTextureLoader loader(engine.ctx(), false, Yuv420pTextureLoader::YUV420);
  std::shared_ptr<TextureFrame> textureFrame;
  // The clock restarts here, which leaves opening the file and setting up the engine and renderer
  // out of the measured time.
  start = std::chrono::steady_clock::now();
  // One packet can yield no picture or several, so this takes pictures until the decoder has no
  // more to give.
  auto drain = [&] {
    AVFrame* f = av_frame_alloc();
    while (avcodec_receive_frame(dec, f) >= 0) {
      // The clone is a new reference to the same buffers with its own deleter. That lets f be
      // filled again while the sample still holds this picture.
      std::shared_ptr<AVFrame> frame(av_frame_clone(f), [](AVFrame* p) { av_frame_free(&p); });
      auto decoded = std::make_shared<zor::MediaSample>(frame);
      decoded->meta->repeatKeyC = frames;
      if (!textureFrame || !loader.CanResuseTextureFrame(textureFrame, decoded))
        textureFrame = loader.CreateTextureFrame(decoded);
      // ASSERT_TRUE returns without a value on failure, so this lambda has to stay void.
      ASSERT_TRUE(textureFrame && loader.LoadFrame(decoded, textureFrame, 0));
      auto samples = std::make_shared<zor::VideoSampleGroup>();
      samples->mainSamples.push_back(decoded);
      renderer.UpdateFrameGroup(std::make_shared<MediaTextureGroup>(
          samples, std::vector<std::shared_ptr<MediaTexture>>{
                       std::make_shared<MediaTexture>(engine.gfx(), frame->width, frame->height, textureFrame)}));
      EXPECT_TRUE(renderer.RenderToSample(sample, nullptr));
      ++frames;
    }
    av_frame_free(&f);
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0) drain();
    av_packet_unref(pkt);
  }
  // A null packet puts the decoder into draining, and the call after it collects the delayed
  // pictures that would otherwise be missing from the count.
  avcodec_send_packet(dec, nullptr);
  drain();
  const double oursSeconds = Seconds(start);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
  // The GPU resources are given up here, while the engine that owns the context still exists.
  renderer.Deinit();

  EXPECT_EQ(frames, 750);
  std::printf("decode -> plane model -> RGBA sample: %d frames in %.2f s, %.1f fps\n", frames, oursSeconds,
              frames / oursSeconds);
  std::printf("ffmpeg -vf format=rgba -f null - (one thread): %.2f s, %.1f fps\n", ffmpegSeconds,
              750 / ffmpegSeconds);
}

}  // namespace
}  // namespace kovrender
