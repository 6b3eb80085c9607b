/*
 * Drives the initializer through its whole life: an initial frame is taken (state 1), then a later
 * frame either yields a map (state 3), leaves it waiting, or sends it back to state 0. The state
 * and stereo tests use cheap raster frames, whose descriptors repeat from frame to frame so that
 * matching is predictable. A table covers the scale check, which needs no map. The last test
 * renders a walk through a room for several camera models, feeds the frames in order until a map
 * appears, and compares that map with the poses used for rendering.
 */
#include "module/initializer.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "camera/equirectangular.h"
#include "camera/fisheye.h"
#include "camera/rectilinear.h"
#include "data/bow_vocabulary_util.h"
#include "data/keyframe.h"
#include "data/keypoint_grid.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "feature/orb_extractor.h"
#include "feature/orb_params.h"
#include "log_capture.h"
#include "match_fixture.h"
#include "observe_image.h"
#include <Eigen/Geometry>

#include "renderer.h"
#include "scene.h"
#include "trajectory.h"
#include "vocabulary_trainer.h"

namespace {

using namespace vslam;
using vslam_test::grid_camera;

// The function-local static gives the frames one parameter object at a fixed address, which
// outlives them; frames are handed a pointer to it.
const feature::orb_params& initializer_orb() {
    static const feature::orb_params orb("init", 1.2f, 8, 20, 7);
    return orb;
}

// A grid-camera frame of n keypoints on a raster, each with its own descriptor, shifted by dx.
data::frame raster_frame(int n, float dx, std::vector<float> depths = {}) {
    // The generator restarts from the same seed on each call, so keypoint i gets the same
    // descriptor whatever n and dx are. That is what lets two raster frames match: a frame of 49
    // and one of 60 agree in their first 49 descriptors.
    std::vector<vslam_test::keypoint_entry> entries;
    cv::RNG rng(3);
    for (int i = 0; i < n; ++i) {
        // A new Mat in each round, because copying a cv::Mat shares its buffer: one Mat reused
        // here would let each fill overwrite the earlier descriptors.
        cv::Mat desc(1, 32, CV_8UC1);
        rng.fill(desc, cv::RNG::UNIFORM, 0, 256);
        // Fourteen keypoints to a row, 40 pixels apart. With dx = 0, keypoint 59 is in column 3 of
        // row 4, at (160, 200).
        entries.push_back({40.0f + 40.0f * static_cast<float>(i % 14) + dx, 40.0f + 40.0f * static_cast<float>(i / 14),
                           0, 0.0f, desc});
    }
    auto obs = vslam_test::make_observation(entries);
    // Depths go by keypoint index; the default empty vector leaves the frame without depths, as
    // the monocular test wants.
    obs.depths_ = std::move(depths);
    return data::frame(0.0, &grid_camera(), &initializer_orb(), obs, {});
}

TEST(Initializer, MonocularStatesAndSetups) {
    data::map_database map_db(15);
    // The vocabulary passed below is null, which works here because no call in this test gets as
    // far as creating a map.
    module::initializer init(&map_db, nullptr, YAML::Load("{}"));
    EXPECT_EQ(init.get_state(), 0);
    // An undefined setup throws before any state change.
    data::frame first = raster_frame(49, 0.0f);
    EXPECT_THROW(
        {
            try {
                init.initialize(static_cast<camera::setup_type_t>(7), nullptr, first);
            }
            catch (const std::runtime_error& e) {
                // EXPECT_THROW checks the type but not the text, so the message is compared here
                // and the exception is thrown on for the outer macro to see.
                EXPECT_STREQ(e.what(), "Undefined camera setup");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(init.get_state(), 0);

    // The return value tells whether a map was created, so the first frame gives false even though
    // it was accepted; the state is what shows that.
    EXPECT_FALSE(init.initialize(camera::setup_type_t::Monocular, nullptr, first));
    EXPECT_EQ(init.get_state(), 1);
    // 49 area matches: back to state 0, and the next frame is a new initial frame.
    data::frame second = raster_frame(49, 3.0f);
    EXPECT_FALSE(init.initialize(camera::setup_type_t::Monocular, nullptr, second));
    EXPECT_EQ(init.get_state(), 0);
    data::frame third = raster_frame(60, 3.0f);
    EXPECT_FALSE(init.initialize(camera::setup_type_t::Monocular, nullptr, third));
    EXPECT_EQ(init.get_state(), 1);
    // 60 matches of a pure shift: the two-view initialisation fails and the initial frame stays.
    data::frame fourth = raster_frame(60, 6.0f);
    EXPECT_FALSE(init.initialize(camera::setup_type_t::Monocular, nullptr, fourth));
    EXPECT_EQ(init.get_state(), 1);
    init.reset();
    EXPECT_EQ(init.get_state(), 0);
}

TEST(Initializer, StereoNeedsTheMinimumOfDepths) {
    // The two counts lie on either side of the configured minimum of 50, which shows that exactly
    // 50 is enough.
    for (const int num_depths : {49, 50}) {
        SCOPED_TRACE(num_depths);
        data::map_database map_db(15);
        module::initializer init(&map_db, nullptr, YAML::Load("{min_num_triangulated_pts: 50}"));
        // A vocabulary is needed for the keyframe's words.
        std::vector<float> depths(60, 0.0f);
        // Keypoints from num_depths on keep depth 0, which must not count as a measurement: with
        // 50 set, the depths run from 2.00 to 2.49 and the other 10 keypoints get no landmark.
        for (int i = 0; i < num_depths; ++i) {
            depths[i] = 2.0f + 0.01f * i;
        }
        data::frame frm = raster_frame(60, 0.0f, depths);
        bowvoc::VocabularyTrainer trainer(4, 2);
        trainer.train({frm.observation_.descriptors_});
        // The process id keeps test processes that run at the same time from writing to the same
        // file.
        const std::string path = ::testing::TempDir() + "vslam_initializer_vocabulary_" + std::to_string(::getpid());
        {
            // The inner scope closes the stream, and so flushes it, before the file is loaded
            // below.
            std::ofstream out(path, std::ios::binary);
            trainer.write(out);
        }
        std::unique_ptr<bowvoc::Vocabulary> vocab(data::bow_vocabulary_util::load(path));
        std::remove(path.c_str());
        const bool created = init.initialize(camera::setup_type_t::Stereo, vocab.get(), frm);
        EXPECT_EQ(created, num_depths == 50);
        // Too few depths leave the state at 1, neither reset to 0 nor finished, and put no
        // landmark into the map.
        EXPECT_EQ(init.get_state(), num_depths == 50 ? 3 : 1);
        EXPECT_EQ(map_db.get_num_landmarks(), num_depths == 50 ? 50u : 0u);
    }
}

// A negative median is wrong only with too few tracked landmarks; a median of 0 or one that
// is not finite always is.
TEST(Initializer, WrongScale) {
    struct row {
        double median;
        bool too_few;
        bool wrong;
    };
    // The rows pair each kind of median with the flag that would excuse it if it could: -0.5
    // passes once there are enough landmarks, yet minus infinity stays wrong with the same flag.
    // The row with -0.0 keeps the sign of zero from mattering.
    for (const row r : {row{-0.5, true, true}, row{-0.5, false, false}, row{0.7, true, false}, row{0.0, false, true},
                        row{-0.0, true, true}, row{std::nan(""), false, true}, row{HUGE_VAL, false, true},
                        row{-HUGE_VAL, false, true}}) {
        SCOPED_TRACE(testing::Message() << r.median << " " << r.too_few);
        EXPECT_EQ(module::initializer::is_wrong_scale(r.median, r.too_few), r.wrong);
    }
}

// The rendered room through an equirectangular, a pinhole and a fisheye camera.
struct walk_camera {
    const char* way;  // the initialisation line of the two-view initialiser it takes
    double yaw_deg;   // of the first frame
    // Frames receive the raw pointer of this camera, so the walk_camera has to outlive the frames
    // made with it.
    std::shared_ptr<camera::base> cam;
    // One signature over render functions that take different intrinsics types, or none; the
    // lambdas bind the image size and intrinsics.
    std::function<cv::Mat(const vslam_test::scene&, const Eigen::Matrix4d&, const vslam_test::render_noise&)> render;
};

std::vector<walk_camera> walk_cameras() {
    // The same numbers go to the camera model and to the renderer. If they differed, the keypoints
    // would be undistorted with the wrong model and the pose errors at the end would grow.
    const vslam_test::pinhole_intrinsics p{400, 400, 320, 240, -0.12, 0.03, 0.001, -0.0005, 0.0};
    const vslam_test::fisheye_intrinsics f{400, 400, 400, 400, 0.02, -0.01, 0.002, 0.0};
    std::vector<walk_camera> cams;
    cams.push_back({"succeeded with E", 0.0,
                    std::make_shared<camera::equirectangular>("equirectangular", camera::color_order_t::Gray, 640,
                                                              320, 30),
                    [](const vslam_test::scene& w, const Eigen::Matrix4d& pose, const vslam_test::render_noise& n) {
                        return vslam_test::render_equirectangular(w, pose, 640, 320, n);
                    }});
    // Facing the front wall the pinhole sees a plane; turned to the corner with the cupboard, a
    // general scene.
    for (const auto& way_yaw : {std::make_pair("succeeded with H", 0.0), std::make_pair("succeeded with F", 45.0)}) {
        cams.push_back(
            {way_yaw.first, way_yaw.second,
             std::make_shared<camera::perspective>("pinhole", camera::setup_type_t::Monocular,
                                                   camera::color_order_t::Gray, 640, 480, 30, p.fx, p.fy, p.cx, p.cy,
                                                   p.k1, p.k2, p.p1, p.p2, p.k3, 0, 40),
             [p](const vslam_test::scene& w, const Eigen::Matrix4d& pose, const vslam_test::render_noise& n) {
                 // The intrinsics are captured by value because the lambda is called after this
                 // function has returned.
                 return vslam_test::render_pinhole(w, pose, 640, 480, p, n);
             }});
    }
    cams.push_back({"succeeded with E", 0.0,
                    std::make_shared<camera::fisheye>("fisheye", camera::setup_type_t::Monocular,
                                                      camera::color_order_t::Gray, 800, 800, 30, f.fx, f.fy, f.cx, f.cy,
                                                      f.k1, f.k2, f.k3, f.k4, 0, 40),
                    [f](const vslam_test::scene& w, const Eigen::Matrix4d& pose, const vslam_test::render_noise& n) {
                        return vslam_test::render_fisheye(w, pose, 800, 800, f, n);
                    }});
    return cams;
}

TEST(Initializer, RenderedWalkBuildsTheFirstMap) {
    const feature::orb_params orb("orb", 1.2f, 8, 20, 7);
    feature::orb_extractor extractor(&orb, 1200);
    const vslam_test::scene world = vslam_test::make_room(4);
    for (const auto& walk : walk_cameras()) {
        SCOPED_TRACE(testing::Message() << walk.cam->name_ << " " << walk.yaw_deg);
        // A slow walk through the room: 3 cm and 0.3 degrees of yaw a frame; the map comes
        // within 10 frames.
        std::vector<Eigen::Matrix4d> poses;
        std::vector<data::frame> frames;
        const std::size_t num_frames = 10;
        // Frames are rendered as the initializer asks for them.
        const auto add_frame = [&]() {
            // The index is read before the frame is appended, so it is the number of the frame
            // being made. It sets yaw, position and time: frame 9 of the 45 degree walk has a yaw
            // of 47.7 degrees and its centre at (0.27, 0, 0.09).
            const double i = static_cast<double>(frames.size());
            const Eigen::Matrix3d rot_wc
                = Eigen::AngleAxisd((walk.yaw_deg + 0.3 * i) * M_PI / 180.0, Eigen::Vector3d::UnitY()).toRotationMatrix();
            poses.push_back(vslam_test::pose_from(rot_wc, Eigen::Vector3d(0.03 * i, 0.0, 0.01 * i)));
            const cv::Mat image
                = walk.render(world, poses.back(), {2.0, static_cast<std::uint32_t>(frames.size() + 1)});
            frames.emplace_back(i / 30.0, walk.cam.get(), &orb, vslam_test::observe_image(image, *walk.cam, extractor),
                                std::unordered_map<unsigned int, data::marker2d>{});
        };
        std::vector<cv::Mat> training;
        // The vocabulary is trained on the walk's own first three frames, which are then reused as
        // the first input of the initializer.
        while (frames.size() < 3) {
            add_frame();
            training.push_back(frames.back().observation_.descriptors_);
        }
        bowvoc::VocabularyTrainer trainer(8, 3);
        trainer.train(training);
        const std::string path
            = ::testing::TempDir() + "vslam_initializer_walk_vocabulary_" + std::to_string(::getpid());
        {
            std::ofstream out(path, std::ios::binary);
            trainer.write(out);
        }
        std::unique_ptr<bowvoc::Vocabulary> vocab(data::bow_vocabulary_util::load(path));
        std::remove(path.c_str());

        // Capturing starts before the initializer exists, so that the line naming the model it
        // chose is in the text searched below.
        vslam_test::log_capture log;
        data::map_database map_db(15);
        // A start other than 0 shows that the keyframe ids are drawn from the database's counter:
        // 7 for the initial frame, 8 for the current one.
        map_db.keyframe_next_id_ = 7;
        module::initializer init(&map_db, nullptr, YAML::Load("{use_fixed_seed: true}"));
        // num_frames stands for "no map yet". The assertion after the loop ends the test in that
        // case, before created_at could index past the frames.
        std::size_t created_at = num_frames;
        for (std::size_t i = 0; i < num_frames; ++i) {
            // Frames 0 to 2 exist from the training, so rendering resumes at index 3 and stops
            // with the frame that makes the map.
            if (i == frames.size()) {
                add_frame();
            }
            const bool made = init.initialize(camera::setup_type_t::Monocular, vocab.get(), frames[i]);
            if (made) {
                created_at = i;
                break;
            }
        }
        ASSERT_LT(created_at, num_frames) << log.text();
        EXPECT_NE(log.text().find(walk.way), std::string::npos) << log.text();
        EXPECT_EQ(init.get_state(), 3);
        EXPECT_EQ(init.get_initial_frame_timestamp(), frames[created_at].timestamp_);
        auto keyfrms = map_db.get_all_keyframes();
        ASSERT_EQ(keyfrms.size(), 2u);
        // Sorting by id puts the initial keyframe first, so the checks below do not depend on the
        // order the database returns.
        std::sort(keyfrms.begin(), keyfrms.end(), [](const auto& a, const auto& b) { return a->id_ < b->id_; });
        EXPECT_EQ(keyfrms[0]->id_, 7u);
        EXPECT_EQ(keyfrms[1]->id_, 8u);
        // An equirectangular image also shows what lies behind the camera, where z is negative, so
        // its median is taken over absolute depths.
        const bool abs_depth = walk.cam->model_type_ == camera::model_type_t::Equirectangular;
        // Two views from one camera leave the scale open; the new map is scaled so that the median
        // depth in the initial keyframe is 1.
        EXPECT_NEAR(keyfrms[0]->compute_median_depth(abs_depth), 1.0, 1e-4);
        EXPECT_TRUE(frames[created_at].get_pose_cw().isApprox(keyfrms[1]->get_pose_cw()));
        EXPECT_GE(map_db.get_num_landmarks(), 50u);
        // Keypoints without a landmark have a null entry in this list.
        for (const auto& lm : keyfrms[1]->get_landmarks()) {
            if (lm) {
                EXPECT_EQ(lm->get_ref_keyframe(), keyfrms[1]);
            }
        }
        // The relative pose of the two keyframes beside the truth of their frames.
        const auto initial = static_cast<std::size_t>(std::lround(keyfrms[0]->timestamp_ * 30.0));
        const Eigen::Matrix4d truth = poses[created_at] * poses.at(initial).inverse();
        // This pose can stand for the relative one because the initial keyframe is taken as the
        // origin of the new map.
        const Eigen::Matrix4d found = keyfrms[1]->get_pose_cw();
        const double rot_err
            = Eigen::AngleAxisd(found.topLeftCorner<3, 3>().transpose() * truth.topLeftCorner<3, 3>()).angle() * 180.0
              / M_PI;
        // With the scale open, the lengths of the two translations cannot be compared, only their
        // directions.
        const Eigen::Vector3d t_found = found.topRightCorner<3, 1>().normalized();
        const Eigen::Vector3d t_truth = truth.topRightCorner<3, 1>().normalized();
        // Rounding can lift the dot product of two unit vectors just above 1, where acos would
        // give NaN; the min prevents that.
        const double dir_err = std::acos(std::min(1.0, t_found.dot(t_truth))) * 180.0 / M_PI;
        std::printf("%s %.0f deg: first map from frames %zu and %zu, %u landmarks, rotation %.3f deg, translation "
                    "%.2f deg\n",
                    walk.cam->name_.c_str(), walk.yaw_deg, initial, created_at, map_db.get_num_landmarks(), rot_err, dir_err);
        EXPECT_LT(rot_err, 0.5);
        EXPECT_LT(dir_err, 8.0);
    }
}

} // namespace
