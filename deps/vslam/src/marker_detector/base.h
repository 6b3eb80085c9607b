// Finds square fiducial markers in a grey image and solves each one's pose to the camera.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include <opencv2/core.hpp>

namespace vslam {
namespace camera {
class base;
}
namespace marker_model {
class base;
}
namespace data {
struct marker2d;
}

namespace marker_detector {

class base {
public:
    base(const camera::base* camera, const std::shared_ptr<marker_model::base>& marker_model,
         unsigned int pose_iterations, double max_pose_error);
    virtual ~base() = default;

    // Adds one entry per detected marker whose pose error is below max_pose_error_; an id
    // already present keeps its entry. An empty image changes nothing.
    void detect(const cv::Mat& in_image, std::unordered_map<unsigned int, data::marker2d>& markers_2d) const;

    // Raw detections: four corner pixels and one id per marker, in matching order.
    virtual void detect_2d(const cv::Mat& img, std::vector<std::vector<cv::Point2f>>& corners,
                           std::vector<int>& ids) const = 0;

    const camera::base* camera_;
    std::shared_ptr<marker_model::base> marker_model_;
    unsigned int pose_iterations_;
    double max_pose_error_;
};

} // namespace marker_detector
} // namespace vslam
