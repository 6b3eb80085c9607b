/*
 * Builds synthetic camera sequences and runs them through a complete SLAM rig. A trajectory
 * function yields timed poses, which are ray-traced or otherwise rendered through a lens into PNG
 * files in a shared folder and read back as images. Some of those images train a small vocabulary
 * when a slam_rig is constructed. The rig's tracking, mapping and global optimisation modules work
 * on one map database and one bag-of-words database. Images then enter one at a time through feed
 * on the caller's thread, while start and stop govern the two background threads.
 */
#include "slam_rig.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <Eigen/Geometry>
#include <sstream>

#include <yaml-cpp/yaml.h>

#include "config.h"
#include "data/bow_vocabulary_util.h"
#include "data/frame.h"
#include "data/keypoint_grid.h"
#include "fixture.h"
#include "png_file.h"
#include "renderer.h"
#include "scene.h"
#include "vocabulary_trainer.h"

namespace vslam_test {

namespace {

// Goes into the recipe text as well as the scene, so a new seed also gives a new recipe.
constexpr std::uint32_t room_seed = 11;

// Used both to write and to read the frames, so the two sides agree on names: index 7 gives
// frame_0007.png.
std::string frame_name(std::size_t i) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%04zu.png", i);
    return name;
}

} // namespace

namespace {

// A room 3 m high, from -half to half across the floor, with a box from -block to block in its middle.
scene square_room(const double half, const double block, const std::uint32_t seed) {
    // Each plane is given by a corner, two directions and its extent along them. The six planes
    // take different seeds, seed + 1 to seed + 6, and the box starts at seed + 10.
    scene s;
    const Eigen::Vector3d x = Eigen::Vector3d::UnitX();
    const Eigen::Vector3d y = Eigen::Vector3d::UnitY();
    const Eigen::Vector3d z = Eigen::Vector3d::UnitZ();
    const double side = 2 * half;
    s.add_plane(Eigen::Vector3d(-half, -1.5, half), x, y, side, 3, seed + 1);
    s.add_plane(Eigen::Vector3d(-half, -1.5, -half), x, y, side, 3, seed + 2);
    s.add_plane(Eigen::Vector3d(-half, -1.5, -half), z, y, side, 3, seed + 3);
    s.add_plane(Eigen::Vector3d(half, -1.5, -half), z, y, side, 3, seed + 4);
    s.add_plane(Eigen::Vector3d(-half, 1.5, -half), x, z, side, side, seed + 5);
    s.add_plane(Eigen::Vector3d(-half, -1.5, -half), x, z, side, side, seed + 6);
    s.add_box(Eigen::Vector3d(-block, -1.5, -block), Eigen::Vector3d(block, 1.5, block), seed + 10);
    return s;
}

} // namespace

// The pillar's faces lie 1.2 m from the centre and the walls 3 m, so the 2.1 m circle of
// around_the_pillar runs midway between them. A change here has to keep that path outside the
// pillar.
scene make_pillar_room(const std::uint32_t seed) { return square_room(3, 1.2, seed); }

// Walls at 4 m and block faces at 2 m put the corridor's middle at 3 m, the value of half in
// around_the_block.
scene make_block_room(const std::uint32_t seed) { return square_room(4, 2, seed); }

namespace {

// The poses rendered into a folder shared by the build's test processes; recipe names the scene
// and the lens.
std::vector<cv::Mat> render_shared_sequence(const std::string& name, const std::string& recipe_head,
                                            const std::function<scene()>& make_scene, const trajectory& truth,
                                            const lens_render& render) {
    // The recipe lists what the pixels depend on: scene, lens, noise and poses. Seventeen
    // significant digits tell any two doubles apart, so even a tiny pose change alters the text.
    // The noise 2 written here repeats the 2.0 passed to render below; change both together.
    std::ostringstream recipe;
    recipe.precision(17);
    recipe << recipe_head << " noise 2";
    for (const auto& t : truth) {
        // The top three rows of the pose, row by row: k = 7 is row 1, column 3. The last row of a
        // rigid transform is constant and is left out.
        for (int k = 0; k < 12; ++k) {
            recipe << " " << t.pose_cw(k / 4, k % 4);
        }
    }
    const std::string folder = fftest::SharedFixtureDir(name, recipe.str(), [&](const std::string& dir) {
        // The scene is built inside the callback, so it costs nothing when the callback isn't run.
        const auto world = make_scene();
        for (std::size_t i = 0; i < truth.size(); ++i) {
            // Seed i + 1 gives each frame its own noise, yet the same noise on every run.
            const cv::Mat image = render(world, truth[i].pose_cw, {2.0, static_cast<std::uint32_t>(i + 1)});
            if (!write_png(dir + "/" + frame_name(i), image)) {
                return false;
            }
        }
        return true;
    });
    std::vector<cv::Mat> images;
    // No folder gives an empty result, so a caller can tell failure by comparing its size with the
    // trajectory's.
    if (folder.empty()) {
        return images;
    }
    // Images come from the files even when this process has just rendered them, so every caller
    // gets them by the same route.
    for (std::size_t i = 0; i < truth.size(); ++i) {
        images.push_back(read_png(folder + "/" + frame_name(i)));
    }
    return images;
}

lens_render equirectangular_lens(const int cols) {
    // cols is captured by value because the returned function outlives this call.
    return [cols](const scene& world, const Eigen::Matrix4d& pose_cw, const render_noise& noise) {
        return render_equirectangular(world, pose_cw, cols, cols / 2, noise);
    };
}

} // namespace

std::vector<cv::Mat> render_room_sequence_through(const std::string& name, const std::string& lens,
                                                  const trajectory& truth, const lens_render& render, bool pillar) {
    // The pillar flag is part of the text, as in "pillar room 11 equirectangular 640", so both
    // rooms can't share a recipe.
    const std::string head = std::string(pillar ? "pillar room " : "room ") + std::to_string(room_seed) + " " + lens;
    return render_shared_sequence(
        name, head, [pillar] { return pillar ? make_pillar_room(room_seed) : make_room(room_seed); }, truth, render);
}

std::vector<cv::Mat> render_room_sequence(const std::string& name, const trajectory& truth, const int cols,
                                          const bool pillar) {
    return render_room_sequence_through(name, "equirectangular " + std::to_string(cols), truth,
                                        equirectangular_lens(cols), pillar);
}

std::vector<cv::Mat> render_block_room_sequence(const std::string& name, const trajectory& truth, const int cols) {
    return render_shared_sequence(name, "block room " + std::to_string(room_seed) + " equirectangular " +
                                            std::to_string(cols),
                                  [] { return make_block_room(room_seed); }, truth, equirectangular_lens(cols));
}

trajectory slow_start_walk(const int num_frames, const double fps) {
    trajectory out;
    double along = 0.0;
    double yaw = 0.0;
    for (int i = 0; i < num_frames; ++i) {
        // 1 cm a frame for the first 30 frames, then 2 cm, with a slow turn.
        along += i < 30 ? 0.01 : 0.02;
        yaw += 0.2 * M_PI / 180.0;
        const Eigen::Matrix3d rot_wc = Eigen::AngleAxisd(yaw, Eigen::Vector3d::UnitY()).toRotationMatrix();
        const Eigen::Vector3d centre(-1.0 + along, 0.0, -0.5 + 0.3 * std::sin(along));
        out.push_back({i / fps, pose_from(rot_wc, centre)});
    }
    return out;
}

trajectory around_the_pillar(const int frames_per_lap, const int num_frames, const double fps) {
    trajectory out;
    for (int i = 0; i < num_frames; ++i) {
        // Frame frames_per_lap is back at the position of frame 0. With 330 frames to the lap, a
        // step is about 4 cm.
        const double a = 2.0 * M_PI * i / frames_per_lap;
        const Eigen::Vector3d centre(2.1 * std::sin(a), 0.0, 2.1 * std::cos(a));
        // The camera yaws at 0.3 of the rate it circles, so after a full lap it stands at its
        // starting point but faces 108 degrees away from its first heading.
        const Eigen::Matrix3d rot_wc = Eigen::AngleAxisd(0.3 * a, Eigen::Vector3d::UnitY()).toRotationMatrix();
        out.push_back({i / fps, pose_from(rot_wc, centre)});
    }
    return out;
}

trajectory around_the_block(const double length, const double step, const double fps) {
    // The corridor's middle: four legs 3 m from the room's centre, joined by quarter circles of
    // 0.8 m, walked from the middle of the +z leg towards +x.
    constexpr double half = 3.0, radius = 0.8, straight = 2.0 * (half - radius);
    // Lengths with these constants: straight 4.4 m, arc about 1.257 m, one side about 5.657 m,
    // four sides about 22.63 m.
    const double arc = 0.5 * M_PI * radius;
    const double side = straight + arc;
    // Maps a walked distance to a position and heading. Distance is measured along the path
    // itself, corners included, so equal steps in s are equal steps on the ground.
    const auto place = [&](double s, Eigen::Vector3d& centre, double& heading) {
        const double lap = 4.0 * side;
        // The half-straight offset makes s = 0 the middle of the first leg: t = 2.2 there, giving
        // the point (0, 3) in x and z. The fmod lets the walk go on for more than one lap.
        s = std::fmod(s + 0.5 * straight, lap);
        const int leg = static_cast<int>(s / side);
        const double t = s - leg * side;
        // The leg's own frame: along it, and its outward normal, for the +z leg first.
        const double a = -0.5 * M_PI * leg;
        // Vectors here hold (x, z). Leg 0 has along = (1, 0) and out = (0, 1); leg 1 has along =
        // (0, -1) and out = (1, 0), so it is the +x leg walked towards -z.
        const Eigen::Vector2d along(std::cos(a), std::sin(a)), out(-std::sin(a), std::cos(a));
        Eigen::Vector2d p;
        double dir;
        if (t < straight) {
            p = out * half + along * (t - 0.5 * straight);
            dir = 0.0;
        } else {
            const double b = (t - straight) / radius;
            // The arc's centre lies 2.2 m along both axes. At b = 0 this equals the end of the
            // straight, and at b = pi/2 the start of the next leg, so the path has no jump.
            p = (out + along) * (half - radius) + radius * (out * std::cos(b) + along * std::sin(b));
            dir = b;
        }
        centre = Eigen::Vector3d(p.x(), 0.0, p.y());
        // Heading as a yaw about y: 0 looks along +z, pi/2 along +x.
        heading = 0.5 * M_PI + 0.5 * M_PI * leg + dir;
    };
    trajectory out;
    double s = 0.0;
    // The walked distance ends the loop; i only drives the time and the pace. step has to be
    // positive, or s stops growing after the slow start.
    for (int i = 0; s <= length; ++i) {
        Eigen::Vector3d centre;
        double heading;
        place(s, centre, heading);
        const double t = i / fps;
        // A light handheld sway and bob.
        centre.y() += 0.02 * std::sin(2.0 * M_PI * 0.9 * t);
        // Yaw is applied outermost, so the small pitch and roll wobbles are about the camera's own
        // axes whatever its heading.
        const Eigen::Matrix3d rot_wc =
            (Eigen::AngleAxisd(heading + 0.03 * std::sin(2.0 * M_PI * 0.3 * t), Eigen::Vector3d::UnitY()) *
             Eigen::AngleAxisd(0.02 * std::sin(2.0 * M_PI * 0.5 * t), Eigen::Vector3d::UnitX()) *
             Eigen::AngleAxisd(0.015 * std::sin(2.0 * M_PI * 0.7 * t + 1.0), Eigen::Vector3d::UnitZ()))
                .toRotationMatrix();
        out.push_back({t, pose_from(rot_wc, centre)});
        // A slow first second for the two-view start, then the walking pace.
        s += i < 30 ? 0.01 : std::min(step, 0.01 + (step - 0.01) * (i - 30) / 15.0);
    }
    return out;
}

std::vector<cv::Mat> rig_sequence::training(const std::size_t step, const std::size_t count) const {
    std::vector<cv::Mat> out;
    // count limits the source images looked at, not the number returned, and 0 means all of them:
    // step 8 with count 100 takes images 0, 8, ... 96, which is 13. step must be at least 1 for
    // the loop to advance. The returned cv::Mat objects share pixels with images.
    const std::size_t end = count == 0 ? images.size() : std::min(count, images.size());
    for (std::size_t i = 0; i < end; i += step) {
        out.push_back(images[i]);
    }
    return out;
}

const rig_sequence& slow_walk() {
    // A function-local static is initialised once, even with concurrent callers, and the reference
    // stays valid until the process exits. truth is set first because rendering reads it.
    static const rig_sequence seq = [] {
        rig_sequence s;
        s.cols = 640;
        s.truth = slow_start_walk(150, 30.0);
        s.images = render_room_sequence("vslam-slow-walk", s.truth, s.cols);
        return s;
    }();
    return seq;
}

const rig_sequence& pillar_loop() {
    static const rig_sequence seq = [] {
        rig_sequence s;
        s.cols = 640;
        // 430 frames are one lap plus 100, so frames 330 to 429 revisit the positions of frames 0
        // to 99.
        s.truth = around_the_pillar(330, 430, 30.0);
        s.images = render_room_sequence("vslam-pillar-loop", s.truth, s.cols, true);
        return s;
    }();
    return seq;
}

// Modules and databases receive raw pointers to other members, so the declaration order in the
// class matters: members are destroyed in reverse, and the modules go before the databases,
// vocabulary and camera they were given.
slam_rig::slam_rig(const int cols, const std::string& yaml_text, const std::vector<cv::Mat>& training_images)
    : cam("equirectangular", vslam::camera::color_order_t::Gray, cols, cols / 2, 30),
      orb("orb", 1.2f, 8, 20, 7),
      extractor(&orb, 1500),
      map_db(15) {
    std::vector<cv::Mat> training;
    for (const auto& image : training_images) {
        std::vector<cv::KeyPoint> keypts;
        cv::Mat descriptors;
        extractor.extract(image, cv::noArray(), keypts, descriptors);
        training.push_back(descriptors);
    }
    bowvoc::VocabularyTrainer trainer(8, 3);
    trainer.train(training);
    // Process id and object address keep rigs that exist at the same time, in one process or
    // several, from writing to the same file.
    const std::string path = std::filesystem::temp_directory_path().string() + "/vslam_rig_vocabulary_" + std::to_string(::getpid()) + "_" +
                             std::to_string(reinterpret_cast<std::uintptr_t>(this));
    {
        // The inner scope closes the stream, which flushes the file before load reads it.
        std::ofstream out(path, std::ios::binary);
        trainer.write(out);
    }
    vocab.reset(vslam::data::bow_vocabulary_util::load(path));
    std::remove(path.c_str());
    bow_db.reset(new vslam::data::bow_database(vocab.get()));

    // Empty text becomes an empty map, so the lookup of Mapping below works on a map node.
    const YAML::Node root = YAML::Load(yaml_text.empty() ? std::string("{}") : yaml_text);
    cfg = std::make_shared<vslam::config>(root, "");
    const YAML::Node mapping = root["Mapping"] ? root["Mapping"] : YAML::Node(YAML::NodeType::Map);
    tracker.reset(new vslam::tracking_module(cfg, &cam, &map_db, vocab.get(), bow_db.get()));
    mapper.reset(new vslam::mapping_module(mapping, &map_db, bow_db.get(), vocab.get()));
    global_optimizer.reset(new vslam::global_optimization_module(&map_db, bow_db.get(), vocab.get(), root, false));
    // The modules refer to one another in a cycle, so all three are created first and then each is
    // given the other two. This is finished before start can launch a thread that uses the links.
    tracker->set_mapping_module(mapper.get());
    tracker->set_global_optimization_module(global_optimizer.get());
    mapper->set_tracking_module(tracker.get());
    mapper->set_global_optimization_module(global_optimizer.get());
    global_optimizer->set_tracking_module(tracker.get());
    global_optimizer->set_mapping_module(mapper.get());
}

slam_rig::~slam_rig() {
    // Destroying a std::thread that is still joinable ends the program, and the threads use
    // modules that are about to be destroyed.
    stop();
}

void slam_rig::start(const bool mapping, const bool loop_closing) {
    // A thread already running is left alone. After stop has joined it, it is no longer joinable,
    // so start can launch it again.
    if (mapping && !mapping_thread_.joinable()) {
        mapping_thread_ = std::thread([this] { mapper->run(); });
    }
    if (loop_closing && !loop_thread_.joinable()) {
        loop_thread_ = std::thread([this] { global_optimizer->run(); });
    }
}

void slam_rig::stop() {
    // Only a thread that was started is asked to terminate, so stop may be called after a partial
    // start, without any start, or twice.
    if (mapping_thread_.joinable()) {
        mapper->async_terminate().wait();
        mapping_thread_.join();
    }
    if (loop_thread_.joinable()) {
        global_optimizer->async_terminate().wait();
        loop_thread_.join();
    }
}

std::shared_ptr<Eigen::Matrix4d> slam_rig::feed(const cv::Mat& image, const double timestamp) {
    vslam::data::frame_observation obs;
    std::vector<cv::KeyPoint> keypts;
    extractor.extract(image, cv::noArray(), keypts, obs.descriptors_);
    // The count and the descriptors come from the same extraction. Undistortion has to come next,
    // since both the bearings and the grid are computed from the undistorted keypoints.
    obs.num_keypoints_ = static_cast<unsigned int>(keypts.size());
    cam.undistort_keypoints(keypts, obs.undistorted_keypoints_);
    cam.convert_keypoints_to_bearings(obs.undistorted_keypoints_, obs.bearings_);
    vslam::data::assign_keypoints_to_grid(&cam, obs.undistorted_keypoints_, obs.cell_keypoint_indices_);
    // obs is moved into the frame, so it must be complete by now. keypts is a separate vector with
    // the keypoints as extracted, and remains usable for the tracker call.
    vslam::data::frame frm(timestamp, &cam, &orb, std::move(obs), {});
    return tracker->feed_frame(std::move(frm), image, keypts);
}

} // namespace vslam_test
