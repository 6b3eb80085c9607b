#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <Eigen/Geometry>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "metrics.h"
#include "projection.h"
#include "renderer.h"
#include "scene.h"
#include "sequence.h"
#include "trajectory.h"

using namespace vslam_test;

TEST(SyntheticWorld, KnownPixelOfKnownWall) {
    // Camera at the room centre looking at the front wall (z = 3).
    const auto room = make_room(11);
    const pinhole_intrinsics k{200, 200, 160, 120};
    const auto image = render_pinhole(room, Eigen::Matrix4d::Identity(), 320, 240, k);
    const hit h = room.cast(Eigen::Vector3d::Zero(), Eigen::Vector3d(0, -0.5, 1).normalized());
    ASSERT_EQ(h.plane_index, 0);
    EXPECT_NEAR(h.u, 3.0, 1e-12);
    EXPECT_NEAR(h.v, 1.5 - 1.5, 1e-12);
    const hit centre = room.cast(Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitZ());
    ASSERT_EQ(centre.plane_index, 0);
    EXPECT_NEAR(centre.distance, 3.0, 1e-12);
    const double expected = room.planes()[0].tex->sample(3.0, 1.5, 3.0 / 200.0);
    EXPECT_NEAR(image.at<uchar>(120, 160), expected, 0.5 + 1e-9);
    // Straight up sees the ceiling, straight down the floor.
    EXPECT_EQ(room.cast(Eigen::Vector3d::Zero(), -Eigen::Vector3d::UnitY()).plane_index, 5);
    EXPECT_EQ(room.cast(Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitY()).plane_index, 4);
}

TEST(SyntheticWorld, PinholeAndEquirectangularAgree) {
    const auto room = make_room(11);
    const Eigen::Matrix4d pose = pose_from(Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitY()).toRotationMatrix(),
                                           Eigen::Vector3d(0.3, 0.2, -0.5));
    const pinhole_intrinsics k{160, 160, 160, 120};
    const int eq_cols = 1024;
    const int eq_rows = 512;
    const auto pin = render_pinhole(room, pose, 320, 240, k);
    const auto pano = render_equirectangular(room, pose, eq_cols, eq_rows);
    double sum = 0.0;
    int count = 0;
    int far_off = 0;
    for (int y = 4; y < 236; y += 3) {
        for (int x = 4; x < 316; x += 3) {
            const auto p = equirectangular_pixel(pinhole_ray(k, x, y), eq_cols, eq_rows);
            cv::Mat patch;
            cv::getRectSubPix(pano, cv::Size(1, 1), cv::Point2f(p.x(), p.y()), patch, CV_32F);
            const double diff = std::abs(patch.at<float>(0, 0) - pin.at<uchar>(y, x));
            sum += diff;
            far_off += diff > 12 ? 1 : 0;
            ++count;
        }
    }
    EXPECT_LT(sum / count, 2.0);
    // Only pixels on a depth edge may differ by much.
    EXPECT_LT(far_off, count / 50);
}

TEST(SyntheticWorld, NoiseFollowsItsSeed) {
    const auto room = make_room(3);
    const auto a = render_equirectangular(room, Eigen::Matrix4d::Identity(), 128, 64, {2.0, 5});
    const auto b = render_equirectangular(room, Eigen::Matrix4d::Identity(), 128, 64, {2.0, 5});
    const auto c = render_equirectangular(room, Eigen::Matrix4d::Identity(), 128, 64, {2.0, 6});
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
    EXPECT_GT(cv::norm(a, c, cv::NORM_INF), 0.0);
}

TEST(SyntheticWorld, TrajectoriesAndMetrics) {
    const auto truth = handheld_walk(40, 30.0, 9);
    EXPECT_NEAR(absolute_trajectory_error(truth, truth), 0.0, 1e-9);

    // The same path in another frame and scale aligns back to zero error.
    similarity sim;
    sim.scale = 2.5;
    sim.rotation = Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
    sim.translation = Eigen::Vector3d(4, -1, 2);
    trajectory moved;
    points_t src;
    points_t dst;
    for (const auto& f : truth) {
        const Eigen::Matrix3d rot_wc = f.pose_cw.block<3, 3>(0, 0).transpose();
        const Eigen::Vector3d centre = camera_centre(f.pose_cw);
        moved.push_back({f.timestamp, pose_from(sim.rotation * rot_wc, sim.apply(centre))});
        src.push_back(sim.apply(centre));
        dst.push_back(centre);
    }
    const auto back = umeyama(src, dst);
    EXPECT_NEAR(back.scale, 1.0 / 2.5, 1e-9);
    EXPECT_TRUE(back.rotation.isApprox(sim.rotation.transpose(), 1e-9));
    EXPECT_NEAR(absolute_trajectory_error(moved, truth), 0.0, 1e-9);
    EXPECT_GT(absolute_trajectory_error(moved, truth, false), 0.1);
    EXPECT_NEAR(rotation_error(moved, truth), 0.0, 1e-9);
    EXPECT_NEAR(relative_pose_error(moved, truth), 0.0, 1e-9);
    EXPECT_NEAR(landmark_error(src, dst, back), 0.0, 1e-9);

    // A known offset of the centres shows as that error.
    trajectory shifted = truth;
    for (std::size_t i = 0; i < shifted.size(); ++i) {
        const Eigen::Matrix3d rot_wc = truth[i].pose_cw.block<3, 3>(0, 0).transpose();
        const Eigen::Vector3d offset(i % 2 ? 0.01 : -0.01, 0, 0);
        shifted[i].pose_cw = pose_from(rot_wc, camera_centre(truth[i].pose_cw) + offset);
    }
    EXPECT_NEAR(absolute_trajectory_error(shifted, truth, false), 0.01, 1e-3);

    const auto turn = pure_rotation(36, 30.0);
    for (const auto& f : turn) {
        EXPECT_LT(camera_centre(f.pose_cw).norm(), 1e-12);
    }
    const auto loop = closed_loop(60, 30.0);
    EXPECT_LT((loop.front().pose_cw - loop.back().pose_cw).norm(), 1e-9);
    const auto cut = cut_back(40, 30.0, 9);
    EXPECT_LT((camera_centre(cut[20].pose_cw) - camera_centre(cut[6].pose_cw)).norm(), 1e-12);
    EXPECT_GT((camera_centre(cut[19].pose_cw) - camera_centre(cut[20].pose_cw)).norm(), 0.5);
}

TEST(SyntheticWorld, TwoProcessesShareOneSequence) {
    // Both processes ask at once; the lock lets one make the frames and the other wait.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto seq = room_walk_equirectangular();
        _exit(seq.folder.empty() ? 1 : 0);
    }
    const auto seq = room_walk_equirectangular();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_FALSE(seq.folder.empty());
    std::ifstream made(seq.folder + "/made-by");
    std::string line;
    int makers = 0;
    while (std::getline(made, line)) {
        ++makers;
    }
    EXPECT_EQ(makers, 1);
    ASSERT_EQ(seq.frames.size(), seq.truth.size());
    const auto first = cv::imread(seq.frames.front(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(first.type(), CV_8UC1);
    EXPECT_EQ(first.cols, 512);
}
