/*
 * Builds the whole SLAM pipeline from a configuration, feeds images through it and runs its two
 * background modules. An image becomes keypoints, then a frame, which the tracker turns into a
 * pose on the caller's thread; the result goes to the publishers. The mapper and the global
 * optimizer work on threads of their own between startup and shutdown, and share the map and
 * bag-of-words databases with the tracker. Trajectory output, map saving and map loading pause
 * those two modules for their duration.
 */
#include "system.h"

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>

#include <spdlog/spdlog.h>
#include <yaml-cpp/yaml.h>

#include "vocabulary.h"
#include "camera/equirectangular.h"
#include "camera/fisheye.h"
#include "camera/radial_division.h"
#include "camera/rectilinear.h"
#include "config.h"
#include "data/bow_database.h"
#include "data/bow_vocabulary_util.h"
#include "data/camera_database.h"
#include "data/keypoint_grid.h"
#include "data/map_database.h"
#include "data/orb_params_database.h"
#include "feature/orb_extractor.h"
#include "feature/orb_params.h"
#include "global_optimization_module.h"
#include "io/map_database_io_msgpack.h"
#include "io/map_database_io_sqlite3.h"
#include "mapping_module.h"
#include "marker_detector/aruco.h"
#include "publish/frame_publisher.h"
#include "publish/map_publisher.h"
#include "tracking_module.h"
#include "util/calling_thread.h"
#include "util/converter.h"
#include "util/image_converter.h"
#include "util/mask_rectangles.h"
#include "util/yaml_read.h"

namespace vslam {

namespace {

// A section of the root; an empty map stands in for a missing one.
YAML::Node system_section(const YAML::Node& root, const char* name) {
    // An empty document parses as null and a list as a sequence, and neither has named sections.
    // With the empty map returned for them, each lookup falls back to its default, for example 15
    // for min_num_shared_lms.
    if (root.IsMap()) {
        const YAML::Node node = root[name];
        if (node.IsDefined()) {
            return node;
        }
    }
    return YAML::Node(YAML::NodeType::Map);
}

// Resumes the paused modules when the save or load leaves, by return or by exception.
class resume_paused_modules {
public:
    explicit resume_paused_modules(std::function<void()> resume) : resume_(std::move(resume)) {}
    // A destructor is noexcept by default, so an exception thrown by resume_ here would end the
    // program.
    ~resume_paused_modules() { resume_(); }

private:
    std::function<void()> resume_;
};

} // namespace

// Creates the parts in dependency order: vocabulary, camera and databases first, because the
// publishers and modules receive raw pointers to them. The system owns these objects and deletes
// them itself. No thread is started here; that is left to startup.
system::system(const std::shared_ptr<config>& cfg, const std::string& vocab_file_path) : cfg(cfg) {
    spdlog::debug("CONSTRUCT: system");
    try {
        spdlog::info("loading ORB vocabulary: {}", vocab_file_path);
        bow_vocab = data::bow_vocabulary_util::load(vocab_file_path);

        const YAML::Node root = cfg->yaml_node_;
        const YAML::Node system_params = system_section(root, "System");
        camera = create_camera_model(system_section(root, "Camera"));

        orb_params = new feature::orb_params(system_section(root, "Feature"));
        spdlog::info("load orb_params \"{}\"", orb_params->name_);

        camera_db = new data::camera_database();
        camera_db->add_camera(camera);
        map_db = new data::map_database(util::yaml_read<unsigned int>(system_params, "min_num_shared_lms", 15));
        bow_db = new data::bow_database(bow_vocab);
        orb_params_db = new data::orb_params_database();
        orb_params_db->add_orb_params(orb_params);

        frame_publisher = std::make_shared<publish::frame_publisher>(cfg, map_db, 1024);
        map_publisher = std::make_shared<publish::map_publisher>(cfg, map_db);

        // An unknown map_format throws here, so a misspelt setting stops construction instead of
        // surfacing at the first save.
        map_database_io =
            create_map_database_io(util::yaml_read<std::string>(system_params, "map_format", "msgpack"));

        tracker = new tracking_module(cfg, camera, map_db, bow_vocab, bow_db);
        // A new system starts a new map: its frames are numbered from 0, as after a reset.
        data::frame::next_id_.exchange(0);
        // The plain lookup: a missing section reads as an undefined node.
        YAML::Node mutable_root = cfg->yaml_node_;
        mapper = new mapping_module(mutable_root["Mapping"], map_db, bow_db, bow_vocab);
        global_optimizer = new global_optimization_module(map_db, bow_db, bow_vocab, root,
                                                          camera->setup_type_ != camera::setup_type_t::Monocular);

        const YAML::Node preprocessing = system_section(root, "Preprocessing");
        if (camera->setup_type_ == camera::setup_type_t::RGBD) {
            depthmap_factor = util::yaml_read<double>(preprocessing, "depthmap_factor", depthmap_factor);
            // The negated comparison also rejects NaN, which a test for depthmap_factor <= 0.0
            // would let through.
            if (!(depthmap_factor > 0.0)) {
                throw std::runtime_error("depthmap_factor must be greater than 0");
            }
        }
        const auto mask_rectangles = util::get_rectangles(preprocessing["mask_rectangles"]);
        const auto min_size = util::yaml_read<unsigned int>(preprocessing, "min_size", 800);
        extractor_left = new feature::orb_extractor(orb_params, min_size, mask_rectangles);
        if (camera->setup_type_ == camera::setup_type_t::Stereo) {
            extractor_right = new feature::orb_extractor(orb_params, min_size, mask_rectangles);
        }

        if (cfg->marker_model_ && !marker_detector::aruco::is_valid()) {
            spdlog::warn("Valid marker_detector is not installed");
        }

        // The three modules refer to each other, so they can be linked only once all of them
        // exist. This has to be complete before startup, whose threads enter the run methods of
        // two of them.
        tracker->set_mapping_module(mapper);
        tracker->set_global_optimization_module(global_optimizer);
        mapper->set_tracking_module(tracker);
        mapper->set_global_optimization_module(global_optimizer);
        global_optimizer->set_tracking_module(tracker);
        global_optimizer->set_mapping_module(mapper);
    } catch (...) {
        // The destructor does not run for a failed construction.
        delete global_optimizer;
        delete mapper;
        delete tracker;
        delete bow_db;
        delete map_db;
        // Once the camera database exists the camera is left to it, and it is deleted directly
        // only before that. Deleting both would free the camera twice. The ORB parameters and
        // their database follow the same rule below.
        if (camera_db) {
            delete camera_db;
        } else {
            delete camera;
        }
        delete bow_vocab;
        delete extractor_left;
        delete extractor_right;
        if (orb_params_db) {
            delete orb_params_db;
        } else {
            delete orb_params;
        }
        throw;
    }
}

// Stops the threads before anything they use is deleted. Each thread object is released ahead of
// its module, and the databases follow after all three modules. The camera and the ORB parameters
// are not deleted here by name, since their databases hold them.
system::~system() {
    if (is_running) {
        shutdown();
    }
    global_optimization_thread.reset();
    delete global_optimizer;
    mapping_thread.reset();
    delete mapper;
    delete tracker;
    delete bow_db;
    delete map_db;
    delete camera_db;
    delete bow_vocab;
    delete extractor_left;
    delete extractor_right;
    delete orb_params_db;
    spdlog::debug("DESTRUCT: system");
}

camera::base* system::create_camera_model(const YAML::Node& camera_node) {
    const auto model_type = camera::base::load_model_type(camera_node);
    camera::base* model = nullptr;
    // When a constructor throws, the language releases the memory of that new expression and model
    // stays null, so the handler only has to log and rethrow.
    try {
        switch (model_type) {
            case camera::model_type_t::Perspective:
                model = new camera::perspective(camera_node);
                break;
            case camera::model_type_t::Fisheye:
                model = new camera::fisheye(camera_node);
                break;
            case camera::model_type_t::Equirectangular:
                model = new camera::equirectangular(camera_node);
                break;
            case camera::model_type_t::RadialDivision:
                model = new camera::radial_division(camera_node);
                break;
        }
    } catch (const std::exception& e) {
        spdlog::debug("failed in loading camera model parameters: {}", e.what());
        throw;
    }
    // The equirectangular model is always monocular; the setup asked for is the node's.
    if (model->model_type_ == camera::model_type_t::Equirectangular &&
        (model->setup_type_ != camera::setup_type_t::Monocular ||
         camera::base::load_setup_type(camera_node) != camera::setup_type_t::Monocular)) {
        // The caller's camera member is not assigned yet, so its own cleanup could not reach this
        // object.
        delete model;
        throw std::runtime_error("Not implemented: Stereo or RGBD of equirectangular camera model");
    }
    return model;
}

// Matches the format name exactly, including case: "msgpack" is accepted, "MsgPack" throws.
std::shared_ptr<io::map_database_io_base> system::create_map_database_io(const std::string& map_format) {
    if (map_format == "sqlite3") {
        return std::make_shared<io::map_database_io_sqlite3>();
    }
    if (map_format == "msgpack") {
        return std::make_shared<io::map_database_io_msgpack>();
    }
    throw std::runtime_error("Invalid map format: " + map_format);
}

void system::startup(const bool need_initialize) {
    // shutdown clears is_running but not started_, so a system runs once at most: startup,
    // shutdown, startup leaves the second startup refused.
    if (started_) {
        spdlog::critical("startup SLAM system: the system was started before, the call is refused");
        return;
    }
    started_ = true;
    spdlog::info("startup SLAM system");
    is_running = true;
    if (!need_initialize) {
        // Set before the threads are created, so neither of them can see the tracker in its
        // earlier state.
        tracker->tracking_state = tracker_state_t::Lost;
    }
    mapping_thread.reset(new std::thread(&mapping_module::run, mapper));
    global_optimization_thread.reset(new std::thread(&global_optimization_module::run, global_optimizer));
}

void system::shutdown() {
    if (!is_running) {
        return;
    }
    // Both requests go out before either wait, so the modules wind down side by side and the total
    // wait is near the longer of the two, not their sum.
    auto future_mapper_terminate = mapper->async_terminate();
    auto future_global_optimizer_terminate = global_optimizer->async_terminate();
    future_mapper_terminate.wait();
    future_global_optimizer_terminate.wait();
    // A std::thread destroyed while still joinable terminates the program, so the join is needed
    // even though the module has already answered the request.
    if (mapping_thread && mapping_thread->joinable()) {
        mapping_thread->join();
    }
    if (global_optimization_thread && global_optimization_thread->joinable()) {
        global_optimization_thread->join();
    }
    spdlog::info("shutdown SLAM system");
    is_running = false;
}

// An empty image yields a null pose and touches nothing else: the tracker sees no frame, and a
// requested reset stays pending until the next usable image.
std::shared_ptr<Eigen::Matrix4d> system::feed_monocular_frame(const cv::Mat& img, const double timestamp,
                                                               const cv::Mat& mask) {
    if (img.empty() || img.data == nullptr || img.total() == 0 || img.dims == 0) {
        spdlog::warn("preprocess: empty image");
        return nullptr;
    }
    return feed_frame(create_monocular_frame(img, timestamp, mask), img);
}

// Fills the keypoints member as well as the returned frame. feed_frame later hands that member to
// the tracker and the frame publisher, so both calls must concern the same image.
data::frame system::create_monocular_frame(const cv::Mat& img, const double timestamp, const cv::Mat& mask) {
    data::frame_observation frm_obs;
    // Cleared first, so an image of the wrong size ends with zero keypoints and not with those of
    // the previous image. A frame is still built from the empty lists and goes on to the tracker.
    keypoints.clear();
    // Keypoints of an image of another size would take the camera's bearings of other pixels.
    if (static_cast<unsigned int>(img.cols) != camera->cols_ || static_cast<unsigned int>(img.rows) != camera->rows_) {
        spdlog::warn("preprocess: image of {}x{} pixels, the camera's are {}x{}: no keypoints taken", img.cols,
                     img.rows, camera->cols_, camera->rows_);
    }
    else {
        util::on_calling_thread([&] {
            // Copying a cv::Mat copies the header and shares the pixels. The conversion is given
            // this local header, so img keeps its own size and type for the publisher.
            cv::Mat img_gray = img;
            util::convert_to_grayscale(img_gray, camera->color_order_);
            extractor_left->extract(img_gray, mask, keypoints, frm_obs.descriptors_);
        });
    }
    frm_obs.num_keypoints_ = static_cast<unsigned int>(keypoints.size());
    if (keypoints.empty()) {
        spdlog::warn("preprocess: cannot extract any keypoints");
    }
    camera->undistort_keypoints(keypoints, frm_obs.undistorted_keypoints_);
    camera->convert_keypoints_to_bearings(frm_obs.undistorted_keypoints_, frm_obs.bearings_);
    data::assign_keypoints_to_grid(camera, frm_obs.undistorted_keypoints_, frm_obs.cell_keypoint_indices_);

    // No marker detection takes place on this path, so the frame is given an empty set.
    const std::unordered_map<unsigned int, data::marker2d> markers_2d;
    return data::frame(timestamp, camera, orb_params, frm_obs, markers_2d);
}

std::shared_ptr<Eigen::Matrix4d> system::feed_frame(const data::frame& frm, const cv::Mat& img) {
    {
        // A reset is carried out here, on the feeding thread and between two frames, so it cannot
        // cut into tracking. The lock ends with this block, which keeps a caller asking for a
        // reset from waiting through the tracking of a frame.
        std::lock_guard<std::mutex> lock(reset_mutex);
        if (reset_requested) {
            tracker->reset();
            reset_requested = false;
        }
    }
    const auto start = std::chrono::system_clock::now();
    const auto cam_pose_wc = tracker->feed_frame(frm, img, keypoints);
    f2f_rot_wc = tracker->get_f2f_rot_wc();
    f2f_rot_cp = tracker->get_f2f_rot_cp();
    const auto end = std::chrono::system_clock::now();
    // The cast to whole milliseconds drops the fraction, so 33.9 ms is reported as 33.0. The span
    // covers tracking but not keypoint extraction, which was done before this call.
    const double elapsed_ms =
        static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count());

    frame_publisher->update(tracker->current_frame.get_landmarks(), !mapper->is_paused(), tracker->tracking_state,
                            keypoints, img, elapsed_ms);
    // The published camera pose is updated only by a tracked frame with a pose; otherwise the
    // publisher is left with the one it was last given. The tracker answers camera to world, and
    // the inverse, world to camera, is what gets published.
    if (tracker->tracking_state == tracker_state_t::Tracking && cam_pose_wc) {
        map_publisher->set_current_cam_pose(util::converter::inverse_pose(*cam_pose_wc));
    }
    return cam_pose_wc;
}

// Returns once each module has paused or terminated. The feeding thread is not held back by this.
void system::pause_other_threads() const {
    const auto pause = [](auto* module) {
        if (module == nullptr || module->is_terminated()) {
            return;
        }
        const auto future = module->async_pause();
        // A module that ends after the request may never answer it, so an unlimited wait could
        // hang. Waking every 5 ms to look again avoids that: a module ending after 12 ms is
        // noticed at the third timeout, at about 15 ms.
        while (future.wait_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(5)) ==
                   std::future_status::timeout &&
               !module->is_terminated()) {
        }
    };
    pause(mapper);
    pause(global_optimizer);
}

void system::resume_other_threads() const {
    if (global_optimizer) {
        global_optimizer->resume();
    }
    if (mapper) {
        mapper->resume();
    }
}

unsigned int system::save_frame_trajectory_with_f2f(const std::string& path, const std::string& format,
                                                    const std::vector<double>& timestamps,
                                                    const io::trajectory_io::rotations_t& f2f_rots) const {
    pause_other_threads();
    // The guard needs a name, since an unnamed temporary would resume the modules at once. Being
    // declared before trajectory_io it is destroyed after it, so the modules restart only when the
    // writer is gone.
    const resume_paused_modules resume([this] { resume_other_threads(); });
    io::trajectory_io trajectory_io(map_db);
    return trajectory_io.save_frame_trajectory_with_f2f(path, format, timestamps, f2f_rots);
}

void system::load_map_database(const std::string& path) const {
    pause_other_threads();
    const resume_paused_modules resume([this] { resume_other_threads(); });
    spdlog::debug("load_map_database: {}", path);
    // Loading fills the databases in place through their pointers, which is why the method can be
    // const and why the modules must be paused around it.
    map_database_io->load(path, camera_db, orb_params_db, map_db, bow_db, bow_vocab);
}

void system::save_map_database(const std::string& path) const {
    pause_other_threads();
    const resume_paused_modules resume([this] { resume_other_threads(); });
    spdlog::debug("save_map_database: {}", path);
    map_database_io->save(path, camera_db, orb_params_db, map_db);
}

void system::disable_mapping_module() {
    // Held until the mapper has answered, so simultaneous calls take turns.
    std::lock_guard<std::mutex> lock(mapping_mutex);
    if (!is_running) {
        spdlog::critical("please call system::disable_mapping_module() after system::startup()");
    }
    mapper->async_pause().wait();
}

bool system::mapping_module_is_enabled() const {
    return !mapper->is_paused();
}

bool system::loop_BA_is_running() const {
    return global_optimizer->loop_BA_is_running();
}

bool system::terminate_is_requested() const {
    std::lock_guard<std::mutex> lock(terminate_mutex);
    return terminate_requested;
}

// Names the background modules that have failed, mapper first; the list is empty when neither has.
// The tracker is not covered, as it runs on the caller's thread.
std::vector<std::string> system::ended_modules() const {
    std::vector<std::string> ended;
    if (mapper->has_failed()) {
        ended.emplace_back("mapping module");
    }
    if (global_optimizer->has_failed()) {
        ended.emplace_back("global optimization module");
    }
    return ended;
}

} // namespace vslam
