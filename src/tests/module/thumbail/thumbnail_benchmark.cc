// Covers of 20 recordings through the thumbnail service thread, beside
// Debian's ffmpeg writing the first frame of each as a JPEG of the same size
// (-frames:v 1) in the same run.
//   repair_thumbnail_benchmark [recordings]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Core/private/qt/glPlatform.h"
#include "model/meta_data/meta_data_helper.h"
#include "model/repair_unit/base_repair_unit.h"
#include "model/repair_unit/repair_file_info.h"
#include "module/thumbail/async_thumbnail_service.h"
#include "xserver/private_x_server.h"

namespace {

// Blocks for up to ten minutes. The exit status is tested before the exit code, because the code
// means nothing after a crash. With -y an existing output is overwritten without a question.
bool Ffmpeg(const QStringList& args) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", QStringList{"-v", "error", "-y"} + args);
  return ffmpeg.waitForFinished(600000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is no number reads as 0 and is raised to 1, as are negative counts.
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  if (!zor::test::StartPrivateXServer()) {
    std::fprintf(stderr, "Xvfb could not be started\n");
    return 1;
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // Qt sees only the program name, not the recording count. QGuiApplication keeps a reference to
  // this variable, so it must outlive app.
  int qtArgc = 1;
  Torvik::PlatformSetupStage0();
  QGuiApplication app(qtArgc, argv);
  Torvik::PlatformSetupStage1(&app);
  QTemporaryDir dir;

  // 2 s 1920x1080 H.264 recordings, each of other content.
  std::vector<QString> recordings;
  for (int i = 0; i < count; ++i) {
    const QString path = dir.path() + QString("/rec%1.mp4").arg(i);
    // Odd entries are plain and even ones carry noise. The hue moves by 17 degrees per entry, so
    // recording 3 is turned by 51.
    const QString source =
        QString(i % 2 ? "testsrc2=s=1920x1080:r=30:d=2,hue=h=%1" : "testsrc2=s=1920x1080:r=30:d=2,hue=h=%1,noise=alls=20")
            .arg(i * 17);
    if (!Ffmpeg({"-f", "lavfi", "-i", source, "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", path})) {
      std::fprintf(stderr, "could not make %s\n", qPrintable(path));
      return 1;
    }
    recordings.push_back(path);
  }

  auto* service = repair::AsyncThumbnailService::GetInstance();
  service->start();
  int ready = 0;
  // With app as the context object the lambda runs on the main thread, so the counter needs no
  // lock, but it moves only while waitFor processes events.
  QObject::connect(service, &repair::AsyncThumbnailService::coverReady, &app, [&](const QString&, const QString&) { ++ready; });
  // One warm-up cover: the thread's GL context and shader set-up.
  auto taskOf = [&](const QString& recording, const QString& out) {
    auto info = std::make_shared<repair::RepairFileInfo>();
    info->SetRepairMeta(repair::MetaDataHelper::CreateMetaData(recording));
    auto task = std::make_shared<repair::ThumbnailTask>();
    task->thumbnailId = out;
    task->outputPath = out.toStdString();
    task->unit = std::make_shared<repair::SingleFileVideoRepairUnit>(info);
    return task;
  };
  auto waitFor = [&](int n) {
    // The target n is a running total since the connection: 1 after the warm-up, then 1 + count.
    QElapsedTimer limit;
    limit.start();
    while (ready < n && limit.elapsed() < 600000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return ready >= n;
  };
  service->AddTask(taskOf(recordings[0], dir.path() + "/warm.jpg"));
  if (!waitFor(1)) return 1;

  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < count; ++i) service->AddTask(taskOf(recordings[i], dir.path() + QString("/cover%1.jpg").arg(i)));
  if (!waitFor(1 + count)) {
    std::fprintf(stderr, "covers missing\n");
    return 1;
  }
  // Read before Stop, so ending the thread is not part of the measured time.
  const double serviceMs = timer.nsecsElapsed() / 1e6;
  service->Stop();
  // The tasks set no size, so it is taken from a finished cover, and ffmpeg then scales to the
  // same one.
  const QSize size = QImage(dir.path() + "/cover0.jpg").size();

  timer.restart();
  for (int i = 0; i < count; ++i) {
    // Waits for each process before starting the next, so process start-up is part of the time per
    // cover.
    if (!Ffmpeg({"-i", recordings[i], "-frames:v", "1", "-vf", QString("scale=%1:%2").arg(size.width()).arg(size.height()),
                 "-q:v", "2", dir.path() + QString("/ffmpeg%1.jpg").arg(i)}))
      return 1;
  }
  const double ffmpegMs = timer.nsecsElapsed() / 1e6;
  std::printf("%d recordings of 1920x1080 H.264, covers %dx%d\n", count, size.width(), size.height());
  std::printf("thumbnail service: %8.1f ms in all, %6.1f ms per cover (one thread, its GL context made before)\n",
              serviceMs, serviceMs / count);
  std::printf("ffmpeg -frames:v 1: %8.1f ms in all, %6.1f ms per cover (one process per file, run one after another)\n",
              ffmpegMs, ffmpegMs / count);
  return 0;
}
