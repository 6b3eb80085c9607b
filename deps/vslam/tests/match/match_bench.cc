// The area and BoW-tree matchers beside OpenCV's brute-force matcher (Hamming, k = 2, the
// same ratio) on the same descriptors of two 960 x 480 renders: time, pairs and the share of
// true pairs.
#include <cstdio>
#include <vector>

#include <opencv2/features2d.hpp>

#include "bench_timer.h"
#include "data/landmark.h"
#include "map_fixture.h"
#include "match/area.h"
#include "match/bow_tree.h"
#include "render_pair.h"

namespace {

using pairs_t = std::vector<std::pair<int, int>>;

// Brute force with the ratio test on the two nearest neighbours of every view-0 descriptor.
pairs_t opencv_pairs(const cv::Mat& descs_0, const cv::Mat& descs_1, float ratio) {
    const cv::BFMatcher matcher(cv::NORM_HAMMING);
    std::vector<std::vector<cv::DMatch>> knn;
    matcher.knnMatch(descs_0, descs_1, knn, 2);
    pairs_t pairs;
    for (const auto& m : knn) {
        if (m.size() == 2 && m[0].distance <= ratio * m[1].distance) {
            pairs.emplace_back(m[0].queryIdx, m[0].trainIdx);
        }
    }
    return pairs;
}

void print_row(const char* name, float ratio, double ms, const pairs_t& pairs, const vslam_test::render_pair& r) {
    std::printf("%-28s %6.2f %10.2f %8zu %10.3f\n", name, ratio, ms, pairs.size(), r.precision(pairs));
}

} // namespace

int main() {
    vslam_test::render_pair renders(vslam_test::yaw_pose(0), vslam_test::yaw_pose(1, Eigen::Vector3d(0.03, 0, 0.02)),
                                    960);
    renders.compute_bow(2);
    const auto& obs_0 = renders.views[0].obs;
    const auto& obs_1 = renders.views[1].obs;
    std::printf("960 x 480 renders, %u and %u keypoints\n", obs_0.num_keypoints_, obs_1.num_keypoints_);
    std::printf("%-28s %6s %10s %8s %10s\n", "matcher", "ratio", "ms", "pairs", "true");

    // Area matcher as the frame-to-frame rotation tracker runs it (margin 100).
    const float area_ratio = 0.8f;
    pairs_t area_pairs;
    const double area_ms = vslam_test::best_ms([&] {
        std::vector<cv::Point2f> positions;
        for (const auto& kp : obs_0.undistorted_keypoints_) {
            positions.push_back(kp.pt);
        }
        std::vector<int> indices;
        vslam::match::area(area_ratio, true)
            .match_in_consistent_area(obs_0, &renders.camera, obs_1, positions, indices, 100);
        area_pairs.clear();
        for (unsigned int i = 0; i < indices.size(); ++i) {
            if (0 <= indices[i]) {
                area_pairs.emplace_back(i, indices[i]);
            }
        }
    });
    print_row("area", area_ratio, area_ms, area_pairs, renders);
    pairs_t cv_pairs;
    const double cv_area_ms = vslam_test::best_ms([&] {
        cv_pairs = opencv_pairs(obs_0.descriptors_, obs_1.descriptors_, area_ratio);
    });
    print_row("cv::BFMatcher knn 2", area_ratio, cv_area_ms, cv_pairs, renders);

    // BoW-tree matcher as the frame tracker runs it: keyframe of view 0, frame of view 1.
    const float bow_ratio = 0.7f;
    const auto keyfrm = renders.keyframe_with_landmarks(0);
    auto frm = vslam_test::frame_of(renders.camera, obs_1, renders.views[1].pose_cw, renders.feat_vecs[1], renders.orb);
    pairs_t bow_pairs;
    const double bow_ms = vslam_test::best_ms([&] {
        std::vector<std::shared_ptr<vslam::data::landmark>> matched;
        vslam::match::bow_tree(bow_ratio, true).match_frame_and_keyframe(keyfrm, frm, matched);
        bow_pairs.clear();
        for (unsigned int f = 0; f < matched.size(); ++f) {
            if (matched[f]) {
                bow_pairs.emplace_back(matched[f]->get_index_in_keyframe(keyfrm), f);
            }
        }
    });
    print_row("bow_tree", bow_ratio, bow_ms, bow_pairs, renders);
    const double cv_bow_ms = vslam_test::best_ms([&] {
        cv_pairs = opencv_pairs(obs_0.descriptors_, obs_1.descriptors_, bow_ratio);
    });
    print_row("cv::BFMatcher knn 2", bow_ratio, cv_bow_ms, cv_pairs, renders);
    return 0;
}
