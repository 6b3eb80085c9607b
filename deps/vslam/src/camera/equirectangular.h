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

    // The sine and cosine of the longitude of column x and of the latitude of row y, and the
    // bearing of the two: convert_point_to_bearing is bearing_of(longitude_of(x), latitude_of(y)),
    // so a whole image's bearings come from a table a side.
    struct sin_cos {
        double sin, cos;
    };
    sin_cos longitude_of(float x) const;
    sin_cos latitude_of(float y) const;
    static bearing_t bearing_of(const sin_cos& longitude, const sin_cos& latitude) {
        return bearing_t(latitude.cos * longitude.sin, -latitude.sin, latitude.cos * longitude.cos);
    }
};

} // namespace camera
} // namespace vslam
