#pragma once

#include "camera/base.h"

namespace vslam {
namespace camera {

// Full 360 x 180 degree panorama: columns span the longitude, rows the latitude.
class equirectangular final : public base {
public:
    equirectangular(const std::string& name, const color_order_t& color_order, unsigned int cols, unsigned int rows,
                    double fps);
    explicit equirectangular(const YAML::Node& yaml_node);
    ~equirectangular() override;

    VSLAM_CAMERA_MODEL_OPERATIONS
    VSLAM_CAMERA_BATCH_UNDISTORTION
};

} // namespace camera
} // namespace vslam
