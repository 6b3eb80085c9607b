// Camera model speed beside plain yardsticks measured in the same run.
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "camera/equirectangular.h"
#include "camera/fisheye.h"
#include "camera/rectilinear.h"
#include "camera/radial_division.h"
#include "bench_timer.h"

using namespace vslam;

namespace {

// Gives the keypoint timings 20 repeats by default; the two panorama loops pass 5, as one run of
// either covers 1,843,200 pixels.
double best_ms(const std::function<void()>& f, int repeats = 20) {
    return vslam_test::best_ms(f, repeats);
}

} // namespace

int main() {
    // The fixed seed gives the same keypoints on every run of a build, which keeps timings
    // comparable.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> ux(0, 640);
    std::uniform_real_distribution<float> uy(0, 480);
    std::vector<cv::KeyPoint> keypts;
    for (int i = 0; i < 2000; ++i) {
        keypts.emplace_back(ux(rng), uy(rng), 7.0f);
    }
    // This camera also lends its matrix and coefficients to the yardstick below, so both undo the
    // same distortion.
    const camera::perspective persp("p", camera::setup_type_t::Monocular, camera::color_order_t::Gray, 640, 480, 30,
                                    400, 400, 320, 240, -0.1, 0.02, 0.001, -0.001, 0.001, 0, 40);
    const camera::fisheye fish("f", camera::setup_type_t::Monocular, camera::color_order_t::Gray, 640, 480, 30, 300,
                               300, 320, 240, 0.05, -0.01, 0.002, -0.0005, 0, 40);
    const camera::radial_division div("r", camera::setup_type_t::Monocular, camera::color_order_t::Gray, 640, 480, 30,
                                      400, 400, 320, 240, -0.15, 0, 40);
    const camera::equirectangular pano("e", camera::color_order_t::Gray, 1920, 960, 30);

    // Yardstick: one cv::undistortPoints call per keypoint.
    const double per_point = best_ms([&] {
        // One-element vectors outside the loop are reused by all 2000 calls, so the yardstick
        // measures the calls and not repeated allocation here.
        std::vector<cv::Point2f> one(1);
        std::vector<cv::Point2f> out(1);
        for (const auto& kp : keypts) {
            one[0] = kp.pt;
            // The camera matrix appears a second time as the new projection, which makes OpenCV
            // return pixels instead of normalised coordinates. The iteration stops after 20 steps
            // or at 1e-6.
            cv::undistortPoints(one, out, persp.camera_matrix_cv_, persp.dist_coeffs_cv_, cv::Mat(),
                                persp.camera_matrix_cv_,
                                cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 20, 1e-6));
        }
    });
    std::printf("undistort_keypoints, 2000 keypoints (yardstick: cv::undistortPoints once per point %.3f ms)\n",
                per_point);
    const std::pair<const char*, const camera::base*> models[] = {
        {"perspective", &persp}, {"fisheye", &fish}, {"radial_division", &div}, {"equirectangular", &pano}};
    for (const auto& [name, model] : models) {
        // A plain copy, because a C++17 lambda cannot capture a structured binding.
        const camera::base* cam = model;
        std::vector<cv::KeyPoint> out;
        const double ms = best_ms([&] { cam->undistort_keypoints(keypts, out); });
        // The ratio is yardstick time over model time, so 2.0 ms against 0.5 ms prints 4.0x. The
        // yardstick is perspective for every row; for the other models it is a scale and not the
        // same mathematics.
        std::printf("  %-16s %.3f ms  (%.1fx the yardstick's speed)\n", name, ms, per_point / ms);
    }

    // Equirectangular bearings of every pixel beside a plain sin/atan2 loop.
    const int cols = 1920;
    const int rows = 960;
    // Collects a result from every pixel of both loops, so the optimiser cannot drop the work
    // being timed.
    double sink = 0.0;
    const double model_ms = best_ms(
        [&] {
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < cols; ++x) {
                    const auto b = pano.convert_point_to_bearing(cv::Point2f(x, y));
                    const auto p = pano.convert_bearing_to_point(b);
                    sink += p.x;
                }
            }
        },
        5);
    const double plain_ms = best_ms(
        [&] {
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < cols; ++x) {
                    // Column 0 maps to longitude -pi and column 960 to 0; row 0 maps to latitude
                    // +pi/2 and row 480 to 0. The image's y axis points down, hence the minus in
                    // by.
                    const double lon = (x / double(cols) - 0.5) * 2 * M_PI;
                    const double lat = (y / double(rows) - 0.5) * -M_PI;
                    const double bx = std::cos(lat) * std::sin(lon);
                    const double by = -std::sin(lat);
                    const double bz = std::cos(lat) * std::cos(lon);
                    // The arc sine is added unscaled, just so the vertical inverse is computed and
                    // its cost counted.
                    sink += (std::atan2(bx, bz) / (2 * M_PI) + 0.5) * cols + std::asin(by);
                }
            }
        },
        5);
    std::printf("equirectangular bearing and back, 1920 x 960 pixels: %.1f ms (yardstick: plain sin/atan2 loop %.1f ms)\n",
                model_ms, plain_ms);
    // Reading sink in the exit code makes the sums observable; the status is 0 unless the total is
    // exactly 12345.
    return sink == 12345.0 ? 1 : 0;
}
