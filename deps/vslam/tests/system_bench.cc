// Benchmark of the system, in one run, each figure beside its yardstick:
//   - feed_monocular_frame per frame at 960 x 480 and 1920 x 960, beside the real-time budget of
//     the video rate (the walk through the room, paced at 30 fps);
//   - the peak memory of a walk of 3 minutes (5400 frames, 640 x 320), beside the bytes of the
//     map's own records (its saved MessagePack file);
//   - the trajectory write of 36 000 frames, beside as many lines written with plain std::fprintf.
// vslam_system_bench [walk seconds]. Built but not run by CTest.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <Eigen/Geometry>
#include <opencv2/imgproc.hpp>
#include <spdlog/spdlog.h>
#include <yaml-cpp/yaml.h>

#include "data/map_database.h"
#include "config.h"
#include "io/trajectory_io.h"
#include "renderer.h"
#include "scene.h"
#include "system.h"
#include "trajectory.h"
#include "zor_build_paths.h"

namespace {

// Times the trajectory writer and then a bare std::fprintf loop over the same number of lines,
// both to the same path.
void trajectory_write() {
    constexpr std::size_t num_frames = 36000;
    const std::string dir = std::filesystem::temp_directory_path().string();
    const std::string path = dir + "/vslam_system_bench_" + std::to_string(::getpid()) + ".txt";
    std::vector<double> timestamps;
    vslam::io::trajectory_io::rotations_t rotations;
    for (std::size_t i = 0; i < num_frames; ++i) {
        timestamps.push_back(i / 30.0);
        // Angles cycle from 0 to 0.006 rad, so the rotations are not all the identity.
        rotations.push_back(Eigen::AngleAxisd(0.001 * static_cast<double>(i % 7), Eigen::Vector3d::UnitY()).toRotationMatrix());
    }
    // No keyframes are added to this map, so the writer has just the timestamps and rotations to
    // work from.
    vslam::data::map_database map_db(15);
    vslam::io::trajectory_io trajectory(&map_db);

    const auto t0 = std::chrono::steady_clock::now();
    trajectory.save_frame_trajectory_with_f2f(path, "TUM", timestamps, rotations);
    const auto t1 = std::chrono::steady_clock::now();

    // Opening with "w" empties the file of the first run, so a single removal at the end clears up
    // after both.
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        std::printf("cannot write %s\n", path.c_str());
        return;
    }
    for (std::size_t i = 0; i < num_frames; ++i) {
        // Five numbers a line, a timestamp and four more, matching the fields of an orientation
        // line.
        std::fprintf(file, "%.15g %.15g %.15g %.15g %.15g\n", timestamps[i], 0.1, 0.2, 0.3, 0.9);
    }
    // Closing flushes the buffer, so it has to happen before t2 is taken for the write to be
    // counted in full.
    std::fclose(file);
    const auto t2 = std::chrono::steady_clock::now();
    std::remove(path.c_str());

    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("trajectory write of %zu frames: %.1f ms; std::fprintf of as many lines: %.1f ms\n", num_frames,
                ms(t1 - t0), ms(t2 - t1));
}

// The stabiliser's configuration with the camera at cols x cols / 2.
std::shared_ptr<vslam::config> configuration(int cols) {
    YAML::Node root = YAML::LoadFile(VSLAM_STAGED_CONFIG);
    root["Camera"]["cols"] = cols;
    // An equirectangular image spans 360 by 180 degrees, hence half as many rows as columns.
    root["Camera"]["rows"] = cols / 2;
    return std::make_shared<vslam::config>(root, VSLAM_STAGED_CONFIG);
}

// Peak resident memory of the process so far, in bytes.
std::size_t peak_rss() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // The kernel gives the figure in kB after the six characters of the label: a line with
            // 2048 kB returns 2097152. The value is a high-water mark and does not fall when
            // memory is freed.
            return static_cast<std::size_t>(std::stoul(line.substr(6))) * 1024;
        }
    }
    // Without that line the result is 0, which the callers print as it is.
    return 0;
}

// Renders one noisy view and widens it to three channels, the BGR input that the staged
// configuration expects. A different seed per frame keeps the noise from standing still in the
// image.
cv::Mat bgr_view(const vslam_test::scene& room, const Eigen::Matrix4d& pose_cw, int cols, std::uint32_t seed) {
    const cv::Mat grey = vslam_test::render_equirectangular(room, pose_cw, cols, cols / 2, {2.0, seed});
    cv::Mat bgr;
    cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

void feed_per_frame(int cols, const vslam_test::scene& room) {
    const auto truth = vslam_test::handheld_walk(90, 30.0, 7);
    std::vector<cv::Mat> images;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        // All frames are rendered before the clock starts, so that rendering neither counts in the
        // timings nor delays the pacing.
        images.push_back(bgr_view(room, truth[i].pose_cw, cols, static_cast<std::uint32_t>(i + 1)));
    }
    vslam::system sys(configuration(cols), VSLAM_STAGED_VOCABULARY);
    sys.startup();
    std::vector<double> ms;
    std::size_t tracked = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < images.size(); ++i) {
        // Waiting for an absolute time keeps the pace from drifting. If a frame overruns its 33
        // ms, the next one starts at once until the lost time is made up.
        std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long>(truth[i].timestamp * 1e6)));
        const auto t0 = std::chrono::steady_clock::now();
        // A null pose means that the frame was not tracked.
        tracked += sys.feed_monocular_frame(images[i], truth[i].timestamp) ? 1 : 0;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    sys.shutdown();
    double sum = 0.0;
    for (const double m : ms) {
        sum += m;
    }
    // Sorting lets the percentiles be read by index: of 90 frames the median is entry 45, the 95th
    // percentile entry 85 and the worst entry 89.
    std::sort(ms.begin(), ms.end());
    std::printf("feed_monocular_frame at %d x %d (%zu frames, %zu tracked): mean %.1f ms, median %.1f ms, 95th %.1f ms, "
                "worst %.1f ms; real-time budget at 30 fps: %.1f ms\n",
                cols, cols / 2, ms.size(), tracked, sum / ms.size(), ms[ms.size() / 2], ms[ms.size() * 95 / 100],
                ms.back(), 1000.0 / 30.0);
}

// A wander through the room, rendered frame by frame as it is fed.
void walk_memory(double seconds, const vslam_test::scene& room) {
    const int cols = 640;
    // The default of 180 s gives 5400 frames.
    const auto frames = static_cast<std::size_t>(seconds * 30.0);
    vslam::system sys(configuration(cols), VSLAM_STAGED_VOCABULARY);
    // Taken after construction, so what the system loads there, such as the vocabulary, belongs to
    // the figure before the walk.
    const std::size_t before = peak_rss();
    sys.startup();
    std::size_t tracked = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = i / 30.0;
        // The three sines have different periods, so the path keeps reaching new places. It stays
        // within 1.5 m in x, 0.1 m in y and -1.5 to 0.9 m in z.
        const Eigen::Vector3d centre(1.5 * std::sin(0.21 * t), 0.1 * std::sin(0.7 * t), 1.2 * std::sin(0.13 * t + 1.0) - 0.3);
        const Eigen::Matrix3d rot_wc = Eigen::AngleAxisd(0.6 * std::sin(0.1 * t), Eigen::Vector3d::UnitY()).toRotationMatrix();
        // Each image is released after its turn; keeping 5400 of them would swamp the peak being
        // measured. Rendering comes before the wait, so it uses up part of the frame's interval
        // but is not added to it.
        const cv::Mat image = bgr_view(room, vslam_test::pose_from(rot_wc, centre), cols, static_cast<std::uint32_t>(i + 1));
        std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long>(t * 1e6)));
        tracked += sys.feed_monocular_frame(image, t) ? 1 : 0;
    }
    sys.shutdown();
    // Read before the map is saved, so that the buffers of the save cannot raise the peak.
    const std::size_t after = peak_rss();
    const std::string path = std::filesystem::temp_directory_path().string() + "/vslam_system_bench_" +
                             std::to_string(::getpid()) + ".msgpack";
    sys.save_map_database(path);
    // If no file was written, the size is reported as 0.
    const auto map_bytes = std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0;
    std::remove(path.c_str());
    std::printf("walk of %.0f s (%zu frames at %d x %d, %zu tracked; %u keyframes, %u landmarks): peak memory %.1f MiB "
                "(%.1f MiB before the walk, %.1f MiB added); the map's own records (MessagePack file): %.1f MiB\n",
                seconds, frames, cols, cols / 2, tracked, sys.map_db->get_num_keyframes(), sys.map_db->get_num_landmarks(),
                after / 1048576.0, before / 1048576.0, (after - before) / 1048576.0, map_bytes / 1048576.0);
}

} // namespace

int main(int argc, char** argv) {
    // atof turns text that is not a number into 0, which makes a walk without frames.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 180.0;
    // Keeps routine log lines out of the printed figures and out of the timed calls.
    spdlog::set_level(spdlog::level::warn);
    const auto room = vslam_test::make_room(11);
    // Memory first, so that the larger frames below do not set the peak.
    walk_memory(seconds, room);
    feed_per_frame(960, room);
    feed_per_frame(1920, room);
    trajectory_write();
    return 0;
}
