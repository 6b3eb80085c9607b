// Speed of a whole export through the engine against Debian's ffmpeg, three
// alternating rounds in one run, medians of wall time and frames per second:
//  - the plain road: a 30 s 1080p30 H.264 + AAC file through a plane model, x264
//    veryfast / baseline / zerolatency, software decoding, against
//    `ffmpeg -c:v libx264` with the same settings, bit rate, GOP and `-c:a aac -b:a 128k`
//    (goal: at least 95 % of ffmpeg's frames per second);
// Runs under the GL tests' private X server; not a CTest case.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "fixture.h"
#include "plane_render_model.h"
#include "render_exporter2.h"
#include "render_model_type.h"
#include "render_notifier.h"

namespace wrex {
namespace {

constexpr int kRounds = 3;
constexpr int kSeconds = 30;
constexpr int kBitrate = 12000000;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Seconds(const std::function<bool()>& run) {
  const auto start = std::chrono::steady_clock::now();
  if (!run()) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One export through the engine; true when it finished.
bool EngineExport(const std::string& in, const std::string& out, int w, int h, kovrender::RenderModelType::Type type) {
  auto render = std::make_shared<RenderNotifier>();
  render->onGetRenderModel = [type](int, std::shared_ptr<kovrender::RenderModel>& model) {
    model = std::make_shared<kovrender::PlaneRenderModel>(kovrender::RenderModelType(type));
  };
  render->onUpdateRenderFrame = [](int, double, double, double, double, int, bool) {};
  render->onGetMultiviewRect = [](int, double, double, double, double, std::shared_ptr<MultiviewRectInfo>&) {
    return true;
  };
  auto plane = std::make_shared<PlaneRenderNotifier>();
  plane->onGetPlaneRenderModel = [](int, std::shared_ptr<kovrender::RenderModel>& model) {
    model = std::make_shared<kovrender::PlaneRenderModel>(kovrender::RenderModelType(kovrender::RenderModelType::PLANE));
  };
  plane->onUpdatePlaneFrame = [](int, double, double, double, double) {};
  std::mutex mutex;
  std::condition_variable cond;
  int outcome = -1;  // 0 finished, 1 other
  auto notifier = std::make_shared<Notifier>();
  auto end = [&](int v) {
    std::lock_guard<std::mutex> lock(mutex);
    outcome = v;
    cond.notify_all();
  };
  notifier->onFailure = [&](const FErrorPtr& e) {
    fprintf(stderr, "export failed: %s\n", e->description.c_str());
    end(1);
  };
  notifier->onFinish = [&] { end(0); };
  notifier->onCancel = [&] { end(1); };
  notifier->onInterrupt = [&] { end(1); };
  notifier->onProgress = [](double) {};
  notifier->onInfo = [](int, const std::string&, const std::string&) {};
  auto info = std::make_shared<ExporterInfo2>();
  info->url = out;
  info->forceSoftwareDecode = true;
  info->clearColor = std::array<float, 4>{0, 0, 0, 1};
  auto& v = info->videoEncodeOption = std::make_shared<VideoEncodeOption>();
  v->codecId = AV_CODEC_ID_H264;
  v->videoFormat = AV_PIX_FMT_YUV420P;
  v->fileType = "mp4";
  v->width = w;
  v->height = h;
  v->bitrate = kBitrate;
  v->videoGopSize = 30;
  v->fps = 30;
  v->x264EncodeOption = std::make_shared<X264EncodeOption>(X264EncodeOption{"veryfast", "baseline", "zerolatency", 41});
  v->colorRange = AVCOL_RANGE_MPEG;
  info->audioEncodeOption = std::make_shared<AudioEncodeOption>();
  info->audioEncodeOption->audioBitrate = 128000;
  auto source = std::make_shared<RenderExporterSource>();
  const double ms = kSeconds * 1000.0;
  source->AddClip(std::make_shared<ExporterFileClip2>(std::vector<std::string>{in}, 0, ms, ms, 30,
                                                      std::vector<ExporterTimeScale2>{{1.0, 0, ms}}, 0, 0));
  auto engine = std::make_shared<RenderExporter2>();
  engine->SetNotifier(notifier);
  engine->SetRenderNotifier(render);
  engine->SetPlaneRenderNotifier(plane);
  engine->Start(source, info);
  {
    std::unique_lock<std::mutex> lock(mutex);
    cond.wait(lock, [&] { return outcome >= 0; });
  }
  engine->Release();
  return outcome == 0;
}

bool FfmpegExport(const std::string& in, const std::string& out) {
  return fftest::RunFfmpegTool({"-i", in, "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "baseline", "-tune",
                                "zerolatency", "-b:v", std::to_string(kBitrate), "-g", "30", "-pix_fmt", "yuv420p",
                                "-c:a", "aac", "-b:a", "128k", out});
}

TEST(RenderExporter2Benchmark, PlainRoad) {
  const std::string dir = fftest::FixtureRoot() + "/render-exporter2-benchmark";
  std::filesystem::create_directories(dir);
  const std::string in = dir + "/source-1920x1080-30fps-30s.mp4";
  if (!std::filesystem::exists(in))
    ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-f", "lavfi", "-i",
                                       "sine=frequency=440:sample_rate=48000", "-ac", "2", "-t",
                                       std::to_string(kSeconds), "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset",
                                       "veryfast", "-g", "30", "-c:a", "aac", in}));
  std::vector<double> ours, theirs;
  for (int r = 0; r < kRounds; ++r) {
    ours.push_back(Seconds([&] { return EngineExport(in, dir + "/ours.mp4", 1920, 1080, kovrender::RenderModelType::PLANE); }));
    theirs.push_back(Seconds([&] { return FfmpegExport(in, dir + "/ffmpeg.mp4"); }));
    printf("round %d: ours %.2f s, ffmpeg %.2f s\n", r + 1, ours.back(), theirs.back());
  }
  const double frames = kSeconds * 30.0;
  const double o = frames / Median(ours), t = frames / Median(theirs);
  printf("plain road:    %6.1f fps, ffmpeg -c:v libx264 %6.1f fps, ratio %5.1f %% (goal >= 95 %%)\n", o, t,
         100 * o / t);
  std::filesystem::remove(dir + "/ours.mp4");
  std::filesystem::remove(dir + "/ffmpeg.mp4");
}

}  // namespace
}  // namespace wrex
