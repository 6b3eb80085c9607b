/*
 * Checks the synthetic world that the tracking tests rely on, against geometry that can be worked
 * out by hand. Ray casts and renders are compared with known walls and with each other, and
 * trajectories are passed through the metrics with known transforms and offsets. The shared
 * sequences are requested from two processes and their last frame is drawn again from its true
 * pose. PNG files are written, read back and damaged on purpose.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <Eigen/Geometry>
#include <opencv2/imgproc.hpp>

#include "metrics.h"
#include "png_file.h"
#include "projection.h"
#include "renderer.h"
#include "scene.h"
#include "sequence.h"
#include "trajectory.h"

using namespace vslam_test;

TEST(SyntheticWorld, KnownPixelOfKnownWall) {
    // Camera at the room centre looking at the front wall (z = 3).
    const auto room = make_room(11);
    // The principal point is (160, 120), so that pixel looks straight along the z axis.
    const pinhole_intrinsics k{200, 200, 160, 120};
    const auto image = render_pinhole(room, Eigen::Matrix4d::Identity(), 320, 240, k);
    // At z = 3 this ray has dropped to y = -1.5. The wall's v is y + 1.5, hence 0, while x = 0
    // lies at u = 3.
    const hit h = room.cast(Eigen::Vector3d::Zero(), Eigen::Vector3d(0, -0.5, 1).normalized());
    ASSERT_EQ(h.plane_index, 0);
    EXPECT_NEAR(h.u, 3.0, 1e-12);
    EXPECT_NEAR(h.v, 1.5 - 1.5, 1e-12);
    const hit centre = room.cast(Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitZ());
    ASSERT_EQ(centre.plane_index, 0);
    EXPECT_NEAR(centre.distance, 3.0, 1e-12);
    // The footprint is what one pixel covers on the wall: 3 m away at a focal length of 200 it is
    // 3 / 200 = 0.015 m.
    const double expected = room.planes()[0].tex->sample(3.0, 1.5, 3.0 / 200.0);
    // Half a grey level is the rounding to 8 bits.
    EXPECT_NEAR(image.at<uchar>(120, 160), expected, 0.5 + 1e-9);
    // Straight up sees the ceiling, straight down the floor.
    EXPECT_EQ(room.cast(Eigen::Vector3d::Zero(), -Eigen::Vector3d::UnitY()).plane_index, 5);
    EXPECT_EQ(room.cast(Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitY()).plane_index, 4);
}

// Renders one pose through both projections and looks up, for a grid of pinhole pixels, the
// panorama pixel that sees along the same ray.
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
    // The grid gives 78 rows of 104 pixels, 8112 samples, so at most 161 of them may be far off.
    for (int y = 4; y < 236; y += 3) {
        for (int x = 4; x < 316; x += 3) {
            // Both images share the pose, so the ray can stay in camera coordinates.
            const auto p = equirectangular_pixel(pinhole_ray(k, x, y), eq_cols, eq_rows);
            cv::Mat patch;
            // The ray rarely lands on a whole panorama pixel, so the value is interpolated.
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
    // Equal seeds must give identical pixels; the third image changes the seed alone, so any
    // difference comes from the noise.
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
        // A similarity turns the world-from-camera rotation and moves the centre; the scale
        // touches the centre alone, as a rotation has none.
        moved.push_back({f.timestamp, pose_from(sim.rotation * rot_wc, sim.apply(centre))});
        src.push_back(sim.apply(centre));
        dst.push_back(centre);
    }
    // The fit goes from the moved centres to the true ones, so it must return the inverse of sim:
    // scale 0.4 and the transposed rotation.
    const auto back = umeyama(src, dst);
    EXPECT_NEAR(back.scale, 1.0 / 2.5, 1e-9);
    EXPECT_TRUE(back.rotation.isApprox(sim.rotation.transpose(), 1e-9));
    EXPECT_NEAR(absolute_trajectory_error(moved, truth), 0.0, 1e-9);
    // With false, the change of frame and scale has to show up in the error.
    EXPECT_GT(absolute_trajectory_error(moved, truth, false), 0.1);
    EXPECT_NEAR(rotation_error(moved, truth), 0.0, 1e-9);
    EXPECT_NEAR(relative_pose_error(moved, truth), 0.0, 1e-9);
    EXPECT_NEAR(landmark_error(src, dst, back), 0.0, 1e-9);

    // A known offset of the centres shows as that error.
    trajectory shifted = truth;
    for (std::size_t i = 0; i < shifted.size(); ++i) {
        const Eigen::Matrix3d rot_wc = truth[i].pose_cw.block<3, 3>(0, 0).transpose();
        // The sign alternates, but each centre is off by exactly 0.01 m, which makes the expected
        // error 0.01 too.
        const Eigen::Vector3d offset(i % 2 ? 0.01 : -0.01, 0, 0);
        shifted[i].pose_cw = pose_from(rot_wc, camera_centre(truth[i].pose_cw) + offset);
    }
    EXPECT_NEAR(absolute_trajectory_error(shifted, truth, false), 0.01, 1e-3);

    const auto turn = pure_rotation(36, 30.0);
    for (const auto& f : turn) {
        EXPECT_LT(camera_centre(f.pose_cw).norm(), 1e-12);
    }
    const auto loop = closed_loop(60, 30.0);
    // closed_loop returns 61 poses here, and the last one is a full turn from the first, equal up
    // to rounding.
    EXPECT_LT((loop.front().pose_cw - loop.back().pose_cw).norm(), 1e-9);
    const auto cut = cut_back(40, 30.0, 9);
    // The first half has 20 frames and a third of that is 6, so frame 20 stands where frame 6
    // stood.
    EXPECT_LT((camera_centre(cut[20].pose_cw) - camera_centre(cut[6].pose_cw)).norm(), 1e-12);
    // Frame 19 ends the first walk, so the cut itself is a jump of well over half a metre.
    EXPECT_GT((camera_centre(cut[19].pose_cw) - camera_centre(cut[20].pose_cw)).norm(), 0.5);
}

TEST(SyntheticWorld, OpenGroundSkyGroundWallsAndBoxes) {
    const auto ground = make_open_ground(5);
    const Eigen::Vector3d eye = Eigen::Vector3d::Zero();
    // The camera stands 1.6 m above the ground; straight ahead is a far wall 30 m away.
    const hit down = ground.cast(eye, Eigen::Vector3d::UnitY());
    EXPECT_EQ(down.plane_index, 0);
    EXPECT_NEAR(down.distance, 1.6, 1e-12);
    const hit ahead = ground.cast(eye, Eigen::Vector3d::UnitZ());
    EXPECT_EQ(ahead.plane_index, 1);
    EXPECT_NEAR(ahead.distance, 30.0, 1e-12);
    // An index of -1 means that the ray hit nothing, which is how the sky appears.
    EXPECT_EQ(ground.cast(eye, -Eigen::Vector3d::UnitY()).plane_index, -1);
    // Towards the first box's centre the ray meets its face at z = 6 first.
    const Eigen::Vector3d to_box(5, 0.6, 7);
    const hit box = ground.cast(eye, to_box.normalized());
    ASSERT_GE(box.plane_index, 5);
    EXPECT_LT(box.plane_index, 11);
    // The ray aims at z = 7 and meets the face at z = 6, after 6/7 of its length: about 7.39 m of
    // 8.62 m.
    EXPECT_NEAR(box.distance, to_box.norm() * 6.0 / 7.0, 1e-9);

    // Sky rows are black, ground rows textured.
    const auto pano = render_equirectangular(ground, Eigen::Matrix4d::Identity(), 512, 256);
    // The 256 rows span 180 degrees, so the top 20 reach about 14 degrees from straight up.
    EXPECT_EQ(cv::countNonZero(pano.rowRange(0, 20)), 0);
    cv::Scalar mean;
    cv::Scalar dev;
    // Rows from 200 on look more than 50 degrees below the horizon. The deviation bound rules out
    // a flat grey fill.
    cv::meanStdDev(pano.rowRange(200, 256), mean, dev);
    EXPECT_GT(mean[0], 20.0);
    EXPECT_GT(dev[0], 5.0);

    // The mip-mapped textures keep the far, grazing ground from aliasing: a direct small render
    // agrees with a large render averaged down (point sampling the finest level misses by 4.3
    // levels on the far band, after the same blur).
    const pinhole_intrinsics small{80, 80, 80, 60};
    // Focal length, centre and image size are all four times those of the small camera, so 4 x 4
    // large pixels cover one small pixel.
    const pinhole_intrinsics large{320, 320, 320, 240};
    const Eigen::Matrix4d pose =
        pose_from(Eigen::AngleAxisd(0.15, Eigen::Vector3d::UnitX()).toRotationMatrix(), Eigen::Vector3d::Zero());
    cv::Mat direct = render_pinhole(ground, pose, 160, 120, small);
    cv::Mat averaged;
    // INTER_AREA averages each 4 x 4 block, which makes the large render a supersampled reference
    // for the direct one.
    cv::resize(render_pinhole(ground, pose, 640, 480, large), averaged, direct.size(), 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(direct, direct, cv::Size(), 1.0);
    cv::GaussianBlur(averaged, averaged, cv::Size(), 1.0);
    cv::Mat diff;
    cv::absdiff(direct, averaged, diff);
    EXPECT_LT(cv::mean(diff.rowRange(52, 70))[0], 4.0);
}

namespace {

// Ties a shared sequence to its expected size and to a function that can draw one of its frames
// afresh. The test uses render_first on the last frame.
struct shared_sequence_case {
    const char* name;
    rendered_sequence (*make)();
    int cols;
    int rows;
    cv::Mat (*render_first)(const scene&, const Eigen::Matrix4d&, const render_noise&);
};

// These wrappers fix the size and lens of each camera, so that the three renderers fit one
// function pointer type. The values must match those of the shared sequences.
cv::Mat first_equirectangular(const scene& s, const Eigen::Matrix4d& pose, const render_noise& noise) {
    return render_equirectangular(s, pose, 512, 256, noise);
}
cv::Mat first_pinhole(const scene& s, const Eigen::Matrix4d& pose, const render_noise& noise) {
    return render_pinhole(s, pose, 320, 240, room_walk_pinhole_lens(), noise);
}
cv::Mat first_fisheye(const scene& s, const Eigen::Matrix4d& pose, const render_noise& noise) {
    return render_fisheye(s, pose, 320, 320, room_walk_fisheye_lens(), noise);
}

} // namespace

TEST(SyntheticWorld, SharedSequencesAreMadeOnceAndMatchTheirTruth) {
    const shared_sequence_case cases[] = {
        {"equirectangular", room_walk_equirectangular, 512, 256, first_equirectangular},
        {"pinhole", room_walk_pinhole, 320, 240, first_pinhole},
        {"fisheye", room_walk_fisheye, 320, 320, first_fisheye},
    };
    // The seed has to be that of the room in the shared sequences, or the final pixel comparison
    // cannot come out at zero.
    const auto room = make_room(11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both processes ask at once; the lock lets one make the frames and the other wait.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const auto seq = c.make();
            // _exit ends the child without running the parent's exit handlers or the remaining
            // tests a second time. Its status tells the parent whether it got a folder.
            _exit(seq.folder.empty() ? 1 : 0);
        }
        const auto seq = c.make();
        int status = 0;
        // Waiting reaps the child and makes sure that it has finished before the files are
        // inspected.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_FALSE(seq.folder.empty());
        // The test counts each line as one making of the frames; a second line would mean that
        // both processes rendered them.
        std::ifstream made(seq.folder + "/made-by");
        std::string line;
        int makers = 0;
        while (std::getline(made, line)) {
            ++makers;
        }
        EXPECT_EQ(makers, 1);
        ASSERT_EQ(seq.frames.size(), seq.truth.size());
        EXPECT_EQ(seq.cols, c.cols);
        EXPECT_EQ(seq.rows, c.rows);
        const auto last = read_png(seq.frames.back());
        ASSERT_EQ(last.type(), CV_8UC1);
        ASSERT_EQ(last.size(), cv::Size(c.cols, c.rows));
        // The index selects both the true pose and the noise seed, since the noise differs from
        // frame to frame.
        const int i = static_cast<int>(seq.frames.size()) - 1;
        const auto fresh = c.render_first(
            room, seq.truth[i].pose_cw, render_noise{room_walk_noise_sigma, room_walk_noise_seed(i)});
        // PNG is lossless and the noise is seeded, so the stored and the fresh frame must agree in
        // every pixel.
        EXPECT_EQ(cv::norm(last, fresh, cv::NORM_INF), 0.0);
    }
}

TEST(SyntheticWorld, FrameFilesKeepEveryPixel) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    const std::string dir = ::testing::TempDir() + "vslam_png_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    cv::RNG rng(5);
    cv::Mat wide(37, 61, CV_8UC4);
    rng.fill(wide, cv::RNG::UNIFORM, 0, 256);
    // A view into a wider image: its rows are not contiguous.
    const cv::Mat bgra = wide(cv::Rect(3, 2, 41, 29));
    cv::Mat bgr, grey;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    cv::extractChannel(bgra, grey, 1);
    // Covers one, three and four channels. The four-channel image is the view, whose rows take 164
    // of the 244 bytes between row starts.
    for (const cv::Mat& image : {grey, bgr, bgra}) {
        SCOPED_TRACE(image.channels());
        const std::string path = dir + "/frame.png";
        ASSERT_TRUE(write_png(path, image));
        const cv::Mat back = read_png(path);
        ASSERT_EQ(back.type(), image.type());
        ASSERT_EQ(back.size(), image.size());
        EXPECT_EQ(cv::norm(back, image, cv::NORM_INF), 0.0);
    }

    // Float pixels, two channels and a folder that does not exist must each be reported as false.
    EXPECT_FALSE(write_png(dir + "/float.png", cv::Mat(4, 4, CV_32FC1, cv::Scalar(0.5))));
    EXPECT_FALSE(write_png(dir + "/two.png", cv::Mat(4, 4, CV_8UC2, cv::Scalar(1, 2))));
    EXPECT_FALSE(write_png(dir + "/missing/frame.png", grey));
    EXPECT_TRUE(read_png(dir + "/absent.png").empty());
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // read_png opens it.
    std::ofstream(dir + "/text.png") << "not a picture";
    EXPECT_TRUE(read_png(dir + "/text.png").empty());
    // A file cut short ends in an empty image, not a partial one.
    std::ifstream whole(dir + "/frame.png", std::ios::binary);
    // frame.png still holds the last image of the loop, the four-channel one.
    const std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    std::ofstream(dir + "/cut.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    EXPECT_TRUE(read_png(dir + "/cut.png").empty());
    std::filesystem::remove_all(dir);
}
