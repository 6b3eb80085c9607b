// The SLAM system: configuration, vocabulary, camera, databases, the three modules and their
// threads, map files and the trajectory file behind one object.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include "data/frame.h"
#include "io/trajectory_io.h"

namespace bowvoc {
class Vocabulary;
}

namespace YAML {
class Node;
}

namespace vslam {
class config;
class tracking_module;
class mapping_module;
class global_optimization_module;
namespace camera {
class base;
}
namespace feature {
class orb_params;
class orb_extractor;
} // namespace feature
namespace data {
class camera_database;
class orb_params_database;
class map_database;
class bow_database;
} // namespace data
namespace io {
class map_database_io_base;
}
namespace publish {
class frame_publisher;
class map_publisher;
} // namespace publish

class system {
public:
    system(const std::shared_ptr<config>& cfg, const std::string& vocab_file_path);
    ~system();
    system(const system&) = delete;
    system& operator=(const system&) = delete;

    // Starts the mapping and global optimisation threads; a second call is refused.
    void startup(bool need_initialize = true);
    // Terminates and joins both threads; returns at once when the system was not started.
    void shutdown();

    // The world-from-camera pose of the frame, or null.
    std::shared_ptr<Eigen::Matrix4d> feed_monocular_frame(const cv::Mat& img, double timestamp,
                                                          const cv::Mat& mask = cv::Mat{});
    data::frame create_monocular_frame(const cv::Mat& img, double timestamp, const cv::Mat& mask);
    std::shared_ptr<Eigen::Matrix4d> feed_frame(const data::frame& frm, const cv::Mat& img);

    Eigen::Matrix3d get_f2f_rot_cp() const { return f2f_rot_cp; }

    void pause_other_threads() const;
    // Each resumes the modules it paused on every exit, also when the writer or reader throws.
    // The trajectory's writer gives the number of frames the SLAM tracked.
    unsigned int save_frame_trajectory_with_f2f(const std::string& path, const std::string& format,
                                                const std::vector<double>& timestamps,
                                                const io::trajectory_io::rotations_t& f2f_rots) const;
    void load_map_database(const std::string& path) const;
    void save_map_database(const std::string& path) const;

    void disable_mapping_module();
    bool mapping_module_is_enabled() const;
    bool loop_BA_is_running() const;
    bool terminate_is_requested() const;
    camera::base* get_camera() const { return camera; }

    // Names of the modules whose threads ended by an exception ("mapping module",
    // "global optimization module"); tracking goes on without them.
    std::vector<std::string> ended_modules() const;

    static camera::base* create_camera_model(const YAML::Node& camera_node);
    static std::shared_ptr<io::map_database_io_base> create_map_database_io(const std::string& map_format);

    double depthmap_factor = 1.0;
    const std::shared_ptr<config> cfg;
    camera::base* camera = nullptr;
    data::camera_database* camera_db = nullptr;
    feature::orb_params* orb_params = nullptr;
    data::orb_params_database* orb_params_db = nullptr;
    data::map_database* map_db = nullptr;
    bowvoc::Vocabulary* bow_vocab = nullptr;
    data::bow_database* bow_db = nullptr;
    tracking_module* tracker = nullptr;
    mapping_module* mapper = nullptr;
    std::unique_ptr<std::thread> mapping_thread;
    global_optimization_module* global_optimizer = nullptr;
    std::unique_ptr<std::thread> global_optimization_thread;
    feature::orb_extractor* extractor_left = nullptr;
    feature::orb_extractor* extractor_right = nullptr;
    std::shared_ptr<publish::frame_publisher> frame_publisher;
    std::shared_ptr<publish::map_publisher> map_publisher;
    std::shared_ptr<io::map_database_io_base> map_database_io;
    std::atomic<bool> is_running{false};
    std::mutex reset_mutex;
    bool reset_requested = false;
    mutable std::mutex terminate_mutex;
    bool terminate_requested = false;
    std::mutex mapping_mutex;
    std::vector<cv::KeyPoint> keypoints;
    Eigen::Matrix3d f2f_rot_wc = Eigen::Matrix3d::Identity();
    Eigen::Matrix3d f2f_rot_cp = Eigen::Matrix3d::Identity();

    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

private:
    void resume_other_threads() const;
    bool started_ = false;
};

} // namespace vslam
