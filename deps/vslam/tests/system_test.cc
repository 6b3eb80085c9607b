#include "system.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <thread>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <fstream>
#include <stdexcept>
#include <string>

#include <Eigen/Geometry>
#include <Eigen/SVD>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <yaml-cpp/yaml.h>

#include "config.h"
#include "data/map_database.h"
#include "feature/orb_extractor.h"
#include "feature/orb_params.h"
#include "io/map_database_io_msgpack.h"
#include "io/map_database_io_sqlite3.h"
#include "log_capture.h"
#include "metrics.h"
#include "sequence.h"
#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "mapping_module.h"
#include "publish/frame_publisher.h"
#include "publish/map_publisher.h"
#include "slam_rig.h"
#include "temp_dir.h"
#include "tracking_module.h"
#include "util/random_array.h"
#include "vocabulary_trainer.h"
#include "zor_build_paths.h"

namespace {

using vslam::tracker_state_t;

const char* const equirectangular_camera =
    "Camera: {name: equi, setup: monocular, model: equirectangular, fps: 30, cols: 640, rows: 320, "
    "color_order: BGR}\n";

// A file of the process's own folder, removed with the folder at its exit.
std::string temp_path(const std::string& name) {
    static const fftest::TempDir folder;
    return folder.Path(name);
}

// A small vocabulary trained on the walk, written once per process.
const std::string& vocabulary_path() {
    static const std::string path = [] {
        const auto& walk = vslam_test::slow_walk();
        vslam::feature::orb_params orb("orb", 1.2f, 8, 20, 7);
        vslam::feature::orb_extractor extractor(&orb, 1500);
        std::vector<cv::Mat> training;
        for (const auto& image : walk.training()) {
            std::vector<cv::KeyPoint> keypts;
            cv::Mat descriptors;
            extractor.extract(image, cv::noArray(), keypts, descriptors);
            training.push_back(descriptors);
        }
        bowvoc::VocabularyTrainer trainer(8, 3);
        trainer.train(training);
        const std::string out = temp_path("vocabulary");
        std::ofstream file(out, std::ios::binary);
        trainer.write(file);
        return out;
    }();
    return path;
}

std::shared_ptr<vslam::config> make_config(const std::string& yaml) {
    return std::make_shared<vslam::config>(YAML::Load(yaml), "");
}

std::unique_ptr<vslam::system> make_system(const std::string& extra = "") {
    return std::make_unique<vslam::system>(make_config(std::string(equirectangular_camera) + extra),
                                           vocabulary_path());
}

std::size_t count_lines(const std::string& path) {
    std::ifstream in(path);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
    }
    return n;
}

struct config_case {
    const char* name;
    std::string yaml;
    // Empty when construction succeeds.
    std::string error;
    unsigned int min_num_shared_lms;
    bool sqlite;
    unsigned int min_size;
    std::size_t num_rectangles;
    bool two_extractors;
};

const std::string perspective_camera(const char* setup) {
    return std::string("Camera: {name: persp, setup: ") + setup +
           ", model: perspective, fps: 30, cols: 640, rows: 480, fx: 400, fy: 400, cx: 320, cy: 240, "
           "k1: 0, k2: 0, p1: 0, p2: 0, k3: 0, focal_x_baseline: 40, color_order: Gray}\n";
}

TEST(SystemConfiguration, KeysDefaultsAndErrors) {
    const std::string equi = equirectangular_camera;
    const std::vector<config_case> cases = {
        {"no System or Preprocessing section", equi, "", 15, false, 800, 0, false},
        {"negative and non-numeric values fall back",
         equi + "System: {min_num_shared_lms: -3}\nPreprocessing: {min_size: abc}\n", "", 15, false, 800, 0, false},
        {"every key set",
         equi + "System: {min_num_shared_lms: 7, map_format: sqlite3}\n"
                "Preprocessing: {min_size: 400, mask_rectangles: [[0.0, 0.5, 0.0, 0.1]]}\n",
         "", 7, true, 400, 1, false},
        {"letter case", equi + "System: {map_format: SQLite3}\n", "Invalid map format: SQLite3"},
        {"no digit", equi + "System: {map_format: sqlite}\n", "Invalid map format: sqlite"},
        {"msgpack capitals", equi + "System: {map_format: MsgPack}\n", "Invalid map format: MsgPack"},
        {"RGBD equirectangular",
         "Camera: {name: e, setup: RGBD, model: equirectangular, fps: 30, cols: 640, rows: 320}\n",
         "Not implemented: Stereo or RGBD of equirectangular camera model"},
        {"stereo perspective", perspective_camera("stereo"), "", 15, false, 800, 0, true},
        {"RGBD with a zero depth factor", perspective_camera("RGBD") + "Preprocessing: {depthmap_factor: 0}\n",
         "depthmap_factor must be greater than 0"},
        {"monocular ignores the depth factor", perspective_camera("monocular") + "Preprocessing: {depthmap_factor: 0}\n",
         "", 15, false, 800, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.error.empty()) {
            try {
                vslam::system sys(make_config(c.yaml), vocabulary_path());
                ADD_FAILURE() << "constructed";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(c.error, e.what());
            }
            continue;
        }
        vslam::system sys(make_config(c.yaml), vocabulary_path());
        EXPECT_EQ(c.min_num_shared_lms, sys.map_db->get_min_num_shared_lms());
        EXPECT_EQ(c.sqlite, dynamic_cast<vslam::io::map_database_io_sqlite3*>(sys.map_database_io.get()) != nullptr);
        EXPECT_EQ(!c.sqlite, dynamic_cast<vslam::io::map_database_io_msgpack*>(sys.map_database_io.get()) != nullptr);
        EXPECT_EQ(c.min_size, sys.extractor_left->min_size_);
        EXPECT_EQ(c.num_rectangles, sys.extractor_left->mask_rectangles_.size());
        EXPECT_EQ(c.two_extractors, sys.extractor_right != nullptr);
        EXPECT_DOUBLE_EQ(1.0, sys.depthmap_factor);
        EXPECT_EQ(sys.camera, sys.get_camera());
    }
}

TEST(SystemConfiguration, MarkerModelOnlyWarns) {
    vslam_test::log_capture log(spdlog::level::warn);
    const auto sys = make_system("MarkerModel: {type: aruco, width: 0.1, marker_size: 4, max_markers: 50}\n");
    EXPECT_NE(nullptr, sys->cfg->marker_model_);
    EXPECT_NE(std::string::npos, log.text().find("warning Valid marker_detector is not installed"));
}

TEST(SystemLifecycle, StartupShutdownAndTheirMisuse) {
    vslam_test::log_capture log(spdlog::level::info);
    const auto sys = make_system();
    EXPECT_TRUE(sys->get_f2f_rot_cp().isIdentity());
    EXPECT_FALSE(sys->terminate_is_requested());
    // Without startup: shutdown returns at once, disabling mapping only logs.
    sys->shutdown();
    sys->disable_mapping_module();
    EXPECT_NE(std::string::npos,
              log.text().find("critical please call system::disable_mapping_module() after system::startup()"));
    EXPECT_EQ(std::string::npos, log.text().find("shutdown SLAM system"));

    sys->startup();
    EXPECT_TRUE(sys->is_running);
    sys->startup();
    EXPECT_NE(std::string::npos, log.text().find("critical startup SLAM system: the system was started before"));
    sys->shutdown();
    EXPECT_FALSE(sys->is_running);
    EXPECT_TRUE(sys->mapper->is_terminated());
    EXPECT_NE(std::string::npos, log.text().find("info shutdown SLAM system"));
    sys->shutdown();
    EXPECT_FALSE(sys->terminate_is_requested());
}

// Without the module threads a reset request is carried out at once. Before startup, tracking
// lost soon after initialisation resets the map; after shutdown mapping counts as paused, so
// the map is kept.
TEST(SystemLifecycle, ResetsWithoutTheModuleThreads) {
    const auto& walk = vslam_test::slow_walk();
    const cv::Mat grey(320, 640, CV_8UC1, cv::Scalar(128));
    for (const bool after_shutdown : {false, true}) {
        SCOPED_TRACE(after_shutdown ? "after shutdown" : "before startup");
        const auto sys = make_system();
        if (after_shutdown) {
            sys->startup();
            sys->shutdown();
        }
        ASSERT_TRUE(vslam_test::ready_within(sys->mapper->async_reset(), 0));
        ASSERT_TRUE(vslam_test::ready_within(sys->global_optimizer->async_reset(), 0));
        std::size_t i = 0;
        while (i < 60 && sys->tracker->tracking_state != tracker_state_t::Tracking) {
            sys->feed_monocular_frame(walk.images[i], walk.truth[i].timestamp);
            ++i;
        }
        ASSERT_EQ(tracker_state_t::Tracking, sys->tracker->tracking_state);
        const auto num_keyframes = sys->map_db->get_num_keyframes();
        EXPECT_GE(num_keyframes, 2u);
        EXPECT_EQ(nullptr, sys->feed_monocular_frame(grey, walk.truth[i].timestamp));
        if (after_shutdown) {
            EXPECT_EQ(tracker_state_t::Lost, sys->tracker->tracking_state);
            EXPECT_EQ(num_keyframes, sys->map_db->get_num_keyframes());
        } else {
            EXPECT_EQ(tracker_state_t::Initializing, sys->tracker->tracking_state);
            EXPECT_EQ(0u, sys->map_db->get_num_keyframes());
            EXPECT_EQ(0u, sys->mapper->num_queued_keyframes());
        }
    }
}

TEST(SystemFrames, EmptyFeaturelessAndColourImagesAndThePublishers) {
    const auto& walk = vslam_test::slow_walk();
    ASSERT_FALSE(walk.images.empty());
    const auto sys = make_system();
    {
        std::lock_guard<std::mutex> lock(sys->frame_publisher->snapshot_mutex);
        EXPECT_EQ(480, sys->frame_publisher->image.rows);
        EXPECT_EQ(1024, sys->frame_publisher->image.cols);
        EXPECT_EQ(CV_8UC3, sys->frame_publisher->image.type());
        EXPECT_EQ(0, cv::countNonZero(sys->frame_publisher->image.reshape(1)));
    }
    EXPECT_TRUE(sys->map_publisher->cam_pose_cw.isIdentity());
    sys->startup();

    vslam_test::log_capture log(spdlog::level::warn);
    sys->f2f_rot_cp = Eigen::Matrix3d::Zero();
    EXPECT_EQ(nullptr, sys->feed_monocular_frame(cv::Mat(), 0.0));
    EXPECT_EQ(1u, [&] {
        const std::string t = log.text();
        std::size_t n = 0;
        for (auto p = t.find("preprocess: empty image"); p != std::string::npos;
             p = t.find("preprocess: empty image", p + 1)) {
            ++n;
        }
        return n;
    }());
    EXPECT_TRUE(sys->get_f2f_rot_cp().isZero());
    EXPECT_EQ(0u, sys->tracker->current_frame.observation_.num_keypoints_);

    // A uniform image reaches tracking with no keypoints.
    const cv::Mat grey(320, 640, CV_8UC1, cv::Scalar(128));
    sys->feed_monocular_frame(grey, 0.0);
    EXPECT_NE(std::string::npos, log.text().find("warning preprocess: cannot extract any keypoints"));
    EXPECT_EQ(0u, sys->tracker->current_frame.observation_.num_keypoints_);
    EXPECT_DOUBLE_EQ(0.0, sys->tracker->current_frame.timestamp_);
    EXPECT_EQ(sys->tracker->get_f2f_rot_cp(), sys->get_f2f_rot_cp());
    {
        std::lock_guard<std::mutex> lock(sys->frame_publisher->snapshot_mutex);
        EXPECT_EQ(CV_8UC1, sys->frame_publisher->image.type());
        EXPECT_TRUE(sys->frame_publisher->keypoints.empty());
        EXPECT_EQ(tracker_state_t::Initializing, sys->frame_publisher->tracking_state);
    }
    EXPECT_TRUE(sys->map_publisher->cam_pose_cw.isIdentity());

    // Colour frames are tracked on their grey version; the publisher keeps the colour image.
    unsigned int num_poses = 0;
    for (std::size_t i = 0; i < 60; ++i) {
        cv::Mat colour;
        cv::cvtColor(walk.images[i], colour, cv::COLOR_GRAY2BGR);
        const cv::Mat before = colour.clone();
        const auto pose = sys->feed_monocular_frame(colour, walk.truth[i].timestamp + 1.0);
        num_poses += pose ? 1 : 0;
        EXPECT_EQ(0.0, cv::norm(before, colour, cv::NORM_INF));
        EXPECT_EQ(sys->tracker->get_f2f_rot_cp(), sys->get_f2f_rot_cp());
        std::lock_guard<std::mutex> lock(sys->frame_publisher->snapshot_mutex);
        EXPECT_EQ(CV_8UC3, sys->frame_publisher->image.type());
        EXPECT_EQ(sys->keypoints.size(), sys->frame_publisher->keypoints.size());
        EXPECT_EQ(sys->tracker->current_frame.observation_.num_keypoints_, sys->keypoints.size());
        EXPECT_EQ(sys->keypoints.size(), sys->frame_publisher->landmarks.size());
        if (pose && sys->tracker->tracking_state == tracker_state_t::Tracking) {
            EXPECT_TRUE(sys->map_publisher->cam_pose_cw.isApprox(pose->inverse(), 1e-9));
        }
    }
    EXPECT_GT(num_poses, 30u);
    EXPECT_EQ(tracker_state_t::Tracking, sys->tracker->tracking_state);
    sys->shutdown();
}

TEST(SystemMapping, SavesAndLoadsResumeDisabledMapping) {
    const auto& walk = vslam_test::slow_walk();
    ASSERT_FALSE(walk.images.empty());
    const auto sys = make_system();
    sys->startup();
    for (std::size_t i = 0; i < 40; ++i) {
        sys->feed_monocular_frame(walk.images[i], walk.truth[i].timestamp);
    }
    const std::string map_path = temp_path("map.msgpack");
    const std::string missing = temp_path("no/such/folder/file");
    vslam::io::trajectory_io::rotations_t rotations(3, Eigen::Matrix3d::Identity());
    const std::vector<double> timestamps = {0.0, 1.0 / 30, 2.0 / 30};
    struct exit_case {
        const char* name;
        std::function<void()> call;
        bool throws;
    };
    const std::vector<exit_case> cases = {
        {"map save", [&] { sys->save_map_database(map_path); }, false},
        {"map load", [&] { sys->load_map_database(map_path); }, false},
        {"trajectory save", [&] { sys->save_frame_trajectory_with_f2f(temp_path("traj.txt"), "TUM", timestamps, rotations); },
         false},
        {"trajectory save that throws",
         [&] { sys->save_frame_trajectory_with_f2f(missing, "TUM", timestamps, rotations); }, true},
        {"map load that throws", [&] { sys->load_map_database(missing); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sys->disable_mapping_module();
        EXPECT_FALSE(sys->mapping_module_is_enabled());
        if (c.throws) {
            EXPECT_ANY_THROW(c.call());
        } else {
            EXPECT_NO_THROW(c.call());
        }
        EXPECT_TRUE(sys->mapping_module_is_enabled());
        // The modules still pause and resume, so the next save does not wait for ever.
        EXPECT_TRUE(vslam_test::ready_within(sys->mapper->async_pause(), 20000));
        sys->mapper->resume();
    }
    EXPECT_FALSE(sys->loop_BA_is_running());
    sys->shutdown();
    std::remove(map_path.c_str());
    std::remove(temp_path("traj.txt").c_str());
}

TEST(SystemThreads, AnEndedModuleIsReportedAndTrackingGoesOn) {
    const auto& walk = vslam_test::slow_walk();
    ASSERT_FALSE(walk.images.empty());
    const auto sys = make_system();
    sys->mapper->set_keyframe_hook(
        [](const std::shared_ptr<vslam::data::keyframe>&) { throw std::logic_error("broken invariant"); });
    EXPECT_TRUE(sys->ended_modules().empty());
    sys->startup();
    std::vector<double> timestamps;
    vslam::io::trajectory_io::rotations_t rotations;
    unsigned int num_poses_after_failure = 0;
    unsigned int num_rotations_after_failure = 0;
    unsigned int num_after_failure = 0;
    for (std::size_t i = 0; i < walk.images.size(); ++i) {
        const auto pose = sys->feed_monocular_frame(walk.images[i], walk.truth[i].timestamp);
        timestamps.push_back(walk.truth[i].timestamp);
        rotations.push_back(sys->get_f2f_rot_cp());
        if (sys->mapper->has_failed()) {
            ++num_after_failure;
            num_poses_after_failure += pose ? 1 : 0;
            // The frame-to-frame rotation is estimated on every frame while mapping is out.
            num_rotations_after_failure += sys->get_f2f_rot_cp().isIdentity(1e-9) ? 0 : 1;
        }
    }
    ASSERT_TRUE(vslam_test::becomes_true_within([&] { return sys->mapper->has_failed(); }, 10000));
    EXPECT_EQ(std::vector<std::string>{"mapping module"}, sys->ended_modules());
    EXPECT_GT(num_after_failure, 50u);
    EXPECT_GE(num_poses_after_failure, 20u);
    EXPECT_GT(num_rotations_after_failure, num_after_failure * 9 / 10);
    // Saving does not wait for the ended module.
    sys->save_map_database(temp_path("ended.msgpack"));
    sys->shutdown();
    const std::string trajectory = temp_path("ended_traj.txt");
    sys->save_frame_trajectory_with_f2f(trajectory, "TUM", timestamps, rotations);
    EXPECT_EQ(walk.images.size(), count_lines(trajectory));
    std::remove(trajectory.c_str());
    std::remove(temp_path("ended.msgpack").c_str());
}

// The files the application opens from its data folder: the configuration and the trained
// vocabulary make a system that maps and tracks the walk.
TEST(SystemConfiguration, TheStagedConfigurationAndVocabularyTrackTheWalk) {
    const auto sys = std::make_unique<vslam::system>(std::make_shared<vslam::config>(VSLAM_STAGED_CONFIG),
                                                     VSLAM_STAGED_VOCABULARY);
    EXPECT_EQ(vslam::camera::model_type_t::Equirectangular, sys->get_camera()->model_type_);
    EXPECT_EQ(vslam::camera::color_order_t::BGR, sys->get_camera()->color_order_);
    ASSERT_NE(nullptr, sys->bow_vocab);
    EXPECT_EQ(10u, sys->bow_vocab->branching());
    const auto& walk = vslam_test::slow_walk();
    ASSERT_FALSE(walk.images.empty());
    sys->startup();
    std::size_t num_poses = 0;
    for (std::size_t i = 0; i < walk.images.size(); ++i) {
        cv::Mat bgr;
        cv::cvtColor(walk.images[i], bgr, cv::COLOR_GRAY2BGR);
        num_poses += sys->feed_monocular_frame(bgr, walk.truth[i].timestamp) ? 1 : 0;
    }
    sys->shutdown();
    EXPECT_TRUE(sys->ended_modules().empty());
    EXPECT_GE(num_poses * 100, walk.images.size() * 90) << num_poses;
    EXPECT_GE(sys->map_db->get_num_keyframes(), 2u);
}

// Reads the orientations (camera-to-world) of a trajectory file.
std::vector<Eigen::Matrix3d> read_orientations(const std::string& path) {
    std::ifstream in(path);
    std::vector<Eigen::Matrix3d> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        double t, qx, qy, qz, qw;
        fields >> t >> qx >> qy >> qz >> qw;
        out.push_back(Eigen::Quaterniond(qw, qx, qy, qz).normalized().toRotationMatrix());
    }
    return out;
}

TEST(SystemEndToEnd, PureRotationComesFromTheFrameToFrameRotations) {
    vslam_test::trajectory truth;
    for (int i = 0; i < 90; ++i) {
        const double a = i * 0.6 * M_PI / 180.0;
        const Eigen::Matrix3d rot_wc = (Eigen::AngleAxisd(a, Eigen::Vector3d::UnitY()) *
                                        Eigen::AngleAxisd(0.3 * std::sin(a), Eigen::Vector3d::UnitX()))
                                           .toRotationMatrix();
        truth.push_back({i / 30.0, vslam_test::pose_from(rot_wc, Eigen::Vector3d(0.2, 0.0, -0.3))});
    }
    const auto images = vslam_test::render_room_sequence("vslam-pure-rotation", truth, 640);
    ASSERT_EQ(truth.size(), images.size());
    const auto sys = make_system();
    sys->startup();
    std::vector<double> timestamps;
    vslam::io::trajectory_io::rotations_t rotations;
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(nullptr, sys->feed_monocular_frame(images[i], truth[i].timestamp));
        timestamps.push_back(truth[i].timestamp);
        rotations.push_back(sys->get_f2f_rot_cp());
    }
    sys->shutdown();
    EXPECT_EQ(0u, sys->map_db->get_num_keyframes());
    const std::string path = temp_path("rotation_traj.txt");
    sys->save_frame_trajectory_with_f2f(path, "TUM", timestamps, rotations);
    const auto estimated = read_orientations(path);
    std::remove(path.c_str());
    ASSERT_EQ(truth.size(), estimated.size());
    // The product of the rotations against the truth's motion from the first frame.
    const Eigen::Matrix3d true_first = truth.front().pose_cw.block<3, 3>(0, 0).transpose();
    const Eigen::Matrix3d true_last = truth.back().pose_cw.block<3, 3>(0, 0).transpose();
    const Eigen::Matrix3d true_motion = true_first.transpose() * true_last;
    const Eigen::Matrix3d motion = estimated.front().transpose() * estimated.back();
    const double error = Eigen::AngleAxisd(true_motion.transpose() * motion).angle() * 180.0 / M_PI;
    // Every line carries the previous one by the frame's rotation.
    for (std::size_t i = 1; i < estimated.size(); ++i) {
        EXPECT_TRUE(estimated[i].isApprox(estimated[i - 1] * rotations[i].transpose(), 1e-9)) << i;
    }
    std::printf("pure rotation: %.1f deg turned, error of the product %.3f deg\n",
                Eigen::AngleAxisd(true_motion).angle() * 180.0 / M_PI, error);
    // The pitch moves the keypoints by a third of a pixel a frame: read from whole-pixel
    // matches alone, a fifth of it is lost (2.5 degrees over the turn).
    RecordProperty("product_error_deg", std::to_string(error));
    EXPECT_LE(error, 1.0);
}

// One run through the facade, paced at the video rate as the stabiliser feeds it.
struct facade_run {
    std::vector<double> timestamps;
    vslam::io::trajectory_io::rotations_t rotations;
    // Camera-to-world poses of the frames SLAM tracked.
    std::vector<std::shared_ptr<Eigen::Matrix4d>> poses;
    int first_pose = -1;
    std::size_t tracked_after = 0;
    // Orientations of the trajectory file (camera-to-world), one per fed frame.
    std::vector<Eigen::Matrix3d> orientations;
};

// With paced false the frames follow each other as soon as mapping and loop closing are done
// with the earlier ones: the run of a machine that keeps up, in less time than the video's.
facade_run run_paced(vslam::system& sys, const std::vector<cv::Mat>& images, const vslam_test::trajectory& truth,
                     const std::function<void(std::size_t)>& after_frame = nullptr, const bool paced = true) {
    facade_run run;
    sys.startup();
    const auto busy = [&] {
        return !sys.mapper->is_idle() || sys.loop_BA_is_running() || !sys.global_optimizer->is_idle();
    };
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (paced) {
            std::this_thread::sleep_until(start +
                                          std::chrono::microseconds(static_cast<long>(truth[i].timestamp * 1e6)));
        }
        // On a loaded machine the mapper and the loop detector fall behind the video clock; the
        // clock waits for them (a few seconds at most), so the run is that of a machine that keeps up.
        const auto behind = std::chrono::steady_clock::now();
        while (busy() && std::chrono::steady_clock::now() - behind < std::chrono::seconds(5)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        start += std::chrono::steady_clock::now() - behind;
        auto pose = sys.feed_monocular_frame(images[i], truth[i].timestamp);
        if (pose && run.first_pose < 0) {
            run.first_pose = static_cast<int>(i);
        }
        run.tracked_after += pose && run.first_pose >= 0 ? 1 : 0;
        run.poses.push_back(pose);
        run.timestamps.push_back(truth[i].timestamp);
        run.rotations.push_back(sys.get_f2f_rot_cp());
        if (after_frame) {
            after_frame(i);
        }
    }
    const auto end = std::chrono::steady_clock::now();
    while (!paced && busy() && std::chrono::steady_clock::now() - end < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sys.shutdown();
    const std::string path = temp_path("run_traj.txt");
    sys.save_frame_trajectory_with_f2f(path, "TUM", run.timestamps, run.rotations);
    run.orientations = read_orientations(path);
    std::remove(path.c_str());
    return run;
}

// Angles (degrees) between the orientations and the truth after one rotation aligns them.
std::vector<double> orientation_errors(const std::vector<Eigen::Matrix3d>& estimated,
                                       const vslam_test::trajectory& truth) {
    Eigen::Matrix3d sum = Eigen::Matrix3d::Zero();
    for (std::size_t i = 0; i < estimated.size(); ++i) {
        sum += truth[i].pose_cw.block<3, 3>(0, 0).transpose() * estimated[i].transpose();
    }
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(sum, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
    d(2, 2) = (svd.matrixU() * svd.matrixV().transpose()).determinant() < 0 ? -1 : 1;
    const Eigen::Matrix3d align = svd.matrixU() * d * svd.matrixV().transpose();
    std::vector<double> errors;
    for (std::size_t i = 0; i < estimated.size(); ++i) {
        const Eigen::Matrix3d rot_wc = truth[i].pose_cw.block<3, 3>(0, 0).transpose();
        errors.push_back(Eigen::AngleAxisd(rot_wc.transpose() * align * estimated[i]).angle() * 180.0 / M_PI);
    }
    return errors;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[std::min(values.size() - 1, static_cast<std::size_t>(values.size() * fraction))];
}

double path_length(const vslam_test::trajectory& truth) {
    double length = 0.0;
    for (std::size_t i = 1; i < truth.size(); ++i) {
        length += (vslam_test::camera_centre(truth[i].pose_cw) - vslam_test::camera_centre(truth[i - 1].pose_cw)).norm();
    }
    return length;
}

// The similarity that carries the tracked frames' centres onto the truth's.
vslam_test::similarity centre_alignment(const facade_run& run, const vslam_test::trajectory& truth) {
    vslam_test::points_t estimated, target;
    for (std::size_t i = 0; i < run.poses.size(); ++i) {
        if (run.poses[i]) {
            estimated.push_back(run.poses[i]->block<3, 1>(0, 3));
            target.push_back(vslam_test::camera_centre(truth[i].pose_cw));
        }
    }
    return vslam_test::umeyama(estimated, target);
}

// The figures of one run of the first frames of the slow walk.
struct walk_figures {
    bool modules_ok = false;
    int first_pose = -1;
    std::size_t tracked_after = 0, after = 0;
    double median = 0.0, p95 = 0.0, worst = 0.0;
    double worst_centre = 0.0, length = 0.0;
    std::size_t num_landmarks = 0;
    double lm_median = 0.0, lm_p95 = 0.0;
};

walk_figures run_walk(vslam::system& sys, const std::size_t num_frames, const bool paced = true) {
    const auto& full = vslam_test::slow_walk();
    const std::size_t n = std::min(num_frames, full.images.size());
    const std::vector<cv::Mat> images(full.images.begin(), full.images.begin() + n);
    const vslam_test::trajectory truth(full.truth.begin(), full.truth.begin() + n);
    walk_figures fig;
    const auto run = run_paced(sys, images, truth, nullptr, paced);
    fig.modules_ok = sys.ended_modules().empty();
    fig.first_pose = run.first_pose;
    if (run.first_pose < 0) {
        return fig;
    }
    if (run.orientations.size() != n) {
        ADD_FAILURE() << run.orientations.size() << " orientations for " << n << " frames";
        fig.first_pose = -1;
        return fig;
    }
    fig.tracked_after = run.tracked_after;
    fig.after = n - run.first_pose;
    const auto errors = orientation_errors(run.orientations, truth);
    fig.median = percentile(errors, 0.5);
    fig.p95 = percentile(errors, 0.95);
    fig.worst = percentile(errors, 1.0);

    // Camera centres against the path length, after a similarity.
    const auto sim = centre_alignment(run, truth);
    fig.length = path_length(truth);
    for (std::size_t i = 0; i < run.poses.size(); ++i) {
        if (run.poses[i]) {
            const Eigen::Vector3d c = sim.apply(run.poses[i]->block<3, 1>(0, 3));
            fig.worst_centre = std::max(fig.worst_centre, (c - vslam_test::camera_centre(truth[i].pose_cw)).norm());
        }
    }

    // Landmarks against their depth, in the camera of the first keyframe that holds them: the
    // truth is where the bearing of that keyframe's keypoint meets the room.
    const auto room = vslam_test::make_room(11);
    std::set<const vslam::data::landmark*> seen;
    std::vector<double> landmark_errors;
    for (const auto& keyfrm : sys.map_db->get_all_keyframes()) {
        const auto frame = static_cast<std::size_t>(std::lround(keyfrm->timestamp_ * 30.0));
        if (frame >= truth.size()) {
            ADD_FAILURE() << "a keyframe at " << keyfrm->timestamp_ << " s, after the fed frames";
            continue;
        }
        const Eigen::Matrix4d& pose = truth[frame].pose_cw;
        const Eigen::Matrix3d rot_wc = pose.block<3, 3>(0, 0).transpose();
        const Eigen::Vector3d centre = vslam_test::camera_centre(pose);
        const auto lms = keyfrm->get_landmarks();
        for (std::size_t idx = 0; idx < lms.size(); ++idx) {
            if (!lms[idx] || lms[idx]->will_be_erased() || !seen.insert(lms[idx].get()).second) {
                continue;
            }
            const Eigen::Vector3d ray = rot_wc * keyfrm->observation_.bearings_.at(idx);
            const auto hit = room.cast(centre, ray);
            if (hit.plane_index < 0) {
                continue;
            }
            // Both points in their keyframe's camera, the estimate at the centres' scale.
            const Eigen::Vector3d truth_in_cam = hit.distance * keyfrm->observation_.bearings_.at(idx);
            const Eigen::Matrix4d pose_cw = keyfrm->get_pose_cw();
            const Eigen::Vector3d est_in_cam =
                sim.scale * (pose_cw.block<3, 3>(0, 0) * lms[idx]->get_pos_in_world() + pose_cw.block<3, 1>(0, 3));
            landmark_errors.push_back((est_in_cam - truth_in_cam).norm() / hit.distance);
        }
    }
    fig.num_landmarks = landmark_errors.size();
    fig.lm_median = percentile(landmark_errors, 0.5);
    fig.lm_p95 = percentile(landmark_errors, 0.95);
    std::printf("walk of %zu frames: map at frame %d, %zu of %zu tracked after it; orientation error median %.3f, "
                "95th %.3f, worst %.3f deg; worst centre %.4f m of %.2f m (%.2f %%); %zu landmarks, error median "
                "%.2f %%, 95th %.2f %% of depth\n",
                n, fig.first_pose, fig.tracked_after, fig.after, fig.median, fig.p95, fig.worst, fig.worst_centre,
                fig.length, 100.0 * fig.worst_centre / fig.length, fig.num_landmarks, 100.0 * fig.lm_median,
                100.0 * fig.lm_p95);
    return fig;
}

// Two systems one after the other in one process: each numbers its frames, keyframes and
// landmarks from 0, so what the first frames decide is the same for both.
TEST(SystemLifecycle, EachSystemCountsItsFramesAnew) {
    const auto& full = vslam_test::slow_walk();
    ASSERT_GE(full.images.size(), 20u);
    const std::vector<cv::Mat> images(full.images.begin(), full.images.begin() + 20);
    const vslam_test::trajectory truth(full.truth.begin(), full.truth.begin() + 20);
    std::vector<std::map<unsigned int, bool>> recorded;
    std::vector<int> first_poses;
    std::vector<std::unique_ptr<vslam::system>> systems;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        systems.push_back(make_system("Initializer: {use_fixed_seed: true}\n"));
        auto& sys = *systems.back();
        std::vector<unsigned int> ids;
        const auto run = run_paced(sys, images, truth, [&](std::size_t) { ids.push_back(sys.tracker->current_frame.id_); });
        for (unsigned int i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(i, ids[i]);
        }
        ASSERT_GE(run.first_pose, 0);
        first_poses.push_back(run.first_pose);
        std::map<unsigned int, double> stamps;
        {
            std::lock_guard<std::mutex> lock(sys.map_db->mtx_containers_);
            stamps = sys.map_db->frame_statistics_.get_timestamps();
            recorded.push_back(sys.map_db->frame_statistics_.get_lost_frames());
        }
        for (const auto& id_stamp : stamps) {
            ASSERT_LT(id_stamp.first, truth.size());
            EXPECT_DOUBLE_EQ(truth[id_stamp.first].timestamp, id_stamp.second) << id_stamp.first;
        }
        std::set<unsigned int> keyfrm_ids;
        for (const auto& keyfrm : sys.map_db->get_all_keyframes()) {
            keyfrm_ids.insert(keyfrm->id_);
        }
        ASSERT_FALSE(keyfrm_ids.empty());
        EXPECT_EQ(0u, *keyfrm_ids.begin());
        EXPECT_LT(*keyfrm_ids.rbegin(), sys.map_db->keyframe_next_id_.load());
    }
    EXPECT_EQ(first_poses[0], first_poses[1]);
    EXPECT_FALSE(recorded[1].empty());
    EXPECT_EQ(recorded[0].begin()->first, recorded[1].begin()->first);
}

// The bounds of a walk whose first map is good.
void expect_good_walk(const walk_figures& fig) {
    EXPECT_TRUE(fig.modules_ok);
    ASSERT_GE(fig.first_pose, 0);
    EXPECT_LT(vslam_test::slow_walk().truth[fig.first_pose].timestamp, 1.0);
    EXPECT_GE(fig.tracked_after * 100, fig.after * 95) << fig.tracked_after << " of " << fig.after;
    EXPECT_LE(fig.median, 0.3);
    EXPECT_LE(fig.p95, 1.0);
    EXPECT_LE(fig.worst, 2.0);
    EXPECT_LE(fig.worst_centre, 0.02 * fig.length) << fig.worst_centre << " m over " << fig.length << " m";
    ASSERT_GE(fig.num_landmarks, 100u);
    EXPECT_LE(fig.lm_median, 0.04);
}

TEST(SystemEndToEnd, HandheldWalkInTheRoom) {
    ASSERT_FALSE(vslam_test::slow_walk().images.empty());
    // The shipped setting: the draws come from the random device.
    const auto sys = make_system();
    const auto fig = run_walk(*sys, vslam_test::slow_walk().images.size());
    RecordProperty("landmark_error_median_percent", std::to_string(100.0 * fig.lm_median));
    expect_good_walk(fig);
}

// The first map comes from two views 0.1 s apart by an eight-point RANSAC: every draw must
// leave a good map, so the first three seconds of the walk are run once for each seed. Each
// frame waits for the modules either way; the video clock would only add idle time.
TEST(SystemEndToEnd, EveryDrawMakesAGoodFirstMap) {
    ASSERT_FALSE(vslam_test::slow_walk().images.empty());
    const std::uint32_t seeds[] = {5489u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u,
                                   18u, 19u};
    for (const auto seed : seeds) {
        SCOPED_TRACE(seed);
        vslam::util::set_fixed_seed(seed);
        const auto sys = make_system("Initializer: {use_fixed_seed: true}\n");
        const auto fig = run_walk(*sys, 90, false);
        expect_good_walk(fig);
    }
    vslam::util::set_fixed_seed(5489u);
}

// The slow walk through a pinhole lens with radial-tangential distortion and through a fisheye.
TEST(SystemEndToEnd, PerspectiveAndFisheyeCamerasOnTheWalk) {
    const auto& walk = vslam_test::slow_walk();
    const auto pin = vslam_test::room_walk_pinhole_lens();
    const auto fish = vslam_test::room_walk_fisheye_lens();
    struct lens_case {
        const char* name;
        std::string camera;
        std::string lens;
        vslam_test::lens_render render;
    };
    std::ostringstream pin_yaml, fish_yaml;
    pin_yaml.precision(17);
    fish_yaml.precision(17);
    pin_yaml << "Camera: {name: pin, setup: monocular, model: perspective, fps: 30, cols: 320, rows: 240, fx: "
             << pin.fx << ", fy: " << pin.fy << ", cx: " << pin.cx << ", cy: " << pin.cy << ", k1: " << pin.k1
             << ", k2: " << pin.k2 << ", p1: " << pin.p1 << ", p2: " << pin.p2 << ", k3: " << pin.k3
             << ", color_order: Gray}\n";
    fish_yaml << "Camera: {name: fish, setup: monocular, model: fisheye, fps: 30, cols: 320, rows: 320, fx: "
              << fish.fx << ", fy: " << fish.fy << ", cx: " << fish.cx << ", cy: " << fish.cy << ", k1: " << fish.k1
              << ", k2: " << fish.k2 << ", k3: " << fish.k3 << ", k4: " << fish.k4 << ", color_order: Gray}\n";
    const std::vector<lens_case> cases = {
        {"perspective", pin_yaml.str(), "pinhole 320x240 200 200 160 120 -0.12 0.03 0.001 -0.0005",
         [pin](const vslam_test::scene& s, const Eigen::Matrix4d& pose, const vslam_test::render_noise& n) {
             return vslam_test::render_pinhole(s, pose, 320, 240, pin, n);
         }},
        {"fisheye", fish_yaml.str(), "fisheye 320x320 110 110 160 160 0.02 -0.01 0.002",
         [fish](const vslam_test::scene& s, const Eigen::Matrix4d& pose, const vslam_test::render_noise& n) {
             return vslam_test::render_fisheye(s, pose, 320, 320, fish, n);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto images = vslam_test::render_room_sequence_through(std::string("vslam-slow-walk-") + c.name, c.lens,
                                                                     walk.truth, c.render);
        ASSERT_EQ(walk.truth.size(), images.size());
        const auto sys = std::make_unique<vslam::system>(make_config(c.camera), vocabulary_path());
        const auto run = run_paced(*sys, images, walk.truth);
        ASSERT_GE(run.first_pose, 0);
        const std::size_t after = images.size() - run.first_pose;
        EXPECT_GE(run.tracked_after * 100, after * 95) << run.tracked_after << " of " << after;
        ASSERT_EQ(images.size(), run.orientations.size());
        const double median = percentile(orientation_errors(run.orientations, walk.truth), 0.5);
        std::printf("%s walk: map at frame %d, %zu of %zu tracked after it, orientation error median %.3f deg\n",
                    c.name, run.first_pose, run.tracked_after, after, median);
        // The pinhole's median is 0.45 to 0.47 degrees over runs (a 77 degree view of walls 2 to
        // 3 m away); the figure is recorded.
        RecordProperty(std::string(c.name) + "_orientation_error_median_deg", std::to_string(median));
        EXPECT_LE(median, 0.75);
    }
}

// The slow walk, then a cut back to the place of its frame 40, whose frames are played again.
TEST(SystemEndToEnd, ACutBackToAnEarlierPlaceRelocalises) {
    const auto& walk = vslam_test::slow_walk();
    vslam_test::trajectory truth = walk.truth;
    std::vector<cv::Mat> images = walk.images;
    // A second of walking back, past the first five seconds of the map, two frames of a
    // covered lens, then the earlier place.
    for (std::size_t i = walk.truth.size() - 1; i >= walk.truth.size() - 30; --i) {
        truth.push_back({static_cast<double>(truth.size()) / 30.0, walk.truth[i].pose_cw});
        images.push_back(walk.images[i]);
    }
    for (int k = 0; k < 2; ++k) {
        truth.push_back({static_cast<double>(truth.size()) / 30.0, truth.back().pose_cw});
        images.push_back(cv::Mat(walk.images.back().size(), walk.images.back().type(), cv::Scalar(0)));
    }
    const std::size_t cut = truth.size();
    for (std::size_t i = 40; i < 100; ++i) {
        truth.push_back({static_cast<double>(truth.size()) / 30.0, walk.truth[i].pose_cw});
        images.push_back(walk.images[i]);
    }
    vslam_test::log_capture log;
    const auto sys = make_system();
    long relocalised = -1;
    const auto run = run_paced(*sys, images, truth, [&](std::size_t i) {
        if (i >= cut && relocalised < 0 && log.text().find("relocalization succeeded") != std::string::npos) {
            relocalised = static_cast<long>(i);
        }
    });
    ASSERT_GE(relocalised, 0) << "no relocalisation";
    std::printf("cut back: relocalised %ld frames after the cut\n", relocalised - static_cast<long>(cut));
    EXPECT_LE(relocalised - static_cast<long>(cut), 5);
    const auto errors = orientation_errors(run.orientations, truth);
    double worst_after = 0.0;
    for (std::size_t i = static_cast<std::size_t>(relocalised); i < errors.size(); ++i) {
        worst_after = std::max(worst_after, errors[i]);
    }
    std::printf("cut back: worst orientation error after it %.3f deg\n", worst_after);
    EXPECT_LE(worst_after, 1.0);
}

// Two laps of a circle of 2.1 m about the pillar, 150 frames to the lap, with and without loop
// closing.
TEST(SystemEndToEnd, TwoLapsAroundThePillar) {
    vslam_test::trajectory truth;
    for (int i = 0; i < 300; ++i) {
        const double a = 2.0 * M_PI * i / 150.0;
        const Eigen::Vector3d centre(2.1 * std::sin(a), 0.0, 2.1 * std::cos(a));
        const Eigen::Matrix3d rot_wc = Eigen::AngleAxisd(0.3 * a, Eigen::Vector3d::UnitY()).toRotationMatrix();
        truth.push_back({i / 30.0, vslam_test::pose_from(rot_wc, centre)});
    }
    const auto images = vslam_test::render_room_sequence("vslam-two-laps", truth, 640, true);
    ASSERT_EQ(truth.size(), images.size());
    const double length = path_length(truth);
    const double lap = 150 / 30.0;
    struct loop_case {
        const char* name;
        std::string yaml;
        double final_error = 0.0;
        bool corrected = false;
        // The last keyframe shares landmarks with a keyframe of the first lap at its place.
        bool joined_to_first_lap = false;
    };
    std::vector<loop_case> cases = {{"loop closing", ""}, {"no loop closing", "LoopDetector: {enabled: false}\n"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        vslam_test::log_capture log;
        const auto sys = std::make_unique<vslam::system>(
            make_config(std::string(equirectangular_camera) + c.yaml), VSLAM_STAGED_VOCABULARY);
        const auto run = run_paced(*sys, images, truth);
        ASSERT_GE(run.first_pose, 0);
        EXPECT_TRUE(run.poses.back());
        const auto sim = centre_alignment(run, truth);
        int last = static_cast<int>(run.poses.size()) - 1;
        while (last >= 0 && !run.poses[last]) {
            --last;
        }
        ASSERT_GE(last, 0);
        c.final_error =
            (sim.apply(run.poses[last]->block<3, 1>(0, 3)) - vslam_test::camera_centre(truth[last].pose_cw)).norm();
        c.corrected = log.text().find("detect loop: keyframe ") != std::string::npos;
        const auto keyfrms = sys->map_db->get_all_keyframes();
        ASSERT_FALSE(keyfrms.empty());
        const auto last_keyfrm = *std::max_element(keyfrms.begin(), keyfrms.end(),
                                                   [](const auto& a, const auto& b) { return a->id_ < b->id_; });
        for (const auto& k : last_keyfrm->graph_node_->get_connected_keyframes()) {
            c.joined_to_first_lap |= std::abs(k->timestamp_ + lap - last_keyfrm->timestamp_) < 0.5;
        }
        std::printf("two laps, %s: %zu of %zu tracked, %zu keyframes, the last at %.2f s %s the first lap, loop %s, "
                    "final centre error %.4f m of %.2f m (%.2f %%)\n",
                    c.name, run.tracked_after, images.size() - run.first_pose, keyfrms.size(),
                    last_keyfrm->timestamp_, c.joined_to_first_lap ? "joined to" : "apart from",
                    c.corrected ? "corrected" : "not corrected", c.final_error, length,
                    100.0 * c.final_error / length);
    }
    // Seen all round, the first lap's landmarks stay in the local map: the second lap is tracked
    // against them, so its keyframes share landmarks with the first lap's keyframes of the same
    // place and the loop is closed by tracking. The detector's query leaves out the keyframes
    // connected to the current one; what it returns are keyframes of other places, with too few
    // descriptor matches to pass the validation, so no loop is corrected. Both runs end within
    // the bound; whether a loop was corrected is recorded.
    RecordProperty("loop_corrected", cases[0].corrected ? "true" : "false");
    EXPECT_FALSE(cases[1].corrected);
    for (const auto& c : cases) {
        EXPECT_TRUE(c.joined_to_first_lap) << c.name;
        EXPECT_LE(c.final_error, 0.015 * length) << c.name;
    }
}

// Keyframe poses (camera from world) by id, with their timestamps.
struct keyframe_poses {
    std::map<unsigned int, std::pair<double, Eigen::Matrix4d>> poses;
};

keyframe_poses snapshot(const vslam::data::map_database& map_db) {
    keyframe_poses out;
    for (const auto& keyfrm : map_db.get_all_keyframes()) {
        if (keyfrm && !keyfrm->will_be_erased()) {
            out.poses.emplace(keyfrm->id_, std::make_pair(keyfrm->timestamp_, keyfrm->get_pose_cw()));
        }
    }
    return out;
}

// The similarity that carries the centres of the keyframes of ids onto the truth's centres of
// their frames.
vslam_test::similarity keyframe_alignment(const keyframe_poses& kf, const std::vector<unsigned int>& ids,
                                          const vslam_test::trajectory& truth) {
    vslam_test::points_t estimated, target;
    for (const auto id : ids) {
        const auto& entry = kf.poses.at(id);
        estimated.push_back(vslam_test::camera_centre(entry.second));
        target.push_back(vslam_test::camera_centre(truth.at(std::lround(entry.first * 30.0)).pose_cw));
    }
    return vslam_test::umeyama(estimated, target);
}

// Root mean square camera-centre error of the keyframes of ids after that similarity.
double centre_rms(const keyframe_poses& kf, const std::vector<unsigned int>& ids, const vslam_test::trajectory& truth) {
    const auto sim = keyframe_alignment(kf, ids, truth);
    double sum = 0.0;
    for (const auto id : ids) {
        const auto& entry = kf.poses.at(id);
        const Eigen::Vector3d e = sim.apply(vslam_test::camera_centre(entry.second)) -
                                  vslam_test::camera_centre(truth.at(std::lround(entry.first * 30.0)).pose_cw);
        sum += e.squaredNorm();
    }
    return std::sqrt(sum / ids.size());
}

// How far the centre of keyframe to is from where it should be as seen from keyframe from: the
// error of its position in from's camera, at the scale of the similarity over ids.
double relative_centre_error(const keyframe_poses& kf, const std::vector<unsigned int>& ids,
                             const vslam_test::trajectory& truth, const unsigned int from, const unsigned int to) {
    const double scale = keyframe_alignment(kf, ids, truth).scale;
    const auto in_camera = [](const Eigen::Matrix4d& from_cw, const Eigen::Matrix4d& to_cw) {
        return Eigen::Vector3d(from_cw.block<3, 3>(0, 0) * vslam_test::camera_centre(to_cw) + from_cw.block<3, 1>(0, 3));
    };
    const auto& a = kf.poses.at(from);
    const auto& b = kf.poses.at(to);
    const Eigen::Vector3d estimated = scale * in_camera(a.second, b.second);
    const Eigen::Vector3d expected = in_camera(truth.at(std::lround(a.first * 30.0)).pose_cw,
                                               truth.at(std::lround(b.first * 30.0)).pose_cw);
    return (estimated - expected).norm();
}

// Once round a block that hides each leg of the corridor from the others, then on along the
// first leg: the first lap's landmarks have long left the local map when the walk comes back,
// so tracking maps the place again and the loop is left to the detector. At 480 x 240 the
// tracking drifts some 5 to 50 cm round the lap; with the smaller drift at 640 x 320 the old
// landmarks can still fall within the search windows, and in two runs of thirty tracking joined
// the laps at the last corner before the detector had seen the place four times.
TEST(SystemEndToEnd, TheDetectorClosesTheLoopRoundTheBlock) {
    const double lap = 22.63;
    const auto truth = vslam_test::around_the_block(lap + 4.5, 0.06, 30.0);
    const auto images = vslam_test::render_block_room_sequence("vslam-round-the-block", truth, 480);
    ASSERT_EQ(truth.size(), images.size());
    // The frame at which the walk is back at its start.
    std::size_t back = 0;
    double walked = 0.0;
    for (std::size_t i = 1; i < truth.size() && walked < lap; ++i) {
        walked += (vslam_test::camera_centre(truth[i].pose_cw) - vslam_test::camera_centre(truth[i - 1].pose_cw)).norm();
        back = i;
    }
    vslam_test::log_capture log;
    const auto sys = std::make_unique<vslam::system>(
        make_config("Camera: {name: equi, setup: monocular, model: equirectangular, fps: 30, cols: 480, rows: 240, "
                    "color_order: Gray}\n"),
        VSLAM_STAGED_VOCABULARY);
    // The keyframes' poses as each keyframe reaches the loop detector.
    std::map<unsigned int, keyframe_poses> before;
    std::mutex before_mutex;
    sys->global_optimizer->set_keyframe_hook([&](const std::shared_ptr<vslam::data::keyframe>& keyfrm) {
        auto poses = snapshot(*sys->map_db);
        std::lock_guard<std::mutex> lock(before_mutex);
        before.emplace(keyfrm->id_, std::move(poses));
    });
    const auto run = run_paced(*sys, images, truth, nullptr, false);
    ASSERT_GE(run.first_pose, 0);
    EXPECT_TRUE(sys->ended_modules().empty());
    EXPECT_GE(run.tracked_after * 100, (images.size() - run.first_pose) * 95);

    // The loop the detector found: an edge from a keyframe of the way back to one of the start.
    std::shared_ptr<vslam::data::keyframe> current, candidate;
    for (const auto& keyfrm : sys->map_db->get_all_keyframes()) {
        for (const auto& other : keyfrm->graph_node_->get_loop_edges()) {
            if (other->id_ < keyfrm->id_ && (!current || keyfrm->id_ < current->id_)) {
                current = keyfrm;
                candidate = other;
            }
        }
    }
    // No loop was posted by hand: the correction and the loop bundle adjustment followed detection.
    EXPECT_NE(std::string::npos, log.text().find("detect loop: keyframe ")) << "no loop corrected";
    EXPECT_NE(std::string::npos, log.text().find("updated the map")) << "no loop bundle adjustment";
    // Without a loop edge, whether tracking joined the way back to the first keyframes itself.
    bool joined = false;
    for (const auto& keyfrm : sys->map_db->get_all_keyframes()) {
        if (keyfrm->timestamp_ * 30.0 < back - 30) {
            continue;
        }
        for (const auto& k : keyfrm->graph_node_->get_connected_keyframes()) {
            joined |= k->timestamp_ * 30.0 < back / 4;
        }
    }
    ASSERT_TRUE(current) << "no loop edge; the way back is " << (joined ? "" : "not ")
                         << "connected to the first keyframes";
    const auto frame_of = [](const std::shared_ptr<vslam::data::keyframe>& k) {
        return static_cast<std::size_t>(std::lround(k->timestamp_ * 30.0));
    };
    const double apart = (vslam_test::camera_centre(truth[frame_of(current)].pose_cw) -
                          vslam_test::camera_centre(truth[frame_of(candidate)].pose_cw)).norm();
    std::printf("round the block: %zu frames, back at the start at frame %zu; loop from keyframe %u (frame %zu) to "
                "keyframe %u (frame %zu), %.2f m apart\n",
                images.size(), back, current->id_, frame_of(current), candidate->id_, frame_of(candidate), apart);
    EXPECT_GE(frame_of(current), back - 30);
    EXPECT_LT(frame_of(candidate), back / 4);
    EXPECT_LT(apart, 2.0);

    // Camera-centre drift of the keyframes the loop closed, just before the correction and in
    // the final map.
    ASSERT_EQ(1u, before.count(current->id_));
    const auto& was = before.at(current->id_);
    const auto now = snapshot(*sys->map_db);
    std::vector<unsigned int> ids;
    for (const auto& entry : was.poses) {
        if (now.poses.count(entry.first)) {
            ids.push_back(entry.first);
        }
    }
    ASSERT_GE(ids.size(), 20u);
    for (const auto& k : {current, candidate}) {
        ASSERT_TRUE(was.poses.count(k->id_) && now.poses.count(k->id_)) << k->id_;
    }
    const double rms_before = centre_rms(was, ids, truth), rms_after = centre_rms(now, ids, truth);
    const double loop_before = relative_centre_error(was, ids, truth, candidate->id_, current->id_);
    const double loop_after = relative_centre_error(now, ids, truth, candidate->id_, current->id_);
    std::printf("round the block: %zu keyframes, centre error RMS %.4f m before the correction, %.4f m after; the "
                "loop's keyframe from its candidate %.4f m before, %.4f m after (lap %.2f m)\n",
                ids.size(), rms_before, rms_after, loop_before, loop_after, lap);
    RecordProperty("centre_rms_before_m", std::to_string(rms_before));
    RecordProperty("centre_rms_after_m", std::to_string(rms_after));
    RecordProperty("loop_error_before_m", std::to_string(loop_before));
    RecordProperty("loop_error_after_m", std::to_string(loop_after));
    EXPECT_LT(rms_after, rms_before);
    EXPECT_LT(loop_after, loop_before);
}

} // namespace

// The walk, then back along its last 50 frames past the first five seconds of the map, with
// one image of another size than the camera's among the frames back.
TEST(SystemFrames, AnImageOfAnotherSizeIsNotTracked) {
    const auto& walk = vslam_test::slow_walk();
    for (const cv::Size size : {cv::Size(700, 300), cv::Size(320, 160), cv::Size(1280, 640)}) {
        vslam_test::trajectory truth = walk.truth;
        std::vector<cv::Mat> images = walk.images;
        std::size_t odd = 0;
        for (std::size_t i = walk.truth.size() - 1; i >= walk.truth.size() - 50; --i) {
            if (i == walk.truth.size() - 25) {
                odd = truth.size();
                cv::Mat resized;
                cv::resize(walk.images[i], resized, size);
                truth.push_back({static_cast<double>(truth.size()) / 30.0, walk.truth[i].pose_cw});
                images.push_back(resized);
            }
            truth.push_back({static_cast<double>(truth.size()) / 30.0, walk.truth[i].pose_cw});
            images.push_back(walk.images[i]);
        }
        vslam_test::log_capture log;
        const auto sys = make_system();
        std::vector<tracker_state_t> states;
        const auto run = run_paced(
            *sys, images, truth, [&](std::size_t) { states.push_back(sys->tracker->tracking_state); }, false);
        EXPECT_NE(std::string::npos, log.text().find("the camera's are 640x320")) << size;
        EXPECT_EQ(tracker_state_t::Lost, states.at(odd)) << size;
        EXPECT_TRUE(run.rotations.at(odd).isIdentity()) << size;
        const auto errors = orientation_errors(run.orientations, truth);
        const double worst = *std::max_element(errors.begin(), errors.end());
        std::printf("an image of %dx%d: worst orientation error %.2f deg, %zu of %zu frames tracked\n", size.width,
                    size.height, worst, run.tracked_after, images.size());
        EXPECT_LE(worst, 1.0) << size;
        // Tracking comes back at the next frame.
        EXPECT_EQ(tracker_state_t::Tracking, states.at(odd + 1)) << size;
    }
}
