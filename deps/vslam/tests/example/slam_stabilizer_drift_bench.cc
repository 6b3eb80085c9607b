// Drift of the panoramic stabiliser's locked orientation against a known
// rotation: a textured sphere turned by a known rotation is rendered at
// 3840 x 1920 and piped to Debian's ffmpeg, which writes one tracking copy per
// candidate (scaler, size, bit rate); each copy is tracked as the stabiliser
// tracks it and its trajectory is compared with the truth. The exporter's own
// copy (1920 x 960, the means of 2 x 2 blocks, 16.7 Mb/s) is measured by
// repair_tracking_copy_drift_bench.
// Usage: vslam_slam_stabilizer_drift_bench [seconds=20] [slow|tilt|pan|shake] [copy names...]
//   slow: a 2 degree/s turn about a tilted axis with a light shake; tilt: 12 degrees/s
//   about that axis with the clip's shake; pan: the clip rotation (20 degrees/s pan);
//   shake: a slow pan and tilt under a hand's shake of 0.7 degrees a frame.
// ZOR_DRIFT_BENCH_DIR=<folder> keeps the copies there for later runs, the folder
// made when missing;
// ZOR_DRIFT_BENCH_RUNS=<n> tracks each copy n times.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <tbb/global_control.h>

#include "fixture.h"
#include "drift_measure.h"
#include "pano_clip.h"
#include "run_slam_stabilizer.h"
#include "zor_build_paths.h"

namespace {

namespace fs = std::filesystem;

struct Copy {
  std::string name;
  std::string filter;   // from the 4K yuv420p frames
  std::string encode;   // x264 options
};

const std::string kLowRate = "-c:v libx264 -preset veryfast -profile:v baseline -tune zerolatency -b:v 8333k";

// Camera from world of frame i.
Eigen::Matrix3d Truth(const std::string& motion, int i) {
  const double t = i / 30.0, d = M_PI / 180;
  const Eigen::Vector3d tilted = Eigen::Vector3d(0.35, 0.9, 0.25).normalized();
  if (motion == "slow") {
    const Eigen::Matrix3d shake = (Eigen::AngleAxisd(0.3 * d * std::sin(2 * M_PI * 2.3 * t), Eigen::Vector3d::UnitY()) *
                                   Eigen::AngleAxisd(0.2 * d * std::sin(2 * M_PI * 3.7 * t + 0.5), Eigen::Vector3d::UnitX()) *
                                   Eigen::AngleAxisd(0.15 * d * std::sin(2 * M_PI * 2.9 * t + 2), Eigen::Vector3d::UnitZ()))
                                      .toRotationMatrix();
    return (Eigen::AngleAxisd(2.0 * d * t, tilted) * shake).transpose();
  }
  if (motion == "tilt") {
    // The clip's pan taken out, the turn about the tilted axis put in.
    return pano_test::ClipRotation(i, 30) * Eigen::AngleAxisd(-20.0 * d * t, Eigen::Vector3d::UnitY()) *
           Eigen::AngleAxisd(12.0 * d * t, tilted).toRotationMatrix().transpose();
  }
  if (motion == "shake") return pano_test::ShakenTurn(i, 30);
  return pano_test::ClipRotation(i, 30);
}

}  // namespace

int main(int argc, char** argv) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 3);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20;
  const std::string motion = argc > 2 ? argv[2] : "slow";
  std::vector<std::string> wanted(argv + std::min(argc, 3), argv + argc);
  const int frames = int(seconds * 30);
  const int cols = 3840, rows = 1920;

  const std::vector<Copy> all = {
      {"4k-bilinear-960", "scale=960:480:flags=bilinear", kLowRate},
      {"1920-bilinear-960", "scale=1920:960:flags=area,scale=960:480:flags=bilinear", kLowRate},
      {"4k-area-960", "scale=960:480:flags=area", kLowRate},
      {"4k-bilinear-960-crf8", "scale=960:480:flags=bilinear", "-c:v libx264 -preset veryfast -crf 8"},
      {"4k-bilinear-1920", "scale=1920:960:flags=bilinear",
       "-c:v libx264 -preset veryfast -profile:v baseline -tune zerolatency -b:v 33333k"},
  };
  std::vector<Copy> copies;
  for (const Copy& c : all)
    if (wanted.empty() || std::find(wanted.begin(), wanted.end(), c.name) != wanted.end()) copies.push_back(c);

  pano_test::Rotations truth;
  for (int i = 0; i < frames; ++i) truth.push_back(Truth(motion, i));

  fftest::TempDir temp;
  // ZOR_DRIFT_BENCH_DIR: the copies are kept there and made again only when missing.
  const char* keep = std::getenv("ZOR_DRIFT_BENCH_DIR");
  const std::string tag = std::to_string(frames) + "-" + motion + "-";
  auto path = [&](const std::string& name) {
    return keep ? std::string(keep) + "/" + tag + name : temp.Path(name);
  };
  if (!pano_test::MakeDriftBenchFolder(keep)) return 1;
  bool missing = false;
  for (const Copy& c : copies) missing |= !fs::exists(path(c.name + ".mp4"));
  std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt gray -s " + std::to_string(cols) + "x" +
                        std::to_string(rows) + " -r 30 -i - -filter_complex \"[0]format=yuv420p,split=" +
                        std::to_string(copies.size());
  for (size_t k = 0; k < copies.size(); ++k) command += "[s" + std::to_string(k) + "]";
  for (size_t k = 0; k < copies.size(); ++k)
    command += ";[s" + std::to_string(k) + "]" + copies[k].filter + "[o" + std::to_string(k) + "]";
  command += "\"";
  for (size_t k = 0; k < copies.size(); ++k)
    command += " -map \"[o" + std::to_string(k) + "]\" -threads 3 " + copies[k].encode + " '" +
               path(copies[k].name + ".mp4") + "'";
  FILE* pipe = missing ? popen(command.c_str(), "w") : nullptr;
  if (missing && !pipe) return 1;
  if (missing) std::printf("rendering %d frames of %dx%d ...\n", frames, cols, rows);
  std::fflush(stdout);
  const pano_test::Sphere sphere;
  std::vector<unsigned char> frame(size_t(cols) * rows);
  for (int i = 0; missing && i < frames; ++i) {
    sphere.Draw(truth[i], cols, rows, frame.data());
    if (std::fwrite(frame.data(), 1, frame.size(), pipe) != frame.size()) return 1;
  }
  if (pipe && pclose(pipe) != 0) return 1;

  const std::vector<double> probes = {2.5, 5, 10, 20};
  std::printf("%-24s %8s %8s %8s %8s   end error axis*angle (x pitch, y yaw, z roll) deg\n", "copy", "2.5 s",
              "5 s", "10 s", "20 s");
  const char* runs_env = std::getenv("ZOR_DRIFT_BENCH_RUNS");
  const int runs = runs_env ? std::max(1, std::atoi(runs_env)) : 1;
  for (int r = 0; r < runs; ++r) {
    for (const Copy& c : copies) {
      const std::string work = temp.Path(c.name + "-work" + std::to_string(r) + "/");
      fs::create_directories(work);
      const std::string config = work + "config.yaml";
      fs::copy_file(VSLAM_STAGED_CONFIG, config);
      const std::string video = path(c.name + ".mp4");
      Slam_Stabilizer run(video, video, work + "out.mp4", false, work + "tmp.mp4", VSLAM_STAGED_VOCABULARY, config, work);
      if (run.Run_Video_Slam() != 0) {
        std::printf("%-24s tracking failed\n", c.name.c_str());
        continue;
      }
      pano_test::PrintDrift(c.name, pano_test::MeasureDrift(work + "fusion_trajectory.txt", truth, probes));
    }
  }
  return 0;
}
