// Benchmark (not run by CTest): the asynchronous VideoToolbox H.264 decoder over the
// platform layer beside FFmpeg's frame-threaded software decoder and a single-threaded
// software decode, same clips, alternating rounds in one run; medians of frames per
// second and of CPU time per frame.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

struct Packets {
  AVCodecParameters* par = nullptr;
  std::vector<AVPacket*> list;
  ~Packets() {
    for (AVPacket* p : list) av_packet_free(&p);
    avcodec_parameters_free(&par);
  }
};

bool Load(const std::string& path, Packets* out) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
  avformat_find_stream_info(fmt, nullptr);
  int idx = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (idx >= 0) {
    out->par = avcodec_parameters_alloc();
    avcodec_parameters_copy(out->par, fmt->streams[idx]->codecpar);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == idx) out->list.push_back(av_packet_clone(pkt));
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }
  avformat_close_input(&fmt);
  return idx >= 0;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long PageFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt + u.ru_majflt;
}

// Times a thread of the process went to sleep: hand-overs between threads.
long Sleeps() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw;
}

struct Run {
  double fps = 0, cpu_ms_per_frame = 0, faults_per_frame = 0, sleeps_per_frame = 0;
};

// threads 0: automatic (the core count)
Run Decode(const char* name, const Packets& packets, int threads) {
  Run run;
  const AVCodec* codec = avcodec_find_decoder_by_name(name);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(c, packets.par);
  c->thread_count = threads;
  AVDictionary* opts = nullptr;
  if (std::string(name).find("videotoolbox") != std::string::npos) av_dict_set(&opts, "cv_pix_fmt_type", "auto", 0);
  if (avcodec_open2(c, codec, &opts) < 0) {
    av_dict_free(&opts);
    avcodec_free_context(&c);
    return run;
  }
  av_dict_free(&opts);
  AVFrame* f = av_frame_alloc();
  int frames = 0;
  const double cpu0 = CpuSeconds();
  const long faults0 = PageFaults(), sleeps0 = Sleeps();
  auto start = std::chrono::steady_clock::now();
  auto drain = [&]() {
    while (avcodec_receive_frame(c, f) == 0) {
      frames++;
      av_frame_unref(f);
    }
  };
  for (AVPacket* p : packets.list) {
    while (avcodec_send_packet(c, p) == AVERROR(EAGAIN)) drain();
    drain();
  }
  avcodec_send_packet(c, nullptr);
  drain();
  avcodec_free_context(&c);  // frame threads finish inside the timed span
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = CpuSeconds() - cpu0;
  av_frame_free(&f);
  if (frames > 0) {
    run.fps = frames / s;
    run.cpu_ms_per_frame = cpu * 1000 / frames;
    run.faults_per_frame = double(PageFaults() - faults0) / frames;
    run.sleeps_per_frame = double(Sleeps() - sleeps0) / frames;
  }
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int only = argc > 2 ? std::atoi(argv[2]) : -1;  // one decoder of the list alone (-1: all), for profiling
  // Longer clips weigh what each session pays once (new memory, threads) less.
  const int seconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 6;
  // Threads of both frame-threaded decoders (0: each one's automatic count), to compare them at one count.
  const int threads = argc > 4 ? std::max(0, std::atoi(argv[4])) : 0;
  fftest::TempDir dir;
  struct Clip {
    const char* label;
    const char* size;
  } clips[] = {{"720p", "1280x720"}, {"1080p", "1920x1080"}};
  av_log_set_level(AV_LOG_ERROR);
  std::system("uptime");
  for (const Clip& clip : clips) {
    const std::string path = dir.Path(std::string(clip.label) + ".mp4");
    if (!fftest::RunFfmpegTool({"-f", "lavfi", "-i", std::string("testsrc2=size=") + clip.size + ":rate=30:duration=" + std::to_string(seconds),
                                "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-bf", "3", "-g",
                                "60", path})) {
      std::fprintf(stderr, "could not make the %s clip\n", clip.label);
      return 1;
    }
    Packets packets;
    if (!Load(path, &packets)) return 1;
    struct Decoder {
      const char* label;
      const char* name;
      int threads;
      std::vector<double> fps, cpu, faults, sleeps;
    } decoders[] = {
        {"h264_videotoolboxasync (layer, frame threads, NV12 pixel buffers)", "h264_videotoolboxasync", threads, {}, {}, {}, {}},
        {"h264 (FFmpeg, frame threads, yuv420p frames)", "h264", threads, {}, {}, {}, {}},
        {"h264 (FFmpeg, one thread, yuv420p frames)", "h264", 1, {}, {}, {}, {}},
    };
    const int count = sizeof(decoders) / sizeof(decoders[0]);
    // Each round's ratios pair runs made moments apart, so a load that drifts over the
    // run weighs less than in the ratio of medians; odd rounds run the list backwards.
    std::vector<double> fps_ratio, cpu_ratio;
    for (int r = 0; r < rounds; r++) {
      for (int k = 0; k < count; k++) {
        Decoder& d = decoders[r % 2 ? count - 1 - k : k];
        if (only >= 0 && &d != &decoders[only]) continue;
        Run run = Decode(d.name, packets, d.threads);
        d.fps.push_back(run.fps);
        d.cpu.push_back(run.cpu_ms_per_frame);
        d.faults.push_back(run.faults_per_frame);
        d.sleeps.push_back(run.sleeps_per_frame);
      }
      if (only < 0) {
        fps_ratio.push_back(decoders[0].fps.back() / decoders[1].fps.back());
        cpu_ratio.push_back(decoders[0].cpu.back() / decoders[2].cpu.back());
      }
    }
    std::printf("%s, %zu frames, median of %d alternating rounds:\n", clip.label, packets.list.size(), rounds);
    for (auto& d : decoders)
      std::printf("  %-68s %7.1f fps  %6.2f ms CPU/frame  %5.1f page faults/frame  %5.1f sleeps/frame\n", d.label,
                  Median(d.fps), Median(d.cpu), Median(d.faults), Median(d.sleeps));
    std::printf("  layer / frame-threaded: %.2f of its fps; CPU per frame %.2f of the single-threaded decode\n",
                Median(decoders[0].fps) / Median(decoders[1].fps), Median(decoders[0].cpu) / Median(decoders[2].cpu));
    if (only < 0)
      std::printf("  median of the rounds' own ratios: %.2f of its fps; CPU per frame %.2f\n", Median(fps_ratio),
                  Median(cpu_ratio));
  }
  std::system("uptime");
  return 0;
}
