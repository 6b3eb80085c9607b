#include "marker_detector/base.h"

namespace vslam {
namespace marker_detector {

base::base(const camera::base* camera, const std::shared_ptr<marker_model::base>& marker_model,
           unsigned int pose_iterations, double max_pose_error)
    : camera_(camera), marker_model_(marker_model), pose_iterations_(pose_iterations),
      max_pose_error_(max_pose_error) {}

} // namespace marker_detector
} // namespace vslam
