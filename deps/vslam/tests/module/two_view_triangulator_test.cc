#include "module/two_view_triangulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera/equirectangular.h"
#include "camera/rectilinear.h"
#include "data/keyframe.h"
#include "map_world.h"
#include "render_pair.h"

namespace {

using vslam::module::two_view_triangulator;

vslam::camera::equirectangular& equirect_camera() {
    static vslam::camera::equirectangular cam("eq", vslam::camera::color_order_t::Gray, 640, 320, 30);
    return cam;
}

vslam::camera::perspective& pinhole_camera() {
    static vslam::camera::perspective cam("pin", vslam::camera::setup_type_t::Monocular,
                                          vslam::camera::color_order_t::Gray, 640, 480, 30, 400, 400, 320, 240, 0, 0,
                                          0, 0, 0, 0, 40);
    return cam;
}

Eigen::Matrix4d pose_at(const Eigen::Vector3d& centre) {
    Eigen::Matrix4d pose_cw = Eigen::Matrix4d::Identity();
    pose_cw.block<3, 1>(0, 3) = -centre;
    return pose_cw;
}

// A keyframe at the centre (no rotation) with one keypoint: the point's pixel moved by
// pixel_offset, and the exact bearing to the point unless a bearing is given.
std::shared_ptr<vslam::data::keyframe> keyframe_seeing(unsigned int id, vslam::camera::base& cam,
                                                       const Eigen::Vector3d& centre, const Eigen::Vector3d& pos_w,
                                                       int octave, double pixel_offset = 0.0,
                                                       const Eigen::Vector3d& bearing = Eigen::Vector3d::Zero()) {
    const Eigen::Matrix4d pose_cw = pose_at(centre);
    Eigen::Vector2d px;
    float x_right = 0.0f;
    cam.reproject_to_image(Eigen::Matrix3d::Identity(), -centre, pos_w, px, x_right);
    auto obs = vslam_test::observation_of({vslam_test::keypoint_at(px + Eigen::Vector2d(pixel_offset, 0.0), octave)});
    obs.bearings_.push_back(bearing.isZero() ? Eigen::Vector3d((pos_w - centre).normalized()) : bearing);
    return vslam::data::keyframe::make_keyframe(id, 0.1 * id, pose_cw, &cam, &vslam_test::test_orb_params(), obs, {},
                                                {});
}

struct geometry_row {
    const char* name;
    bool pinhole;
    Eigen::Vector3d centre_2;
    Eigen::Vector3d point;
    int octave_1;
    int octave_2;
    double pixel_offset_2;
    bool accepted;
};

// Camera 2 at distance ratio r from a point 1 m in front of camera 1, the rays 60 degrees apart.
Eigen::Vector3d at_ratio(double r) {
    return Eigen::Vector3d(0, 0, 1) - r * Eigen::Vector3d(std::sin(M_PI / 3), 0, std::cos(M_PI / 3));
}

// A point 3 m from a camera at (2, 0, -1) in the direction of column u of a 640-wide panorama.
Eigen::Vector3d behind_at_column(double u) {
    const double lon = 2 * M_PI * ((u + 0.5) / 640.0 - 0.5);
    return Eigen::Vector3d(2, 0, -1) + 3.0 * Eigen::Vector3d(std::sin(lon), 0, std::cos(lon));
}

TEST(TwoViewTriangulator, GeometryTable) {
    const Eigen::Vector3d ahead(0, 0, 1);
    const std::vector<geometry_row> rows = {
        {"rays 0.57 degrees apart", false, {0.1, 0, 0}, {0, 0, 10}, 0, 0, 0.0, false},
        {"rays 1.15 degrees apart", false, {0.1, 0, 0}, {0, 0, 5}, 0, 0, 0.0, true},
        {"rays 1.15 degrees apart, pinhole", true, {0.1, 0, 0}, {0, 0, 5}, 0, 0, 0.0, true},
        {"rays at 90 degrees", false, {2, 0, 0}, {1, 0, 1}, 0, 0, 0.0, false},
        {"rays at 96 degrees", false, {2, 0, 0}, {1, 0, 0.9}, 0, 0, 0.0, false},
        {"behind both equirectangular cameras", false, {2, 0, -1}, {0.5, 0, -2}, 0, 0, 0.0, true},
        {"behind both pinhole cameras", true, {2, 0, -1}, {0.5, 0, -2}, 0, 0, 0.0, false},
        {"2 px off at level 0", false, at_ratio(1), ahead, 0, 0, 2.0, true},
        {"2.5 px off at level 0", false, at_ratio(1), ahead, 0, 0, 2.5, false},
        {"2.5 px off at level 1", false, at_ratio(1), ahead, 0, 1, 2.5, true},
        {"distance ratio 2.3", false, at_ratio(2.3), ahead, 0, 0, 0.0, true},
        {"distance ratio 2.5", false, at_ratio(2.5), ahead, 0, 0, 0.0, false},
        {"distance ratio 1 / 2.3", false, at_ratio(1 / 2.3), ahead, 0, 0, 0.0, true},
        {"distance ratio 1 / 2.5", false, at_ratio(1 / 2.5), ahead, 0, 0, 0.0, false},
        {"level ratio 1.44, distance ratio 3.4", false, at_ratio(3.4), ahead, 2, 0, 0.0, true},
        {"level ratio 1.44, distance ratio 3.5", false, at_ratio(3.5), ahead, 2, 0, 0.0, false},
        {"level ratio 1.44, distance ratio 0.61", false, at_ratio(0.61), ahead, 2, 0, 0.0, true},
        {"level ratio 1.44, distance ratio 0.59", false, at_ratio(0.59), ahead, 2, 0, 0.0, false},
        // Seen by camera 2 at column 639.3 of 640; the keypoint lies 1.5 or 3 px on, past the seam.
        {"1.5 px off across the seam", false, {2, 0, -1}, behind_at_column(639.3), 0, 0, 1.5 - 640.0, true},
        {"3 px off across the seam", false, {2, 0, -1}, behind_at_column(639.3), 0, 0, 3.0 - 640.0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vslam::camera::base& cam = row.pinhole ? static_cast<vslam::camera::base&>(pinhole_camera())
                                               : static_cast<vslam::camera::base&>(equirect_camera());
        auto keyfrm_1 = keyframe_seeing(1, cam, Eigen::Vector3d::Zero(), row.point, row.octave_1);
        auto keyfrm_2 = keyframe_seeing(2, cam, row.centre_2, row.point, row.octave_2, row.pixel_offset_2);
        const two_view_triangulator triangulator(keyfrm_1, keyfrm_2, 1.0f);
        Eigen::Vector3d pos_w = Eigen::Vector3d::Constant(99.0);
        EXPECT_EQ(triangulator.triangulate(0, 0, pos_w), row.accepted);
        if (row.accepted || std::string(row.name).find("behind") != std::string::npos) {
            // Written also when a later check rejects the point.
            EXPECT_LT((pos_w - row.point).norm(), 1e-6 * row.point.norm());
        }
    }
}

TEST(TwoViewTriangulator, PointAtACameraCentreIsRejected) {
    // Camera 2 looks straight at camera 1's centre, and the rays are 53 degrees apart.
    const Eigen::Vector3d centre_2(2, 0, 0);
    auto keyfrm_1 = keyframe_seeing(1, equirect_camera(), Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), 0, 0.0,
                                    Eigen::Vector3d(-0.6, 0, 0.8));
    auto keyfrm_2 = keyframe_seeing(2, equirect_camera(), centre_2, Eigen::Vector3d::Zero(), 0);
    const two_view_triangulator triangulator(keyfrm_1, keyfrm_2, 1.0f);
    Eigen::Vector3d pos_w = Eigen::Vector3d::Constant(99.0);
    EXPECT_FALSE(triangulator.triangulate(0, 0, pos_w));
    EXPECT_EQ(pos_w, Eigen::Vector3d::Zero());
}

// Equirectangular rays at right angles to the optical axis in both views (camera 2 moved
// sideways, the points above, below and beside it), the second bearing 0.1 degrees off: the
// point is found where the rays meet, as it is for a point ahead.
TEST(TwoViewTriangulator, EquirectangularRaysAcrossTheOpticalAxis) {
    const Eigen::Vector3d centre_2(0.5, 0, 0);
    const Eigen::Matrix3d off = Eigen::AngleAxisd(0.1 * M_PI / 180.0, Eigen::Vector3d(0.3, 0.4, 1.0).normalized())
                                    .toRotationMatrix();
    const Eigen::Vector3d points[] = {{0, 0, 2}, {-1, 1.5, 0}, {2, -1, 0}, {1.5, 2, 0}, {-1.5, -1, 0}, {1, 2, 0.02}};
    for (const auto& point : points) {
        SCOPED_TRACE(testing::Message() << point.transpose());
        auto keyfrm_1 = keyframe_seeing(1, equirect_camera(), Eigen::Vector3d::Zero(), point, 0);
        auto keyfrm_2 = keyframe_seeing(2, equirect_camera(), centre_2, point, 0, 0.0,
                                        off * (point - centre_2).normalized());
        const two_view_triangulator triangulator(keyfrm_1, keyfrm_2, 1.0f);
        Eigen::Vector3d pos_w = Eigen::Vector3d::Zero();
        EXPECT_TRUE(triangulator.triangulate(0, 0, pos_w));
        EXPECT_LT((pos_w - point).norm(), 0.02 * point.norm());
    }
}

// A pinhole stereo rig with a 10 cm baseline.
vslam::camera::perspective& stereo_camera() {
    static vslam::camera::perspective cam("stereo", vslam::camera::setup_type_t::Stereo,
                                          vslam::camera::color_order_t::Gray, 640, 480, 30, 400, 400, 320, 240, 0, 0,
                                          0, 0, 0, 40, 40);
    return cam;
}

// The keyframe's keypoint made a stereo observation of the point, its depth and right x
// those of a point depth_scale times as far.
std::shared_ptr<vslam::data::keyframe> stereo_keyframe_seeing(unsigned int id, const Eigen::Vector3d& centre,
                                                              const Eigen::Vector3d& pos_w, double depth_scale) {
    auto plain = keyframe_seeing(id, stereo_camera(), centre, pos_w, 0);
    auto obs = plain->observation_;
    const double depth = depth_scale * (pos_w - centre).z();
    obs.depths_ = {static_cast<float>(depth)};
    obs.stereo_x_right_ = {static_cast<float>(obs.undistorted_keypoints_[0].pt.x - 40.0 / depth)};
    return vslam::data::keyframe::make_keyframe(id, 0.1 * id, pose_at(centre), &stereo_camera(),
                                                &vslam_test::test_orb_params(), obs, {}, {});
}

TEST(TwoViewTriangulator, StereoPointWhenItsParallaxIsWider) {
    // Rays 0.57 degrees apart, the stereo pair 5.7 degrees: keyframe 1's stereo point, taken
    // from its depth, which is placed for a point 2 % farther than the bearings meet.
    const Eigen::Vector3d point(0, 0, 1);
    const Eigen::Vector3d centre_2(0.01, 0, 0);
    const Eigen::Vector3d farther(0, 0, 1.02);
    auto mono_2 = keyframe_seeing(2, stereo_camera(), centre_2, point, 0);
    {
        auto stereo_1 = stereo_keyframe_seeing(1, Eigen::Vector3d::Zero(), point, 1.02);
        const two_view_triangulator triangulator(stereo_1, mono_2, 1.0f);
        Eigen::Vector3d pos_w;
        EXPECT_TRUE(triangulator.triangulate(0, 0, pos_w));
        EXPECT_LT((pos_w - farther).norm(), 1e-4);
    }
    {
        // The same point seen by both rigs at the same depth: the stereo cosines tie.
        auto stereo_1 = stereo_keyframe_seeing(1, Eigen::Vector3d::Zero(), point, 1.0);
        auto stereo_2 = stereo_keyframe_seeing(2, centre_2, point, 1.0);
        const two_view_triangulator triangulator(stereo_1, stereo_2, 1.0f);
        Eigen::Vector3d pos_w;
        EXPECT_FALSE(triangulator.triangulate(0, 0, pos_w));
    }
}

TEST(TwoViewTriangulator, IndexOutsideTheKeypointsThrows) {
    auto keyfrm_1 = keyframe_seeing(1, equirect_camera(), Eigen::Vector3d::Zero(), Eigen::Vector3d(0, 0, 2), 0);
    auto keyfrm_2 = keyframe_seeing(2, equirect_camera(), Eigen::Vector3d(0.5, 0, 0), Eigen::Vector3d(0, 0, 2), 0);
    const two_view_triangulator triangulator(keyfrm_1, keyfrm_2, 1.0f);
    Eigen::Vector3d pos_w;
    EXPECT_THROW(triangulator.triangulate(0, 1, pos_w), std::out_of_range);
    EXPECT_THROW(triangulator.triangulate(1, 0, pos_w), std::out_of_range);
}

TEST(TwoViewTriangulator, ReprojectionGateIncludesItsBound) {
    struct row {
        float sigma_sq;
        bool is_stereo;
        float chi_sq;
    };
    for (const row r : {row{1.0f, false, 5.99146f}, row{1.44f, false, 5.99146f}, row{2.0736f, true, 7.81473f}}) {
        const double gate = static_cast<double>(r.sigma_sq * r.chi_sq);
        EXPECT_TRUE(vslam::module::within_reprojection_gate(gate, r.sigma_sq, r.is_stereo));
        EXPECT_FALSE(vslam::module::within_reprojection_gate(std::nextafter(gate, 1e9), r.sigma_sq, r.is_stereo));
    }
}

TEST(TwoViewTriangulator, TruePairsOfTwoRenders) {
    // Camera 2 1.2 m aside and turned by 20 degrees, so most scene points are seen 10 to 40
    // degrees apart.
    const vslam_test::render_pair renders(vslam_test::yaw_pose(0),
                                          vslam_test::yaw_pose(20, Eigen::Vector3d(1.0, 0.0, 0.7)), 1280);
    const auto keyfrm_1 = renders.keyframe_with_landmarks(0);
    const auto keyfrm_2 = renders.keyframe_with_landmarks(1);
    const two_view_triangulator triangulator(keyfrm_1, keyfrm_2, 1.0f);
    const Eigen::Vector3d centre_1 = keyfrm_1->get_trans_wc();
    const Eigen::Vector3d centre_2 = keyfrm_2->get_trans_wc();
    const auto& keypts_1 = renders.views[0].obs.undistorted_keypoints_;
    const auto& keypts_2 = renders.views[1].obs.undistorted_keypoints_;
    // True pairs at most one level apart whose rays are more than 2 degrees apart: the ones a
    // matcher would offer and the triangulator should take.
    int pairs = 0;
    int accepted = 0;
    // Accepted pairs at level 0 seen more than 20 degrees apart, and their depth errors.
    std::vector<double> fine_errors;
    for (unsigned int i = 0; i < renders.views[0].obs.num_keypoints_; ++i) {
        Eigen::Vector3d truth;
        if (!renders.scene_point(0, i, truth)) {
            continue;
        }
        int best = -1;
        for (unsigned int j = 0; j < renders.views[1].obs.num_keypoints_; ++j) {
            if (renders.is_true_pair(i, j)
                && (best < 0 || std::abs(keypts_2[j].octave - keypts_1[i].octave)
                                    < std::abs(keypts_2[best].octave - keypts_1[i].octave))) {
                best = static_cast<int>(j);
            }
        }
        const double parallax_deg =
            std::acos((truth - centre_1).normalized().dot((truth - centre_2).normalized())) * 180.0 / M_PI;
        if (best < 0 || std::abs(keypts_2[best].octave - keypts_1[i].octave) > 1 || parallax_deg <= 2.0) {
            continue;
        }
        ++pairs;
        Eigen::Vector3d pos_w;
        if (!triangulator.triangulate(i, static_cast<unsigned int>(best), pos_w)) {
            continue;
        }
        ++accepted;
        if (keypts_1[i].octave == 0 && keypts_2[best].octave == 0 && parallax_deg > 20.0) {
            const double depth = (truth - centre_1).norm();
            fine_errors.push_back(std::abs((pos_w - centre_1).norm() - depth) / depth);
        }
    }
    ASSERT_GT(pairs, 1000);
    ASSERT_GT(fine_errors.size(), 50u);
    std::sort(fine_errors.begin(), fine_errors.end());
    const auto within = std::count_if(fine_errors.begin(), fine_errors.end(), [](double e) { return e <= 0.01; });
    std::printf("true pairs %d, accepted %d; level 0 beyond 20 degrees: %zu, %ld within 1 %% of their depth, "
                "median error %.4f\n",
                pairs, accepted, fine_errors.size(), static_cast<long>(within), fine_errors[fine_errors.size() / 2]);
    EXPECT_GE(accepted, 0.95 * pairs);
    EXPECT_LT(fine_errors[fine_errors.size() / 2], 0.01);
    EXPECT_GE(within, 0.8 * fine_errors.size());
}

} // namespace
