// Speed of the chain's GPU stages (video render and plane post render, each on
// its own engine, NV12 out) over frames decoded beforehand, beside
// `ffmpeg -i <file> -f null -` decoding the same file in the same run:
//  - 1920x1080 H.264, plane model;
//  - 3840x1920 dual-fisheye H.264 (v360 from an equirectangular pattern), stitched
//    by the plane stitching model.
// Run by hand, not by CTest; the sources are made once per build folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chain_test_support.h"
#include "fixture.h"
#include "plane_post_render_filter.h"
#include "render_road_support.h"
#include "video_render_filter.h"

namespace wrex {
namespace {

using Clock = std::chrono::steady_clock;

// Returns the path of the generated video, or an empty string when the fixture folder could not be
// provided. The joined arguments describe the recipe to SharedFixtureDir; the output path is added
// only inside the callback, because the folder is known only there.
std::string Make(const std::string& name, const std::vector<std::string>& args) {
  std::string recipe;
  for (const auto& a : args) recipe += a + " ";
  const std::string dir = fftest::SharedFixtureDir("render-road-bench-" + name, recipe, [&](const std::string& d) {
    auto full = args;
    full.push_back(d + "/" + name);
    return fftest::RunFfmpegTool(full);
  });
  return dir.empty() ? std::string() : dir + "/" + name;
}

// The end of the chain: counts and drops.
struct NullFilter : ExportFilter<OutputUnit> {
  NullFilter() : ExportFilter<OutputUnit>(false, 0, "NullFilter") {}
  FErrorPtr Filter(const std::shared_ptr<OutputUnit>&) override {
    // Counting is the sink's whole work, so it adds next to nothing to the measured time.
    ++frames;
    return kWrexNoError;
  }
  // Atomic, so the count stays correct even if frames arrive on another thread than the one that
  // reads it.
  std::atomic<int> frames{0};
};

// Wires video render to plane post render to the counting sink and runs all frames through as one
// clip. Both stages keep the picture size, so no scaling to another size enters the figure.
double RenderFps(const std::vector<std::shared_ptr<zor::MediaSample>>& frames, int w, int h,
                 const test::ModelFactory& model) {
  auto renderer =
      std::make_shared<frender::RenderExporter2Render>(w, h, w, h, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, 1, 1);
  renderer->SetRenderNotifier(test::MakeRenderNotifier(model));
  auto plane = std::make_shared<frender::PlanePostRender>(w, h, w, h, AV_PIX_FMT_NV12, 1);
  plane->SetPlaneRenderNotifier(test::MakePlaneNotifier());
  auto render = std::make_shared<VideoRenderFilter>(renderer, 1);
  render->onUpdateInputUnit_ = [](const std::shared_ptr<InputUnit>&) {};
  auto post = std::make_shared<PlanePostRenderFilter>(plane, 1);
  auto sink = std::make_shared<NullFilter>();
  render->SetNextFiler(post);
  post->SetNextFiler(sink);
  // The clock starts after the stages are built and wired, but Start, the clip calls and End fall
  // within the measured time.
  const auto start = Clock::now();
  EXPECT_EQ(render->Start(), kWrexNoError);
  EXPECT_EQ(render->FilterClipStart(0), kWrexNoError);
  for (const auto& f : frames) EXPECT_EQ(render->Filter(test::MakeInputUnit(f)), kWrexNoError);
  EXPECT_EQ(render->FilterClipEnd(0), kWrexNoError);
  EXPECT_EQ(render->End(), kWrexNoError);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Read after End. A lost frame would make the speed look better than it is, so the count must
  // match the input.
  EXPECT_EQ(sink->frames, int(frames.size()));
  // For example, 90 frames in 0.5 s give 180 fps.
  return frames.size() / seconds;
}

// The time covers the whole ffmpeg run, including process start and reading the file, so short
// clips show a somewhat lower speed. The frame count comes from the caller and is not read from
// ffmpeg's output.
double FfmpegDecodeFps(const std::string& path, size_t frames) {
  const auto start = Clock::now();
  EXPECT_TRUE(fftest::RunFfmpegTool({"-i", path, "-f", "null", "-"}));
  return frames / std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(RenderRoadBenchmark, PlainAndStitched) {
  struct Case {
    const char* name;
    std::string path;
    int w, h;
    test::ModelFactory model;
  };
  // The sources are made or found while this table is built, before any clock runs. At 30 frames a
  // second the plain clip has 90 frames and the stitched one 30.
  const Case cases[] = {
      {"1920x1080 plain",
       Make("plain_1080.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-t", "3", "-c:v", "libx264",
                               "-pix_fmt", "yuv420p", "-crf", "18"}),
       1920, 1080, test::PlaneModel},
      {"3840x1920 stitched",
       Make("dfisheye_3840.mp4", {"-f", "lavfi", "-i", "testsrc2=size=3840x1920:rate=30", "-t", "1", "-vf",
                                  "v360=e:dfisheye:h_fov=200:v_fov=200:w=3840:h=1920", "-c:v", "libx264", "-pix_fmt",
                                  "yuv420p", "-crf", "18"}),
       3840, 1920, [] { return test::StitchingModel(1920); }},
  };
  for (const Case& c : cases) {
    // Make returns an empty path on failure; stopping here avoids decoding a file that does not
    // exist.
    ASSERT_FALSE(c.path.empty()) << c.name;
    // All frames are decoded into memory first, so the render figure contains no decoding time.
    const auto frames = test::DecodeVideo(c.path);
    ASSERT_FALSE(frames.empty());
    // The two measurements run one after the other, so they do not compete for the machine.
    const double decode = FfmpegDecodeFps(c.path, frames.size());
    const double render = RenderFps(frames, c.w, c.h, c.model);
    std::printf("%s, %zu frames: render + plane post render %.2f fps; ffmpeg -f null decode %.2f fps\n", c.name,
                frames.size(), render, decode);
    // Also stored as test properties, so the figures appear in GoogleTest's XML or JSON report
    // when one is requested.
    RecordProperty(std::string(c.name) + " render_fps", std::to_string(render));
    RecordProperty(std::string(c.name) + " ffmpeg_decode_fps", std::to_string(decode));
  }
}

}  // namespace
}  // namespace wrex
