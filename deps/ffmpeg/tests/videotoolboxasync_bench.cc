// Benchmark (not run by CTest): the asynchronous VideoToolbox H.264 decoder over the
// platform layer beside FFmpeg's frame-threaded software decoder, same clip, same run.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdio>
#include <vector>

#include "fixture.h"

static double DecodeFps(const char* name, const std::string& path) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return -1;
  avformat_find_stream_info(fmt, nullptr);
  int idx = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  std::vector<AVPacket*> packets;
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == idx) packets.push_back(av_packet_clone(pkt));
    av_packet_unref(pkt);
  }
  const AVCodec* codec = avcodec_find_decoder_by_name(name);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(c, fmt->streams[idx]->codecpar);
  c->thread_count = 0;
  avformat_close_input(&fmt);
  if (avcodec_open2(c, codec, nullptr) < 0) return -1;
  AVFrame* f = av_frame_alloc();
  int frames = 0;
  auto start = std::chrono::steady_clock::now();
  auto drain = [&]() {
    while (avcodec_receive_frame(c, f) == 0) {
      frames++;
      av_frame_unref(f);
    }
  };
  for (AVPacket* p : packets) {
    while (avcodec_send_packet(c, p) == AVERROR(EAGAIN)) drain();
    drain();
  }
  avcodec_send_packet(c, nullptr);
  drain();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (AVPacket* p : packets) av_packet_free(&p);
  av_packet_free(&pkt);
  av_frame_free(&f);
  avcodec_free_context(&c);
  return frames / s;
}

int main() {
  fftest::TempDir dir;
  std::string clip = dir.Path("bench.mp4");
  if (!fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=4", "-c:v", "libx264",
                              "-pix_fmt", "yuv420p", "-bf", "3", clip})) {
    std::fprintf(stderr, "could not make the clip\n");
    return 1;
  }
  av_log_set_level(AV_LOG_ERROR);
  double async_fps = DecodeFps("h264_videotoolboxasync", clip);
  double sw_fps = DecodeFps("h264", clip);
  std::printf("h264_videotoolboxasync (layer, NV12 pixel buffers): %.1f fps\n", async_fps);
  std::printf("h264 (FFmpeg, frame threads, yuv420p frames):      %.1f fps\n", sw_fps);
  return 0;
}
