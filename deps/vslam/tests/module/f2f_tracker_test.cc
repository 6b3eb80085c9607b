#include "module/f2f_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "camera/equirectangular.h"
#include "data/keypoint_grid.h"
#include "feature/orb_extractor.h"
#include "feature/orb_params.h"
#include "log_capture.h"
#include "match_fixture.h"
#include "turning_sequence.h"

namespace {

using namespace vslam;
using vslam_test::grid_camera;

double angle_deg(const Eigen::Matrix3d& r) {
    return Eigen::AngleAxisd(r).angle() * 180.0 / M_PI;
}

const feature::orb_params& test_orb() {
    static const feature::orb_params orb("f2f", 1.2f, 8, 20, 7);
    return orb;
}

// Random directions in front of the grid camera, each with its own random descriptor.
struct point_set {
    std::vector<Eigen::Vector3d> dirs;
    std::vector<cv::Mat> descriptors;
};

point_set make_points(int n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-0.55, 0.55);
    point_set s;
    cv::RNG rng(seed);
    while (static_cast<int>(s.dirs.size()) < n) {
        const Eigen::Vector3d d = Eigen::Vector3d(u(gen), u(gen) * 0.75, 1.0).normalized();
        // Keep the points apart so that every window holds one of them.
        bool apart = true;
        for (const auto& o : s.dirs) {
            apart = apart && (o - d).norm() > 0.02;
        }
        if (!apart) {
            continue;
        }
        s.dirs.push_back(d);
        cv::Mat desc(1, 32, CV_8UC1);
        rng.fill(desc, cv::RNG::UNIFORM, 0, 256);
        s.descriptors.push_back(desc);
    }
    return s;
}

// A frame of the grid camera seeing the points turned by rot (camera from previous camera).
data::frame make_frame(const point_set& s, const Eigen::Matrix3d& rot, double timestamp = 0.0) {
    std::vector<vslam_test::keypoint_entry> entries;
    for (std::size_t i = 0; i < s.dirs.size(); ++i) {
        const Eigen::Vector3d d = rot * s.dirs[i];
        const double x = 320.0 + 400.0 * d.x() / d.z();
        const double y = 240.0 + 400.0 * d.y() / d.z();
        entries.push_back({static_cast<float>(x), static_cast<float>(y), 0, 0.0f, s.descriptors[i]});
    }
    return data::frame(timestamp, &grid_camera(), &test_orb(), vslam_test::make_observation(entries), {});
}

Eigen::Matrix3d turn(double deg, const Eigen::Vector3d& axis = Eigen::Vector3d(0.2, 1.0, 0.3)) {
    return Eigen::AngleAxisd(deg * M_PI / 180.0, axis.normalized()).toRotationMatrix();
}

// Reaches the steps of one estimate with hand-made bearings and matches.
class probe : public module::f2f_tracker {
public:
    using f2f_tracker::f2f_tracker;
    using f2f_tracker::check_camera_static;
    using f2f_tracker::rotation_ransac;

    // Matches 0..n-1 of which the first num_inliers follow rot exactly.
    void set_matches(int n, int num_inliers, const Eigen::Matrix3d& rot) {
        const point_set s = make_points(n, 11);
        std::mt19937 gen(5);
        std::normal_distribution<double> g(0.0, 1.0);
        prev_bearings_.clear();
        curr_bearings_.clear();
        matches_.clear();
        for (int i = 0; i < n; ++i) {
            prev_bearings_.push_back(s.dirs[i]);
            curr_bearings_.push_back(i < num_inliers ? Eigen::Vector3d(rot * s.dirs[i])
                                                     : Eigen::Vector3d(g(gen), g(gen), g(gen)).normalized());
            matches_.emplace_back(i, i);
        }
    }
    // Matches whose keypoints moved by the given displacements (pixels along x).
    bool is_static(const std::vector<float>& shifts) {
        std::vector<vslam_test::keypoint_entry> entries;
        prev_pts_.clear();
        matches_.clear();
        for (std::size_t i = 0; i < shifts.size(); ++i) {
            prev_pts_.emplace_back(100.0f + 10.0f * static_cast<float>(i % 40), 100.0f + 10.0f * (i / 40));
            entries.push_back({prev_pts_.back().x + shifts[i], prev_pts_.back().y, 0, 0.0f,
                               vslam_test::bits_descriptor(1)});
            matches_.emplace_back(static_cast<int>(i), static_cast<int>(i));
        }
        const data::frame frm(0.0, &grid_camera(), &test_orb(), vslam_test::make_observation(entries), {});
        return check_camera_static(frm);
    }
};

bool run(module::f2f_tracker& tracker, data::frame frm, bool on = true) {
    tracker.run(frm, cv::Mat(), {}, on);
    return !tracker.get_rot_c_p().isIdentity(0.0);
}

TEST(F2FTracker, FirstFrameSwitchAndFollowing) {
    const point_set s = make_points(120, 1);
    module::f2f_tracker tracker(YAML::Load("{}"));
    // The first frame yields the identity whatever the switch says.
    EXPECT_FALSE(run(tracker, make_frame(s, turn(1.0)), false));

    // The switch off: identity, the line on standard output, and the frame is followed.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(run(tracker, make_frame(s, turn(3.0)), false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Run dorrim tracking.\n");

    EXPECT_TRUE(run(tracker, make_frame(s, turn(5.0))));
    EXPECT_LT(angle_deg(tracker.get_rot_c_p().transpose() * turn(2.0)), 1e-3);

    // The same view again: the camera is static.
    EXPECT_FALSE(run(tracker, make_frame(s, turn(5.0))));
    // A featureless frame; the frame after it is estimated against the keyframe before it.
    EXPECT_FALSE(run(tracker, data::frame(0.0, &grid_camera(), &test_orb(), vslam_test::make_observation({}), {})));
    EXPECT_TRUE(run(tracker, make_frame(s, turn(6.0))));
    EXPECT_LT(angle_deg(tracker.get_rot_c_p().transpose() * turn(1.0)), 1e-3);
    EXPECT_TRUE(run(tracker, make_frame(s, turn(7.0))));
}

TEST(F2FTracker, MatchCountLimits) {
    struct row {
        unsigned int min_valid;
        int num_points;
        bool estimates;
    };
    for (const row r : {row{50, 49, false}, row{50, 50, true}, row{10, 19, false}, row{10, 20, true}}) {
        SCOPED_TRACE(testing::Message() << r.min_valid << " / " << r.num_points);
        const point_set s = make_points(r.num_points, 2);
        module::f2f_tracker tracker(100, r.min_valid, 0.5f, 0.1f);
        run(tracker, make_frame(s, Eigen::Matrix3d::Identity()));
        EXPECT_EQ(run(tracker, make_frame(s, turn(1.5))), r.estimates);
        if (r.estimates) {
            EXPECT_LT(angle_deg(tracker.get_rot_c_p().transpose() * turn(1.5)), 1e-3);
        }
    }
}

TEST(F2FTracker, SettingsFromYamlFallBackToDefaults) {
    // Zero iterations never estimate; a negative unsigned text keeps the default of 50 matches.
    const point_set s = make_points(60, 3);
    module::f2f_tracker none(YAML::Load("{num_ransac_iterations: 0}"));
    run(none, make_frame(s, Eigen::Matrix3d::Identity()));
    EXPECT_FALSE(run(none, make_frame(s, turn(2.0))));

    const point_set few = make_points(45, 3);
    module::f2f_tracker negative(YAML::Load("{min_num_valid_pts: -5, angle_threshold: abc}"));
    run(negative, make_frame(few, Eigen::Matrix3d::Identity()));
    EXPECT_FALSE(run(negative, make_frame(few, turn(2.0))));
    module::f2f_tracker lowered(YAML::Load("{min_num_valid_pts: 40}"));
    run(lowered, make_frame(few, Eigen::Matrix3d::Identity()));
    EXPECT_TRUE(run(lowered, make_frame(few, turn(2.0))));
}

// Only a fit against the keyframe counts as followed: enough matches whose fit fails do not.
TEST(F2FTracker, EstimatedOnlyWhenAFitIsMade) {
    struct row {
        const char* name;
        const char* yaml;
        bool on;
        double turn_deg;
        bool estimated;
    };
    const point_set s = make_points(60, 3);
    for (const row r : {row{"turned", "{}", true, 2.0, true}, row{"held still", "{}", true, 0.0, true},
                        row{"switched off", "{}", false, 2.0, false},
                        row{"matched, no fit", "{num_ransac_iterations: 0}", true, 2.0, false},
                        row{"too few matches", "{min_num_valid_pts: 61}", true, 2.0, false}}) {
        SCOPED_TRACE(r.name);
        module::f2f_tracker tracker(YAML::Load(r.yaml));
        run(tracker, make_frame(s, Eigen::Matrix3d::Identity()));
        EXPECT_FALSE(tracker.estimated());
        run(tracker, make_frame(s, turn(r.turn_deg)), r.on);
        EXPECT_EQ(tracker.estimated(), r.estimated);
    }
}

TEST(F2FTracker, RansacInlierLimits) {
    struct row {
        unsigned int iterations;
        int num_matches;
        int num_inliers;
        bool passes;
    };
    const Eigen::Matrix3d rot = turn(4.0);
    for (const row r : {row{3000, 20, 9, false}, row{3000, 50, 10, true}, row{3000, 51, 10, false},
                        row{0, 50, 50, false}, row{100, 60, 60, true}}) {
        SCOPED_TRACE(testing::Message() << r.num_inliers << " of " << r.num_matches);
        probe p(r.iterations, 50, 0.5f, 0.1f);
        p.set_matches(r.num_matches, r.num_inliers, rot);
        std::vector<std::uint8_t> mask;
        ASSERT_EQ(p.rotation_ransac(mask), r.passes);
        ASSERT_EQ(mask.size(), static_cast<std::size_t>(r.num_matches));
        if (r.passes) {
            EXPECT_EQ(std::count(mask.begin(), mask.end(), 1), r.num_inliers);
            // The closed-form fit is near; refinement makes it exact.
            EXPECT_LT(angle_deg(p.get_rot_c_p().transpose() * rot), 0.2);
        }
    }
}

TEST(F2FTracker, StaticCamera) {
    struct row {
        int still;
        float still_shift;
        int moving;
        bool is_static;
    };
    // Threshold 0.5 px: a shift of exactly 0.5 is not still, 80 % still is static.
    for (const row r : {row{50, 0.5f, 0, false}, row{50, 0.4999f, 0, true}, row{40, 0.25f, 10, true},
                        row{39, 0.25f, 11, false}, row{50, 0.6f, 0, false}, row{50, 0.01f, 0, true}}) {
        SCOPED_TRACE(testing::Message() << r.still << " at " << r.still_shift << ", " << r.moving);
        probe p(100, 50, 0.5f, 0.5f);
        std::vector<float> shifts(r.still, r.still_shift);
        shifts.insert(shifts.end(), r.moving, 5.0f);
        EXPECT_EQ(p.is_static(shifts), r.is_static);
    }
    // Near but not still, and no common drift: the mean displacement decides.
    probe p(100, 50, 0.5f, 0.5f);
    std::vector<float> jitter;
    for (int i = 0; i < 50; ++i) {
        jitter.push_back(i % 2 ? 0.7f : -0.7f);
    }
    EXPECT_TRUE(p.is_static(jitter));
}

TEST(F2FTracker, LogsConstructionAndDestruction) {
    vslam_test::log_capture log(spdlog::level::debug);
    { module::f2f_tracker tracker(100, 50, 0.5f, 0.1f); }
    EXPECT_NE(log.text().find("debug CONSTRUCT: module::f2f_tracker"), std::string::npos);
    EXPECT_NE(log.text().find("debug DESTRUCT: module::f2f_tracker"), std::string::npos);
}

// A camera turning 2 degrees a frame about a tilted axis in the rendered room.
TEST(F2FTracker, RenderedRotationSequence) {
    const int cols = 640;
    const int num_frames = 91;
    camera::equirectangular cam("eq", camera::color_order_t::Gray, cols, cols / 2, 30);
    const feature::orb_params orb("f2f", 1.2f, 8, 20, 7);
    feature::orb_extractor extractor(&orb, 800);
    const vslam_test::turning_sequence seq = vslam_test::render_turning(cam, extractor, num_frames);
    const auto& poses = seq.poses;
    const auto& observations = seq.observations;
    const auto track = [&]() {
        module::f2f_tracker tracker(YAML::Load("{}"));
        std::vector<Eigen::Matrix3d> rots;
        for (int i = 0; i < num_frames; ++i) {
            data::frame frm(i / 30.0, &cam, &orb, observations[i], {});
            tracker.run(frm, cv::Mat(), {}, true);
            rots.push_back(tracker.get_rot_c_p());
        }
        return rots;
    };
    const auto rots = track();
    std::vector<double> errors;
    Eigen::Matrix3d product = Eigen::Matrix3d::Identity();
    for (int i = 1; i < num_frames; ++i) {
        const Eigen::Matrix3d truth
            = poses[i].topLeftCorner<3, 3>() * poses[i - 1].topLeftCorner<3, 3>().transpose();
        errors.push_back(angle_deg(rots[i].transpose() * truth));
        product = rots[i] * product;
    }
    const Eigen::Matrix3d total = poses.back().topLeftCorner<3, 3>() * poses.front().topLeftCorner<3, 3>().transpose();
    std::vector<double> sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double worst = sorted.back();
    const double drift = angle_deg(product.transpose() * total);
    std::printf("f2f rotation error: median %.4f deg, worst %.4f deg, %d frames product %.4f deg\n", median, worst,
                num_frames - 1, drift);
    EXPECT_LT(median, 0.05);
    EXPECT_LT(worst, 0.2);
    EXPECT_LT(drift, 0.5);

    // Two runs are bit-identical.
    const auto again = track();
    for (int i = 0; i < num_frames; ++i) {
        EXPECT_EQ(std::memcmp(rots[i].data(), again[i].data(), sizeof(double) * 9), 0) << i;
    }
}


// The rendered room as the stabiliser's 960 x 480 tracking copy shows it.
struct tracking_copy_room {
    static constexpr int cols = 960;
    camera::equirectangular cam{"eq", camera::color_order_t::Gray, cols, cols / 2, 30};
    const feature::orb_params orb{"f2f", 1.2f, 8, 20, 7};
    feature::orb_extractor extractor{&orb, 800};
    const vslam_test::scene world = vslam_test::make_room(4);

    cv::Mat view(const Eigen::Matrix3d& rot_wc) const {
        return vslam_test::render_equirectangular(world, vslam_test::pose_from(rot_wc, Eigen::Vector3d(0.1, 0.0, -0.2)),
                                                  cols, cols / 2);
    }
    data::frame_observation observe(const cv::Mat& img) {
        return vslam_test::observe_image(img, cam, extractor);
    }
};

// Turns slower than half a pixel a frame at the stabiliser's 960 x 480 tracking copy, with
// the images for the sub-pixel refinement: whole-pixel keypoints barely move, yet the camera
// is not static and the product of the rotations follows the whole turn. A roll about the
// view axis moves opposite sides of the panorama in opposite directions. The steps are
// estimated against a keyframe, so their errors do not add up.
TEST(F2FTracker, SlowTurnsOnTheTrackingCopyAreNotStatic) {
    struct row {
        const char* name;
        Eigen::Vector3d axis;
        double step_deg;
    };
    const int num_frames = 31;
    tracking_copy_room room;
    // 0.06 degrees: 0.16 px a frame at the equator; the roll moves no point by more.
    for (const row r : {row{"tilted axis", Eigen::Vector3d(0.3, 1.0, 0.2).normalized(), 0.06},
                        row{"roll", Eigen::Vector3d::UnitZ(), 0.06}}) {
        SCOPED_TRACE(r.name);
        module::f2f_tracker tracker(YAML::Load("{}"));
        Eigen::Matrix3d product = Eigen::Matrix3d::Identity();
        for (int i = 0; i < num_frames; ++i) {
            const Eigen::Matrix3d rot_wc = Eigen::AngleAxisd(r.step_deg * i * M_PI / 180.0, r.axis).toRotationMatrix();
            const cv::Mat img = room.view(rot_wc);
            const data::frame_observation obs = room.observe(img);
            data::frame frm(i / 30.0, &room.cam, &room.orb, obs, {});
            tracker.run(frm, img, obs.undistorted_keypoints_, true);
            product = tracker.get_rot_c_p() * product;
        }
        const double total_deg = r.step_deg * (num_frames - 1);
        const double drift = angle_deg(product * Eigen::AngleAxisd(total_deg * M_PI / 180.0, r.axis).toRotationMatrix());
        std::printf("slow turn (%s) of %.2f deg: the product is off by %.4f deg\n", r.name, total_deg, drift);
        // Each frame taken for a still camera loses 0.06 degrees; steps estimated frame to frame
        // add their errors up to 0.07 to 0.1 degrees.
        EXPECT_LT(drift, 0.02);
    }
}

// A shaking hand at the tracking copy's size: the view goes back and forth between two
// orientations 1.5 degrees apart. A view back near a former keyframe is estimated against the
// keyframes of the two views, so the errors of the steps do not add up over the swings.
TEST(F2FTracker, ViewsBackAtAFormerKeyframeDoNotAddUpTheirErrors) {
    tracking_copy_room room;
    const Eigen::Vector3d axis = Eigen::Vector3d(0.3, 1.0, 0.2).normalized();
    struct view {
        Eigen::Matrix3d rot_cw;
        cv::Mat img;
        data::frame_observation obs;
    };
    std::vector<view> views;
    for (const double deg : {0.0, 1.5}) {
        const Eigen::Matrix3d rot_wc = Eigen::AngleAxisd(deg * M_PI / 180.0, axis).toRotationMatrix();
        view v{rot_wc.transpose(), room.view(rot_wc), {}};
        v.obs = room.observe(v.img);
        views.push_back(v);
    }
    const int num_frames = 41;
    module::f2f_tracker tracker(YAML::Load("{}"));
    Eigen::Matrix3d product = Eigen::Matrix3d::Identity();
    double first_swing = 0.0;
    for (int i = 0; i < num_frames; ++i) {
        const view& v = views[i % 2];
        data::frame frm(i / 30.0, &room.cam, &room.orb, v.obs, {});
        tracker.run(frm, v.img, v.obs.undistorted_keypoints_, true);
        product = tracker.get_rot_c_p() * product;
        const double error = angle_deg(product.transpose() * v.rot_cw * views[0].rot_cw.transpose());
        if (i == 2) {
            first_swing = error;
        }
        if (i == num_frames - 1) {
            std::printf("back and forth over %d frames: off by %.4f deg after the first swing, %.4f deg at the end\n",
                        num_frames - 1, first_swing, error);
            EXPECT_LT(error, std::max(2.0 * first_swing, 0.005));
        }
    }
}

// The view goes dark for 20 frames while the camera turns 12 degrees (lights out, a hand over
// the lens): black, or dark under the sensor's noise, whose keypoints match nothing. Those
// frames yield the identity; the first frame with texture again is estimated against the last
// keyframe before the dark and carries the whole turn, so the stabilised view does not jump
// there and stay turned.
TEST(F2FTracker, ATurnMadeWhileTheViewWasDarkIsEstimatedWhenTextureReturns) {
    tracking_copy_room room;
    const int cols = room.cols;
    const Eigen::Vector3d axis = Eigen::Vector3d(0.3, 1.0, 0.2).normalized();
    const auto rot_wc = [&](double deg) { return Eigen::AngleAxisd(deg * M_PI / 180.0, axis).toRotationMatrix(); };
    const auto view = [&](double deg) { return room.view(rot_wc(deg)); };
    for (const double noise : {0.0, 4.0}) {
        SCOPED_TRACE(noise);
        module::f2f_tracker tracker(YAML::Load("{}"));
        Eigen::Matrix3d product = Eigen::Matrix3d::Identity();
        std::size_t dark_keypoints = 0;
        const auto feed = [&](const cv::Mat& img) {
            const data::frame_observation obs = room.observe(img);
            data::frame frm(0.0, &room.cam, &room.orb, obs, {});
            tracker.run(frm, img, obs.undistorted_keypoints_, true);
            product = tracker.get_rot_c_p() * product;
            return obs.undistorted_keypoints_.size();
        };
        feed(view(0.0));
        feed(view(0.5));
        cv::RNG rng(7);
        for (int i = 0; i < 20; ++i) {
            cv::Mat dark = cv::Mat::zeros(cols / 2, cols, CV_8UC1);
            if (noise > 0) {
                rng.fill(dark, cv::RNG::NORMAL, 8.0, noise);
            }
            dark_keypoints = std::max(dark_keypoints, feed(dark));
            EXPECT_TRUE(tracker.get_rot_c_p().isIdentity(0.0)) << i;
        }
        feed(view(12.0));
        EXPECT_TRUE(tracker.estimated());
        const double off = angle_deg(product * rot_wc(12.0));
        std::printf("12 deg turned in the dark (noise %.0f, up to %zu keypoints a frame): the product is off by "
                    "%.4f deg\n",
                    noise, dark_keypoints, off);
        EXPECT_LT(off, 0.1);
        EXPECT_EQ(tracker.num_lost_turns(), 0u);
    }
}

// A view that turned past the last keyframe while no estimate was made (60 degrees in the dark)
// matches nothing it knew: the estimates go on from it, and the turn meanwhile is counted as lost.
TEST(F2FTracker, AViewTurnedPastTheLastKeyframeCountsALostTurn) {
    tracking_copy_room room;
    const int cols = room.cols;
    const Eigen::Vector3d axis = Eigen::Vector3d(0.3, 1.0, 0.2).normalized();
    const auto view = [&](double deg) { return room.view(Eigen::AngleAxisd(deg * M_PI / 180.0, axis).toRotationMatrix()); };
    module::f2f_tracker tracker(YAML::Load("{}"));
    const auto feed = [&](const cv::Mat& img) {
        const data::frame_observation obs = room.observe(img);
        data::frame frm(0.0, &room.cam, &room.orb, obs, {});
        tracker.run(frm, img, obs.undistorted_keypoints_, true);
        return tracker.estimated();
    };
    feed(view(0.0));
    EXPECT_TRUE(feed(view(0.5)));
    EXPECT_FALSE(feed(cv::Mat::zeros(cols / 2, cols, CV_8UC1)));
    EXPECT_FALSE(feed(view(60.0)));
    EXPECT_EQ(tracker.num_lost_turns(), 0u);
    EXPECT_TRUE(feed(view(60.5)));
    EXPECT_EQ(tracker.num_lost_turns(), 1u);
    EXPECT_TRUE(feed(view(61.0)));
    EXPECT_EQ(tracker.num_lost_turns(), 1u);
}

} // namespace
