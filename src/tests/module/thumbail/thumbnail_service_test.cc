#include "module/thumbail/async_thumbnail_service.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "Core/OffscreenEnv.h"
#include "Gfx/Gfx.h"
#include "Core/private/qt/glPlatform.h"
#include "base_camera_controller.h"
#include "frame_exporter_sample.h"
#include "module/fov_table/fov_table.h"
#include "module/thumbail/offscreen_process.h"
#include "sphere_render_model.h"
#include "https_server.h"
#include "model/meta_data/meta_data_helper.h"
#include "model/repair_unit/base_repair_unit.h"
#include "model/repair_unit/repair_file_info.h"
#include "module/render/render_model/render_model_helper.h"
#include "test_home.h"
#include "xserver/private_x_server.h"

namespace repair {
namespace {

constexpr int kWaitMs = 60000;

QCoreApplication* MakeGuiApplication(int& argc, char** argv) {
  if (!zor::test::StartPrivateXServer()) {
    fprintf(stderr, "Xvfb could not be started\n");
    abort();
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  Torvik::PlatformSetupStage0();
  auto* app = new QGuiApplication(argc, argv);
  Torvik::PlatformSetupStage1(app);
  return app;
}

const bool kRegistered = (test::SetApplicationFactory(&MakeGuiApplication), true);

QByteArray Head(const QString& path, int n) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.read(n) : QByteArray();
}

// A 2 s 320x240 H.264 recording of ffmpeg's test pattern, made once.
QString Recording() {
  static const QString path = [] {
    const QString out = test::NewFolder("recording") + "/pattern.mp4";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v",
                            "libx264", "-pix_fmt", "yuv420p", out});
    ffmpeg.waitForFinished(kWaitMs);
    return out;
  }();
  return path;
}

// A 320x240 JPEG photo of the same pattern, made once.
QString Photo() {
  static const QString path = [] {
    const QString out = test::NewFolder("photo") + "/pattern.jpg";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v", "1", out});
    ffmpeg.waitForFinished(kWaitMs);
    return out;
  }();
  return path;
}

// The first frame as Debian's ffmpeg decodes and scales it.
QImage FfmpegFrame(const QString& input, int width, int height) {
  const QString out = test::NewFolder("reference") + "/frame.png";
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-i", input, "-frames:v", "1", "-vf",
                          QString("scale=%1:%2").arg(width).arg(height), out});
  ffmpeg.waitForFinished(kWaitMs);
  return QImage(out).convertToFormat(QImage::Format_RGB32);
}

double Psnr(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 0;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) sum += d * d;
    }
  }
  const double mse = sum / (3.0 * a.width() * a.height());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::shared_ptr<BaseRepairUnit> Unit(const QString& path, BaseRepairUnit::Status status) {
  auto info = std::make_shared<RepairFileInfo>();
  info->SetRepairMeta(MetaDataHelper::CreateMetaData(path));
  auto unit = std::make_shared<SingleFileVideoRepairUnit>(info);
  unit->SetStatus(status);
  return unit;
}

// The service thread, started once for the process.
class ThumbnailServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AsyncThumbnailService::GetInstance()->start(); }
  static void TearDownTestSuite() { AsyncThumbnailService::GetInstance()->Stop(); }

  void SetUp() override {
    connection_ = QObject::connect(AsyncThumbnailService::GetInstance(), &AsyncThumbnailService::coverReady, &receiver_,
                                   [this](const QString& file, const QString& id) { ready_.emplace_back(file, id); });
  }
  void TearDown() override { QObject::disconnect(connection_); }

  std::shared_ptr<ThumbnailTask> Task(const std::shared_ptr<BaseRepairUnit>& unit, const QString& output,
                                      const QString& id) {
    auto task = std::make_shared<ThumbnailTask>();
    task->thumbnailId = id;
    task->outputPath = output.toStdString();
    task->coverType = 1;
    task->unit = unit;
    return task;
  }
  // Every queued request handled: a marker request behind them has been announced.
  bool Drain() {
    const QString marker = test::NewFolder("marker") + "/marker.jpg";
    AsyncThumbnailService::GetInstance()->AddTask(
        Task(Unit(Recording(), BaseRepairUnit::Status::UnRepair), marker, "marker"));
    return QTest::qWaitFor(
        [&] {
          for (const auto& r : ready_)
            if (r.second == "marker") return true;
          return false;
        },
        kWaitMs);
  }
  size_t Announced(const QString& id) const {
    size_t n = 0;
    for (const auto& r : ready_) n += r.second == id;
    return n;
  }

  QObject receiver_;
  QMetaObject::Connection connection_;
  std::vector<std::pair<QString, QString>> ready_;
};

TEST_F(ThumbnailServiceTest, RecordingCoverIsTheFirstFrameAsJpeg) {
  const QString folder = test::NewFolder("covers");
  auto unit = Unit(Recording(), BaseRepairUnit::Status::UnRepair);
  const char* names[] = {"a.jpg", "b.png", "c.Jpg"};
  for (const char* name : names) AsyncThumbnailService::GetInstance()->AddTask(Task(unit, folder + "/" + name, name));
  ASSERT_TRUE(Drain());
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const QString path = folder + "/" + name;
    EXPECT_EQ(Announced(name), 1u);
    EXPECT_EQ(Head(path, 3), QByteArray("\xFF\xD8\xFF"));
    const QImage cover(path, "JPEG");
    EXPECT_EQ(cover.size(), QSize(960, 720));  // the 4:3 frame, 720 on the short side
    EXPECT_GT(Psnr(cover.convertToFormat(QImage::Format_RGB32), FfmpegFrame(Recording(), 960, 720)), 28.0);
  }
}

TEST_F(ThumbnailServiceTest, RequestsThatMakeNoCover) {
  const QString folder = test::NewFolder("none");
  const QString broken = folder + "/broken.mp4";
  ASSERT_TRUE(test::WriteBytes(broken, 4096));
  struct Case {
    const char* id;
    std::shared_ptr<BaseRepairUnit> unit;
  } cases[] = {
      {"repairing", Unit(Recording(), BaseRepairUnit::Status::Repairing)},
      {"failed", Unit(Recording(), BaseRepairUnit::Status::RepairFailed)},
      {"unparseable", Unit(broken, BaseRepairUnit::Status::UnRepair)},
      {"no unit", nullptr},
  };
  // A cover left from an earlier run is not announced for this one.
  QFile stale(folder + "/unparseable.jpg");
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write("old cover");
  stale.close();
  test::LogCapture log;
  for (const Case& c : cases)
    AsyncThumbnailService::GetInstance()->AddTask(Task(c.unit, folder + "/" + c.id + ".jpg", c.id));
  AsyncThumbnailService::GetInstance()->AddTask(nullptr);
  ASSERT_TRUE(Drain());
  for (const Case& c : cases) {
    EXPECT_EQ(Announced(c.id), 0u) << c.id;
    EXPECT_FALSE(QFile::exists(folder + "/" + c.id + ".jpg")) << c.id;
  }
  EXPECT_EQ(log.count("asset is invalid!!!"), 1u);
  EXPECT_EQ(log.count("failed to create thumb : " + (folder + "/unparseable.jpg").toStdString()), 1u);
}

TEST_F(ThumbnailServiceTest, SizeFromTheRequestAndTheFile) {
  auto unit = Unit(Recording(), BaseRepairUnit::Status::UnRepair);
  struct Case {
    int width, height, outWidth, outHeight;
  } cases[] = {
      {720, 720, 960, 720},  // 4:3 frame: the short side is the larger request side
      {0, 0, 960, 720},
      {200, 480, 640, 480},
  };
  for (const Case& c : cases) {
    auto task = std::make_shared<ThumbnailTask>();
    task->width = c.width;
    task->height = c.height;
    task->coverType = 1;
    task->unit = unit;
    AsyncThumbnailService::GetPreferMeta(unit, task->meta, task->secondMeta);
    AsyncThumbnailService::UpdateThumbSize(*task, AsyncThumbnailService::CreateRenderModel(*task));
    EXPECT_EQ(task->width, c.outWidth) << c.width << "x" << c.height;
    EXPECT_EQ(task->height, c.outHeight) << c.width << "x" << c.height;
  }
}

// Last of the suite: the service stops here.
TEST_F(ThumbnailServiceTest, StopFinishesTheCurrentRenderAndDropsTheRest) {
  const QString folder = test::NewFolder("stop");
  auto unit = Unit(Recording(), BaseRepairUnit::Status::UnRepair);
  constexpr int kTasks = 20;
  for (int i = 0; i < kTasks; ++i) {
    const QString id = QString::number(i);
    AsyncThumbnailService::GetInstance()->AddTask(Task(unit, folder + "/" + id + ".jpg", id));
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ready_.empty(); }, kWaitMs));
  AsyncThumbnailService::GetInstance()->Stop();
  EXPECT_TRUE(AsyncThumbnailService::GetInstance()->isFinished());
  EXPECT_EQ(AsyncThumbnailService::GetInstance()->PendingCount(), 0u);
  QCoreApplication::processEvents();
  int written = 0;
  for (int i = 0; i < kTasks; ++i) {
    const QString id = QString::number(i);
    const bool exists = QFile::exists(folder + "/" + id + ".jpg");
    written += exists;
    // Every picture on disk is a finished one, announced before the thread ended.
    EXPECT_EQ(Announced(id), exists ? 1u : 0u) << id.toStdString();
  }
  EXPECT_GE(written, 1);
  EXPECT_LT(written, kTasks);
}

TEST(ImageOffscreenProcessTest, FormatFollowsTheExtension) {
  const QString folder = test::NewFolder("photo-covers");
  struct Case {
    const char* name;
    QByteArray magic;  // empty: nothing written
  } cases[] = {
      {"a.png", "\x89PNG"}, {"b.jpeg", "\xFF\xD8\xFF"}, {"c.JPG", "\xFF\xD8\xFF"}, {"d.bmp", "BM"}, {"e.Jpg", ""},
  };
  Torvik::OffscreenEnv env(true, nullptr, false);
  ASSERT_TRUE(env.appContext()->gfx()->IsValid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = folder + "/" + c.name;
    {
      auto model = RenderModelHelper::CreateRenderModel(kovrender::RenderModelType(kovrender::RenderModelType::PLANE));
      ImageOffscreenProcess process(320, 240, {Photo().toStdString()}, path.toStdString(), nullptr);
      process.Process(env.appContext(), model);
    }
    ASSERT_EQ(QFile::exists(path), !c.magic.isEmpty());
    if (c.magic.isEmpty()) continue;
    EXPECT_EQ(Head(path, c.magic.size()), c.magic);
    const QImage cover(path);
    EXPECT_EQ(cover.size(), QSize(320, 240));
    // The two decoders upsample chroma differently; a turned or flipped picture stays far below.
    EXPECT_GT(Psnr(cover.convertToFormat(QImage::Format_RGB32), FfmpegFrame(Photo(), 320, 240)), 25.0);
  }
}

// Metadata of a given frame type, as a parsed file's would be.
class FrameMeta : public BaseMetaData {
 public:
  explicit FrameMeta(FrameType frame) : BaseMetaData("/cards/a.mp4") { frameType_ = frame; }
  void SetOffset(const QString& offset) { renderOffset_ = offset; }
  void Init() override {}
};

TEST(ThumbnailCameraTest, RepairedSphereAndHalfSphereViews) {
  const QString data = QString::fromLocal8Bit(qgetenv("ZOR_TEST_SOURCE_DIR")) + "/res/data";
  FovTable::Init(data + "/fov_distance_table1.json", data + "/fov_distance_table2.json");
  using kovrender::RenderModelType;
  struct Case {
    const char* name;
    FrameType frame;
    RenderModelType::Type type;
    int coverType;
    float pitch, roll, distance;
  } cases[] = {
      {"repaired panorama", FrameType::Pano, RenderModelType::SPHERE_STITCHING, 2, 0.0f, 0.0f, 1.8f},
      {"repaired half sphere", FrameType::HalfSphere, RenderModelType::SPHERE_STITCHING, 2, -M_PI / 2, M_PI, 0.0f},
      {"fisheye as added", FrameType::Fisheye, RenderModelType::SPHERE_FISHEYE_DEWARP, 1, 0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = std::make_shared<kovrender::SphereRenderModel>(RenderModelType(c.type));
    ThumbnailTask task;
    task.coverType = c.coverType;
    auto meta = std::make_shared<FrameMeta>(c.frame);
    ASSERT_TRUE(AsyncThumbnailService::SetUpSphereCameraController(model, meta, task));
    const auto& controller = model->GetCameraController();
    EXPECT_NEAR(controller->GetPitch(), c.pitch, 1e-5);
    EXPECT_NEAR(controller->GetRoll(), c.roll, 1e-5);
    EXPECT_NEAR(controller->GetDistance(), c.distance, 1e-6);
    if (c.distance == 1.8f) EXPECT_NEAR(controller->GetFov(), 1.1780972f, 1e-6);
  }
  EXPECT_FALSE(AsyncThumbnailService::SetUpSphereCameraController(nullptr, std::make_shared<FrameMeta>(FrameType::Pano),
                                                                  ThumbnailTask()));
  EXPECT_FALSE(AsyncThumbnailService::SetUpSphereCameraController(
      std::make_shared<kovrender::SphereRenderModel>(RenderModelType(RenderModelType::SPHERE_STITCHING)), nullptr,
      ThumbnailTask()));
}

TEST(ThumbnailMetaTest, PreferredMetadataByStatus) {
  auto withOffset = std::make_shared<FrameMeta>(FrameType::Pano);
  withOffset->SetOffset("2_740.000_760.000");
  auto plain = [] { return std::make_shared<FrameMeta>(FrameType::Pano); };
  auto asAdded = plain(), finished = plain(), stable = plain(), second = plain();
  auto record = [](std::shared_ptr<BaseMetaData> meta, std::shared_ptr<BaseMetaData> finish) {
    auto info = std::make_shared<RepairFileInfo>();
    info->SetRepairMeta(std::move(meta));
    info->SetRepairFinishMeta(std::move(finish));
    return info;
  };
  using Status = BaseRepairUnit::Status;
  struct Case {
    const char* name;
    std::shared_ptr<BaseRepairUnit> unit;
    Status status;
    bool stab;
    std::shared_ptr<BaseMetaData> meta, secondMeta;
  } cases[] = {
      {"as added", std::make_shared<SingleFileVideoRepairUnit>(record(asAdded, finished)), Status::UnRepair, false,
       asAdded, nullptr},
      {"repaired", std::make_shared<SingleFileVideoRepairUnit>(record(asAdded, finished)), Status::RepairSuccess, false,
       finished, nullptr},
      {"repaired with stabilisation", std::make_shared<SingleFileVideoRepairUnit>(record(asAdded, finished)),
       Status::RepairSuccess, true, stable, nullptr},
      {"two files, the first without offset",
       std::make_shared<DualFileVideoRepairUnit>(record(asAdded, finished), record(asAdded, withOffset)),
       Status::RepairSuccess, false, withOffset, finished},
      {"two files, the first with offset",
       std::make_shared<DualFileVideoRepairUnit>(record(asAdded, withOffset), record(asAdded, second)),
       Status::RepairSuccess, false, withOffset, second},
      {"repairing", std::make_shared<SingleFileVideoRepairUnit>(record(asAdded, finished)), Status::Repairing, false,
       nullptr, nullptr},
      {"failed", std::make_shared<SingleFileVideoRepairUnit>(record(asAdded, finished)), Status::RepairFailed, false,
       nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.unit->SetStatus(c.status);
    c.unit->SetEnableStab(c.stab);
    c.unit->SetRepairFinishstableMeta(stable);
    AsyncThumbnailService::MetaPtr meta, secondMeta;
    AsyncThumbnailService::GetPreferMeta(c.unit, meta, secondMeta);
    EXPECT_EQ(meta, c.meta);
    EXPECT_EQ(secondMeta, c.secondMeta);
  }
}

TEST(ThumbnailSampleTest, ExporterMetaCarriesTimesAndWarnsOnRotation) {
  struct Case {
    double rotate;
    size_t warnings;
  } cases[] = {{0.0, 0}, {90.0, 1}, {std::numeric_limits<double>::quiet_NaN(), 1}};
  for (const Case& c : cases) {
    test::LogCapture log;
    wrex::FrameExporterSampleMeta meta;
    meta.srcTime = 40;
    meta.mediaTime = 80;
    meta.rotate = c.rotate;
    auto out = FrameExporterSampleMetaToMediaSampleMeta(meta);
    EXPECT_EQ(out->srcTimeMs, 40);
    EXPECT_EQ(out->mediaTimeMs, 80);
    EXPECT_EQ(log.count("media sample meta rotate "), c.warnings) << c.rotate;
  }
  auto sample = std::make_shared<wrex::FrameExporterSample>();
  sample->meta = std::make_shared<wrex::FrameExporterSampleMeta>();
  EXPECT_TRUE(FrameExporterSampleToMediaSample(sample).empty());
  sample->frames = {std::shared_ptr<AVFrame>(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); }),
                    std::shared_ptr<AVFrame>(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); })};
  const auto samples = FrameExporterSampleToMediaSample(sample);
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[1]->GetFrame(), sample->frames[1]);
  EXPECT_NE(samples[0]->meta, samples[1]->meta);
}

}  // namespace
}  // namespace repair
