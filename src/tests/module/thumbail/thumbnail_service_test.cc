#include "module/thumbail/async_thumbnail_service.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <cmath>
#include <csignal>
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
#include "module/file_analyzer/file_analyzer.h"
#include "module/render/render_model/render_model_helper.h"
#include "camera_files.h"
#include "fixture.h"
#include "offset_parser.h"
#include "stitch_rig.h"
#include "test_home.h"
#include "xserver/private_x_server.h"

namespace repair {
namespace {

constexpr int kWaitMs = 180000;  // generous: a sanitizer build renders many times slower

QCoreApplication* MakeGuiApplication(int& argc, char** argv) {
  // Offscreen drawing only: the executable's case processes share one server.
  if (!zor::test::StartSharedXServer()) {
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

bool RunFfmpeg(const QStringList& args) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", QStringList{"-v", "error", "-y"} + args);
  return ffmpeg.waitForFinished(kWaitMs) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

QByteArray Head(const QString& path, int n) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.read(n) : QByteArray();
}

// The video sample entry's pixel-aspect box taken out, the index behind the
// media data: the pixels' shape is left to the pictures' own headers.
bool RemovePixelAspectBox(const QString& path) {
  std::vector<uint8_t> data = fftest::ReadAll(path.toStdString());
  std::vector<fftest::Box> chain;
  fftest::Box mdat;
  if (!fftest::FindBoxChain(data, "moov/trak/mdia/minf/stbl/stsd", &chain) || !fftest::FindBox(data, "mdat", &mdat) ||
      chain.front().offset < mdat.offset)
    return false;
  const uint64_t entry = chain.back().offset + chain.back().header + 8;
  const int64_t tag = fftest::FindTag(data, "pasp", entry);
  if (tag < 4 || uint64_t(tag) > entry + fftest::ReadBe32(&data[entry])) return false;
  const uint64_t at = uint64_t(tag) - 4, size = fftest::ReadBe32(&data[at]);
  chain.push_back({entry, fftest::ReadBe32(&data[entry]), 8, "entry"});
  for (const fftest::Box& box : chain)
    fftest::WriteBe32(&data[box.offset], static_cast<uint32_t>(fftest::ReadBe32(&data[box.offset]) - size));
  data.erase(data.begin() + at, data.begin() + at + size);
  return fftest::WriteAll(path.toStdString(), data);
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

// The first frame of input as Debian's ffmpeg decodes it through the filters.
QImage FfmpegFiltered(const QString& input, const QString& filters) {
  const QString out = test::NewFolder("reference") + "/frame.png";
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-i", input, "-frames:v", "1", "-vf", filters, out});
  ffmpeg.waitForFinished(kWaitMs);
  if (ffmpeg.exitCode() != 0) ADD_FAILURE() << filters.toStdString() << ": " << ffmpeg.readAllStandardError().toStdString();
  return QImage(out).convertToFormat(QImage::Format_RGB32);
}

// The first frame as Debian's ffmpeg decodes and scales it.
QImage FfmpegFrame(const QString& input, int width, int height) {
  return FfmpegFiltered(input, QString("scale=%1:%2").arg(width).arg(height));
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
  const QString sound = folder + "/sound.mp4";
  ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", sound}));
  struct Case {
    const char* id;
    std::shared_ptr<BaseRepairUnit> unit;
  } cases[] = {
      {"repairing", Unit(Recording(), BaseRepairUnit::Status::Repairing)},
      {"failed", Unit(Recording(), BaseRepairUnit::Status::RepairFailed)},
      {"unparseable", Unit(broken, BaseRepairUnit::Status::UnRepair)},
      {"no video frame", Unit(sound, BaseRepairUnit::Status::UnRepair)},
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

// The GUI thread changes the entry and adds requests while the service renders:
// every request renders from the snapshot AddTask took.
TEST_F(ThumbnailServiceTest, AddTaskFromTheGuiThreadWhileRendering) {
  const QString folder = test::NewFolder("busy");
  auto unit = Unit(Recording(), BaseRepairUnit::Status::UnRepair);
  int added = 0;
  const auto add = [&] {
    const QString id = "busy" + QString::number(added++);
    AsyncThumbnailService::GetInstance()->AddTask(Task(unit, folder + "/" + id + ".jpg", id));
  };
  for (int i = 0; i < 4; ++i) add();
  for (int round = 0; round < 8 && Announced("busy3") == 0; ++round) {
    // Repairing and back: requests of the repairing entry make nothing.
    unit->SetStatus(BaseRepairUnit::Status::Repairing);
    unit->GetRepairInfo()->SetRepairFinishMeta(MetaDataHelper::CreateMetaData(Recording()));
    unit->GetRepairInfo()->SetRepairMeta(MetaDataHelper::CreateMetaData(Recording()));
    add();
    unit->SetStatus(BaseRepairUnit::Status::UnRepair);
    add();
    QTest::qWait(20);
  }
  ASSERT_TRUE(Drain());
  for (int i = 0; i < added; ++i) {
    const QString id = "busy" + QString::number(i);
    const QString path = folder + "/" + id + ".jpg";
    // From the fifth on, every other request was taken while the entry was repairing.
    const bool repairing = i >= 4 && i % 2 == 0;
    EXPECT_EQ(Announced(id), repairing ? 0u : 1u) << id.toStdString();
    if (!repairing) EXPECT_EQ(QImage(path, "JPEG").size(), QSize(960, 720)) << id.toStdString();
  }
}

// The openings of one file while it is watched (inotify), read after the fact.
class OpenCount {
 public:
  explicit OpenCount(const QString& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Closes watched too: the kernel folds an event into an identical one not yet read.
    if (fd_ >= 0) inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE);
  }
  ~OpenCount() {
    if (fd_ >= 0) close(fd_);
  }
  int Take() {
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(fd_, buffer, sizeof(buffer))) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        opens += (event->mask & IN_OPEN) != 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens;
  }
  bool Valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Requests of rows removed while they waited (the row's cover folder goes with it) leave the
// row's recording unread, so a card can be ejected once its rows are gone. Before, each such
// request still opened the recording, decoded and drew its cover and failed to write it: 20
// requests opened it 100 times.
TEST_F(ThumbnailServiceTest, RequestsOfRemovedRowsLeaveTheirFilesUnread) {
  const QString folder = test::NewFolder("removed-rows");
  const QString recording = folder + "/VID_removed.mp4";
  ASSERT_TRUE(QFile::copy(Recording(), recording));
  auto unit = Unit(recording, BaseRepairUnit::Status::UnRepair);
  OpenCount opens(recording);
  ASSERT_TRUE(opens.Valid());
  constexpr int kTasks = 20;
  for (int i = 0; i < kTasks; ++i) {
    const QString covers = folder + "/covers-" + QString::number(i);
    ASSERT_TRUE(QDir().mkpath(covers));
    ASSERT_TRUE(QDir(covers).removeRecursively());  // the row removed
    AsyncThumbnailService::GetInstance()->AddTask(Task(unit, covers + "/simple_cover.jpg", "gone"));
  }
  test::LogCapture log;
  ASSERT_TRUE(Drain());
  EXPECT_EQ(Announced("gone"), 0u);
  EXPECT_EQ(opens.Take(), 0);
  EXPECT_EQ(log.count("failed to create thumb"), 0u);
  // A row still listed has its cover drawn from the recording.
  AsyncThumbnailService::GetInstance()->AddTask(Task(unit, folder + "/listed.jpg", "listed"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Announced("listed") == 1; }, kWaitMs));
  EXPECT_GT(opens.Take(), 0);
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

// PSNR over the pixels where keep(x, y) holds.
template <typename Keep>
double PsnrWhere(const QImage& a, const QImage& b, Keep keep) {
  if (a.size() != b.size() || a.isNull()) return 0;
  double sum = 0;
  long n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      if (!keep(x, y)) continue;
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) sum += d * d;
      n += 3;
    }
  if (n == 0) return 0;
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / sum);
}

// An equirectangular test pattern and recordings of it through two lenses of
// 200 degrees back to back (1920x960) and through one lens looking ahead.
struct LensMaterial {
  QImage pattern;     // 1920x960, the first frame
  QString dual;       // H.264, both lenses side by side
  QString single;     // H.264, 960x960
};
constexpr int kLensFov = 200;
const LensMaterial& Lenses() {
  static const LensMaterial made = [] {
    LensMaterial m;
    const QString folder = test::NewFolder("lenses");
    const QString source = "testsrc2=s=1920x960:r=25,gblur=sigma=2";
    const QString fov = QString(":h_fov=%1:v_fov=%1:interp=cubic").arg(kLensFov);
    const QStringList h264{"-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p"};
    if (!RunFfmpeg({"-f", "lavfi", "-i", source, "-frames:v", "1", folder + "/pattern.png"}) ||
        !RunFfmpeg(QStringList{"-f", "lavfi", "-i", source, "-frames:v", "3", "-vf",
                               "v360=e:dfisheye:w=1920:h=960" + fov} +
                   h264 + QStringList{folder + "/dual.mp4"}) ||
        !RunFfmpeg(QStringList{"-f", "lavfi", "-i", source, "-frames:v", "3", "-vf",
                               "v360=e:fisheye:w=960:h=960" + fov} +
                   h264 + QStringList{folder + "/single.mp4"}))
      return m;
    m.pattern = QImage(folder + "/pattern.png").convertToFormat(QImage::Format_RGB32);
    m.dual = folder + "/dual.mp4";
    m.single = folder + "/single.mp4";
    return m;
  }();
  return made;
}

// The lens offset of one equidistant lens of kLensFov over a size x size picture.
std::string OneLensOffset(int size) {
  ZorvalenLens::CameraParamsVec params(1);
  ZorvalenLens::CameraParams& p = params[0];
  p.camera_model = ZorvalenLens::FISHEYE_POLYNOMIAL;
  p.distort_coeffs = Eigen::Vector4d(1, 0, 0, 0);
  p.width = p.height = size;
  p.fx = p.fy = 0.5 * size / (0.5 * kLensFov * M_PI / 180.0);
  p.center = Eigen::Vector2d(0.5 * size - 0.5, 0.5 * size - 0.5);
  p.lens_type = 12;
  p.rotation = ZorvalenLens::RotationFromAngles(0, 0, 90);  // upright, as each lens of the stitcher's pair
  std::string out;
  ZorvalenLens::OffsetParser::ParamsToOffset(params, out);
  return out;
}

// Bilinear sample of the equirectangular pattern in direction (x, y, z):
// -z is the middle column, +x lies to its right, +y is up.
QRgb PatternAt(const QImage& pattern, double x, double y, double z) {
  const double lon = std::atan2(x, -z), lat = std::asin(std::max(-1.0, std::min(1.0, y)));
  const double u = (lon / (2 * M_PI) + 0.5) * pattern.width() - 0.5;
  const double v = (0.5 - lat / M_PI) * pattern.height() - 0.5;
  const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
  const double fx = u - x0, fy = v - y0;
  auto at = [&](int px, int py) {
    px = ((px % pattern.width()) + pattern.width()) % pattern.width();
    py = std::max(0, std::min(pattern.height() - 1, py));
    return pattern.pixel(px, py);
  };
  double c[3] = {0, 0, 0};
  const struct {
    int dx, dy;
    double w;
  } taps[] = {{0, 0, (1 - fx) * (1 - fy)}, {1, 0, fx * (1 - fy)}, {0, 1, (1 - fx) * fy}, {1, 1, fx * fy}};
  for (const auto& t : taps) {
    const QRgb p = at(x0 + t.dx, y0 + t.dy);
    c[0] += t.w * qRed(p), c[1] += t.w * qGreen(p), c[2] += t.w * qBlue(p);
  }
  return qRgb(int(std::lround(c[0])), int(std::lround(c[1])), int(std::lround(c[2])));
}

// The unit sphere carrying the pattern on its inside, seen from distance on
// the +z axis through a square view of the field of view; off the sphere:
// black. disc marks the rays that meet the sphere clear of its rim.
struct SphereView {
  QImage image;
  std::vector<bool> disc;
};
SphereView RayCastSphere(const QImage& pattern, int size, double fovRad, double distance, double margin) {
  SphereView view{QImage(size, size, QImage::Format_RGB32), std::vector<bool>(size_t(size) * size, false)};
  const double t = std::tan(fovRad / 2);
  for (int py = 0; py < size; ++py)
    for (int px = 0; px < size; ++px) {
      const double dx = (2 * (px + 0.5) / size - 1) * t, dy = (1 - 2 * (py + 0.5) / size) * t, dz = -1;
      const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
      const double ux = dx / len, uy = dy / len, uz = dz / len;
      // |o + s u| = 1 with o = (0, 0, distance)
      const double b = distance * uz, c = distance * distance - 1, disc = b * b - c;
      if (disc <= 0) {
        view.image.setPixel(px, py, qRgb(0, 0, 0));
        continue;
      }
      // The far wall: the sphere shows its inside through the open near side.
      const double s = -b + std::sqrt(disc);
      const double x = s * ux, y = s * uy, z = distance + s * uz;
      view.image.setPixel(px, py, PatternAt(pattern, x, y, z));
      // The ray's closest approach to the centre, against the rim.
      view.disc[size_t(py) * size + px] = std::sqrt(c + 1 - b * b) < 1 - margin;
    }
  return view;
}

// Covers of camera files made by the real analyser, rendered by the service thread.
class CameraCoverTest : public ThumbnailServiceTest {
 protected:
  void TearDown() override {
    ThumbnailServiceTest::TearDown();
    const QString data = QString::fromLocal8Bit(qgetenv("ZOR_TEST_SOURCE_DIR")) + "/res/data";
    FovTable::Init(data + "/fov_distance_table1.json", data + "/fov_distance_table2.json");
  }
  // The unit of a camera file as the analyser makes it.
  std::shared_ptr<BaseRepairUnit> Added(const QString& recording, const repair_test::Facts& facts) {
    const QString path = test::NewFolder("camera") + "/VID_20261216_101010_00_001.mp4";
    if (!repair_test::MakeCameraFile(recording.toStdString(), path.toStdString(), facts)) return nullptr;
    FileAnalyzer analyzer;
    auto units = analyzer.AddUnits({path});
    return units.size() == 1 ? units[0] : nullptr;
  }
  // The same unit marked repaired into its own file, without stabilisation.
  static void MarkRepaired(const std::shared_ptr<BaseRepairUnit>& unit) {
    auto info = unit->GetRepairInfo();
    info->SetRepairFinishMeta(MetaDataHelper::CreateMetaData(info->GetRepairMeta()->GetFilePath()));
    unit->SetEnableStab(false);
    unit->SetStatus(BaseRepairUnit::Status::RepairSuccess);
  }
  // Renders one cover and reads it back.
  QImage Cover(const std::shared_ptr<BaseRepairUnit>& unit, int coverType, const QString& name) {
    const QString path = test::NewFolder("camera-covers") + "/" + name + ".jpg";
    auto task = Task(unit, path, name);
    task->coverType = coverType;
    AsyncThumbnailService::GetInstance()->AddTask(task);
    if (!QTest::qWaitFor([&] { return Announced(name) == 1; }, kWaitMs)) return QImage();
    return QImage(path, "JPEG").convertToFormat(QImage::Format_RGB32);
  }
  static void WriteTables(const QString& list, const QString& params) {
    const QString folder = test::NewFolder("tables");
    for (const auto& f : {std::make_pair(folder + "/1.json", list), std::make_pair(folder + "/2.json", params)}) {
      QFile file(f.first);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(f.second.toUtf8());
    }
    FovTable::Init(folder + "/1.json", folder + "/2.json");
  }
};

TEST_F(CameraCoverTest, DualFisheyeAsAddedAndRepairedOnTheSphere) {
  const LensMaterial& m = Lenses();
  ASSERT_FALSE(m.pattern.isNull());
  auto unit = Added(m.dual, {"Zorvalen TARN", stitch_rig::LensPairOffset(0.0, 960)});
  ASSERT_NE(unit, nullptr);
  ASSERT_EQ(unit->GetRepairInfo()->GetRepairMeta()->GetFrameType(), FrameType::Pano);

  // As added: the raw frame, 720 on the short side.
  const QImage added = Cover(unit, 1, "dual-added");
  ASSERT_EQ(added.size(), QSize(1440, 720));
  EXPECT_GT(Psnr(added, FfmpegFrame(m.dual, 1440, 720)), 30.0);

  // Repaired: the stitched panorama on a sphere seen from outside (67.5 degrees, distance 1.8).
  MarkRepaired(unit);
  const QImage repaired = Cover(unit, 2, "dual-repaired");
  ASSERT_EQ(repaired.size(), QSize(720, 720));
  const SphereView want = RayCastSphere(m.pattern, 720, 67.5 * M_PI / 180, 1.8, 0.02);
  // Inside the disc: the pattern (stitched across the seam, JPEG); the corners are the clear colour.
  EXPECT_GT(PsnrWhere(repaired, want.image, [&](int x, int y) { return bool(want.disc[size_t(y) * 720 + x]); }), 32.0);
  for (const QPoint& corner : {QPoint(2, 2), QPoint(717, 2), QPoint(2, 717), QPoint(717, 717)}) {
    const QRgb p = repaired.pixel(corner);
    EXPECT_LT(qRed(p) + qGreen(p) + qBlue(p), 12) << corner.x() << "," << corner.y();
  }
}

// The lens pictures of a panoramic camera keep their stored pixels: a track
// matrix that mirrors them draws them as stored, as the stitching does.
TEST_F(CameraCoverTest, DualFisheyeAsAddedKeepsItsStoredPixels) {
  const LensMaterial& m = Lenses();
  ASSERT_FALSE(m.pattern.isNull());
  const QString mirrored = test::NewFolder("mirrored-lenses") + "/dual.mp4";
  ASSERT_TRUE(QFile::copy(m.dual, mirrored));
  ASSERT_TRUE(fftest::SetTrackMatrix(mirrored.toStdString(), -1, 0, 0, 1));
  auto unit = Added(mirrored, {"Zorvalen TARN", stitch_rig::LensPairOffset(0.0, 960)});
  ASSERT_NE(unit, nullptr);
  ASSERT_EQ(unit->GetRepairInfo()->GetRepairMeta()->GetFrameType(), FrameType::Pano);
  const QImage added = Cover(unit, 1, "mirrored-dual-added");
  ASSERT_EQ(added.size(), QSize(1440, 720));
  EXPECT_GT(Psnr(added, FfmpegFrame(m.dual, 1440, 720)), 30.0);
}

TEST_F(CameraCoverTest, SingleFisheyeAndHalfSphereAtTheTablesAngles) {
  const LensMaterial& m = Lenses();
  ASSERT_FALSE(m.pattern.isNull());
  // Every file: the kind Narrow of 80 degrees across, taken from the centre.
  WriteTables(R"({"Unknown": "Narrow|Narrow"})", R"({"Narrow##Unknown": "80,0,80,0,80,0", "##Unknown": "80,0,80,0,80,0"})");
  struct Case {
    const char* name;
    QString recording;
    repair_test::Facts facts;
    FrameType frame;
    int coverType;
    QString input;  // v360's input projection
    QString turn;   // v360's view direction
    double psnr;    // the half sphere's view holds the stitching seam
  } cases[] = {
      {"single fisheye", m.single, {"Zorvalen VEKO 2", OneLensOffset(960)}, FrameType::Fisheye, 1,
       "fisheye", "", 36.0},
      {"half sphere repaired", m.dual, {"Zorvalen TARN", stitch_rig::LensPairOffset(0.0, 960), {}, 1},
       FrameType::HalfSphere, 2, "dfisheye", ":pitch=-90:roll=180", 26.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto unit = Added(c.recording, c.facts);
    ASSERT_NE(unit, nullptr);
    auto meta = unit->GetRepairInfo()->GetRepairMeta();
    ASSERT_EQ(meta->GetFrameType(), c.frame);
    if (c.coverType == 2) MarkRepaired(unit);
    const QImage cover = Cover(unit, c.coverType, c.name);
    ASSERT_FALSE(cover.isNull());
    const Resolution size = MetaDataHelper::GetDefaultExportResolution(meta);
    const AspectRatioType ratio = ZorvaAspectRatio::GetAspectRatioType(size.width, size.height);
    const FovTypeParam param = FovTable::GetFovTypeParam(meta, Narrow, ratio, false);
    ASSERT_TRUE(param.valid);
    const double vFov = param.vFov1.getDegree();
    const double hFov = 2 * std::atan(std::tan(vFov * M_PI / 360) * cover.width() / cover.height()) * 180 / M_PI;
    const QImage want = FfmpegFiltered(c.recording, QString("v360=%1:flat:ih_fov=%2:iv_fov=%2:h_fov=%3:v_fov=%4:w=%5:h=%6:interp=linear%7")
                                                        .arg(c.input)
                                                        .arg(kLensFov)
                                                        .arg(hFov, 0, 'f', 4)
                                                        .arg(vFov, 0, 'f', 4)
                                                        .arg(cover.width())
                                                        .arg(cover.height())
                                                        .arg(c.turn));
    EXPECT_GT(Psnr(cover, want), c.psnr) << cover.width() << "x" << cover.height() << " vfov " << vFov;
  }
}

// Recordings as cameras and phones make them: each cover in the colours
// Debian's ffmpeg reads from the file's own tags.
TEST_F(CameraCoverTest, RecordingCoversInTheColoursOfTheirTags) {
  const QString folder = test::NewFolder("colours");
  const QStringList hevc{"-c:v", "libx265", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p10le",
                         "-color_primaries", "bt2020", "-colorspace", "bt2020nc", "-color_trc"};
  struct Case {
    const char* name;
    QString scale;
    QStringList codec;
    QSize size;
    double psnr;  // BT.2020 read as BT.601 stays below 27, a black cover below 4
  } cases[] = {
      {"hlg", "", hevc + QStringList{"arib-std-b67"}, {960, 720}, 31.0},
      {"pq", "", hevc + QStringList{"smpte2084"}, {960, 720}, 31.0},
      {"yuv422p", "", {"-c:v", "libx264", "-pix_fmt", "yuv422p"}, {960, 720}, 32.0},
      {"yuv444p", "", {"-c:v", "libx264", "-pix_fmt", "yuv444p"}, {960, 720}, 32.0},
      // scale keeps the 4:3 shape: pixels of 12:17
      {"yuv444p 17x9", ",scale=17:9", {"-c:v", "libx264", "-pix_fmt", "yuv444p"}, {960, 720}, 28.0},
      // no texture format: black covers (5 dB) before they were made YUV
      {"grey", "", {"-c:v", "libx265", "-x265-params", "log-level=error", "-pix_fmt", "gray"}, {960, 720}, 32.0},
      {"grey 10-bit", "", {"-c:v", "libx265", "-x265-params", "log-level=error", "-pix_fmt", "gray10le"}, {960, 720},
       32.0},
      {"planar rgb", "", {"-c:v", "libx264rgb"}, {960, 720}, 32.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString recording = folder + "/" + QString(c.name).replace(' ', '-') + ".mp4";
    ASSERT_TRUE(RunFfmpeg(QStringList{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=0.4" + c.scale} +
                          c.codec + QStringList{recording}));
    const QImage cover = Cover(Unit(recording, BaseRepairUnit::Status::UnRepair), 1, c.name);
    ASSERT_EQ(cover.size(), c.size);
    const QImage want =
        FfmpegFiltered(recording, QString("scale=%1:%2,format=rgb24").arg(c.size.width()).arg(c.size.height()));
    EXPECT_GT(Psnr(cover, want), c.psnr);
  }
}

// Recordings turned, mirrored or of non-square pixels: the cover shows the
// picture as Debian's ffmpeg does (turned and mirrored as it decodes, scaled
// by the pixels' shape), in a box of that shape, 720 on the short side.
TEST_F(CameraCoverTest, PlainRecordingCoversAsPlayersShowThem) {
  const QString folder = test::NewFolder("shown");
  const QStringList h264{"-c:v", "libx264", "-pix_fmt", "yuv420p"};
  const auto make = [&](const QString& name, const QString& size, const QString& sar) {
    const QString out = folder + "/" + name + ".mp4";
    const QString source = "testsrc2=size=" + size + ":rate=25:duration=0.2" + (sar.isEmpty() ? "" : ",setsar=" + sar);
    return RunFfmpeg(QStringList{"-f", "lavfi", "-i", source} + h264 + QStringList{out}) ? out : QString();
  };
  const QString square = make("square", "320x240", ""), wide = make("wide", "240x180", "4/3");
  const QString tall = make("tall", "320x240", "3/4"), anamorphic = make("anamorphic", "1440x1080", "4/3");
  ASSERT_FALSE(square.isEmpty() || wide.isEmpty() || tall.isEmpty() || anamorphic.isEmpty());
  struct Case {
    const char* name;
    QString recording;
    const char* rotate;  // the rotate tag ffmpeg turns into a display matrix
    int matrix[4];       // else a display matrix written into the file; all 0: none
    QSize size;
    int coverType = 1;
    bool noPixelAspectBox = false;
  } cases[] = {
      {"square", square, nullptr, {}, {960, 720}},
      {"rotate 90", square, "90", {}, {720, 960}},
      {"rotate 180", square, "180", {}, {960, 720}},
      {"rotate 270", square, "270", {}, {720, 960}},
      {"rotate 90, repaired", square, "90", {}, {720, 960}, 2},
      {"mirrored left to right", square, nullptr, {-1, 0, 0, 1}, {960, 720}},
      {"mirrored top to bottom", square, nullptr, {1, 0, 0, -1}, {960, 720}},
      {"mirrored about the diagonal", square, nullptr, {0, 1, 1, 0}, {720, 960}},
      {"4:3 pixels", wide, nullptr, {}, {1280, 720}},
      {"3:4 pixels", tall, nullptr, {}, {720, 720}},
      {"1440x1080 of 4:3 pixels", anamorphic, nullptr, {}, {1280, 720}},
      {"4:3 pixels turned 90", wide, "90", {}, {720, 1280}},
      {"4:3 pixels in the pictures only", wide, nullptr, {}, {1280, 720}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString recording = folder + "/as-" + QString(c.name).replace(' ', '-').replace(':', '-') + ".mp4";
    if (c.rotate) {
      ASSERT_TRUE(RunFfmpeg({"-i", c.recording, "-c", "copy", "-metadata:s:v", QString("rotate=") + c.rotate,
                             recording}));
    } else {
      ASSERT_TRUE(QFile::copy(c.recording, recording));
      if (c.matrix[0] || c.matrix[1])
        ASSERT_TRUE(
            fftest::SetTrackMatrix(recording.toStdString(), c.matrix[0], c.matrix[1], c.matrix[2], c.matrix[3]));
      if (c.noPixelAspectBox) ASSERT_TRUE(RemovePixelAspectBox(recording));
    }
    auto unit = Unit(recording, BaseRepairUnit::Status::UnRepair);
    if (c.coverType == 2) MarkRepaired(unit);
    const QImage cover = Cover(unit, c.coverType, c.name);
    ASSERT_EQ(cover.size(), c.size);
    const QImage want =
        FfmpegFiltered(recording, QString("scale=%1:%2,format=rgb24").arg(c.size.width()).arg(c.size.height()));
    // A picture turned, mirrored or squeezed the wrong way stays below 20.
    EXPECT_GT(Psnr(cover, want), 28.0);
  }
}

// Pictures far wider or taller than they are long: the cover's long side is
// held to 4096, the short side shrunk with it, and the picture is drawn.
TEST_F(CameraCoverTest, VeryWideAndTallRecordings) {
  const QString folder = test::NewFolder("narrow");
  struct Case {
    const char* name;
    QString size;
    QSize cover;
  } cases[] = {
      {"wide", "4096x64", {4096, 64}},   // 720 on the short side: 46080x720
      {"tall", "64x4096", {64, 4096}},
      {"wide, odd", "4000x90", {4096, 92}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString recording = folder + "/" + c.size + ".mp4";
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + c.size + ":rate=25:duration=0.2,gblur=sigma=2",
                           "-c:v", "libx264", "-pix_fmt", "yuv420p", recording}));
    const QImage cover = Cover(Unit(recording, BaseRepairUnit::Status::UnRepair), 1, c.name);
    ASSERT_EQ(cover.size(), c.cover);
    const QImage want =
        FfmpegFiltered(recording, QString("scale=%1:%2,format=rgb24").arg(c.cover.width()).arg(c.cover.height()));
    EXPECT_GT(Psnr(cover, want), 28.0);  // a black cover: 3
  }
}

// Pixels far wider than tall (an 8192x64 picture whose pixel-aspect box says 32767:1, the most
// the container reader keeps): the cover is held to 4096 on its long side like any very wide
// picture. Its width overflowed the 32-bit integers it was computed in (-2147483648x720) and
// no cover was made.
TEST_F(CameraCoverTest, RecordingOfVeryWidePixels) {
  const QString recording = test::NewFolder("wide-pixels") + "/wide-pixels.mp4";
  ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "nullsrc=size=8192x64:rate=25:duration=0.2,geq=lum='X*255/W':cb=128:cr=128",
                         "-vf", "setsar=2/1", "-c:v", "libx264", "-pix_fmt", "yuv420p", recording}));
  std::vector<uint8_t> data = fftest::ReadAll(recording.toStdString());
  const int64_t tag = fftest::FindTag(data, "pasp", 0);
  ASSERT_GT(tag, 0);
  fftest::WriteBe32(&data[uint64_t(tag) + 4], 32767);
  fftest::WriteBe32(&data[uint64_t(tag) + 8], 1);
  ASSERT_TRUE(fftest::WriteAll(recording.toStdString(), data));
  const QImage cover = Cover(Unit(recording, BaseRepairUnit::Status::UnRepair), 1, "wide pixels");
  ASSERT_EQ(cover.size(), QSize(4096, 1));
  EXPECT_GT(Psnr(cover, FfmpegFiltered(recording, "scale=4096:1,format=rgb24")), 28.0);  // a black cover: 4.8
}

// MPEG-4 and H.263 recordings, whose picture size only their decoder gives: the cover shows the
// first picture in its shape (it was a black square).
TEST_F(CameraCoverTest, RecordingsWhoseSizeOnlyTheirDecoderGives) {
  const QString folder = test::NewFolder("decoder-size");
  struct Case {
    const char* name;
    QString size;
    QStringList codec;
    QSize cover;
  } cases[] = {
      {"mpeg4.mp4", "350x202", {"-c:v", "mpeg4", "-q:v", "2"}, {1247, 720}},
      {"h263.mov", "176x144", {"-c:v", "h263", "-q:v", "2"}, {880, 720}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString recording = folder + "/" + c.name;
    const QString source = "testsrc2=rate=15:duration=0.4:size=" + c.size;
    ASSERT_TRUE(RunFfmpeg(QStringList{"-f", "lavfi", "-i", source, "-pix_fmt", "yuv420p"} + c.codec +
                          QStringList{recording}));
    const QImage cover = Cover(Unit(recording, BaseRepairUnit::Status::UnRepair), 1, c.name);
    ASSERT_EQ(cover.size(), c.cover);
    const QImage want =
        FfmpegFiltered(recording, QString("scale=%1:%2,format=rgb24").arg(c.cover.width()).arg(c.cover.height()));
    EXPECT_GT(Psnr(cover, want), 28.0);  // a black cover: 6
  }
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

// A cover that cannot be written whole (a file size limit, with SIGXFSZ ignored, as a full disk):
// no cut image is left for the list to show.
TEST(ImageOffscreenProcessTest, ACoverNotWrittenWholeLeavesNoFile) {
  const QString folder = test::NewFolder("cut-covers");
  Torvik::OffscreenEnv env(true, nullptr, false);
  ASSERT_TRUE(env.appContext()->gfx()->IsValid());
  for (const bool photo : {true, false}) {
    SCOPED_TRACE(photo ? "photo" : "recording");
    const QString path = folder + (photo ? "/photo.jpg" : "/recording.jpg");
    auto model = RenderModelHelper::CreateRenderModel(kovrender::RenderModelType(kovrender::RenderModelType::PLANE));
    std::unique_ptr<OffscreenProcess> process;
    if (photo)
      process = std::make_unique<ImageOffscreenProcess>(320, 240, std::vector<std::string>{Photo().toStdString()},
                                                        path.toStdString(), nullptr);
    else
      process = std::make_unique<VideoOffscreenProcess>(320, 240, std::vector<std::string>{Recording().toStdString()},
                                                        path.toStdString(), nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    process->Process(env.appContext(), model);
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, SIG_DFL);
    process.reset();
    EXPECT_FALSE(QFile::exists(path));
    // Without the limit the same cover is written.
    process = photo ? std::unique_ptr<OffscreenProcess>(std::make_unique<ImageOffscreenProcess>(
                          320, 240, std::vector<std::string>{Photo().toStdString()}, path.toStdString(), nullptr))
                    : std::make_unique<VideoOffscreenProcess>(
                          320, 240, std::vector<std::string>{Recording().toStdString()}, path.toStdString(), nullptr);
    process->Process(env.appContext(), model);
    EXPECT_EQ(QImage(path).size(), QSize(320, 240));
  }
}

// The names that appear in a folder and how, read after the fact (inotify).
class FolderEvents {
 public:
  explicit FolderEvents(const QString& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0)
      inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
  }
  ~FolderEvents() {
    if (fd_ >= 0) close(fd_);
  }
  // The event masks of one name, in order.
  std::vector<uint32_t> Take(const QString& name) {
    std::vector<uint32_t> masks;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(fd_, buffer, sizeof(buffer))) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && QFile::decodeName(event->name) == name) masks.push_back(event->mask);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return masks;
  }
  bool Valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A cover is put in place whole: the list reading the file it was told of while the next
// request for the same row is drawn never finds a cut picture under the cover's name. Before,
// each renderer created the cover's file and wrote it in place, a few kilobytes at a time.
TEST(OffscreenProcessTest, CoversAppearWholeUnderTheirName) {
  Torvik::OffscreenEnv env(true, nullptr, false);
  ASSERT_TRUE(env.appContext()->gfx()->IsValid());
  for (const bool photo : {true, false}) {
    SCOPED_TRACE(photo ? "photo" : "recording");
    const QString folder = test::NewFolder("whole-covers");
    const QString path = folder + "/simple_cover.jpg";
    FolderEvents events(folder);
    ASSERT_TRUE(events.Valid());
    // Twice to one path, as two requests for one row.
    for (int i = 0; i < 2; ++i) {
      auto model = RenderModelHelper::CreateRenderModel(kovrender::RenderModelType(kovrender::RenderModelType::PLANE));
      const std::vector<std::string> paths{(photo ? Photo() : Recording()).toStdString()};
      std::unique_ptr<OffscreenProcess> process;
      if (photo)
        process = std::make_unique<ImageOffscreenProcess>(320, 240, paths, path.toStdString(), nullptr);
      else
        process = std::make_unique<VideoOffscreenProcess>(320, 240, paths, path.toStdString(), nullptr);
      process->Process(env.appContext(), model);
    }
    const std::vector<uint32_t> masks = events.Take("simple_cover.jpg");
    EXPECT_EQ(masks, std::vector<uint32_t>(2, IN_MOVED_TO));
    EXPECT_EQ(QImage(path, "JPEG").size(), QSize(320, 240));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"simple_cover.jpg"});  // nothing left beside it
  }
}

// A photo whose EXIF orientation 6 asks for a quarter turn clockwise.
TEST(ImageOffscreenProcessTest, ExifOrientationTurnsTheCover) {
  const QString path = test::NewFolder("turned") + "/turned.jpg";
  ASSERT_TRUE(QFile::copy(Photo(), path));
  QProcess exiv2;
  exiv2.start("exiv2", {"-M", "set Exif.Image.Orientation 6", "modify", path});
  ASSERT_TRUE(exiv2.waitForFinished(kWaitMs));
  ASSERT_EQ(exiv2.exitCode(), 0) << exiv2.readAllStandardError().toStdString();
  const QString out = test::NewFolder("turned-cover") + "/cover.png";
  Torvik::OffscreenEnv env(true, nullptr, false);
  ASSERT_TRUE(env.appContext()->gfx()->IsValid());
  {
    auto model = RenderModelHelper::CreateRenderModel(kovrender::RenderModelType(kovrender::RenderModelType::PLANE));
    ImageOffscreenProcess process(240, 320, {path.toStdString()}, out.toStdString(), nullptr);
    process.Process(env.appContext(), model);
  }
  const QImage cover = QImage(out).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(cover.size(), QSize(240, 320));
  EXPECT_GT(Psnr(cover, FfmpegFiltered(Photo(), "transpose=clock")), 25.0);
  EXPECT_LT(Psnr(cover, FfmpegFiltered(Photo(), "transpose=cclock")), 15.0);
}

// Photos and recordings wider or taller than the largest texture the GL takes:
// the picture is shrunk to fit it before the upload, and the cover shows it.
TEST(OffscreenProcessTest, PicturesBeyondTheTextureLimit) {
  Torvik::OffscreenEnv env(true, nullptr, false);
  ASSERT_TRUE(env.appContext()->gfx()->IsValid());
  const int limit = env.appContext()->gfx()->QueryGPULimit(Torvik::GPUCapability::MaxTextureSize);
  ASSERT_GT(limit, 0);
  const QString folder = test::NewFolder("beyond-limit");
  const QStringList hevc{"-c:v", "libx265", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p"};
  struct Case {
    const char* name;  // its extension chooses the renderer
    QSize size;
    QSize cover;
    double psnr;  // a black cover: 3 to 7
  } cases[] = {
      {"wide.png", {limit + limit / 4, 160}, {2048, 16}, 40.0},
      {"tall.png", {160, limit + limit / 4}, {16, 2048}, 40.0},
      {"wide.mp4", {limit + limit / 4, 80}, {2048, 8}, 28.0},
      {"tall.mp4", {80, limit + limit / 4}, {8, 2048}, 28.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString input = folder + "/" + c.name;
    const bool photo = input.endsWith(".png");
    const QString size = QString("%1x%2").arg(c.size.width()).arg(c.size.height());
    ASSERT_TRUE(RunFfmpeg(QStringList{"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25,gblur=sigma=24"} +
                          (photo ? QStringList{"-frames:v", "1"} : QStringList{"-t", "0.2"} + hevc) +
                          QStringList{input}));
    const QString out = input + "-cover.jpg";
    {
      auto model = RenderModelHelper::CreateRenderModel(kovrender::RenderModelType(kovrender::RenderModelType::PLANE));
      const std::vector<std::string> paths{input.toStdString()};
      std::unique_ptr<OffscreenProcess> process;
      if (photo)
        process = std::make_unique<ImageOffscreenProcess>(c.cover.width(), c.cover.height(), paths,
                                                          out.toStdString(), nullptr);
      else
        process = std::make_unique<VideoOffscreenProcess>(c.cover.width(), c.cover.height(), paths,
                                                          out.toStdString(), nullptr);
      process->Process(env.appContext(), model);
    }
    const QImage cover = QImage(out).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(cover.size(), c.cover);
    const QImage want =
        FfmpegFiltered(input, QString("scale=%1:%2:flags=area,format=rgb24").arg(c.cover.width()).arg(c.cover.height()));
    EXPECT_GT(Psnr(cover, want), c.psnr);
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
