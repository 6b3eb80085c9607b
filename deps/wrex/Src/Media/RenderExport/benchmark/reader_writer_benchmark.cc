// Transcoding speed of the export's read and write ends against Debian's ffmpeg.
// A 60 s 1080p30 H.264 + AAC recording is made once (kept beside the program's
// working folder); then, alternately three times, it is transcoded (a) through
// MediaFrameReader -> MediaFrameWriter with x264 and (b) by `ffmpeg -c:v libx264`,
// both at preset veryfast with the same bit rate, key-frame interval and threads.
// Prints both medians, frames per second and the ratio ours / ffmpeg.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "media_frame_reader.h"
#include "media_frame_writer.h"
#include "sample_time.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 30;
constexpr int kSeconds = 60;
constexpr int kBitrate = 8000000;
constexpr int kGop = 30;
constexpr int kThreads = 0;  // the encoder's choice on both sides
constexpr int kAudioBitrate = 128000;
constexpr int kRounds = 3;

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

std::string MakeSource(const std::string& dir) {
  const std::string path = dir + "/source-1080p30-60s.mp4";
  if (std::filesystem::exists(path)) return path;
  std::filesystem::create_directories(dir);
  const std::string partial = path + ".partial.mp4";
  const bool ok = Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                           ":rate=" + std::to_string(kFps),
                       "-f", "lavfi", "-i", "anoisesrc=seed=5:sample_rate=48000:amplitude=0.2", "-t",
                       std::to_string(kSeconds), "-ac", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset",
                       "veryfast", "-b:v", std::to_string(kBitrate), "-g", std::to_string(kGop), "-c:a", "aac",
                       "-b:a", std::to_string(kAudioBitrate), partial});
  if (!ok) return "";
  std::filesystem::rename(partial, path);
  return path;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ours: every decoded frame and audio block goes to the writer with its source time as media time;
// asynchronous decoding, software decoders, as the repair driver exports.
bool Ours(const std::string& in, const std::string& out, double* seconds, long* frames) {
  const auto start = std::chrono::steady_clock::now();
  wrex::MediaFrameReader reader({in}, 0);
  // Decoder threads as ffmpeg takes them: the codec's choice.
  reader.SetConfigurationVideoDecodeSettingCallBack(
      [](zor::OutputSettings& s) { s[zor::OutputSettingKey::kVideoThreads] = kThreads; });
  if (reader.Prepare(false, true, false)) return false;
  if (reader.SeekToAdjustTime(0, true)) return false;
  reader.StartAsync();
  auto video = std::make_shared<wrex::VideoEncodeOption>();
  video->codecId = AV_CODEC_ID_H264;
  video->videoFormat = AV_PIX_FMT_YUV420P;
  video->fileType = "mp4";
  video->width = kWidth;
  video->height = kHeight;
  video->bitrate = kBitrate;
  video->videoGopSize = kGop;
  video->fps = kFps;
  video->x264EncodeOption = std::make_shared<wrex::X264EncodeOption>();
  video->x264EncodeOption->x264Preset = "veryfast";
  video->x264EncodeOption->videoEncoderProfile = "high";
  auto audio = std::make_shared<wrex::AudioEncodeOption>();
  audio->audioBitrate = kAudioBitrate;
  audio->sampleRate = 48000;
  audio->nbSample = 1024;
  audio->channelLayout = 2;
  wrex::MediaFrameWriter writer(out, video, audio);
  if (writer.StartWriting()) return false;
  writer.ClipStart(0);
  long count = 0;
  for (;;) {
    std::vector<std::shared_ptr<zor::MediaSample>> samples;
    if (reader.NextSample(samples)) return false;
    if (samples.empty()) break;
    const auto& sample = samples.front();
    if (wrex::IsMediaSampleVideo(sample)) {
      if (writer.AppendVideoSample(sample)) return false;
      ++count;
    } else if (writer.AppendAudioSample(sample)) {
      return false;
    }
  }
  if (writer.FinishWriting()) return false;
  *seconds = Seconds(start);
  *frames = count;
  return true;
}

bool Theirs(const std::string& in, const std::string& out, double* seconds) {
  const auto start = std::chrono::steady_clock::now();
  const bool ok = Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", in, "-c:v", "libx264", "-preset", "veryfast",
                       "-profile:v", "high", "-b:v", std::to_string(kBitrate), "-g", std::to_string(kGop),
                       "-threads", std::to_string(kThreads), "-c:a", "aac", "-b:a", std::to_string(kAudioBitrate),
                       out});
  *seconds = Seconds(start);
  return ok;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "reader-writer-benchmark";
  const std::string source = MakeSource(dir);
  if (source.empty()) {
    fprintf(stderr, "making the source recording failed\n");
    return 1;
  }
  std::vector<double> ours, theirs;
  long frames = 0;
  for (int round = 0; round < kRounds; ++round) {
    double t = 0;
    if (!Ours(source, dir + "/ours.mp4", &t, &frames)) {
      fprintf(stderr, "our transcode failed\n");
      return 1;
    }
    ours.push_back(t);
    if (!Theirs(source, dir + "/ffmpeg.mp4", &t)) {
      fprintf(stderr, "ffmpeg transcode failed\n");
      return 1;
    }
    theirs.push_back(t);
    fprintf(stderr, "round %d: ours %.2f s, ffmpeg %.2f s\n", round + 1, ours.back(), theirs.back());
  }
  const double a = Median(ours), b = Median(theirs);
  const double total = double(kFps * kSeconds);
  printf("source: %dx%d, %d fps, %d s, H.264 + AAC; x264 veryfast, %d bit/s, key frame every %d, decoder and encoder threads auto\n",
         kWidth, kHeight, kFps, kSeconds, kBitrate, kGop);
  printf("MediaFrameReader -> MediaFrameWriter: median %.2f s, %.1f fps (%ld frames)\n", a, frames / a, frames);
  printf("ffmpeg -c:v libx264:                  median %.2f s, %.1f fps\n", b, total / b);
  printf("ratio ours / ffmpeg (time): %.3f\n", a / b);
  return 0;
}
