// Frames per second of the tracking thread with mapping and loop closing running, beside
// OpenCV's ORB detect-and-compute alone on the same frames.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/features2d.hpp>

#include "slam_rig.h"

int main() {
    using clock = std::chrono::steady_clock;
    std::printf("%-10s %8s %14s %10s %14s\n", "size", "frames", "tracking fps", "tracked", "cv::ORB fps");
    for (const int cols : {960, 1920}) {
        const auto truth = vslam_test::slow_start_walk(120, 30.0);
        const auto images = vslam_test::render_room_sequence("vslam-bench-walk-" + std::to_string(cols), truth, cols);
        if (images.size() != truth.size()) {
            std::fprintf(stderr, "no frames at %d\n", cols);
            return 1;
        }
        std::vector<cv::Mat> training;
        // Picks frames 0, 8, 16, 24 and 32, five images spread over the start of the walk.
        for (std::size_t i = 0; i < 40; i += 8) {
            training.push_back(images[i]);
        }
        vslam_test::slam_rig rig(cols, "", training);
        rig.start();
        unsigned int tracked = 0;
        // Timing starts once the rig is built and started, and ends before rig.stop(), so neither
        // training nor shutdown counts towards the tracking rate.
        const auto t0 = clock::now();
        for (std::size_t i = 0; i < images.size(); ++i) {
            // The 1/32 s timestamps only label the frames. The loop does not wait for them, so the
            // rate shows how fast frames are taken in, not the camera's pace.
            tracked += rig.feed(images[i], i / 32.0) ? 1 : 0;
        }
        const double slam_s = std::chrono::duration<double>(clock::now() - t0).count();
        rig.stop();

        // Runs after rig.stop(), so the two measurements follow one another instead of sharing the
        // processor. ORB keeps at most 1500 keypoints per image.
        const auto orb = cv::ORB::create(1500);
        const auto t1 = clock::now();
        for (const auto& image : images) {
            // Fresh containers for each image, so their allocation is part of the ORB time.
            std::vector<cv::KeyPoint> keypts;
            cv::Mat descriptors;
            orb->detectAndCompute(image, cv::noArray(), keypts, descriptors);
        }
        const double orb_s = std::chrono::duration<double>(clock::now() - t1).count();
        std::printf("%4dx%-5d %8zu %14.1f %10u %14.1f\n", cols, cols / 2, images.size(), images.size() / slam_s, tracked,
                    images.size() / orb_s);
    }
    return 0;
}
