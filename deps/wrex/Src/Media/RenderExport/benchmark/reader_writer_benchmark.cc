// Speed of the export's read and write ends against Debian's ffmpeg, alternating rounds in
// one run, medians of wall time and CPU per frame beside the same run's yardstick:
//  - transcodes MediaFrameReader -> MediaFrameWriter against `ffmpeg -c:v libx264` with the
//    same preset, bit rate, key-frame interval and threads: 1080p30 at veryfast, and 720p30
//    at ultrafast so that the encoder is not the bottleneck and reading and writing show;
//  - the frame reader alone with its default settings (software and hardware roads) against
//    `ffmpeg -i <file> -f null -`.
// Sources (H.264 + AAC, 60 s) are made once and kept beside the program's working folder.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media_frame_reader.h"
#include "media_frame_writer.h"
#include "sample_time.h"

namespace {

constexpr int kFps = 30;
constexpr int kSeconds = 60;
constexpr int kThreads = 0;  // the encoder's choice on both sides
constexpr int kAudioBitrate = 128000;
constexpr int kRounds = 3;

struct Source {
  int width, height, bitrate, gop;
  const char* preset;  // of the transcode
};

bool Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> all = args;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string MakeSource(const std::string& dir, const Source& src) {
  const std::string size = std::to_string(src.width) + "x" + std::to_string(src.height);
  const std::string path = dir + "/source-" + size + "-" + std::to_string(kFps) + "fps-" + std::to_string(kSeconds) +
                           "s.mp4";
  if (std::filesystem::exists(path)) return path;
  std::filesystem::create_directories(dir);
  const std::string partial = path + ".partial.mp4";
  const bool ok = Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc2=size=" + size + ":rate=" + std::to_string(kFps), "-f", "lavfi", "-i",
                       "anoisesrc=seed=5:sample_rate=48000:amplitude=0.2", "-t", std::to_string(kSeconds), "-ac", "2",
                       "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast", "-b:v",
                       std::to_string(src.bitrate), "-g", std::to_string(src.gop), "-c:a", "aac", "-b:a",
                       std::to_string(kAudioBitrate), partial});
  if (!ok) return "";
  std::filesystem::rename(partial, path);
  return path;
}

// Wall seconds and CPU seconds of this process (who: RUSAGE_SELF) or of its waited-for children.
struct Measure {
  double wall = 0, cpu = 0;
};

double Cpu(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool Timed(int who, const std::function<bool()>& work, Measure* m) {
  const double cpu = Cpu(who);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = work();
  m->wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m->cpu = Cpu(who) - cpu;
  return ok;
}

// Every sample of the reader with its default settings; video samples are counted.
bool ReadAll(wrex::MediaFrameReader& reader, const std::function<bool(const std::shared_ptr<zor::MediaSample>&)>& use,
             long* frames) {
  long count = 0;
  for (;;) {
    std::vector<std::shared_ptr<zor::MediaSample>> samples;
    if (reader.NextSample(samples)) return false;
    if (samples.empty()) break;
    if (wrex::IsMediaSampleVideo(samples.front())) ++count;
    if (!use(samples.front())) return false;
  }
  *frames = count;
  return true;
}

// Ours: every decoded frame and audio block goes to the writer with its source time as media time;
// asynchronous decoding, software decoders, as the repair driver exports.
bool Transcode(const std::string& in, const Source& src, const std::string& out, long* frames) {
  wrex::MediaFrameReader reader({in}, 0);
  if (reader.Prepare(false, true, false)) return false;
  if (reader.SeekToAdjustTime(0, true)) return false;
  reader.StartAsync();
  auto video = std::make_shared<wrex::VideoEncodeOption>();
  video->codecId = AV_CODEC_ID_H264;
  video->videoFormat = AV_PIX_FMT_YUV420P;
  video->fileType = "mp4";
  video->width = src.width;
  video->height = src.height;
  video->bitrate = src.bitrate;
  video->videoGopSize = src.gop;
  video->fps = kFps;
  video->x264EncodeOption = std::make_shared<wrex::X264EncodeOption>();
  video->x264EncodeOption->x264Preset = src.preset;
  video->x264EncodeOption->videoEncoderProfile = "high";
  auto audio = std::make_shared<wrex::AudioEncodeOption>();
  audio->audioBitrate = kAudioBitrate;
  audio->sampleRate = 48000;
  audio->nbSample = 1024;
  audio->channelLayout = 2;
  wrex::MediaFrameWriter writer(out, video, audio);
  if (writer.StartWriting()) return false;
  writer.ClipStart(0);
  const bool read = ReadAll(reader, [&](const std::shared_ptr<zor::MediaSample>& sample) {
    return wrex::IsMediaSampleVideo(sample) ? !writer.AppendVideoSample(sample) : !writer.AppendAudioSample(sample);
  }, frames);
  return read && !writer.FinishWriting();
}

bool FfmpegTranscode(const std::string& in, const Source& src, const std::string& out) {
  return Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", in, "-c:v", "libx264", "-preset", src.preset,
              "-profile:v", "high", "-b:v", std::to_string(src.bitrate), "-g", std::to_string(src.gop), "-threads",
              std::to_string(kThreads), "-c:a", "aac", "-b:a", std::to_string(kAudioBitrate), out});
}

// The frame reader alone, default settings; hwDecode picks the hardware road (the video layer).
bool Read(const std::string& in, bool hwDecode, long* frames) {
  wrex::MediaFrameReader reader({in}, 0);
  if (reader.Prepare(false, true, hwDecode)) return false;
  if (reader.SeekToAdjustTime(0, true)) return false;
  reader.StartAsync();
  return ReadAll(reader, [](const std::shared_ptr<zor::MediaSample>&) { return true; }, frames);
}

bool FfmpegNull(const std::string& in) {
  return Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", in, "-f", "null", "-"});
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Side {
  std::vector<double> wall, cpu;
  void Add(const Measure& m, long frames) {
    wall.push_back(m.wall);
    cpu.push_back(m.cpu * 1000 / double(frames));
  }
};

// Alternating rounds of ours and the yardstick; false when one fails.
bool Compare(const char* title, const std::function<bool(long*)>& ours, const std::function<bool()>& theirs) {
  Side a, b;
  long frames = 0;
  for (int round = 0; round < kRounds; ++round) {
    Measure m;
    if (!Timed(RUSAGE_SELF, [&] { return ours(&frames); }, &m) || frames <= 0) {
      fprintf(stderr, "%s: ours failed\n", title);
      return false;
    }
    a.Add(m, frames);
    if (!Timed(RUSAGE_CHILDREN, theirs, &m)) {
      fprintf(stderr, "%s: ffmpeg failed\n", title);
      return false;
    }
    b.Add(m, frames);
    fprintf(stderr, "%s, round %d: ours %.2f s, ffmpeg %.2f s\n", title, round + 1, a.wall.back(), b.wall.back());
  }
  const double wa = Median(a.wall), wb = Median(b.wall);
  printf("%s (%ld frames, median of %d alternating rounds)\n", title, frames, kRounds);
  printf("  ours:   %6.2f s, %6.1f fps, %6.2f ms CPU/frame\n", wa, frames / wa, Median(a.cpu));
  printf("  ffmpeg: %6.2f s, %6.1f fps, %6.2f ms CPU/frame\n", wb, frames / wb, Median(b.cpu));
  printf("  ratio ours / ffmpeg (time): %.3f\n", wa / wb);
  fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "reader-writer-benchmark";
  const Source full{1920, 1080, 8000000, 30, "veryfast"};
  const Source hd{1280, 720, 4000000, 30, "ultrafast"};
  const std::string full_path = MakeSource(dir, full), hd_path = MakeSource(dir, hd);
  if (full_path.empty() || hd_path.empty()) {
    fprintf(stderr, "making the source recordings failed\n");
    return 1;
  }
  std::system("uptime");
  printf("sources: %d s at %d fps, H.264 veryfast + AAC; decoder and encoder threads as each side chooses\n", kSeconds,
         kFps);
  bool ok = true;
  for (const auto& t : {std::make_pair(full, full_path), std::make_pair(hd, hd_path)}) {
    const Source& src = t.first;
    const std::string title = "transcode " + std::to_string(src.width) + "x" + std::to_string(src.height) +
                              ", x264 " + src.preset + ", " + std::to_string(src.bitrate) + " bit/s, key every " +
                              std::to_string(src.gop);
    ok = ok && Compare(title.c_str(), [&](long* frames) { return Transcode(t.second, src, dir + "/ours.mp4", frames); },
                       [&] { return FfmpegTranscode(t.second, src, dir + "/ffmpeg.mp4"); });
  }
  for (bool hw : {false, true}) {
    const std::string title = std::string("read 1920x1080, MediaFrameReader defaults, ") +
                              (hw ? "hardware road (video layer)" : "software road") + " vs ffmpeg -f null";
    ok = ok && Compare(title.c_str(), [&](long* frames) { return Read(full_path, hw, frames); },
                       [&] { return FfmpegNull(full_path); });
  }
  std::system("uptime");
  return ok ? 0 : 1;
}
