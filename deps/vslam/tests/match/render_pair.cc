#include "render_pair.h"

#include <cmath>

#include <Eigen/Geometry>

#include "data/keypoint_grid.h"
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
    const Eigen::Matrix3d rot_wc = pose.topLeftCorner<3, 3>().transpose();
    const Eigen::Vector3d centre = camera_centre(pose);
    const Eigen::Vector3d dir = rot_wc * views[view].obs.bearings_.at(idx);
    const hit h = world.cast(centre, dir);
    if (h.plane_index < 0) {
        return false;
    }
    pos_w = centre + h.distance * dir;
    return true;
}

int render_pair::true_partner(int from, unsigned int idx, int to) const {
    Eigen::Vector3d pos_w;
    if (!scene_point(from, idx, pos_w)) {
        return -1;
    }
    const Eigen::Matrix4d& pose = views[to].pose_cw;
    Eigen::Vector2d reproj;
    float x_right = 0;
    if (!camera.reproject_to_image(pose.topLeftCorner<3, 3>(), pose.topRightCorner<3, 1>(), pos_w, reproj,
                                   x_right)) {
        return -1;
    }
    int best = -1;
    double best_dist = 1.5;
    const auto& keypts = views[to].obs.undistorted_keypoints_;
    const int octave = views[from].obs.undistorted_keypoints_.at(idx).octave;
    for (unsigned int k = 0; k < keypts.size(); ++k) {
        if (keypts[k].octave != octave) {
            continue;
        }
        double dx = std::abs(keypts[k].pt.x - reproj.x());
        dx = std::min(dx, camera.cols_ - dx);  // the panorama wraps around
        const double d = std::hypot(dx, keypts[k].pt.y - reproj.y());
        if (d <= best_dist) {
            best_dist = d;
            best = static_cast<int>(k);
        }
    }
    return best;
}

double render_pair::precision(const std::vector<std::pair<int, int>>& pairs) const {
    if (pairs.empty()) {
        return 0.0;
    }
    int hits = 0;
    for (const auto& [i, j] : pairs) {
        hits += true_partner(0, static_cast<unsigned int>(i), 1) == j ? 1 : 0;
    }
    return static_cast<double>(hits) / pairs.size();
}

} // namespace vslam_test
