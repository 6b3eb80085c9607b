// Drift of the panoramic stabiliser's locked orientation on the tracking copy
// the exporter writes. A textured sphere turned by a known rotation (a slow pan
// and tilt under a hand's shake) is drawn as equirectangular frames, made into
// a dual-fisheye camera recording by Debian's ffmpeg (v360, two 200 degree
// lenses) at a camera's bit rate, exported by repair::FileExporter on the
// window's defaults (with its tracking copy above 1920 pixels, else the export
// itself is tracked) and tracked as the stabiliser tracks it; the trajectory is
// compared with the truth. Debian's ffmpeg's area-scaled copies of the same
// export are tracked beside it as the yardstick.
// Usage: repair_tracking_copy_drift_bench [seconds=20] [4k|1920 ...]
// ZOR_DRIFT_BENCH_PICTURE=<photograph>: the photograph beside its mirror image
// stretched over the sphere in place of the texture.
// ZOR_DRIFT_BENCH_DIR=<folder> keeps the recordings there, the folder made when
// missing (the recordings made again only when missing); ZOR_DRIFT_BENCH_EXPORT=keep also keeps the exports.
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <tbb/global_control.h>

#include "camera_files.h"
#include "drift_measure.h"
#include "fixture.h"
#include "gui_process.h"
#include "model/meta_data/meta_data_helper.h"
#include "model/repair_unit/repair_file_info.h"
#include "module/file_exporter/file_exporter.h"
#include "run_slam_stabilizer.h"
#include "stitch_rig.h"
#include "zor_build_paths.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

QString Q(const std::string& s) { return QString::fromStdString(s); }
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The sphere's frames as two lenses side by side, H.264 at the camera's rate
// (100 Mb/s at 3840 x 1920), with a noise-like sound.
bool MakeRecording(const pano_test::Rotations& truth, int cols, int rows, const std::string& picture,
                   const std::string& path) {
  const long rate = 100000000L * cols / 3840 * rows / 1920;
  const std::string command =
      "ffmpeg -v error -y -f rawvideo -pix_fmt gray -s " + std::to_string(cols) + "x" + std::to_string(rows) +
      " -r 30 -i - -f lavfi -i anoisesrc=r=48000:a=0.1:seed=3 -vf format=yuv420p,v360=e:dfisheye:h_fov=200:v_fov=200:"
      "interp=cubic:w=" + std::to_string(cols) + ":h=" + std::to_string(rows) +
      " -c:v libx264 -preset veryfast -b:v " + std::to_string(rate) + " -maxrate " + std::to_string(rate) +
      " -bufsize " + std::to_string(rate) + " -g 30 -pix_fmt yuv420p -c:a aac -ac 2 -shortest -threads 4 '" + path + "'";
  FILE* pipe = popen(command.c_str(), "w");
  if (!pipe) return false;
  const pano_test::Sphere sphere = picture.empty() ? pano_test::Sphere() : pano_test::Sphere(cv::imread(picture, cv::IMREAD_GRAYSCALE), cols, rows);
  std::vector<unsigned char> frame(size_t(cols) * rows);
  bool ok = !sphere.empty();
  for (size_t i = 0; ok && i < truth.size(); ++i) {
    sphere.Draw(truth[i], cols, rows, frame.data());
    ok = std::fwrite(frame.data(), 1, frame.size(), pipe) == frame.size();
  }
  return pclose(pipe) == 0 && ok;
}

// The window's export of the camera file: true when it succeeded.
bool Export(const std::string& camera, const std::string& out, const std::string& low) {
  auto info = std::make_shared<repair::RepairFileInfo>();
  info->SetDir("/cards");
  info->SetFileName(QFileInfo(Q(camera)).fileName());
  info->SetReferFile(Q(camera));
  info->SetRepairReferMeta(repair::MetaDataHelper::CreateMetaData(Q(camera)));
  info->SetOutputFile(Q(camera));
  auto unit = std::make_shared<repair::SingleFileVideoRepairUnit>(info);
  unit->SetOutputFile(Q(out));
  repair::FileExporter exporter(unit, repair::ImageAcceleration::Auto);
  repair::FileExporter::ReturnCode code = repair::FileExporter::Success;
  repair::FileExporter::ExportParam param;
  param.lowExportPath = Q(low);
  param.finishCallback = [&code](repair::FileExporter::ReturnCode c) { code = c; };
  exporter.Export(param).wait();
  return code == repair::FileExporter::Success;
}

bool Track(const std::string& video, const std::string& work, const pano_test::Rotations& truth,
           pano_test::Drift* drift) {
  fs::create_directories(work);
  const std::string config = work + "/config.yaml";
  fs::copy_file(VSLAM_STAGED_CONFIG, config, fs::copy_options::overwrite_existing);
  Slam_Stabilizer run(video, video, work + "/out.mp4", false, work + "/tmp.mp4", VSLAM_STAGED_VOCABULARY, config,
                      work);
  if (run.Run_Video_Slam() != 0) return false;
  *drift = pano_test::MeasureDrift(work + "/fusion_trajectory.txt", truth, {2.5, 5, 10, 20});
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const Torvik::test::GuiProcess gui(argc, argv);
  if (!gui.ok()) return 1;
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 4);

  const double seconds = argc > 1 ? std::atof(argv[1]) : 20;
  std::vector<std::string> sizes(argv + std::min(argc, 2), argv + argc);
  if (sizes.empty()) sizes = {"4k", "1920"};
  const int frames = int(seconds * 30);
  pano_test::Rotations truth;
  for (int i = 0; i < frames; ++i) truth.push_back(pano_test::ShakenTurn(i, 30));

  fftest::TempDir temp;
  const char* keep_env = std::getenv("ZOR_DRIFT_BENCH_DIR");
  const std::string keep = keep_env ? keep_env : temp.Path("");
  if (!pano_test::MakeDriftBenchFolder(keep_env)) return 1;
  const char* export_env = std::getenv("ZOR_DRIFT_BENCH_EXPORT");
  const bool keep_export = export_env && std::string(export_env) == "keep";
  const char* picture_env = std::getenv("ZOR_DRIFT_BENCH_PICTURE");
  const std::string picture = picture_env ? picture_env : "";
  std::printf("%-24s %8s %8s %8s %8s   end error axis*angle (x pitch, y yaw, z roll) deg\n", "tracking video",
              "2.5 s", "5 s", "10 s", "20 s");
  for (const std::string& size : sizes) {
    const int cols = size == "4k" ? 3840 : 1920, rows = cols / 2;
    const std::string tag = keep + "/" + std::to_string(frames) + "-shake-" +
                            (picture.empty() ? "" : fs::path(picture).stem().string() + "-") + size;
    const std::string recording = tag + "-dual.mp4";
    auto start = Clock::now();
    if (!fs::exists(recording)) {
      if (!MakeRecording(truth, cols, rows, picture, recording)) return 1;
      std::printf("%s: recording made in %.1f s\n", size.c_str(), Since(start));
    }
    const std::string camera = temp.Path("VID_20261229_120000_00_001.mp4");
    if (!repair_test::MakeCameraFile(recording, camera, {"Zorvalen TARN", stitch_rig::LensPairOffset(0.0, rows)}))
      return 1;
    const std::string out = tag + "-export.mp4", low = tag + "-low.mp4";
    if (!keep_export || !fs::exists(out)) {
      fs::remove(low);
      start = Clock::now();
      if (!Export(camera, out, low)) {
        std::printf("%s: export failed\n", size.c_str());
        return 1;
      }
      std::printf("%s: exported in %.1f s (%.1f fps)\n", size.c_str(), Since(start), frames / Since(start));
    }
    // Debian's ffmpeg's area-scaled copies of the same export: 960 x 480 at the exporter's former
    // copy rate, and 1920 x 960 at 30 Mb/s from a larger export.
    struct Video {
      std::string name, video;
    };
    std::vector<Video> videos = {{size + (fs::exists(low) ? " exporter copy" : " export"), fs::exists(low) ? low : out}};
    for (const int copy_cols : {960, 1920}) {
      if (copy_cols >= cols) continue;
      const std::string copy = tag + "-ffmpeg-area-" + std::to_string(copy_cols) + ".mp4";
      const std::string rate = copy_cols == 960 ? "8333k" : "30000k";
      if (!keep_export || !fs::exists(copy))
        fftest::RunFfmpegTool({"-i", out, "-an", "-vf",
                               "scale=" + std::to_string(copy_cols) + ":" + std::to_string(copy_cols / 2) + ":flags=area",
                               "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "baseline", "-tune", "zerolatency",
                               "-b:v", rate, copy});
      videos.push_back({size + " ffmpeg area " + std::to_string(copy_cols), copy});
    }
    for (const auto& v : videos) {
      pano_test::Drift drift;
      if (!Track(v.video, temp.Path(v.name), truth, &drift)) {
        std::printf("%-24s tracking failed\n", v.name.c_str());
        continue;
      }
      pano_test::PrintDrift(v.name, drift);
    }
  }
  return 0;
}
