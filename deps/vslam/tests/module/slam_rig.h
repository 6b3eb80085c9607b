#pragma once

// The tracking, mapping and global optimisation modules wired as the system wires them, with
// the mapping and loop-closing threads, over equirectangular renders of the room.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include "vocabulary.h"
#include "camera/equirectangular.h"
#include "data/bow_database.h"
#include "data/map_database.h"
#include "feature/orb_extractor.h"
#include "feature/orb_params.h"
#include "global_optimization_module.h"
#include "mapping_module.h"
#include "tracking_module.h"
#include "renderer.h"
#include "scene.h"
#include "trajectory.h"

namespace vslam_test {

// The room with a pillar of 2.4 m square in its middle.
scene make_pillar_room(std::uint32_t seed);

// A room of 8 x 3 x 8 m with a block of 4 m square in its middle, full height: a corridor 2 m
// wide runs round the block, and each of its legs sees little of the others.
scene make_block_room(std::uint32_t seed);

// The poses rendered by a lens into a folder shared by the build's test processes; lens names
// the lens and its values for the folder's recipe. The images come back in order.
using lens_render = std::function<cv::Mat(const scene&, const Eigen::Matrix4d&, const render_noise&)>;
std::vector<cv::Mat> render_room_sequence_through(const std::string& name, const std::string& lens,
                                                  const trajectory& truth, const lens_render& render,
                                                  bool pillar = false);
// The poses rendered at cols × cols/2 into a folder shared by the build's test processes; the
// images come back in order.
std::vector<cv::Mat> render_room_sequence(const std::string& name, const trajectory& truth, int cols,
                                          bool pillar = false);

// The poses rendered at cols x cols/2 in the block room, into a shared folder as above.
std::vector<cv::Mat> render_block_room_sequence(const std::string& name, const trajectory& truth, int cols);

// A walk that eases in (slowly, for the two-view start), then goes on at full pace.
trajectory slow_start_walk(int num_frames, double fps);
// A circle of 2.1 m about a pillar in the room's middle, which hides the far side of the
// loop; frames_per_lap frames make one lap.
trajectory around_the_pillar(int frames_per_lap, int num_frames, double fps);

// Round the block along the middle of the corridor (a lap of 22.6 m) from the middle of a leg,
// with a light handheld sway: a slow first second, then step metres a frame, until length
// metres are walked.
trajectory around_the_block(double length, double step, double fps);

// A rendered sequence, made once per process.
struct rig_sequence {
    std::vector<cv::Mat> images;
    trajectory truth;
    int cols = 0;
    // Every step-th image of the first count, for the vocabulary.
    std::vector<cv::Mat> training(std::size_t step = 8, std::size_t count = 0) const;
};
// The slow-start walk: 150 frames at 640 x 320.
const rig_sequence& slow_walk();
// 430 frames around the pillar, 330 to the lap, at 640 x 320.
const rig_sequence& pillar_loop();

// Bounded waits of the threaded tests.
inline bool ready_within(const std::shared_future<void>& f, int ms) {
    return f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

template <typename F>
bool becomes_true_within(F f, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class slam_rig {
public:
    // The vocabulary is trained on the descriptors of the training images.
    slam_rig(int cols, const std::string& yaml_text, const std::vector<cv::Mat>& training_images);
    ~slam_rig();

    // Starts the mapping and loop-closing threads.
    void start(bool mapping = true, bool loop_closing = true);
    // Asks both threads to terminate, waits for them and joins them.
    void stop();

    // One image through tracking, as the facade feeds it.
    std::shared_ptr<Eigen::Matrix4d> feed(const cv::Mat& image, double timestamp);

    vslam::camera::equirectangular cam;
    vslam::feature::orb_params orb;
    vslam::feature::orb_extractor extractor;
    std::unique_ptr<bowvoc::Vocabulary> vocab;
    vslam::data::map_database map_db;
    std::unique_ptr<vslam::data::bow_database> bow_db;
    std::shared_ptr<vslam::config> cfg;
    std::unique_ptr<vslam::tracking_module> tracker;
    std::unique_ptr<vslam::mapping_module> mapper;
    std::unique_ptr<vslam::global_optimization_module> global_optimizer;

private:
    std::thread mapping_thread_;
    std::thread loop_thread_;
};

} // namespace vslam_test
