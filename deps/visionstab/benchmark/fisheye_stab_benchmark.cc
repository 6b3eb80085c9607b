// Both passes of the single-fisheye stabilisation over a 10 s 1920 x 1080
// fisheye recording, beside Debian's ffmpeg running its vid.stab passes on
// the same clip.
//   visionstab_fisheye_benchmark [folder]   (default ./fisheye-stab-benchmark)
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <opencv2/imgproc.hpp>

#include "fisheye_clip.h"
#include "video_io/video_file_reader.h"
#include "video_io/video_file_writer.h"
#include "vision_stabilizer_fisheye.h"
#include "vstab_fisheye.h"

namespace {

using Clock = std::chrono::steady_clock;
using zor::visionstab::test::ClipLens;

// 300 frames at 30 per second make the 10 s clip. The rate and size are written out again in the
// ffmpeg command and in Info, so change them together.
constexpr int kFrames = 300;
constexpr double kRate = 30;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Renders the frames and pipes them as raw pixels into ffmpeg, which encodes them to path.
bool MakeClip(const std::string& path) {
  const std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt bgr24 -s 1920x1080 -r 30 -i - -c:v libx264 "
                              "-preset fast -bf 3 -crf 18 -pix_fmt yuv420p " +
                              path;
  FILE* pipe = popen(command.c_str(), "w");
  if (!pipe) return false;
  for (int i = 0; i < kFrames; ++i) {
    const cv::Mat f = zor::visionstab::test::RenderClipFrame(i, 1920, 1080);
    // ffmpeg cuts the raw stream into frames by size alone, 1920 * 1080 * 3 = 6220800 bytes each.
    // A frame of another size or pixel type would shift all that follow.
    fwrite(f.data, 1, f.total() * f.elemSize(), pipe);
  }
  // pclose waits for ffmpeg to finish the file and returns its exit status, so 0 means that the
  // clip was encoded.
  return pclose(pipe) == 0;
}

// Describes the clip to the driver. Source, output and video sizes are equal, so no scaling is
// mixed into the timings, and the lens offset comes from the same lens model as the test clip.
StabInfo Info() {
  const ClipLens lens = zor::visionstab::test::LensAt(1920, 1080);
  StabInfo info;
  info.fov = 90;
  info.resolution_width = 1920;
  info.resolution_height = 1080;
  info.render_offset = zor::visionstab::test::LensOffset(lens);
  info.src_width = info.dst_width = info.video_width = 1920;
  info.src_height = info.dst_height = info.video_height = 1080;
  info.video_frame_rate = 30;
  return info;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "./fisheye-stab-benchmark";
  std::system(("mkdir -p " + folder).c_str());
  const std::string clip = folder + "/fisheye-10s.mp4";
  // An existing clip is reused as it is. Delete it after changing the rendering or the frame
  // count, or the old one is measured.
  if (!Exists(clip)) {
    std::printf("making %s (%d frames)...\n", clip.c_str(), kFrames);
    if (!MakeClip(clip)) {
      std::fprintf(stderr, "could not make the clip\n");
      return 1;
    }
  }

  // The passes step by step, as the driver runs them.
  const StabInfo info = Info();
  auto s = zor::visionstab::VisionStabilizerFisheye::Create();
  // Motion is estimated at the smaller working resolution; the full size is set later, before the
  // maps are made.
  s->SetResolution(Vstab_Fisheye::WorkingResolution(1920, 1080));
  s->SetOffset(info.render_offset);
  zor::visionstab::FMotionEstimator::Options options;
  s->SetMotionEstimator(cv::makePtr<zor::visionstab::FMotionEstimator>(options));
  zor::VideoFileReader reader;
  if (!reader.Open(clip)) return 1;
  cv::Mat frame;
  double decode = 0, feed = 0;
  int fed = 0;
  for (;;) {
    const auto t0 = Clock::now();
    // The position is asked for before Read moves the reader on, and goes to FeedFrame as the time
    // of this frame. Both calls count as decoding.
    const double ms = reader.PositionMs();
    if (!reader.Read(frame)) break;
    decode += Since(t0);
    const auto t1 = Clock::now();
    s->FeedFrame(frame, ms);
    feed += Since(t1);
    ++fed;
  }
  // Pi / 2 is the 90 degree field of view given in Info, and the last argument is height over
  // width, 0.5625.
  s->SetRenderPara(M_PI / 2, 0, 1920, 1080.0 / 1920);
  auto t2 = Clock::now();
  // Smoothing needs the motion of the whole clip, so it runs once after the last frame has been
  // fed and before the first GetMap.
  s->GenerateStabilizationMotions();
  const double smoothing = Since(t2);
  s->SetResolution(cv::Point(1920, 1080));
  // Opens the clip again to start from frame 0, so that index i below refers to the same frame as
  // in the first pass.
  reader.Open(clip);
  zor::VideoFileWriter writer;
  writer.Open(folder + "/steps.mp4", "avc1", reader.FrameRate(), 1920, 1080, true);
  const cv::Size grid_size = Vstab_Fisheye::GridSize(1920, 1080);
  // StabMap takes rows first, while cv::Size holds width first.
  zor::visionstab::StabMap grid(grid_size.height, grid_size.width);
  cv::Mat grid_image(grid_size, CV_32FC2), out;
  double maps = 0, remap = 0, write = 0;
  for (int i = 0; reader.Read(frame); ++i) {
    auto t = Clock::now();
    s->GetMap(i, grid);
    maps += Since(t);
    t = Clock::now();
    // Copies the coarse grid into a two-channel image, the form that UpsampleGrid takes. This copy
    // and the upsampling are counted in the remap time.
    for (int r = 0; r < grid_size.height; ++r)
      for (int c = 0; c < grid_size.width; ++c) grid_image.at<cv::Vec2f>(r, c) = cv::Vec2f(grid(r, c).x(), grid(r, c).y());
    // The enlarged grid holds x and y together, so the second map stays empty. Points outside the
    // frame repeat its edge pixels.
    cv::remap(frame, out, Vstab_Fisheye::UpsampleGrid(grid_image, 1920, 1080), cv::noArray(), cv::INTER_LINEAR,
              cv::BORDER_REPLICATE);
    remap += Since(t);
    t = Clock::now();
    writer.Write(out);
    write += Since(t);
  }
  // Closes the file before the next measurement starts; this time is not part of the write figure.
  writer.Release();

  // The driver from end to end.
  const auto t3 = Clock::now();
  // The driver handles the clip by itself from file to file, so its total also covers opening and
  // decoding, which the second-pass figure leaves out.
  Vstab_Fisheye driver(clip, folder + "/stab.mp4", info);
  const int result = driver.Run_Vstab_Fisheye();
  const double total = Since(t3);

  // Debian's ffmpeg: vid.stab's two passes on the same clip.
  const auto t4 = Clock::now();
  // The first vid.stab pass just writes its motion data to t.trf and discards the video. The
  // transform pass reads that file, so the order is fixed.
  const int detect = std::system(("ffmpeg -v error -y -i " + clip + " -vf vidstabdetect=result=" + folder +
                                  "/t.trf -f null -")
                                     .c_str());
  const double detect_s = Since(t4);
  const auto t5 = Clock::now();
  const int transform = std::system(("ffmpeg -v error -y -i " + clip + " -vf vidstabtransform=input=" + folder +
                                     "/t.trf -c:v libx264 -preset veryfast -crf 18 " + folder + "/vidstab.mp4")
                                        .c_str());
  const double transform_s = Since(t5);

  std::printf("clip: %d frames 1920x1080 at %.0f fps (%.1f s)\n", fed, kRate, fed / kRate);
  // Motion is estimated between neighbouring frames, so 300 frames make 299 pairs. The max keeps a
  // clip of one frame from dividing by zero.
  std::printf("first pass:  %.1f frames/s (video rate %.0f); decode %.2f ms, estimate per pair %.2f ms\n",
              fed / (decode + feed), kRate, 1000 * decode / fed, 1000 * feed / std::max(fed - 1, 1));
  std::printf("smoothing:   %.1f ms for the whole path\n", 1000 * smoothing);
  std::printf("second pass: %.1f frames/s (video rate %.0f); map per frame %.3f ms, upsample+remap %.2f ms, "
              "encode+write %.2f ms\n",
              fed / (maps + remap + write), kRate, 1000 * maps / fed, 1000 * remap / fed, 1000 * write / fed);
  // The frame count from the first pass serves for the driver and ffmpeg too, since all of them
  // process the same clip.
  std::printf("driver end to end: %.1f s, %.1f frames/s (result %d)\n", total, fed / total, result);
  std::printf("ffmpeg vid.stab: detect %.1f s (%.1f frames/s), transform %.1f s (%.1f frames/s), together %.1f s "
              "(exit %d, %d)\n",
              detect_s, fed / detect_s, transform_s, fed / transform_s, detect_s + transform_s, detect, transform);
  return 0;
}
