// Whole exports through the real renderers (a plane model per clip) under the
// GL tests' X server: the file written, progress, and cancel mid-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "chain_test_support.h"
#include "Engine/Base/OrthographicCamera.h"
#include "av_toolbox/encoder.h"
#include "duna_composite_rendermodel.h"
#include "engine_fixtures.h"
#include "fixture.h"
#include "plane_render_model.h"
#include "render_exporter2.h"
#include "render_exporter2_render.h"
#include "render_notifier.h"
#include "writer_probe.h"

namespace wrex {
namespace {

using std::chrono::seconds;

std::shared_ptr<kovrender::RenderModel> Plane() {
  return std::make_shared<kovrender::PlaneRenderModel>(kovrender::RenderModelType(kovrender::RenderModelType::PLANE));
}

// A transition model over two plane sub-models; it draws nothing of its own.
struct TwoPlaneComposite : frender::DUNACompositeRenderModel {
  TwoPlaneComposite()
      : DUNACompositeRenderModel(kovrender::RenderModelType(kovrender::RenderModelType::PLANE), STRATEGY_5) {
    GetSetup().subModels = {{Plane(), kovrender::ModelLayout(0, 0, 0.5f, 1), "next", {{0}}, {}},
                            {Plane(), kovrender::ModelLayout(0.5f, 0, 0.5f, 1), "prev", {{1}}, {}}};
  }
  void UpdateModel(const kovrender::RenderModelType&) override {}
  bool SupportModel(const kovrender::RenderModelType&) override { return true; }
  int RequiredTextureCount(kovrender::VideoStream) const override { return 2; }
  std::shared_ptr<Torvik::Camera> GetCamera() override { return camera; }
  bool OnUpdateMediaTexture(const std::vector<std::shared_ptr<kovrender::FrameTextureData>>&, zor::IdxTimed) override {
    return true;
  }
  void OnInit() override {
    for (auto& sub : setup_.subModels) sub.renderModel->Init(GetAppContext());
  }
  std::shared_ptr<Torvik::Camera> camera = std::make_shared<Torvik::OrthographicCamera>();
};

struct Export {
  explicit Export(const std::string& out, int w, int h) {
    render->onGetRenderModel = [](int, std::shared_ptr<kovrender::RenderModel>& model) { model = Plane(); };
    render->onUpdateRenderFrame = [](int, double, double, double, double, int, bool) {};
    render->onGetMultiviewRect = [](int, double, double, double, double, std::shared_ptr<MultiviewRectInfo>&) {
      return true;
    };
    plane->onGetPlaneRenderModel = [](int, std::shared_ptr<kovrender::RenderModel>& model) { model = Plane(); };
    plane->onUpdatePlaneFrame = [](int, double, double, double, double) {};
    engine->SetNotifier(counting.notifier);
    engine->SetRenderNotifier(render);
    engine->SetPlaneRenderNotifier(plane);
    engine->SetConfigurationVideoDecodeSettingCallBack([](zor::OutputSettings&) {});
    info->url = out;
    auto& v = info->videoEncodeOption = std::make_shared<VideoEncodeOption>();
    v->codecId = AV_CODEC_ID_H264;
    v->videoFormat = AV_PIX_FMT_YUV420P;
    v->fileType = "mp4";
    v->width = w;
    v->height = h;
    v->bitrate = 8000000;
    v->fps = 30;
    v->x264EncodeOption = std::make_shared<X264EncodeOption>(X264EncodeOption{"veryfast", "baseline", "zerolatency", 40});
    // As the application does: the recording's own range.
    v->colorRange = AVCOL_RANGE_MPEG;
    info->audioEncodeOption = std::make_shared<AudioEncodeOption>();
    info->audioEncodeOption->audioBitrate = 128000;
    info->audioEncodeOption->nbSample = 1024;
    info->clearColor = std::array<float, 4>{0, 0, 0, 1};
    info->edgeInsets = std::make_shared<EdgeInsets_s2<int>>(EdgeInsets_s2<int>{96, 96, 96, 96});
    info->forceSoftwareDecode = true;
  }
  ~Export() { engine->Release(); }

  // Exports `source` and waits for it to finish once.
  void RunToItsEnd(const std::shared_ptr<RenderExporterSource>& source, seconds limit = seconds(120)) {
    engine->Start(source, info);
    ASSERT_TRUE(counting.WaitOutcome(limit));
    engine->Release();
    ASSERT_EQ(counting.finishes, 1) << (counting.error ? counting.error->description : "");
  }

  test::CountingNotifier counting;
  std::shared_ptr<RenderNotifier> render = std::make_shared<RenderNotifier>();
  std::shared_ptr<PlaneRenderNotifier> plane = std::make_shared<PlaneRenderNotifier>();
  std::shared_ptr<RenderExporter2> engine = std::make_shared<RenderExporter2>();
  std::shared_ptr<ExporterInfo2> info = std::make_shared<ExporterInfo2>();
};

std::shared_ptr<RenderExporterSource> OneClip(const std::string& path, double durationMs, double fps) {
  auto source = std::make_shared<RenderExporterSource>();
  source->AddClip(test::WholeFileClip({path}, durationMs, fps));
  return source;
}

// Exports 0.3 s of `source` at w x h and decodes nine frames of the export and of `expected`.
void ExportBeside(const std::string& source, const std::string& out, int w, int h, const std::string& expected,
                  std::vector<std::shared_ptr<zor::MediaSample>>& written,
                  std::vector<std::shared_ptr<zor::MediaSample>>& shown) {
  Export e(out, w, h);
  e.engine->Start(OneClip(source, 300, 30), e.info);
  ASSERT_TRUE(e.counting.WaitOutcome(seconds(60)));
  e.engine->Release();
  ASSERT_EQ(e.counting.finishes, 1) << (e.counting.error ? e.counting.error->description : "");
  written = test::DecodeVideo(out, 9);
  shown = test::DecodeVideo(expected, 9);
  ASSERT_EQ(written.size(), 9u);
  ASSERT_EQ(shown.size(), 9u);
}

TEST(RenderExporter2Road, PlainRecordingThroughAPlaneModel) {
  const auto& files = test::EngineFiles();
  fftest::TempDir dir;
  const std::string out = dir.Path("export.mp4");
  Export e(out, 1920, 1080);
  e.engine->Start(OneClip(files.fullHd, 1000, 30), e.info);
  ASSERT_TRUE(e.counting.WaitOutcome(seconds(240)));
  e.engine->Release();
  ASSERT_EQ(e.counting.finishes, 1) << (e.counting.error ? e.counting.error->description : "");
  EXPECT_EQ(e.counting.Outcomes(), 1);

  // Progress rises and ends at 1.0.
  ASSERT_FALSE(e.counting.progress.empty());
  for (size_t i = 1; i < e.counting.progress.size(); ++i)
    EXPECT_GT(e.counting.progress[i], e.counting.progress[i - 1]);
  EXPECT_NEAR(e.counting.progress.back(), 1.0, 1e-9);

  const auto video = test::Probe({"-select_streams", "v:0", "-show_streams", "-count_frames"}, out)["streams"][0];
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["width"], 1920);
  EXPECT_EQ(video["height"], 1080);
  EXPECT_EQ(video["nb_read_frames"], "30");
  EXPECT_NEAR(std::stod(video["duration"].get<std::string>()), 1.0, 0.05);
  const auto audio = test::Probe({"-select_streams", "a:0", "-show_streams"}, out)["streams"][0];
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_EQ(audio["sample_rate"], "48000");
  EXPECT_EQ(audio["channels"], 2);
  EXPECT_TRUE(test::DecodesCleanly(out));

  const auto source = test::DecodeVideo(files.fullHd, 30);
  const auto written = test::DecodeVideo(out, 30);
  ASSERT_EQ(written.size(), source.size());
  for (size_t i = 0; i < written.size(); i += 7)
    EXPECT_GE(test::LumaPsnr(*written[i]->GetFrame(), *source[i]->GetFrame()), 30.0) << "frame " << i;
}

// What the export of a 67 ms testsrc take of w x h in the pixel format, made by Debian ffmpeg's encoder,
// fails with: its error's description. The export must not finish.
std::string ExportFailure(int w, int h, const std::string& format, const std::string& encoder) {
  fftest::TempDir dir;
  const std::string take = dir.Path("take.mp4");
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  if (!fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=30:duration=0.067", "-pix_fmt",
                              format, "-c:v", encoder, take}))
    return "no take";
  Export e(dir.Path("export.mp4"), w, h);
  e.engine->Start(OneClip(take, 67, 30), e.info);
  if (!e.counting.WaitOutcome(seconds(60))) return "no outcome";
  e.engine->Release();
  EXPECT_EQ(e.counting.finishes, 0);
  return e.counting.error != kWrexNoError ? e.counting.error->description : "no error";
}

// An encoder that refuses the picture size fails the export with its own reason, not with what the
// stages behind it then met (a 4:2:2 take of an odd height: the renderer takes no 4:2:2 either).
TEST(RenderExporter2Road, OddPictureSizeFailsWithTheEncodersReason) {
  EXPECT_EQ(ExportFailure(98, 49, "yuv422p", "libx264"), "open encoder failed(Generic error in an external library)");
}

// A picture the renderer cannot load fails the export with a reason that names its pixel format, not
// with an empty one (4:2:2 as the engine alone decodes it; RGB H.264 whatever the decoding asks).
TEST(RenderExporter2Road, PictureTheRendererCannotLoadNamesItsFormat) {
  const struct {
    const char* format;
    const char* encoder;
  } cases[] = {{"yuv422p", "libx264"}, {"gbrp", "libx264rgb"}};
  for (const auto& c : cases)
    EXPECT_EQ(ExportFailure(96, 48, c.format, c.encoder),
              std::string("the renderer cannot load a picture of pixel format ") + c.format);
}

// PSNR of the luma of `small` against the luma of `big` from (x0, y0) on.
double CropLumaPsnr(const AVFrame& big, int x0, int y0, const AVFrame& small) {
  double sum = 0;
  for (int y = 0; y < small.height; ++y)
    for (int x = 0; x < small.width; ++x) {
      const double d =
          double(big.data[0][(y + y0) * big.linesize[0] + x + x0]) - small.data[0][y * small.linesize[0] + x];
      sum += d * d;
    }
  const double mse = sum / (double(small.width) * small.height);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The mean luma of the frame outside the box (x0, y0, w, h); 0 where the box is the frame.
double LumaOutside(const AVFrame& f, int x0, int y0, int w, int h) {
  double sum = 0;
  int64_t n = 0;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      if (x < x0 || x >= x0 + w || y < y0 || y >= y0 + h) {
        sum += f.data[0][y * f.linesize[0] + x];
        ++n;
      }
  return n ? sum / double(n) : 0;
}

// A picture of non-square pixels is drawn in the shape players show it: whole in a frame of that
// shape, fitted between dark bands in the frame of its stored size, whether the picture or only
// the container gives the pixels' shape. The picture is compared with Debian ffmpeg's own scaling
// of the source to the same box.
TEST(RenderExporter2Road, NonSquarePixelsAreDrawnAsShown) {
  fftest::TempDir dir;
  // 120 x 90 of 4:3 pixels, shown as 160 x 90.
  const std::string inPicture = dir.Path("in-picture.mp4"), square = dir.Path("square.mp4");
  const std::string inContainer = dir.Path("in-container.mp4");
  const std::vector<std::string> take = {"-f", "lavfi", "-i", "testsrc2=size=120x90:rate=30", "-t", "0.3",
                                         "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "5"};
  std::vector<std::string> args = take;
  for (const char* a : {"-vf", "setsar=4/3"}) args.push_back(a);
  args.push_back(inPicture);
  ASSERT_TRUE(fftest::RunFfmpegTool(args));
  args = take;
  args.push_back(square);
  ASSERT_TRUE(fftest::RunFfmpegTool(args));
  ASSERT_TRUE(fftest::RunFfmpegTool({"-i", square, "-c", "copy", "-aspect", "16:9", inContainer}));
  struct Case {
    const char* name;
    std::string source;
    int w, h;          // the export
    int x, y, pw, ph;  // the picture in it
  } cases[] = {
      {"pixels' shape in the picture, shown size", inPicture, 160, 90, 0, 0, 160, 90},
      {"pixels' shape in the picture, stored size", inPicture, 120, 90, 0, 11, 120, 68},
      {"pixels' shape in the container, shown size", inContainer, 160, 90, 0, 0, 160, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.Path("export.mp4"), expected = dir.Path("expected.mp4");
    const std::string box = std::to_string(c.pw) + ":" + std::to_string(c.ph);
    ASSERT_TRUE(fftest::RunFfmpegTool({"-i", c.source, "-vf", "scale=" + box + ",setsar=1", "-pix_fmt", "yuv420p",
                                       "-c:v", "libx264", "-qp", "0", expected}));
    std::vector<std::shared_ptr<zor::MediaSample>> written, shown;
    ASSERT_NO_FATAL_FAILURE(ExportBeside(c.source, out, c.w, c.h, expected, written, shown));
    for (size_t i = 0; i < written.size(); i += 4) {
      const AVFrame& f = *written[i]->GetFrame();
      ASSERT_EQ(f.width, c.w);
      ASSERT_EQ(f.height, c.h);
      EXPECT_GE(CropLumaPsnr(f, c.x, c.y, *shown[i]->GetFrame()), 30.0) << "frame " << i;
      // Black (16) up to coding noise.
      EXPECT_LE(LumaOutside(f, c.x, c.y, c.pw, c.ph), 18.0) << "frame " << i;
    }
  }
}

// A display matrix that turns or mirrors the picture (a camera held upright, a mirrored front
// camera) exports the picture as Debian ffmpeg shows it, in a frame of the shape it shows.
TEST(RenderExporter2Road, DisplayMatrixTurnsAndMirrorsThePicture) {
  fftest::TempDir dir;
  const std::string plain = dir.Path("plain.mp4");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30", "-t", "0.3", "-pix_fmt",
                                     "yuv420p", "-c:v", "libx264", "-g", "5", plain}));
  struct Case {
    const char* name;
    int a, b, c, d;
    int w, h;
  } cases[] = {
      {"a quarter turn", 0, 1, -1, 0, 64, 96},
      {"mirrored left to right", -1, 0, 0, 1, 96, 64},
      {"mirrored top to bottom", 1, 0, 0, -1, 96, 64},
      {"mirrored about the diagonal", 0, 1, 1, 0, 64, 96},
      {"mirrored about the other diagonal", 0, -1, -1, 0, 64, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir.Path("source.mp4"), out = dir.Path("export.mp4");
    const std::string expected = dir.Path("expected.mp4");
    std::filesystem::copy_file(plain, source, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(fftest::SetTrackMatrix(source, c.a, c.b, c.c, c.d));
    // ffmpeg turns and mirrors the picture by the matrix as it decodes.
    ASSERT_TRUE(fftest::RunFfmpegTool({"-i", source, "-pix_fmt", "yuv420p", "-c:v", "libx264", "-qp", "0", expected}));
    ASSERT_EQ(test::Probe({"-select_streams", "v:0", "-show_streams"}, expected)["streams"][0]["width"], c.w);
    std::vector<std::shared_ptr<zor::MediaSample>> written, shown;
    ASSERT_NO_FATAL_FAILURE(ExportBeside(source, out, c.w, c.h, expected, written, shown));
    for (size_t i = 0; i < written.size(); i += 4)
      EXPECT_GE(test::LumaPsnr(*written[i]->GetFrame(), *shown[i]->GetFrame()), 30.0) << "frame " << i;
  }
}

// Frames and duration of the written file follow the planned timeline.
TEST(RenderExporter2Road, SpeedAndRateRoads) {
  const auto& files = test::EngineFiles();
  struct Case {
    const char* name;
    std::string path;
    double durationMs, fps;
    std::vector<ExporterTimeScale2> segments;
    double plannedMs;
  } cases[] = {
      {"25 to 30 fps", files.pal, 2000, 25, {{1.0, 0, 2000}}, 2000},
      {"a freeze segment", files.h264, 1000, 30, {{1.0, 0, 500}, {2.0, 500, 1000, 1.0}}, 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fftest::TempDir dir;
    const std::string out = dir.Path("road.mp4");
    Export e(out, 160, 96);
    auto source = std::make_shared<RenderExporterSource>();
    source->AddClip(std::make_shared<ExporterFileClip2>(std::vector<std::string>{c.path}, 0, c.durationMs,
                                                        c.durationMs, c.fps, c.segments, 0, 0));
    ASSERT_NO_FATAL_FAILURE(e.RunToItsEnd(source));
    EXPECT_EQ(e.counting.Outcomes(), 1);
    const auto video = test::Probe({"-select_streams", "v:0", "-show_streams", "-count_frames"}, out)["streams"][0];
    const int frames = std::stoi(video["nb_read_frames"].get<std::string>());
    EXPECT_NEAR(frames, c.plannedMs * 30 / 1000, 2);
    EXPECT_NEAR(std::stod(video["duration"].get<std::string>()) * 1000, c.plannedMs, 70);
    EXPECT_TRUE(test::DecodesCleanly(out));
  }
}

TEST(RenderExporter2Road, TwoClipsWithATransition) {
  const auto& files = test::EngineFiles();
  fftest::TempDir dir;
  const std::string out = dir.Path("cut.mp4");
  Export e(out, 320, 240);
  std::atomic<int> cutFrames{0};
  e.render->onGetCutsceneRenderModel = [](int, int, std::shared_ptr<kovrender::RenderModel>& model) {
    model = std::make_shared<TwoPlaneComposite>();
  };
  e.render->onUpdateCutsceneFrame = [&](int, double, double, double, double, int, double, double, double, double) {
    ++cutFrames;
  };
  e.render->onUpdateLottie = [](int, int, double, double, double,
                                std::shared_ptr<frender::LottieFilter::LottieUpdateInfo>&) {};
  e.info->cacheUrl = dir.Path("cache");
  auto source = std::make_shared<RenderExporterSource>();
  // 1400 ms of each clip; the transition of 1000 ms is centred on the boundary.
  auto first = std::make_shared<ExporterFileClip2>(std::vector<std::string>{files.remote}, 0, 1400, 2000, 30,
                                                   std::vector<ExporterTimeScale2>{{1.0, 0, 1400}}, 0, 0);
  first->cutDurationMediaMs_ = 1000;
  auto second = std::make_shared<ExporterFileClip2>(std::vector<std::string>{files.remote}, 600, 2000, 2000, 30,
                                                    std::vector<ExporterTimeScale2>{{1.0, 600, 2000}}, 0, 0);
  source->AddClip(first);
  source->AddClip(second);
  ASSERT_NO_FATAL_FAILURE(e.RunToItsEnd(source, seconds(180)));
  EXPECT_EQ(e.counting.Outcomes(), 1);
  EXPECT_NEAR(cutFrames.load(), 30, 3);
  const auto video = test::Probe({"-select_streams", "v:0", "-show_streams", "-count_frames"}, out)["streams"][0];
  EXPECT_NEAR(std::stoi(video["nb_read_frames"].get<std::string>()), 2800 * 30 / 1000, 3);
  EXPECT_TRUE(test::DecodesCleanly(out));
}

// Gives the transition model to an export.
void WithTransitions(Export& e, const std::string& cacheUrl) {
  e.render->onGetCutsceneRenderModel = [](int, int, std::shared_ptr<kovrender::RenderModel>& model) {
    model = std::make_shared<TwoPlaneComposite>();
  };
  e.render->onUpdateCutsceneFrame = [](int, double, double, double, double, int, double, double, double, double) {};
  e.render->onUpdateLottie = [](int, int, double, double, double,
                                std::shared_ptr<frender::LottieFilter::LottieUpdateInfo>&) {};
  e.info->cacheUrl = cacheUrl;
}

std::shared_ptr<ExporterFileClip2> FileClip(const std::string& path, double startMs, double endMs, double totalMs,
                                            double fps, std::vector<ExporterTimeScale2> segments = {}) {
  if (segments.empty()) segments.emplace_back(1.0, startMs, endMs);
  return std::make_shared<ExporterFileClip2>(std::vector<std::string>{path}, startMs, endMs, totalMs, fps, segments,
                                             0, 0);
}

// A transition that reaches before the incoming recording's start is made up with copies of its
// first frame, one per output frame up to that frame: a first frame kept from a pair (a faster
// recording or a doubled speed) lies inside the last copy's frame and takes its place.
TEST(RenderExporter2Road, TransitionHeadBeforeTheRecordingIsNotDoubled) {
  const auto& files = test::EngineFiles();
  fftest::TempDir dir;
  const std::string fast = dir.Path("fast.mp4");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=60", "-t", "1", "-pix_fmt",
                                     "yuv420p", "-c:v", "libx264", "-g", "30", fast}));
  struct Case {
    const char* name;
    std::shared_ptr<ExporterFileClip2> incoming;
    int frames;  // the timeline's
  } cases[] = {
      {"same rate", FileClip(files.h264, 0, 1000, 1000, 30), 60},
      {"twice the rate", FileClip(fast, 0, 1000, 1000, 60), 60},
      {"twice the speed", FileClip(files.h264, 0, 1000, 1000, 30, {{0.5, 0, 1000}}), 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.Path("head.mp4");
    Export e(out, 160, 96);
    WithTransitions(e, dir.Path("cache"));
    std::atomic<int> heads{0};
    e.render->onUpdateRenderFrame = [&](int clip, double, double progressMs, double, double, int, bool) {
      if (clip == 1 && progressMs < 0) ++heads;
    };
    auto source = std::make_shared<RenderExporterSource>();
    auto outgoing = FileClip(files.remote, 0, 1000, 2000, 30);
    outgoing->cutDurationMediaMs_ = 600;
    source->AddClip(outgoing);
    source->AddClip(c.incoming);
    ASSERT_NO_FATAL_FAILURE(e.RunToItsEnd(source));
    // Half the transition, 300 ms, lies before the recording.
    EXPECT_EQ(heads.load(), 9);
    const auto video = test::Probe({"-select_streams", "v:0", "-show_streams", "-count_frames"}, out)["streams"][0];
    EXPECT_EQ(std::stoi(video["nb_read_frames"].get<std::string>()), c.frames);
    EXPECT_TRUE(test::DecodesCleanly(out));
  }
}

// A 25 fps clip between two transitions, exported at 30 fps: the copies of its first frame before
// the recording and of its last frame after it are rendered at their own times on the timeline,
// in order, and progress grows without a leap.
TEST(RenderExporter2Road, RepeatedClipFramesBeyondTheRecordingKeepTheirTimes) {
  const auto& files = test::EngineFiles();
  fftest::TempDir dir;
  const std::string out = dir.Path("repeat.mp4");
  Export e(out, 160, 96);
  WithTransitions(e, dir.Path("cache"));
  std::mutex mutex;
  std::vector<double> media;
  int heads = 0, tails = 0;
  e.render->onUpdateRenderFrame = [&](int clip, double srcMs, double progressMs, double, double mediaMs, int, bool) {
    if (clip != 1) return;
    std::lock_guard<std::mutex> lock(mutex);
    media.push_back(mediaMs);
    if (progressMs < 0) ++heads;
    if (progressMs > srcMs + 1) ++tails;
  };
  auto source = std::make_shared<RenderExporterSource>();
  auto first = FileClip(files.remote, 0, 1000, 2000, 30);
  first->cutDurationMediaMs_ = 600;
  auto middle = FileClip(files.pal, 0, 2000, 2000, 25);
  middle->cutDurationMediaMs_ = 600;
  source->AddClip(first);
  source->AddClip(middle);
  source->AddClip(FileClip(files.remote, 300, 1300, 2000, 30));
  ASSERT_NO_FATAL_FAILURE(e.RunToItsEnd(source));
  EXPECT_GT(heads, 0);
  EXPECT_GT(tails, 0);
  // The middle clip runs from 700 ms to the end of its following transition at 3300 ms.
  ASSERT_FALSE(media.empty());
  EXPECT_NEAR(media.front(), 700, 1e-6);
  EXPECT_LE(media.back(), 3300 + 1e-6);
  for (size_t i = 1; i < media.size(); ++i) {
    EXPECT_GT(media[i], media[i - 1] + 1) << "frame " << i;
    EXPECT_LT(media[i], media[i - 1] + 35) << "frame " << i;
  }
  // 4000 ms of 30 fps: one frame is 1/120 of the whole.
  for (size_t i = 1; i < e.counting.progress.size(); ++i)
    EXPECT_LT(e.counting.progress[i] - e.counting.progress[i - 1], 2.5 / 120) << "report " << i;
}

// Amplitude of the tone of `hz` in `count` samples of 48 kHz from `first` on.
double ToneLevel(const std::vector<int16_t>& pcm, size_t first, size_t count, double hz) {
  double re = 0, im = 0;
  const double w = 2 * M_PI * hz / 48000;
  for (size_t k = 0; k < count && first + k < pcm.size(); ++k) {
    re += pcm[first + k] * std::cos(w * k);
    im += pcm[first + k] * std::sin(w * k);
  }
  return 2 * std::hypot(re, im) / double(count);
}

// The sound crosses over with the picture: through a transition the outgoing clip's tone fades
// out while the incoming one's fades in.
TEST(RenderExporter2Road, SoundCrossFadesThroughATransition) {
  fftest::TempDir dir;
  const std::string low = dir.Path("low.mp4"), high = dir.Path("high.mp4");
  for (const auto& [path, tone] : {std::pair{low, "440"}, std::pair{high, "880"}})
    ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=30", "-f", "lavfi", "-i",
                                       std::string("sine=frequency=") + tone + ":sample_rate=48000", "-t", "2",
                                       "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "30", "-c:a", "aac", path}));
  const std::string out = dir.Path("cross.mp4");
  Export e(out, 160, 96);
  WithTransitions(e, dir.Path("cache"));
  auto source = std::make_shared<RenderExporterSource>();
  auto outgoing = FileClip(low, 0, 1500, 2000, 30);
  outgoing->cutDurationMediaMs_ = 600;
  source->AddClip(outgoing);
  source->AddClip(FileClip(high, 300, 1500, 2000, 30));
  ASSERT_NO_FATAL_FAILURE(e.RunToItsEnd(source));

  const std::string raw = dir.Path("cross.raw");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-i", out, "-map", "0:a:0", "-ac", "1", "-ar", "48000", "-f", "s16le", raw}));
  const std::vector<uint8_t> bytes = fftest::ReadAll(raw);
  std::vector<int16_t> pcm(bytes.size() / 2);
  std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  // The transition covers 1200 to 1800 ms; 100 ms windows near its ends and before it.
  auto level = [&](double ms, double hz) { return ToneLevel(pcm, size_t(ms * 48), 4800, hz); };
  const double full = level(800, 440);
  ASSERT_GT(full, 1000);
  const double lowEarly = level(1250, 440), lowLate = level(1650, 440);
  const double highEarly = level(1250, 880), highLate = level(1650, 880);
  EXPECT_GT(lowEarly, 2 * lowLate);
  EXPECT_GT(highLate, 2 * highEarly);
  EXPECT_GT(highLate, 0.2 * full) << "the incoming sound is not heard in the transition";
  EXPECT_GT(level(2200, 880), 0.8 * full);
  EXPECT_LT(level(2200, 440), 0.05 * full);
}

TEST(RenderExporter2Road, MusicAndAnEffectOverTheClip) {
  const auto& files = test::EngineFiles();
  fftest::TempDir dir;
  const std::string out = dir.Path("music.mp4");
  Export e(out, 160, 96);
  auto source = OneClip(files.h264, 1000, 30);
  auto music = std::make_shared<ExportBGMClip>();
  music->url = files.music;
  music->pos = 0;
  music->total = 2000;
  music->loop = true;
  auto effect = std::make_shared<AudioEffectClip>();
  effect->url = files.music;
  effect->pos = 200;
  effect->end = 500;
  effect->total = 2000;
  source->AddBGMClip(music);
  source->AddAudioEffectClip(effect);
  ASSERT_NO_FATAL_FAILURE(e.RunToItsEnd(source));
  EXPECT_EQ(e.counting.Outcomes(), 1);
  const auto audio = test::Probe({"-select_streams", "a:0", "-show_streams"}, out)["streams"][0];
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_NEAR(std::stod(audio["duration"].get<std::string>()), 1.0, 0.1);
  EXPECT_TRUE(test::DecodesCleanly(out));
}

TEST(RenderExporter2Road, CancelMidWay) {
  const auto& files = test::EngineFiles();
  fftest::TempDir dir;
  Export e(dir.Path("cancel.mp4"), 320, 240);
  std::atomic<bool> asked{false};
  // Cancel from the progress callback once a tenth is written.
  e.counting.notifier->onProgress = [&](double p) {
    if (p > 0.1 && !asked.exchange(true)) e.engine->Cancel();
  };
  e.engine->Start(OneClip(files.remote, 2000, 30), e.info);
  ASSERT_TRUE(e.counting.WaitOutcome(seconds(120)));
  e.engine->Release();
  EXPECT_EQ(e.counting.cancels, 1);
  EXPECT_EQ(e.counting.Outcomes(), 1);
  // Stopped long before the input's end.
  const auto frames = test::Probe({"-select_streams", "v:0", "-show_entries", "packet=pts"}, dir.Path("cancel.mp4"));
  EXPECT_LT(frames["packets"].size(), 45u);
}

// Holds the n-th call of a stage until released; a hold that is never
// released lets go after a minute and says so.
class Hold {
 public:
  explicit Hold(int at) : at_(at) {}
  void Enter() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (++calls_ != at_) return;
    held_ = true;
    cond_.notify_all();
    if (!cond_.wait_for(lock, seconds(60), [this] { return released_; })) stuck_ = true;
  }
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, seconds(60), [this] { return held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    cond_.notify_all();
  }
  int Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  bool Stuck() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stuck_;
  }

 private:
  const int at_;
  std::mutex mutex_;
  std::condition_variable cond_;
  int calls_ = 0;
  bool held_ = false, released_ = false, stuck_ = false;
};

// A cancel while one stage is in the middle of a frame and the others wait on
// it: Cancel returns while the stage is held, no frame starts that stage
// again, the held frame goes no further and the export ends in cancel.
TEST(RenderExporter2Road, CancelMidFrameStopsEveryStage) {
  constexpr int kAt = 6;
  const struct {
    const char* stage;
    bool render;  // the renderer's start of a frame; else the writer's
  } cases[] = {{"render", true}, {"write", false}};
  const auto& files = test::EngineFiles();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    fftest::TempDir dir;
    Export e(dir.Path("held.mp4"), 320, 240);
    Hold hold(kAt);
    std::mutex mutex;
    std::condition_variable cond;
    int renders = 0, written = 0;
    e.render->onUpdateRenderFrame = [&](int, double, double, double, double, int, bool) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        renders++;
      }
      if (c.render) hold.Enter();
    };
    e.counting.notifier->onVideoFrame = [&](const AVFrame&) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        written++;
        cond.notify_all();
      }
      if (!c.render) hold.Enter();
    };
    e.engine->Start(OneClip(files.remote, 2000, 30), e.info);
    ASSERT_TRUE(hold.WaitHeld());
    if (c.render) {
      // The frames rendered before the held one reach the writer; then only the renderer holds work.
      std::unique_lock<std::mutex> lock(mutex);
      ASSERT_TRUE(cond.wait_for(lock, seconds(60), [&] { return written == kAt - 1; })) << written;
    }
    int rendersAtCancel = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      rendersAtCancel = renders;
    }
    e.engine->Cancel();
    hold.Release();
    ASSERT_TRUE(e.counting.WaitOutcome(seconds(60)));
    e.engine->Release();
    EXPECT_FALSE(hold.Stuck()) << "Cancel waited for the held frame";
    EXPECT_EQ(e.counting.cancels, 1);
    EXPECT_EQ(e.counting.Outcomes(), 1);
    EXPECT_EQ(hold.Calls(), kAt) << "frames behind the held one went through its stage";
    std::lock_guard<std::mutex> lock(mutex);
    // The held renderer cannot start a frame in the meantime.
    if (c.render) EXPECT_EQ(renders, rendersAtCancel) << "frames were rendered after the cancel";
    EXPECT_EQ(written, c.render ? kAt - 1 : kAt) << "frames reached the writer after the cancel";
  }
}

// A cancel while the encoder is in the middle of a frame: the cancel outcome
// comes while the codec still holds the frame, the engine is released and
// destroyed without waiting for it, and the file is not written after the
// outcome.
TEST(RenderExporter2Road, CancelEndsWhileTheEncoderHoldsAFrame) {
  constexpr int kAt = 6;
  const auto& files = test::EngineFiles();
  fftest::TempDir dir;
  const std::string out = dir.Path("held.mp4");
  auto e = std::make_unique<Export>(out, 320, 240);
  Hold hold(kAt);
  zor::Encoder::SetFrameHookForTest([&](const AVCodecContext& codec) {
    if (codec.codec_type == AVMEDIA_TYPE_VIDEO) hold.Enter();
  });
  e->engine->Start(OneClip(files.remote, 2000, 30), e->info);
  ASSERT_TRUE(hold.WaitHeld());
  e->engine->Cancel();
  const bool ended = e->counting.WaitOutcome(seconds(30));
  EXPECT_TRUE(ended) << "the cancel waited for the frame in the encoder";
  EXPECT_FALSE(hold.Stuck());
  EXPECT_EQ(e->counting.cancels, 1);
  EXPECT_EQ(e->counting.Outcomes(), 1);
  e.reset();
  EXPECT_FALSE(hold.Stuck()) << "releasing the engine waited for the frame in the encoder";
  std::error_code ec;
  const auto size = std::filesystem::file_size(out, ec);
  ASSERT_FALSE(ec) << ec.message();
  hold.Release();
  zor::Encoder::JoinAbandoned();
  zor::Encoder::SetFrameHookForTest(nullptr);
  EXPECT_EQ(std::filesystem::file_size(out, ec), size) << "the held frame reached the file";
  const auto frames = test::Probe({"-select_streams", "v:0", "-show_entries", "packet=pts"}, out);
  EXPECT_LT(frames["packets"].size(), size_t(kAt));
}

// A cancel ends the render thread's wait for a stitch, fusion, colour or seam
// map that does not come: the wait returns without a result.
TEST(RenderExporter2Road, CancelEndsTheWaitsForStitchResults) {
  using Render = frender::RenderExporter2Render;
  const struct {
    const char* wait;
    std::function<bool(Render&)> take;  // true when it returned without a result
    std::function<void(Render&)> give;  // ends the wait if the cancel did not
  } cases[] = {
      {"stitch",
       [](Render& r) {
         std::shared_ptr<Render::StitchResult> out;
         r.GetStitchResult(out);
         return !out;
       },
       [](Render& r) { r.SetStitchResult(std::make_shared<Render::StitchResult>()); }},
      {"fusion",
       [](Render& r) {
         std::shared_ptr<Render::FusionResult> out;
         r.GetFusionResult(out);
         return !out;
       },
       [](Render& r) { r.SetFusionResult(std::make_shared<Render::FusionResult>()); }},
      {"colour adjust",
       [](Render& r) {
         std::shared_ptr<Render::ColorAdjustResult> out;
         r.GetColorAdjustResult(out);
         return !out;
       },
       [](Render& r) { r.SetColorAdjustResult(std::make_shared<Render::ColorAdjustResult>()); }},
      {"seam map",
       [](Render& r) {
         std::shared_ptr<Render::OptStitchResult> out;
         r.GetOptStitchResult(out);
         return !out;
       },
       [](Render& r) { r.SetOptStitchResult(std::make_shared<Render::OptStitchResult>()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wait);
    Render render(64, 32, 64, 32, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, 1, 1);
    std::promise<bool> empty;
    auto returned = empty.get_future();
    std::thread waiter([&] { empty.set_value(c.take(render)); });
    EXPECT_EQ(returned.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "returned before a result or a cancel";
    render.Cancel();
    const bool ended = returned.wait_for(seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the wait went on after the cancel";
    if (!ended) c.give(render);
    waiter.join();
    EXPECT_TRUE(returned.get()) << "a result came out of nothing";
  }
}

}  // namespace
}  // namespace wrex
