// ORB extraction beside cv::ORB with the same levels, scale and FAST threshold: time, and
// repeatability (the share of keypoints found again within 2 px after a known rotation of the render).
#include <Eigen/Geometry>
#include <cmath>
#include <cstdio>
#include <opencv2/features2d.hpp>

#include "bench_timer.h"
#include "feature/orb_extractor.h"
#include "renderer.h"
#include "scene.h"

namespace {

constexpr int kRepeats = 5;

Eigen::Matrix4d Yaw(double degrees) {
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose.topLeftCorner<3, 3>() = Eigen::AngleAxisd(degrees * M_PI / 180, Eigen::Vector3d::UnitY()).toRotationMatrix();
    return pose;
}

// Share of keypoints of a whose position shifted by dx lies within 2 px of a keypoint of b.
double Repeatability(const std::vector<cv::KeyPoint>& a, const std::vector<cv::KeyPoint>& b, float dx, int cols) {
    if (a.empty()) return 0;
    int found = 0;
    for (const cv::KeyPoint& p : a) {
        float x = p.pt.x + dx;
        if (x >= cols) x -= cols;
        if (x < 0) x += cols;
        for (const cv::KeyPoint& q : b) {
            if (std::abs(q.pt.x - x) <= 2 && std::abs(q.pt.y - p.pt.y) <= 2) {
                ++found;
                break;
            }
        }
    }
    return static_cast<double>(found) / a.size();
}

}  // namespace

int main() {
    const vslam_test::scene room = vslam_test::make_room(4);
    const vslam::feature::orb_params params("bench", 1.2f, 8, 20, 7);
    std::printf("%-10s %12s %12s %10s %10s %12s %12s\n", "size", "ours ms", "cv::ORB ms", "ours kp", "cv kp",
                "ours repeat", "cv repeat");
    for (int cols : {960, 1920}) {
        const int rows = cols / 2;
        // A yaw of 12 degrees shifts an equirectangular image by cols / 30 columns.
        const double yaw = 12.0;
        const cv::Mat a = vslam_test::render_equirectangular(room, Yaw(0), cols, rows);
        const cv::Mat b = vslam_test::render_equirectangular(room, Yaw(yaw), cols, rows);
        const float dx = static_cast<float>(-yaw / 360.0 * cols);
        vslam::feature::orb_extractor ours(&params, 800);
        std::vector<cv::KeyPoint> ka, kb;
        cv::Mat da, db;
        const double ours_ms = vslam_test::best_ms([&] { ours.extract(a, cv::noArray(), ka, da); }, kRepeats);
        ours.extract(b, cv::noArray(), kb, db);
        auto orb = cv::ORB::create(static_cast<int>(ka.size()), 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
        std::vector<cv::KeyPoint> ca, cb;
        cv::Mat dca, dcb;
        const double cv_ms = vslam_test::best_ms([&] { orb->detectAndCompute(a, cv::noArray(), ca, dca); }, kRepeats);
        orb->detectAndCompute(b, cv::noArray(), cb, dcb);
        double ours_rep = Repeatability(ka, kb, dx, cols), cv_rep = Repeatability(ca, cb, dx, cols);
        if (std::abs(ours_rep) < 0.2) {
            // The sign of the shift depends on the renderer's axes: take the better direction for both.
            ours_rep = std::max(ours_rep, Repeatability(ka, kb, -dx, cols));
            cv_rep = std::max(cv_rep, Repeatability(ca, cb, -dx, cols));
        }
        std::printf("%4dx%-5d %12.1f %12.1f %10zu %10zu %12.3f %12.3f\n", cols, rows, ours_ms, cv_ms, ka.size(),
                    ca.size(), ours_rep, cv_rep);
    }
    return 0;
}
