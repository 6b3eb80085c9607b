// Colour plus in DENOISE mode through its filter, with one and with two
// exchange buffers, over 1080p frames from Debian's ffmpeg (testsrc2 with
// noise), beside the temporal denoiser called directly on the same CPU frames
// in the same run.
//   kovrender_color_plus_benchmark [frames]   (default 300)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "color_plus_filter.h"
#include "color_plus_handle.h"
#include "filter_run.h"
#include "sequence_denoise.h"

namespace kovrender {
namespace {

// Only eight different frames are kept, at 1920 * 1080 * 4 = 8294400 bytes each; the timed loops
// cycle through them with i % kDistinct.
constexpr int kW = 1920, kH = 1080, kDistinct = 8;
// Set by main from the command line before the tests run.
int frameCount = 300;

// Runs ffmpeg and reads raw RGBA frames from its standard output. On failure it returns fewer
// frames than asked for, or none, and leaves the caller to check the count.
std::vector<test::Image> Frames() {
  const std::string cmd = "ffmpeg -v error -f lavfi -i testsrc2=s=1920x1080:r=30,noise=alls=20:allf=t -frames:v " +
                          std::to_string(kDistinct) + " -pix_fmt rgba -f rawvideo -";
  std::vector<test::Image> frames;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return frames;
  for (int i = 0; i < kDistinct; ++i) {
    test::Image im{kW, kH, std::vector<uint8_t>(size_t(kW) * kH * 4)};
    // A short read means the stream ended early; the partial frame is dropped.
    if (fread(im.rgba.data(), 1, im.rgba.size(), pipe) != im.rgba.size()) break;
    frames.push_back(std::move(im));
  }
  pclose(pipe);
  return frames;
}

// steady_clock does not jump when the system time is changed, so differences stay valid.
double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times the bare denoiser first and then the filter once per copy mode, all over the same frame
// sequence. Conversion and upload happen before each clock starts.
TEST(ColorPlusBenchmark, DenoiseThroughFilterBesideDirectDenoiser) {
  const std::vector<test::Image> frames = Frames();
  ASSERT_EQ(int(frames.size()), kDistinct) << "ffmpeg frames";
  Torvik::test::OffscreenEngine engine;

  // Yardstick: the denoiser on the same frames, already in CPU memory (BGRA).
  std::vector<cv::Mat> bgra(frames.size());
  // The cv::Mat wraps the frame's pixels without copying. Its constructor wants a non-const
  // pointer, but cvtColor only reads from it.
  for (size_t i = 0; i < frames.size(); ++i)
    cv::cvtColor(cv::Mat(kH, kW, CV_8UC4, const_cast<uint8_t*>(frames[i].rgba.data())), bgra[i],
                 cv::COLOR_RGBA2BGRA);
  lumo::sequenceDenoise direct;
  ASSERT_TRUE(direct.open(lumo::eComputeType::CPU).ok());
  direct.setPixelFormat(lumo::ePixelFormat::BGRA32);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frameCount; ++i) {
    std::vector<cv::Mat> outs;
    lumo::aError err;
    // Code -20 makes the loop submit the same frame again; any other code leaves it, and the
    // assertion then stops the test unless the result is ok.
    do err = direct.denoiseVideoFrame(bgra[i % kDistinct], outs);
    while (err.code == -20);
    ASSERT_TRUE(err.ok());
  }
  const double directSeconds = Seconds(start);

  // The filter: frames uploaded once as textures, then UpdateTextures and Draw per frame.
  std::vector<test::Frame> textures;
  for (const test::Image& im : frames) textures.push_back(test::Upload(engine.gfx(), im));
  double filterSeconds[2] = {0, 0};
  const CopyMode modes[2] = {CopyMode::DIRECTLY_COPY, CopyMode::DOUBLEBUFFER_COPY};
  for (int m = 0; m < 2; ++m) {
    // A new filter for each mode keeps the first run's state out of the second.
    ColorPlusFilter filter(modes[m], ImageTransferType::CPUMEM, AlgoAccelType::CPU);
    filter.SetMode(ColorPlusMode::DENOISE);
    test::FilterRun run(engine, filter, kW, kH);
    Torvik::RenderPassItem out = run.Output();
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < frameCount; ++i) {
      const test::Frame& frame = textures[i % kDistinct];
      Torvik::RenderPassItem in;
      in.PassId = frame.pass;
      filter.UpdateTextures({frame.texture}, {in});
      filter.Draw(glm::vec4(0, 0, kW, kH), {&out}, Torvik::PassAction::Clear());
      engine.gfx()->CommitFrame();
    }
    // Waits for outstanding GPU work before the clock is read, so that it counts towards the time.
    engine.gfx()->WaitFinish();
    filterSeconds[m] = Seconds(start);
    // Confirms that the handle produced a result, without which the timing would mean nothing.
    ASSERT_TRUE(filter.Handle().HasResult());
  }
  printf("colour plus DENOISE, %d frames 1920x1080\n", frameCount);
  // Rate is frames over seconds: 300 frames in 6 s print as 50 fps.
  printf("  filter, DIRECTLY_COPY:     %7.2f s  %6.2f fps\n", filterSeconds[0], frameCount / filterSeconds[0]);
  printf("  filter, DOUBLEBUFFER_COPY: %7.2f s  %6.2f fps\n", filterSeconds[1], frameCount / filterSeconds[1]);
  printf("  yardstick, denoiser alone: %7.2f s  %6.2f fps\n", directSeconds, frameCount / directSeconds);
}

}  // namespace
}  // namespace kovrender

int main(int argc, char** argv) {
  // GoogleTest removes its own flags from argv first, so argv[1] is then the frame count.
  testing::InitGoogleTest(&argc, argv);
  // atoi gives 0 for text that is not a number, and max raises that to 1, which avoids an empty
  // run.
  if (argc > 1) kovrender::frameCount = std::max(1, std::atoi(argv[1]));
  return RUN_ALL_TESTS();
}
