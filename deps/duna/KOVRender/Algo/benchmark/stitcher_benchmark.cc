// Frames per second of DynamicStitcher::Process over a 10 s 3840x1920
// dual-fisheye clip, beside Debian's ffmpeg turning the same clip into an
// equirectangular panorama (v360=dfisheye:e) in the same run.
//   kovrender_stitcher_benchmark [seconds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "dynamic_stitcher.h"
#include "fixture.h"
#include "frame_texture_data.h"
#include "stitch_rig.h"
#include "video_io/video_file_reader.h"

namespace {

// kLens is the side of one square fisheye image; two side by side make the 3840x1920 frame.
constexpr int kLens = 1920, kMapW = 1920, kMapH = 960;

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Wall time of a whole ffmpeg run, process start included, or -1 if the run failed.
double FfmpegSeconds(const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  if (!fftest::RunFfmpegTool(args)) return -1;
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  // The clip length is part of the description string, so clips of different lengths are described
  // differently.
  const std::string dir = fftest::SharedFixtureDir(
      "stitcher-benchmark", "testsrc2 3840x1920 30 fps " + std::to_string(seconds) + " s, v360 dfisheye 200, x264",
      [&](const std::string& d) {
        // The test pattern is taken as an equirectangular image and projected into two fisheye
        // views of 200 degrees each.
        return fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc2=s=3840x1920:r=30:d=" + std::to_string(seconds),
                                      "-vf", "v360=e:dfisheye:h_fov=200:v_fov=200:w=3840:h=1920", "-c:v", "libx264",
                                      "-preset", "ultrafast", "-pix_fmt", "yuvj420p", d + "/clip.mp4"});
      });
  if (dir.empty()) {
    std::fprintf(stderr, "could not make the clip\n");
    return 1;
  }
  const std::string clip = dir + "/clip.mp4";
  // The null output discards the frames, so this run measures decoding without encoding or writing
  // a file.
  const double decodeS = FfmpegSeconds({"-i", clip, "-f", "null", "-"});
  // The input angles match those the clip was made with, and the output size equals kMapW x kMapH,
  // so both stitchers produce panoramas of the same size.
  const double v360S = FfmpegSeconds({"-i", clip, "-vf", "v360=dfisheye:e:ih_fov=200:iv_fov=200:w=1920:h=960", "-f", "null", "-"});

  struct Run {
    const char* name;
    kovrender::DynamicStitchType type;
    bool async;
  } runs[] = {{"template", kovrender::DynamicStitchType::TEMPLATE, false},
              {"video (seam search)", kovrender::DynamicStitchType::VIDEO, false},
              {"video, asynchronous", kovrender::DynamicStitchType::VIDEO, true}};
  std::printf("clip: %d s of 3840x1920 dual fisheye, 30 fps; panorama %dx%d\n", seconds, kMapW, kMapH);
  int frames = 0;
  for (const Run& run : runs) {
    // Each run gets its own stitcher and reader, so no state carries over and each starts at the
    // first frame.
    kovrender::DynamicStitcher stitcher(stitch_rig::LensPairOffset(0.0, kLens), kMapW, kMapH, 0.10472, 15);
    stitcher.SetStitchType(run.type);
    stitcher.SetAsyncStitch(run.async);
    zor::VideoFileReader reader;
    if (!reader.Open(clip)) return 1;
    cv::Mat bgr;
    double processS = 0;
    // Restarts for each run. The count left by the last run also serves the two ffmpeg rates
    // below, as all runs read the same clip.
    frames = 0;
    while (reader.Read(bgr)) {
      cv::Mat rgb;
      cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
      // Timestamps are in milliseconds at 30 fps: frame 3 gets 100 ms. The same value goes into
      // the time passed to Process.
      auto frame = stitch_rig::MakeFrame(rgb, AV_PIX_FMT_YUVJ420P, frames, frames * 1000.0 / 30);
      kovrender::DynamicStitcher::Result result;
      const zor::IdxTimed time = stitch_rig::TimeOf(frames * 1000.0 / 30);
      // The clock starts after decoding, colour conversion and frame building, so only the Process
      // call is counted.
      const auto start = std::chrono::steady_clock::now();
      stitcher.Process(frame, time, result);
      processS += Seconds(start);
      ++frames;
    }
    std::printf("DynamicStitcher::Process, %s: %.1f fps (%d frames)\n", run.name, frames / processS, frames);
  }
  // This time includes decoding while the Process figures do not; the decode-only rate on the next
  // line helps to tell the two apart.
  std::printf("yardstick, ffmpeg -vf v360=dfisheye:e (decode included): %.1f fps\n", frames / v360S);
  std::printf("ffmpeg decode alone: %.1f fps\n", frames / decodeS);
  return 0;
}
