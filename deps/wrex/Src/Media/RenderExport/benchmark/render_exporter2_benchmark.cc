// Speed of a whole export through the engine against Debian's ffmpeg, three
// alternating rounds in one run, medians of frames per second side by side and
// the median of the rounds' own ratios (each of ours beside the ffmpeg run right
// after it, which a load that changes between rounds moves less).
// Each road runs under both image acceleration settings as the repair export
// sets the engine up for them: Auto (the window's default; its figures are the
// goals') and Cpu (software decoding, x264 veryfast / baseline / zerolatency).
//  - the plain road: a 30 s 1080p30 H.264 + AAC file through a plane model
//    against `ffmpeg -c:v libx264` with the Cpu setting's x264 settings, bit rate,
//    GOP and `-c:a aac -b:a 128k` (goal: at least 0.9 of ffmpeg's frames per second);
//  - the stitched road: a 5 s 3840x1920 dual-fisheye H.264 + AAC camera recording
//    at a camera's 68 Mb/s (a photograph from Debian's mate-backgrounds turning
//    slowly, with sensor noise, seen through two 200-degree lenses; the lens
//    offset and camera in its trailer) through the repair export
//    (FileExporter: external maps, dynamic stitching, fusion) into a 3840x1920
//    panorama at the recording's bit rate, against the same ffmpeg road with
//    `-vf v360=dfisheye:e:ih_fov=200:iv_fov=200` (goal: at least 1.0 of its
//    frames per second);
//  - the stitched road with the tracking copy that the repair export
//    writes beside it for the stabiliser (the window's default), against the
//    same ffmpeg road (goal: at least 1.0);
//  - a cancel of the stitched export at 27 % under each setting: the time from
//    Cancel to the engine's cancel outcome and to its release.
// Runs under the GL tests' private X server; not a CTest case. The sources are
// made once per build folder. ZOR_BENCHMARK_ROAD=plain, =stitched (both
// stitched roads) or =stitched+copy runs those roads alone,
// ZOR_BENCHMARK_ACCELERATION=Auto or =Cpu that setting alone,
// ZOR_BENCHMARK_ROUNDS=n n rounds; ZOR_BENCHMARK_KEEP=folder keeps each road's
// last outputs there; ZOR_VT_HARDWARE=1 poses the video layer as hardware, so
// that Auto takes the hardware-first road.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <QFileInfo>
#include <QString>

#include "fixture.h"
#include "metadata/metadata_keys.h"
#include "model/global_enums.h"
#include "model/meta_data/meta_data_helper.h"
#include "model/repair_unit/base_repair_unit.h"
#include "model/repair_unit/repair_file_info.h"
#include "module/file_exporter/file_exporter.h"
#include "module/render/render_model/render_model_helper.h"
#include "plane_render_model.h"
#include "render_exporter2.h"
#include "render_model_type.h"
#include "render_notifier.h"
#include "stitch_rig.h"
#include "trailer_builder.h"
#include "video_asset.h"

namespace wrex {
namespace {

constexpr int kFps = 30;

int Rounds() {
  const char* n = getenv("ZOR_BENCHMARK_ROUNDS");
  return n && atoi(n) > 0 ? atoi(n) : 3;
}

using repair::ImageAcceleration;

struct Setting {
  const char* name;
  ImageAcceleration acceleration;
};
const Setting kSettings[] = {{"Auto", ImageAcceleration::Auto}, {"Cpu", ImageAcceleration::Cpu}};

// A name runs when the variable is unset or begins it ("stitched" runs both stitched roads).
bool Runs(const char* variable, const char* name) {
  const char* only = getenv(variable);
  return !only || !*only || std::string(name).rfind(only, 0) == 0;
}

// One road: its source, export size, bit rate, clip render model, ffmpeg's
// video filter for the same picture (empty: none) and whether the exporter's
// tracking copy is written beside the export.
struct Road {
  std::string in;
  int seconds, width, height, bitrate;
  bool spherical;
  std::function<std::shared_ptr<kovrender::RenderModel>()> model;
  std::string ffmpegFilter;
  bool trackingCopy = false;
};

std::shared_ptr<kovrender::RenderModel> Plane() {
  return std::make_shared<kovrender::PlaneRenderModel>(kovrender::RenderModelType(kovrender::RenderModelType::PLANE));
}

constexpr int kLens = 1920;  // each lens image of the stitched source is kLens x kLens
constexpr int kLensFov = 200;  // degrees, as the source's v360 draws them and the offset says

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The median of ours[i] / theirs[i] over the rounds both ran.
double RoundRatio(const std::vector<double>& ours, const std::vector<double>& theirs) {
  std::vector<double> r;
  for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) r.push_back(ours[i] / theirs[i]);
  return Median(r);
}

double Seconds(const std::function<bool()>& run) {
  const auto start = std::chrono::steady_clock::now();
  if (!run()) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// User and system time of this process (RUSAGE_SELF) or of its ended children.
double ProcessorSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A cancel asked from another thread once the progress passes `at`.
struct CancelAt {
  double at = 2;  // past the end: no cancel
  double seconds = -1;          // from Cancel to the cancel outcome
  double releasedSeconds = -1;  // from Cancel to the engine released and destroyed
};

// One export through the engine, set up as the repair export's first pass under
// `acceleration`: hardware first takes NV12 and the platform encoder's own
// settings; true when it finished (or, with a cancel, was cancelled).
bool EngineExport(const Road& road, const std::string& out, ImageAcceleration acceleration,
                  CancelAt* cancel = nullptr) {
  const bool hardware = repair::FileExporter::HardwareFirst(road.width, road.height, acceleration);
  auto render = std::make_shared<RenderNotifier>();
  render->onGetRenderModel = [&road](int, std::shared_ptr<kovrender::RenderModel>& model) { model = road.model(); };
  render->onUpdateRenderFrame = [](int, double, double, double, double, int, bool) {};
  render->onGetMultiviewRect = [](int, double, double, double, double, std::shared_ptr<MultiviewRectInfo>&) {
    return true;
  };
  auto plane = std::make_shared<PlaneRenderNotifier>();
  plane->onGetPlaneRenderModel = [](int, std::shared_ptr<kovrender::RenderModel>& model) { model = Plane(); };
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
  notifier->onCancel = [&] { end(cancel ? 0 : 1); };
  notifier->onInterrupt = [&] { end(1); };
  std::atomic<bool> asked{false};
  std::thread canceller;
  std::chrono::steady_clock::time_point cancelTime;
  std::shared_ptr<RenderExporter2> engine = std::make_shared<RenderExporter2>();
  notifier->onProgress = [&](double p) {
    if (!cancel || p < cancel->at || asked.exchange(true)) return;
    canceller = std::thread([&] {
      cancelTime = std::chrono::steady_clock::now();
      engine->Cancel();
    });
  };
  notifier->onInfo = [](int, const std::string&, const std::string&) {};
  auto info = std::make_shared<ExporterInfo2>();
  info->url = out;
  info->forceSoftwareDecode = !hardware;
  info->clearColor = std::array<float, 4>{0, 0, 0, 1};
  auto& v = info->videoEncodeOption = std::make_shared<VideoEncodeOption>();
  v->codecId = AV_CODEC_ID_H264;
  v->videoFormat = hardware ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
  info->renderPixelFormat = static_cast<AVPixelFormat>(v->videoFormat);
  v->fileType = "mp4";
  v->width = road.width;
  v->height = road.height;
  v->bitrate = road.bitrate;
  v->videoGopSize = 30;
  v->fps = kFps;
  v->isSpherical = road.spherical;
  if (!hardware)
    v->x264EncodeOption = std::make_shared<X264EncodeOption>(X264EncodeOption{"veryfast", "baseline", "zerolatency", 41});
  v->colorRange = AVCOL_RANGE_MPEG;
  info->audioEncodeOption = std::make_shared<AudioEncodeOption>();
  info->audioEncodeOption->audioBitrate = 128000;
  auto source = std::make_shared<RenderExporterSource>();
  const double ms = road.seconds * 1000.0;
  source->AddClip(std::make_shared<ExporterFileClip2>(std::vector<std::string>{road.in}, 0, ms, ms, kFps,
                                                      std::vector<ExporterTimeScale2>{{1.0, 0, ms}}, 0, 0));
  engine->SetNotifier(notifier);
  engine->SetRenderNotifier(render);
  engine->SetPlaneRenderNotifier(plane);
  engine->Start(source, info);
  {
    std::unique_lock<std::mutex> lock(mutex);
    cond.wait(lock, [&] { return outcome >= 0; });
  }
  if (cancel && asked)
    cancel->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelTime).count();
  if (canceller.joinable()) canceller.join();
  engine->Release();
  engine.reset();
  if (cancel && asked)
    cancel->releasedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelTime).count();
  return outcome == 0;
}

// The stitched export as the repair window runs it: FileExporter over a unit
// whose repaired file is the road's source, the tracking copy beside it when
// the road asks for one; true when it succeeded.
bool WindowExport(const Road& road, const std::string& out, const std::string& copyOut,
                  ImageAcceleration acceleration) {
  const QString in = QString::fromStdString(road.in);
  auto info = std::make_shared<repair::RepairFileInfo>();
  info->SetDir(QFileInfo(in).absolutePath());
  info->SetFileName(QFileInfo(in).fileName());
  info->SetReferFile(in);
  info->SetRepairReferMeta(repair::MetaDataHelper::CreateMetaData(in));
  info->SetOutputFile(in);
  auto unit = std::make_shared<repair::SingleFileVideoRepairUnit>(info);
  unit->SetOutputFile(QString::fromStdString(out));
  repair::FileExporter exporter(unit, acceleration);
  if (exporter.GetExportWidth() != road.width || exporter.GetExportHeight() != road.height) {
    fprintf(stderr, "the repair export's size is %dx%d\n", exporter.GetExportWidth(), exporter.GetExportHeight());
    return false;
  }
  repair::FileExporter::ReturnCode code = repair::FileExporter::ExportFailed;
  repair::FileExporter::ExportParam param;
  if (road.trackingCopy) param.lowExportPath = QString::fromStdString(copyOut);
  param.progressCallback = [](double) {};
  param.finishCallback = [&code](repair::FileExporter::ReturnCode c) { code = c; };
  exporter.Export(param).wait();
  if (code != repair::FileExporter::Success) fprintf(stderr, "the repair export ended with code %d\n", int(code));
  return code == repair::FileExporter::Success;
}

bool FfmpegExport(const Road& road, const std::string& out) {
  std::vector<std::string> args = {"-i", road.in};
  if (!road.ffmpegFilter.empty()) args.insert(args.end(), {"-vf", road.ffmpegFilter});
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-profile:v", "baseline", "-tune", "zerolatency",
                           "-b:v", std::to_string(road.bitrate), "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac",
                           "-b:a", "128k", out});
  return fftest::RunFfmpegTool(args);
}

// A file made once per build folder by `make` into the fixture folder; empty when it failed.
std::string Source(const std::string& name, const std::string& recipe,
                   const std::function<bool(const std::string&)>& make) {
  const std::string dir = fftest::SharedFixtureDir("render-exporter2-benchmark-" + name, recipe,
                                                   [&](const std::string& d) { return make(d + "/" + name); });
  return dir.empty() ? std::string() : dir + "/" + name;
}

std::string PlainSource(int seconds) {
  const std::vector<std::string> args = {
      "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-f", "lavfi", "-i",
      "sine=frequency=440:sample_rate=48000", "-ac", "2", "-t", std::to_string(seconds), "-pix_fmt", "yuv420p",
      "-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-c:a", "aac"};
  std::string recipe;
  for (const auto& a : args) recipe += a + " ";
  return Source("plain-1080p.mp4", recipe, [&](const std::string& path) {
    auto full = args;
    full.push_back(path);
    return fftest::RunFfmpegTool(full);
  });
}

// A camera's recording: a photograph (Debian's mate-backgrounds) as the whole
// sphere, turning 8 pixels a frame, with sensor noise, seen through two lenses
// side by side at a camera's bit rate; AAC, and the camera and the pair's offset
// in the trailer as a camera writes them.
constexpr char kCamera[] = "Zorvalen TARN";
constexpr char kPhotograph[] = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
constexpr int kCameraBitrate = 68000000;

std::string StitchedSource(int seconds, const std::string& offset) {
  const std::string fov = std::to_string(kLensFov);
  const std::string rate = std::to_string(kCameraBitrate);
  const std::string picture = "crop=5640:2820:0:176,scale=3840:1920:flags=lanczos,split[a][b];[a][b]hstack,"
                              "crop=3840:1920:'mod(n*8,3840)':0,noise=alls=5:allf=t,"
                              "v360=e:dfisheye:h_fov=" + fov + ":v_fov=" + fov + ":w=3840:h=1920,format=yuv420p";
  const std::vector<std::string> args = {
      "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-loop", "1", "-framerate", "30", "-i", kPhotograph,
      "-t", std::to_string(seconds), "-filter_complex", "[1:v]" + picture + "[v]", "-map", "[v]", "-map", "0:a",
      "-ac", "2", "-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-b:v", rate, "-maxrate", rate, "-bufsize",
      rate, "-c:a", "aac"};
  std::string recipe = fftest::ToolStamp(kPhotograph) + " ";
  for (const auto& a : args) recipe += a + " ";
  recipe += "; trailer v3 camera " + std::string(kCamera) + " offset " + offset;
  return Source("dual-fisheye-3840x1920.mp4", recipe, [&](const std::string& path) {
    if (access(kPhotograph, R_OK) != 0) {
      fprintf(stderr, "%s is missing: install Debian's mate-backgrounds (scripts/setup does)\n", kPhotograph);
      return false;
    }
    auto full = args;
    full.push_back(path);
    return fftest::RunFfmpegTool(full) &&
           kovrender::test::AppendTrailer(
               path, 3,
               {{1, 1,
                 kovrender::test::PbMetadata({{extra_info::metadata::kCameraType, kovrender::test::Text(kCamera)},
                                              {extra_info::metadata::kOffset, kovrender::test::Text(offset)}})}});
  });
}

// The stitched road as the repair export builds it: the render configuration of
// the camera file's metadata with external maps, its model, and the recording's
// video bit rate.
Road StitchedRoad(bool trackingCopy) {
  const std::string in = StitchedSource(5, stitch_rig::LensPairOffset(0.0, kLens));
  const std::string fov = std::to_string(kLensFov);
  Road road{in, 5, 3840, 1920, kCameraBitrate, true, nullptr,
            "v360=dfisheye:e:ih_fov=" + fov + ":iv_fov=" + fov, trackingCopy};
  if (in.empty()) return road;
  kovrender::VideoAsset asset(in, repair::MetaDataHelper::kNoNetworkId);
  if (asset.Parse(repair::MetaDataHelper::kParseOption) && asset.VideoBitrate() > 0)
    road.bitrate = static_cast<int>(asset.VideoBitrate());
  const auto meta = repair::MetaDataHelper::CreateMetaData(QString::fromStdString(in));
  if (!meta) return road;
  const kovrender::RenderModelType type = repair::RenderModelHelper::ResolveRenderModelType(meta, true);
  if (type.GetType() != kovrender::RenderModelType::PLANE_STITCHING || !type.useExternalMap_ ||
      type.GetDynamicStitchType() != kovrender::DynamicStitchType::VIDEO || !type.GetImageFusionEnable())
    return road;
  road.model = [type] { return repair::RenderModelHelper::CreateRenderModel(type); };
  return road;
}

// Copies a road's outputs into ZOR_BENCHMARK_KEEP, when set.
void Keep(const std::string& from, const std::string& name) {
  const char* keep = getenv("ZOR_BENCHMARK_KEEP");
  if (!keep || !*keep) return;
  std::error_code ec;
  std::filesystem::create_directories(keep, ec);
  std::filesystem::copy_file(from, std::string(keep) + "/" + name, std::filesystem::copy_options::overwrite_existing,
                             ec);
}

TEST(RenderExporter2Benchmark, PlainAndStitchedRoads) {
  constexpr int kRoads = 3;
  const char* names[kRoads] = {"plain", "stitched", "stitched+copy"};
  const Road plain{Runs("ZOR_BENCHMARK_ROAD", names[0]) ? PlainSource(30) : std::string("-"), 30, 1920, 1080,
                   12000000, false, Plane, ""};
  const bool stitchedRuns = Runs("ZOR_BENCHMARK_ROAD", names[1]) || Runs("ZOR_BENCHMARK_ROAD", names[2]);
  const Road stitched = stitchedRuns ? StitchedRoad(false) : plain;
  Road tracked = stitched;
  tracked.trackingCopy = stitchedRuns;
  ASSERT_FALSE(plain.in.empty());
  ASSERT_FALSE(stitched.in.empty());
  ASSERT_TRUE(stitched.model) << "no stitching model with external maps, dynamic stitching and fusion";
  fftest::TempDir dir;
  const Road* roads[kRoads] = {&plain, &stitched, &tracked};
  const int rounds = Rounds();
  // Per road: the engine's frames per second under each setting, and ffmpeg's;
  // beside them processor milliseconds per frame, which a busy machine shifts less.
  std::vector<double> ours[kRoads][2], theirs[kRoads], oursCpu[kRoads][2], theirsCpu[kRoads];
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < kRoads; ++k) {
      if (!Runs("ZOR_BENCHMARK_ROAD", names[k])) continue;
      const Road& road = *roads[k];
      for (int a = 0; a < 2; ++a) {
        const Setting& s = kSettings[a];
        if (!Runs("ZOR_BENCHMARK_ACCELERATION", s.name)) continue;
        const double cpu = ProcessorSeconds(RUSAGE_SELF);
        const double o = Seconds([&] {
          return k == 0 ? EngineExport(road, dir.Path("ours.mp4"), s.acceleration)
                        : WindowExport(road, dir.Path("ours.mp4"), dir.Path("ours-tracking.mp4"), s.acceleration);
        });
        ASSERT_GT(o, 0) << "engine export failed under " << s.name;
        ours[k][a].push_back(road.seconds * kFps / o);
        oursCpu[k][a].push_back((ProcessorSeconds(RUSAGE_SELF) - cpu) * 1000 / (road.seconds * kFps));
        printf("round %d %-13s %-4s (%s first): ours %7.2f s (%6.2f fps, %6.1f processor ms per frame)\n", r + 1,
               names[k], s.name,
               repair::FileExporter::HardwareFirst(road.width, road.height, s.acceleration) ? "platform codec"
                                                                                            : "software",
               o, ours[k][a].back(), oursCpu[k][a].back());
        fflush(stdout);
        const std::string kept = std::string(names[k]) + "-" + s.name;
        Keep(dir.Path("ours.mp4"), kept + ".mp4");
        if (road.trackingCopy) Keep(dir.Path("ours-tracking.mp4"), kept + "-tracking.mp4");
      }
      const double cpu = ProcessorSeconds(RUSAGE_CHILDREN);
      const double t = Seconds([&] { return FfmpegExport(road, dir.Path("ffmpeg.mp4")); });
      ASSERT_GT(t, 0) << "ffmpeg failed";
      theirs[k].push_back(road.seconds * kFps / t);
      theirsCpu[k].push_back((ProcessorSeconds(RUSAGE_CHILDREN) - cpu) * 1000 / (road.seconds * kFps));
      printf("round %d %-13s ffmpeg: %7.2f s (%6.2f fps, %6.1f processor ms per frame)\n", r + 1, names[k], t,
             theirs[k].back(), theirsCpu[k].back());
      fflush(stdout);
      Keep(dir.Path("ffmpeg.mp4"), std::string(names[k]) + "-ffmpeg.mp4");
    }
  }
  const char* yardsticks[kRoads] = {"ffmpeg -c:v libx264", "ffmpeg -vf v360 -c:v libx264",
                                    "ffmpeg -vf v360 -c:v libx264"};
  const double goals[kRoads] = {0.9, 1.0, 1.0};
  printf("medians of %d rounds (goals on Auto):\n", rounds);
  for (int k = 0; k < kRoads; ++k) {
    if (!Runs("ZOR_BENCHMARK_ROAD", names[k])) continue;
    const double t = Median(theirs[k]), tc = Median(theirsCpu[k]);
    for (int a = 0; a < 2; ++a) {
      if (ours[k][a].empty()) continue;
      const double o = Median(ours[k][a]), oc = Median(oursCpu[k][a]);
      printf("%-13s %dx%d %-4s: ours %6.2f fps | %-28s %6.2f fps | ratio %.3f, round by round %.3f", names[k],
             roads[k]->width, roads[k]->height, kSettings[a].name, o, yardsticks[k], t, o / t,
             RoundRatio(ours[k][a], theirs[k]));
      if (kSettings[a].acceleration == ImageAcceleration::Auto) printf(" (goal >= %.1f)", goals[k]);
      printf(" | processor ms per frame: ours %.1f, ffmpeg %.1f\n", oc, tc);
    }
  }
}

// From Cancel to the engine's cancel outcome with the stitched export at 27 %,
// the renderer and the encoder in the middle of frames, under each setting.
TEST(RenderExporter2Benchmark, CancelMidStitchedExport) {
  const Road stitched = StitchedRoad(false);
  ASSERT_FALSE(stitched.in.empty());
  ASSERT_TRUE(stitched.model) << "no stitching model with external maps, dynamic stitching and fusion";
  fftest::TempDir dir;
  for (int r = 0, rounds = Rounds(); r < rounds; ++r) {
    for (const Setting& s : kSettings) {
      if (!Runs("ZOR_BENCHMARK_ACCELERATION", s.name)) continue;
      CancelAt cancel;
      cancel.at = 0.27;
      ASSERT_TRUE(EngineExport(stitched, dir.Path("cancelled.mp4"), s.acceleration, &cancel));
      printf("round %d %-4s: cancel at 27 %% ended after %.0f ms, engine released after %.0f ms\n", r + 1, s.name,
             cancel.seconds * 1000, cancel.releasedSeconds * 1000);
      fflush(stdout);
    }
  }
}

}  // namespace
}  // namespace wrex
