// One run of each phase of the panoramic stabiliser on an 8 s 1920 x 960
// walk (tracking on its 960 x 480 copy), frames per second beside the video
// rate, and Debian's ffmpeg on the same frames: v360 turning each frame, and
// the two vid.stab passes beside the whole run. Then the stop: whole runs
// stopped in each of their phases (and the CPU rendering on its own), the
// time from Suspend to the run's return beside the 300 ms goal.
// ZOR_STAB_BENCH_STOP_ONLY=1: the tracking (for the trajectory) and the stops only.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "fixture.h"
#include "gui_process.h"
#include "pano_clip.h"
#include "run_slam_stabilizer.h"
#include "zor_build_paths.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double TimeCommand(const std::string& command) {
  const auto start = Clock::now();
  if (std::system((command + " > /dev/null 2>&1").c_str()) != 0) std::printf("  (failed: %s)\n", command.c_str());
  return Since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const Torvik::test::GuiProcess gui(argc, argv);
  if (!gui.ok()) return 1;

  const int frames = 240;
  const double fps = 30;
  std::printf("making the 8 s 1920 x 960 walk (once per build folder)...\n");
  const auto& walk = pano_test::Clip({1920, 960, frames, 30, 1, true, true});
  struct {
    std::string video;
  } clip{pano_test::SphericalCopy(walk)};
  if (clip.video.empty()) return 1;
  fftest::TempDir dir;
  const std::string low = dir.Path("low-export.mp4");
  if (!fftest::RunFfmpegTool({"-i", clip.video, "-vf", "scale=960:480", "-c:v", "libx264", "-preset", "veryfast", "-c:a",
                              "copy", low}))
    return 1;
  const std::string work = dir.Path("");
  const std::string config = dir.Path("config.yaml");
  const std::string output = dir.Path("stab.mp4");
  auto make = [&](bool gpu, const std::string& temp) {
    fs::copy_file(VSLAM_STAGED_CONFIG, config, fs::copy_options::overwrite_existing);
    return std::make_unique<Slam_Stabilizer>(clip.video, low, output, gpu, temp, VSLAM_STAGED_VOCABULARY, config, work);
  };
  std::printf("video rate %.0f fps, %d frames\n", fps, frames);
  const char* stop_only_env = std::getenv("ZOR_STAB_BENCH_STOP_ONLY");
  const bool stop_only = stop_only_env && std::string(stop_only_env) == "1";

  // Tracking, then both renderings from copies of one trajectory, then the remux.
  auto s = make(true, dir.Path("stab_tmp.mp4"));
  auto start = Clock::now();
  if (s->Run_Video_Slam() != 0) return 1;
  const double tracking = Since(start);
  std::printf("tracking (960 x 480):     %6.1f fps  (%.2f s; paced to %.0f fps)\n", frames / tracking, tracking, fps);
  const std::string trajectory = work + "fusion_trajectory.txt";
  fs::copy_file(trajectory, dir.Path("kept.txt"));

  double whole = tracking;
  if (!stop_only) {
    start = Clock::now();
    if (s->Run_Video_Stabilize_DUNA() != 0) return 1;
    const double gpu = Since(start);
    std::printf("GPU rendering (1920x960): %6.1f fps  (%.2f s)\n", frames / gpu, gpu);

    auto cpu_run = make(false, dir.Path("cpu_tmp.mp4"));
    fs::copy_file(dir.Path("kept.txt"), trajectory, fs::copy_options::overwrite_existing);
    start = Clock::now();
    if (cpu_run->Run_Video_Stabilize() != 0) return 1;
    const double cpu = Since(start);
    std::printf("CPU rendering (1920x960): %6.1f fps  (%.2f s)\n", frames / cpu, cpu);

    start = Clock::now();
    if (s->Combine_Video_Audio() != 0) return 1;
    const double remux = Since(start);
    std::printf("remux:                    %6.1f fps  (%.3f s)\n", frames / remux, remux);
    whole = tracking + gpu + remux;
    std::printf("whole run (GPU):          %6.1f fps  (%.2f s)\n", frames / whole, whole);
  }

  // The stop: Suspend from another thread once the run's progress is that far into a phase.
  struct Stopped {
    int result;
    double ms;
  };
  auto stop_at = [](double progress, Slam_Stabilizer& run, const std::function<int()>& body) {
    std::atomic<bool> ended{false};
    auto future = std::async(std::launch::async, [&] {
      const int r = body();
      ended = true;
      return r;
    });
    while (!ended && run.Get_Process_Percent() <= progress) std::this_thread::yield();
    const auto stop = Clock::now();
    run.Suspend();
    const int result = future.get();
    return Stopped{result, Since(stop) * 1000};
  };
  auto report = [](const char* phase, const Stopped& stopped) {
    if (stopped.result == 5)
      std::printf("stop in %-22s the run returned %6.1f ms after Suspend (goal 300 ms)\n", phase, stopped.ms);
    else
      std::printf("stop in %-22s not taken: the run returned %d, %.1f ms after Suspend\n", phase, stopped.result,
                  stopped.ms);
  };
  // Progress: tracking 0 to 0.49, rendering to 0.98, the remux to 1.
  const struct {
    const char* phase;
    double progress;
  } stops[] = {{"tracking", 0.245}, {"GPU rendering", 0.735}, {"remux", 0.98}};
  for (const auto& stop : stops) {
    auto run = make(true, dir.Path("stop_tmp.mp4"));
    report(stop.phase, stop_at(stop.progress, *run, [&] { return run->Run_Slam_Stabilize(); }));
  }
  {
    fs::copy_file(dir.Path("kept.txt"), trajectory, fs::copy_options::overwrite_existing);
    auto run = make(false, dir.Path("stop_tmp.mp4"));
    report("CPU rendering (alone)", stop_at(0.245, *run, [&] { return run->Run_Video_Stabilize(); }));
  }
  fs::remove(trajectory);
  if (stop_only) return 0;

  const std::string q = "'" + clip.video + "'";
  const double v360 = TimeCommand("ffmpeg -v error -y -i " + q +
                                  " -an -vf v360=e:e:yaw=10:pitch=3:roll=2 -c:v libx264 -preset veryfast '" +
                                  dir.Path("v360.mp4") + "'");
  std::printf("ffmpeg v360=e:e (turn + encode): %6.1f fps  (%.2f s)\n", frames / v360, v360);
  const std::string trf = dir.Path("transforms.trf");
  const double detect = TimeCommand("ffmpeg -v error -y -i " + q + " -vf vidstabdetect=shakiness=10:accuracy=15:result='" +
                                    trf + "' -f null -");
  const double transform = TimeCommand("ffmpeg -v error -y -i " + q + " -vf vidstabtransform=smoothing=30:optzoom=0:input='" +
                                       trf + "' -c:v libx264 -preset veryfast -c:a copy '" + dir.Path("vidstab.mp4") + "'");
  std::printf("ffmpeg vid.stab: detect %.2f s + transform %.2f s = %.2f s (%.1f fps) beside the whole run %.2f s\n", detect,
              transform, detect + transform, frames / (detect + transform), whole);
  return 0;
}
