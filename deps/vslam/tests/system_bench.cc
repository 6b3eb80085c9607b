// Benchmark of the trajectory write through the system beside as many lines written with
// plain std::fprintf. Built but not run by CTest.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <Eigen/Geometry>

#include "data/map_database.h"
#include "io/trajectory_io.h"

int main() {
    constexpr std::size_t num_frames = 36000;
    const std::string dir = std::filesystem::temp_directory_path().string();
    const std::string path = dir + "/vslam_system_bench_" + std::to_string(::getpid()) + ".txt";
    std::vector<double> timestamps;
    vslam::io::trajectory_io::rotations_t rotations;
    for (std::size_t i = 0; i < num_frames; ++i) {
        timestamps.push_back(i / 30.0);
        rotations.push_back(Eigen::AngleAxisd(0.001 * static_cast<double>(i % 7), Eigen::Vector3d::UnitY()).toRotationMatrix());
    }
    vslam::data::map_database map_db(15);
    vslam::io::trajectory_io trajectory(&map_db);

    const auto t0 = std::chrono::steady_clock::now();
    trajectory.save_frame_trajectory_with_f2f(path, "TUM", timestamps, rotations);
    const auto t1 = std::chrono::steady_clock::now();

    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return 1;
    }
    for (std::size_t i = 0; i < num_frames; ++i) {
        std::fprintf(file, "%.15g %.15g %.15g %.15g %.15g\n", timestamps[i], 0.1, 0.2, 0.3, 0.9);
    }
    std::fclose(file);
    const auto t2 = std::chrono::steady_clock::now();
    std::remove(path.c_str());

    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("trajectory write of %zu frames: %.1f ms; std::fprintf of as many lines: %.1f ms\n", num_frames,
                ms(t1 - t0), ms(t2 - t1));
    return 0;
}
