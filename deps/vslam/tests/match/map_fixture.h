#pragma once

// Small maps for the matcher tests: keyframes and frames over given keypoint records, and
// landmarks observed at one keypoint whose descriptor they take.

#include <memory>
#include <vector>

#include <Eigen/Core>

#include "bow_vector.h"
#include "camera/base.h"
#include "data/frame.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "feature/orb_params.h"
#include "match_fixture.h"

namespace vslam_test {

// Eight levels with scale 1.2, as the system's default ORB settings.
inline const vslam::feature::orb_params& match_orb_params() {
    static const vslam::feature::orb_params params("match", 1.2f, 8, 20, 7);
    return params;
}

inline std::shared_ptr<vslam::data::keyframe> keyframe_of(unsigned int id, vslam::camera::base& cam,
                                                          const vslam::data::frame_observation& obs,
                                                          const Eigen::Matrix4d& pose_cw = Eigen::Matrix4d::Identity(),
                                                          const bowvoc::BoWFeatVector& feat_vec = {},
                                                          const vslam::feature::orb_params& orb = match_orb_params()) {
    return vslam::data::keyframe::make_keyframe(id, 0.0, pose_cw, &cam, &orb, obs, bowvoc::BoWVector(), feat_vec);
}

inline vslam::data::frame frame_of(vslam::camera::base& cam, const vslam::data::frame_observation& obs,
                                   const Eigen::Matrix4d& pose_cw = Eigen::Matrix4d::Identity(),
                                   const bowvoc::BoWFeatVector& feat_vec = {},
                                   const vslam::feature::orb_params& orb = match_orb_params()) {
    vslam::data::frame frm(0.0, &cam, &orb, obs, {});
    frm.set_pose_cw(pose_cw);
    frm.bow_feature_vector_ = feat_vec;
    return frm;
}

// A landmark at pos_w observed at keypoint idx of the keyframe: its descriptor is that
// keypoint's, its valid distances and mean normal come from that one view.
inline std::shared_ptr<vslam::data::landmark> landmark_at(unsigned int id,
                                                          const std::shared_ptr<vslam::data::keyframe>& keyfrm,
                                                          unsigned int idx, const Eigen::Vector3d& pos_w) {
    auto lm = std::make_shared<vslam::data::landmark>(id, pos_w, keyfrm);
    lm->connect_to_keyframe(keyfrm, idx);
    lm->compute_descriptor();
    lm->update_mean_normal_and_obs_scale_variance();
    return lm;
}

// Camera-from-world pose of an unrotated camera at the centre.
inline Eigen::Matrix4d pose_at(const Eigen::Vector3d& centre) {
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose.block<3, 1>(0, 3) = -centre;
    return pose;
}

// A landmark at the world origin with descriptor 0 and valid distances [5 / 1.2^7, 5]: its
// reference keyframe sees it from (0, 0, -5) at an octave-0 keypoint at the image centre of
// grid_camera().
struct origin_landmark {
    std::shared_ptr<vslam::data::keyframe> keyfrm;
    std::shared_ptr<vslam::data::landmark> lm;
};

inline origin_landmark landmark_at_origin(unsigned int id = 1) {
    origin_landmark o;
    o.keyfrm = keyframe_of(100 + id, grid_camera(), make_observation({{320, 240, 0, 0, bits_descriptor(0)}}),
                           pose_at(Eigen::Vector3d(0, 0, -5)));
    o.lm = landmark_at(id, o.keyfrm, 0, Eigen::Vector3d::Zero());
    return o;
}

// Marks the landmark for erasure but leaves it at the keyframe's keypoint, as a reader on
// another thread can still find it there.
inline void mark_for_erasure(const std::shared_ptr<vslam::data::landmark>& lm,
                             const std::shared_ptr<vslam::data::keyframe>& keyfrm, unsigned int idx) {
    vslam::data::map_database map_db(15);
    lm->prepare_for_erasing(&map_db);
    keyfrm->add_landmark(lm, idx);
}

} // namespace vslam_test
