// The stabilisation phase of a run, on re-exports the tests make themselves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <Eigen/Geometry>

#include "Core/private/qt/glPlatform.h"
#include "camera_files.h"
#include "fisheye_clip.h"
#include "fixture.h"
#include "metadata/metadata_keys.h"
#include "model/meta_data/meta_data_helper.h"
#include "model/repair_unit/base_repair_unit.h"
#include "module/file_repair/file_repair.h"
#include "module/fov_table/fov_table.h"
#include "run_slam_stabilizer.h"
#include "pano_clip.h"
#include "test_home.h"
#include "util/decrypt_manager.h"
#include "xserver/private_x_server.h"
#include "zor_build_paths.h"

namespace repair {

// Runs the phase as a run reaches it after its re-export.
class FileRepairStabPhase {
 public:
  static void Prepare(FileRepair& r, std::shared_ptr<BaseRepairUnit> unit, BaseRepairUnit::RenderType type,
                      ImageAcceleration acceleration, const QString& exported, const QString& low) {
    r.Reset();
    r.unit_ = std::move(unit);
    r.render_type_ = type;
    r.image_acceleration_ = acceleration;
    r.run_name_ = FileRepair::UniqueRunName("stab-phase");
    r.unit_output_file_ = exported;
    r.low_export_path_ = low;
    r.need_repair_mp4_ = r.need_export_ = r.need_stab_ = true;
    r.progress_weight_ = 4;
  }
  // The phase's error, and the cause it names in `cause` where given.
  static RepairError Run(FileRepair& r, BaseRepairUnit::PhaseCause* cause = nullptr) {
    BaseRepairUnit::PhaseCause named = BaseRepairUnit::PhaseCause::NoCause;
    r.RepairStab(named);
    if (cause) *cause = named;
    return static_cast<RepairError>(r.error_.load());
  }
  static QString TempPath(FileRepair& r, const QString& name) { return r.GetNewTempFilePath(name); }
  static StabInfo& Info(FileRepair& r) { return r.stab_info_; }
  static void CreateStabInfo(FileRepair& r, std::shared_ptr<BaseRepairUnit> unit) {
    r.unit_ = std::move(unit);
    r.CreateStabInfo();
  }
};

namespace {

namespace fs = std::filesystem;
using Phase = FileRepairStabPhase;
using RenderType = BaseRepairUnit::RenderType;

QCoreApplication* MakeGuiApplication(int& argc, char** argv) {
  // The GPU rendering draws offscreen only: the executable's case processes share one server.
  if (!zor::test::StartSharedXServer()) {
    fprintf(stderr, "Xvfb could not be started\n");
    abort();
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // Mesa's software rasteriser, whatever GPU the machine has.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  Torvik::PlatformSetupStage0();
  auto* app = new QGuiApplication(argc, argv);
  Torvik::PlatformSetupStage1(app);
  return app;
}
const bool kRegistered = (test::SetApplicationFactory(&MakeGuiApplication), true);

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Progress reports as the GUI thread receives them.
struct Progress : QObject {
  explicit Progress(FileRepair& r) {
    connect(&r, &FileRepair::repairProcess, this, [this](int p) { overall.push_back(p); });
    connect(&r, &FileRepair::stabProgressChanged, this, [this](double p) { stab.push_back(p); });
  }
  std::vector<int> overall;
  std::vector<double> stab;
};

void Deliver() {
  for (int i = 0; i < 5; i++) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class FileRepairStabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = test::NewFolder("stab-tmp");
    FileRepair::SetTempDirPath(temp_);
    FileRepair::SetCustomRepairDir("");
    FileRepair::SetExtraOutputPath("");
    fs::copy_file(VSLAM_STAGED_CONFIG, dir_.Path("config.yaml"));
    vocab_ = std::make_shared<DecryptManager>(VSLAM_STAGED_VOCABULARY, "");
    config_ = std::make_shared<DecryptManager>(Q(dir_.Path("config.yaml")), "");
    FileRepair::SetStabConfigFile(vocab_, config_);
    unit_ = std::make_shared<SingleFileVideoRepairUnit>(std::make_shared<RepairFileInfo>());
  }
  void TearDown() override { FileRepair::SetStabConfigFile(nullptr, nullptr); }
  // A copy of the file as the run's re-export (the phase deletes it).
  QString Export(const std::string& source, const QString& name = "export.mp4") {
    const QString path = temp_ + "/" + name;
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(Q(source), path));
    return path;
  }

  fftest::TempDir dir_;
  QString temp_;
  std::shared_ptr<DecryptManager> vocab_, config_;
  std::shared_ptr<BaseRepairUnit> unit_;
};

const pano_test::ClipRecipe kClip{960, 480, 20, 30, 1, true, true};

TEST_F(FileRepairStabTest, PanoramicResultsBecomeRepairErrors) {
  const auto& clip = pano_test::Clip(kClip);
  ASSERT_FALSE(clip.video.empty());
  // A small take that only turns: the SLAM cannot start without parallax, the frame-to-frame
  // rotations still follow the turn.
  const auto& turning = pano_test::Clip({512, 256, 60, 30, 1, false, true});
  ASSERT_FALSE(turning.video.empty());
  enum Setup { kNothing, kTurnOnly, kMissingExport, kFolderLow, kTextExport, kOutputIsFolder, kBadConfig, kNoVocabulary, kStop };
  using Cause = BaseRepairUnit::PhaseCause;
  const struct {
    const char* name;
    Setup setup;
    RepairError error;
  } cases[] = {
      {"stabilised", kNothing, RepairError::NoError},
      {"stabilised by the frame-to-frame rotations", kTurnOnly, RepairError::NoError},
      {"missing re-export", kMissingExport, RepairError::VSlamInputFilePathInvalid},
      {"tracking video a folder", kFolderLow, RepairError::VSlamRunSlamFailed},
      {"re-export not a video", kTextExport, RepairError::VSlamRunStabilizerFailed},
      {"output cannot be written", kOutputIsFolder, RepairError::VSlamRunCombinationFailed},
      {"stopped", kStop, RepairError::VSlamSuspended},
      {"refused configuration", kBadConfig, RepairError::RepairStabFailed},
      {"no vocabulary", kNoVocabulary, RepairError::RepairStabFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(VSLAM_STAGED_CONFIG, dir_.Path("config.yaml"), fs::copy_options::overwrite_existing);
    FileRepair repair;
    Progress progress(repair);
    pano_test::LogTail log;
    const std::string& source = c.setup == kTurnOnly ? turning.video : clip.video;
    QString exported = Export(source);
    QString low = Export(source, "low-export.mp4");
    if (c.setup == kMissingExport) QFile::remove(exported);
    if (c.setup == kFolderLow) {
      QFile::remove(low);
      QDir().mkpath(low);
    }
    if (c.setup == kTextExport) {
      QFile::remove(exported);
      std::ofstream(exported.toStdString()) << "not a video";
    }
    if (c.setup == kBadConfig) std::ofstream(dir_.Path("config.yaml"), std::ios::trunc) << "Camera: [unclosed\n";
    if (c.setup == kNoVocabulary) FileRepair::SetStabConfigFile(std::make_shared<DecryptManager>(temp_ + "/none", ""), config_);
    Phase::Prepare(repair, unit_, RenderType::Pano, ImageAcceleration::Cpu, exported, low);
    if (c.setup == kOutputIsFolder) QDir().mkpath(Phase::TempPath(repair, "stab.mp4") + "/inside");
    if (c.setup == kStop) repair.StopRunning();
    Cause cause = Cause::DiskFull;
    EXPECT_EQ(Phase::Run(repair, &cause), c.error);
    FileRepair::SetStabConfigFile(vocab_, config_);
    Deliver();
    // None of these fails for a cause the row would name.
    EXPECT_EQ(cause, Cause::NoCause);
    if (c.setup == kTurnOnly) EXPECT_EQ(log.Count("there are no valid frames"), 1u);
    // The re-export is consumed by the stabilised file or a stop; after a failure it is the run's result.
    const bool consumed = c.error == RepairError::NoError || c.setup == kStop;
    EXPECT_EQ(QFileInfo::exists(exported), !consumed && c.setup != kMissingExport);
    QFile::remove(exported);
    const QString output = Phase::TempPath(repair, "stab.mp4");
    EXPECT_FALSE(QFileInfo::exists(Phase::TempPath(repair, "stab_tmp.mp4")));
    EXPECT_FALSE(QFileInfo::exists(temp_ + "/fusion_trajectory.txt"));
    // The tracking's work folder is the run's own and goes with it.
    EXPECT_FALSE(QFileInfo::exists(Phase::TempPath(repair, "stab-work")));
    if (c.error == RepairError::NoError) {
      EXPECT_EQ(unit_->GetOutputFile(), output);
      EXPECT_EQ(std::system(("ffmpeg -v error -xerror -i '" + output.toStdString() + "' -f null - 2>/dev/null").c_str()), 0);
      // The monitor's reports arrive queued, the final 1.0 directly.
      ASSERT_FALSE(progress.stab.empty());
      EXPECT_EQ(*std::max_element(progress.stab.begin(), progress.stab.end()), 1.0);
      EXPECT_EQ(std::count(progress.stab.begin(), progress.stab.end(), 1.0), 1);
      for (int p : progress.overall) {
        EXPECT_GE(p, 50);
        EXPECT_LE(p, 100);
      }
      EXPECT_GT(repair.GetRepairDurationStable(), 0);
      QFile::remove(output);
    } else if (c.setup != kOutputIsFolder) {
      EXPECT_FALSE(QFileInfo::exists(output));
    }
    if (c.setup == kOutputIsFolder) QDir(output).removeRecursively();
    QFile::remove(low);
    QDir(low).removeRecursively();
  }
}

// Under Auto the stabiliser renders on the GPU unless the GL renderer is a software one, which
// draws slower than its processor road; the Cpu setting always takes the processor road. Both
// roads turn the frames alike.
TEST_F(FileRepairStabTest, AutoRendersOnTheProcessorUnderASoftwareGlRenderer) {
  const auto& clip = pano_test::Clip({512, 256, 45, 30, 1, true, true});
  // The GPU road draws what the renderer takes for a panorama.
  const std::string video = pano_test::SphericalCopy(clip);
  ASSERT_FALSE(video.empty());
  const struct {
    const char* name;
    ImageAcceleration acceleration;
    bool posedHardware;
    bool gpu;
  } cases[] = {
      {"Auto, software renderer", ImageAcceleration::Auto, false, false},
      {"Auto, renderer posed as hardware", ImageAcceleration::Auto, true, true},
      {"Cpu, renderer posed as hardware", ImageAcceleration::Cpu, true, false},
  };
  std::vector<pano_test::Rotations> outputs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.posedHardware) setenv("ZOR_GL_HARDWARE", "1", 1);
    FileRepair repair;
    pano_test::LogTail log;
    Phase::Prepare(repair, unit_, RenderType::Pano, c.acceleration, Export(video), Export(video, "low-export.mp4"));
    const RepairError error = Phase::Run(repair);
    unsetenv("ZOR_GL_HARDWARE");
    ASSERT_EQ(error, RepairError::NoError);
    EXPECT_EQ(log.Count("Use gpu to do stabilization!"), c.gpu ? 1u : 0u);
    EXPECT_EQ(log.Count("Use cpu to do stabilization!"), c.gpu ? 0u : 1u);
    const QString output = Phase::TempPath(repair, "stab.mp4");
    outputs.push_back(pano_test::MeasureOrientations(output.toStdString()));
    ASSERT_EQ(outputs.back().size(), clip.truth_cw.size());
    QFile::remove(output);
    QFile::remove(temp_ + "/low-export.mp4");
  }
  // The roads sample the panorama each in their own way: they agree within a pixel of its 512
  // columns (0.7 deg) at the median, within one and a half in every frame.
  std::vector<double> apart;
  for (size_t i = 0; i < outputs[0].size(); ++i)
    apart.push_back(Eigen::AngleAxisd(outputs[1][i] * outputs[0][i].transpose()).angle() * 180 / M_PI);
  const double pixel = 360.0 / 512;
  std::printf("GPU against CPU rendering: median %.3f, at most %.3f deg apart\n", pano_test::Median(apart),
              *std::max_element(apart.begin(), apart.end()));
  EXPECT_LE(pano_test::Median(apart), pixel);
  EXPECT_LE(*std::max_element(apart.begin(), apart.end()), 1.5 * pixel);
}

// A stop reaches the stabiliser within one poll and ends it at its next frame.
TEST_F(FileRepairStabTest, AStopSuspendsTheStabiliserPromptly) {
  pano_test::ClipRecipe recipe = kClip;
  recipe.frames = 90;
  const auto& clip = pano_test::Clip(recipe);
  ASSERT_FALSE(clip.video.empty());
  for (double stopAt : {0.2, 0.7}) {  // in the tracking pass, in the rendering
    SCOPED_TRACE(stopAt);
    FileRepair repair;
    const QString exported = Export(clip.video);
    Phase::Prepare(repair, unit_, RenderType::Pano, ImageAcceleration::Cpu, exported, exported);
    const auto begin = std::chrono::steady_clock::now();
    // The stabiliser's progress as its monitor reports it, on the monitor's thread.
    std::atomic<double> percent{0};
    QObject::connect(
        &repair, &FileRepair::stabProgressChanged, &repair, [&](double p) { percent = p; }, Qt::DirectConnection);
    auto run = std::async(std::launch::async, [&] { return Phase::Run(repair); });
    while (percent < stopAt)
      ASSERT_EQ(run.wait_for(std::chrono::milliseconds(2)), std::future_status::timeout);
    const auto stop = std::chrono::steady_clock::now();
    // Without the stop the run would go on about this long, at the pace it had so far.
    const double rest = std::chrono::duration<double, std::milli>(stop - begin).count() * (1 - stopAt) / stopAt;
    repair.StopRunning();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stop).count();
    std::printf("stopped at %.0f %%: ended %lld ms after the stop\n", stopAt * 100, static_cast<long long>(ms));
    EXPECT_EQ(run.get(), RepairError::VSlamSuspended);
    // The figure is printed for the record; the bound only shows the run did not go on to its end
    // (a loaded machine stretches the 300 ms the stop takes on a quiet one, and the run's pace with it).
    EXPECT_LE(ms, std::max(2000.0, rest / 2)) << "the run would have gone on about " << rest << " ms";
    EXPECT_TRUE(QDir(temp_).entryList(QDir::Files).isEmpty()) << QDir(temp_).entryList(QDir::Files).join(" ").toStdString();
  }
}

TEST_F(FileRepairStabTest, ACustomFolderKeepsTheReExport) {
  const auto& clip = pano_test::Clip(kClip);
  ASSERT_FALSE(clip.video.empty());
  const QString custom = test::NewFolder("stab-custom");
  FileRepair::SetCustomRepairDir(custom);
  FileRepair repair;
  const QString exported = Export(clip.video);
  Phase::Prepare(repair, unit_, RenderType::Pano, ImageAcceleration::Cpu, exported, exported);
  EXPECT_EQ(Phase::Run(repair), RepairError::NoError);
  Deliver();
  EXPECT_TRUE(QFileInfo::exists(exported));
  EXPECT_TRUE(unit_->GetOutputFile().startsWith(custom + "/"));
  EXPECT_TRUE(QFileInfo::exists(unit_->GetOutputFile()));
  FileRepair::SetCustomRepairDir("");
}

TEST_F(FileRepairStabTest, StabiliserParametersFromTheReferenceMetadata) {
  FovTable::Init(QString::fromLocal8Bit(qgetenv("ZOR_TEST_SOURCE_DIR")) + "/res/data/fov_distance_table1.json",
                 QString::fromLocal8Bit(qgetenv("ZOR_TEST_SOURCE_DIR")) + "/res/data/fov_distance_table2.json");
  const double sweep = 0.0123;
  const struct {
    const char* name;
    int32_t fovType;
    bool sweepTime;
    double fov;
  } cases[] = {
      {"offered kind", 2, true, 90},
      {"kind not offered: the default", 9, false, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    repair_test::Facts facts{"Zorvalen TARN"};
    facts.fovType = c.fovType;
    facts.resolution = std::make_pair(1920, 1080);
    if (c.sweepTime) {
      facts.extra[extra_info::metadata::kGyroDelayTime] = extra_info::MetadataValue::Of(0.5);
      facts.extra[extra_info::metadata::kSweepTime] = extra_info::MetadataValue::Of(sweep);
    }
    const std::string path = dir_.Path("VID_20261215_101010_00_001.mp4");
    ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(repair_test::Clip::kWide), path, facts));
    auto info = std::make_shared<RepairFileInfo>();
    info->SetRepairReferMeta(MetaDataHelper::CreateMetaData(Q(path)));
    ASSERT_NE(info->GetRepairReferMeta(), nullptr);
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(info);
    FileRepair repair;
    EXPECT_EQ(Phase::Info(repair).estimator_param, 500);
    Phase::CreateStabInfo(repair, unit);
    const StabInfo& s = Phase::Info(repair);
    EXPECT_EQ(s.estimator_param, 500);
    EXPECT_NEAR(s.fov, c.fov, 1e-9);
    EXPECT_EQ(s.fov_param, 0);
    const auto meta = info->GetRepairReferMeta();
    EXPECT_EQ(s.resolution_width, meta->GetResolution().width);
    EXPECT_EQ(s.resolution_height, meta->GetResolution().height);
    EXPECT_EQ(s.render_offset, meta->GetRenderOffset().toStdString());
    EXPECT_EQ(s.src_width, meta->GetSrcWidth());
    EXPECT_EQ(s.dst_height, meta->GetDstHeight());
    EXPECT_EQ(s.video_width, 96);
    EXPECT_EQ(s.video_height, 48);
    EXPECT_EQ(s.video_frame_rate, static_cast<int>(meta->GetFrameRate()));
    EXPECT_EQ(s.sweep_time, c.sweepTime ? sweep : 0.0);
  }
  // No reference metadata: the record stays as it was.
  FileRepair repair;
  Phase::CreateStabInfo(repair, std::make_shared<SingleFileVideoRepairUnit>(std::make_shared<RepairFileInfo>()));
  EXPECT_EQ(Phase::Info(repair).fov, 0);
  EXPECT_EQ(Phase::Info(repair).estimator_param, 500);
}

// A single-fisheye take stabilised, stopped, or stabilised onto a device with no space left: that
// run fails naming the full disk and keeps the export as its result.
TEST_F(FileRepairStabTest, FisheyeRunsThroughTheSingleFisheyeStabiliser) {
  const auto& clip = zor::visionstab::test::ShakyPanClip();
  ASSERT_FALSE(clip.ffmpeg_mp4.empty());
  const auto lens = clip.lens;
  enum class End { kStabilised, kStopped, kNoSpace };
  const std::pair<End, const char*> ends[] = {
      {End::kStabilised, "stabilised"}, {End::kStopped, "stopped"}, {End::kNoSpace, "no space left"}};
  for (const auto& [end, name] : ends) {
    SCOPED_TRACE(name);
    if (end == End::kNoSpace && !QFileInfo::exists("/dev/full")) continue;
    const bool stop = end == End::kStopped;
    FileRepair repair;
    const QString exported = Export(clip.ffmpeg_mp4);
    Phase::Prepare(repair, unit_, RenderType::SingleFishEye, ImageAcceleration::Auto, exported, QString());
    StabInfo& info = Phase::Info(repair);
    info.fov = 90;
    info.resolution_width = 960;
    info.resolution_height = 540;
    info.render_offset = zor::visionstab::test::LensOffset(lens);
    info.src_width = info.dst_width = info.video_width = lens.width;
    info.src_height = info.dst_height = info.video_height = lens.height;
    info.video_frame_rate = 30;
    const QString output = Phase::TempPath(repair, "stab.mp4");
    if (end == End::kNoSpace) ASSERT_TRUE(QFile::link("/dev/full", output));
    if (stop) repair.StopRunning();
    BaseRepairUnit::PhaseCause cause = BaseRepairUnit::PhaseCause::NoCause;
    const RepairError expected = end == End::kStabilised ? RepairError::NoError
                                 : stop                   ? RepairError::VisionStabSuspended
                                                          : RepairError::VisionStabRunFailed;
    EXPECT_EQ(Phase::Run(repair, &cause), expected);
    EXPECT_EQ(cause, end == End::kNoSpace ? BaseRepairUnit::PhaseCause::DiskFull : BaseRepairUnit::PhaseCause::NoCause);
    Deliver();
    EXPECT_EQ(QFileInfo::exists(exported), end == End::kNoSpace);
    EXPECT_EQ(QFileInfo::exists(output) || QFileInfo(output).isSymLink(), end == End::kStabilised);
    QFile::remove(exported);
    if (end == End::kStabilised) {
      EXPECT_EQ(unit_->GetOutputFile(), output);
      EXPECT_EQ(pano_test::ProbeStream(output.toStdString(), "v", "width"), "960");
      QFile::remove(output);
    }
  }
}

}  // namespace
}  // namespace repair
