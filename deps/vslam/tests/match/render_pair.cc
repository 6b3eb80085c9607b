/*
 * Renders the synthetic room from two known poses, extracts ORB keypoints from both images, and
 * judges matches by geometry instead of by descriptor. A keypoint of view 0 is cast as a ray into
 * the room, and the point it hits is reprojected into view 1, where a true partner must lie close
 * by. The constructor fills both views, but feat_vecs stay empty until compute_bow runs, so that
 * call comes first when keyframes need BoW data.
 */
#include "render_pair.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <filesystem>
#include <unistd.h>

#include <Eigen/Geometry>

#include "data/keyframe.h"
#include "data/keypoint_grid.h"
#include "data/landmark.h"
#include "map_fixture.h"
#include "vocabulary.h"
#include "vocabulary_trainer.h"
#include "feature/orb_extractor.h"
#include "renderer.h"
#include "trajectory.h"

namespace vslam_test {

Eigen::Matrix4d yaw_pose(double yaw_deg, const Eigen::Vector3d& centre) {
    const Eigen::Matrix3d rot_wc = Eigen::AngleAxisd(yaw_deg * M_PI / 180.0, Eigen::Vector3d::UnitY()).toRotationMatrix();
    return pose_from(rot_wc, centre);
}

render_pair::render_pair(const Eigen::Matrix4d& pose_cw_1, const Eigen::Matrix4d& pose_cw_2, int cols)
    : camera("eq", vslam::camera::color_order_t::Gray, cols, cols / 2, 30),
      orb("match", 1.2f, 8, 20, 7),
      world(make_room(4)) {
    const Eigen::Matrix4d poses[2] = {pose_cw_1, pose_cw_2};
    vslam::feature::orb_extractor extractor(&orb, 800);
    for (int v = 0; v < 2; ++v) {
        auto& view = views[v];
        view.pose_cw = poses[v];
        // Different noise seeds keep the two images from sharing one noise pattern.
        view.image = render_equirectangular(world, poses[v], cols, cols / 2, {2.0, static_cast<std::uint32_t>(v + 1)});
        std::vector<cv::KeyPoint> keypts;
        extractor.extract(view.image, cv::noArray(), keypts, view.obs.descriptors_);
        view.obs.num_keypoints_ = static_cast<unsigned int>(keypts.size());
        camera.undistort_keypoints(keypts, view.obs.undistorted_keypoints_);
        camera.convert_keypoints_to_bearings(view.obs.undistorted_keypoints_, view.obs.bearings_);
        vslam::data::assign_keypoints_to_grid(&camera, view.obs.undistorted_keypoints_,
                                              view.obs.cell_keypoint_indices_);
    }
}

bool render_pair::scene_point(int view, unsigned int idx, Eigen::Vector3d& pos_w) const {
    const Eigen::Matrix4d& pose = views[view].pose_cw;
    // The inverse of a rotation is its transpose. Only the rotation acts on the bearing, since a
    // direction has no position; the camera centre comes in with the cast and the final sum.
    const Eigen::Matrix3d rot_wc = pose.topLeftCorner<3, 3>().transpose();
    const Eigen::Vector3d centre = camera_centre(pose);
    const Eigen::Vector3d dir = rot_wc * views[view].obs.bearings_.at(idx);
    const hit h = world.cast(centre, dir);
    // On a miss pos_w is left untouched, so callers read it only after a true result.
    if (h.plane_index < 0) {
        return false;
    }
    pos_w = centre + h.distance * dir;
    return true;
}

bool render_pair::is_true_pair(unsigned int idx_0, unsigned int idx_1) const {
    Eigen::Vector3d pos_w;
    if (!scene_point(0, idx_0, pos_w)) {
        return false;
    }
    const Eigen::Matrix4d& pose = views[1].pose_cw;
    Eigen::Vector2d reproj;
    float x_right = 0;
    if (!camera.reproject_to_image(pose.topLeftCorner<3, 3>(), pose.topRightCorner<3, 1>(), pos_w, reproj,
                                   x_right)) {
        return false;
    }
    const auto& keypt_0 = views[0].obs.undistorted_keypoints_.at(idx_0);
    const auto& keypt_1 = views[1].obs.undistorted_keypoints_.at(idx_1);
    double dx = std::abs(keypt_1.pt.x - reproj.x());
    // At 640 columns, x 638 against x 2 first gives 636, then 640 - 636 = 4.
    dx = std::min(dx, camera.cols_ - dx);  // the panorama wraps around
    const int level = std::max(keypt_0.octave, keypt_1.octave);
    // With a 1.2 scale step, a pair whose higher octave is 2 may be 1.5 * 1.44 = 2.16 px apart.
    return std::hypot(dx, keypt_1.pt.y - reproj.y()) <= 1.5 * orb.scale_factors_.at(level);
}

void render_pair::compute_bow(int level) {
    bowvoc::VocabularyTrainer trainer(10, 3);
    trainer.train({views[0].obs.descriptors_, views[1].obs.descriptors_});
    // The vocabulary passes through a file because it is loaded by path. The process id in the
    // name keeps test processes that run at the same time from overwriting each other's file.
    const std::string path = (std::filesystem::temp_directory_path()
                              / ("vslam_match_vocabulary_" + std::to_string(::getpid()) + ".bin"))
                                 .string();
    {
        // The inner block closes the stream, so the data is flushed before readFromFile opens the
        // path.
        std::ofstream out(path, std::ios::binary);
        trainer.write(out);
    }
    bowvoc::Vocabulary vocab;
    vocab.readFromFile(path);
    std::remove(path.c_str());
    for (int v = 0; v < 2; ++v) {
        bowvoc::BoWVector bow;
        vocab.transform(views[v].obs.descriptors_, level, bow, feat_vecs[v]);
    }
}

std::shared_ptr<vslam::data::keyframe> render_pair::keyframe_with_landmarks(int view) const {
    auto keyfrm = keyframe_of(static_cast<unsigned int>(view), const_cast<vslam::camera::equirectangular&>(camera),
                              views[view].obs, views[view].pose_cw, feat_vecs[view], orb);
    for (unsigned int idx = 0; idx < views[view].obs.num_keypoints_; ++idx) {
        Eigen::Vector3d pos_w;
        if (scene_point(view, idx, pos_w)) {
            // The ids of the two views stay apart below 100000 keypoints: keypoint 5 of view 1
            // gets 100005.
            landmark_at(view * 100000 + idx, keyfrm, idx, pos_w);
        }
    }
    return keyfrm;
}

bool render_pair::has_true_partner(unsigned int idx_0) const {
    for (unsigned int idx_1 = 0; idx_1 < views[1].obs.num_keypoints_; ++idx_1) {
        if (is_true_pair(idx_0, idx_1)) {
            return true;
        }
    }
    return false;
}

double render_pair::precision(const std::vector<std::pair<int, int>>& pairs, bool partnered_only) const {
    int hits = 0;
    int counted = 0;
    for (const auto& [i, j] : pairs) {
        const bool hit = is_true_pair(static_cast<unsigned int>(i), static_cast<unsigned int>(j));
        // A hit already proves that a partner exists, so the full scan of view 1 runs for misses
        // only. With 6 hits in 10 pairs and 2 misses that have no partner, the result is 6 / 8 =
        // 0.75 in place of 0.6.
        if (partnered_only && !hit && !has_true_partner(static_cast<unsigned int>(i))) {
            continue;
        }
        ++counted;
        hits += hit ? 1 : 0;
    }
    return counted ? static_cast<double>(hits) / counted : 0.0;
}

} // namespace vslam_test
