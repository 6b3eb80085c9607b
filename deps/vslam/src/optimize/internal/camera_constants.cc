/*
 * Extracts the linear projection parameters from a camera according to its model tag, so that
 * callers can handle several models through one struct.
 */
#include "optimize/internal/camera_constants.h"

#include "camera/fisheye.h"
#include "camera/radial_division.h"
#include "camera/rectilinear.h"

namespace vslam {
namespace optimize {
namespace internal {

namespace {

// The cast is unchecked, so Model must be the object's real type; the switch below picks it from
// the tag. The values are listed in the field order of pinhole_constants.
template <typename Model>
pinhole_constants constants_of(const camera::base& camera) {
    const auto& model = static_cast<const Model&>(camera);
    return {model.fx_, model.fy_, model.cx_, model.cy_};
}

} // namespace

bool get_pinhole_constants(const camera::base& camera, pinhole_constants& constants) {
    switch (camera.model_type_) {
        case camera::model_type_t::Perspective:
            constants = constants_of<camera::perspective>(camera);
            return true;
        case camera::model_type_t::Fisheye:
            constants = constants_of<camera::fisheye>(camera);
            return true;
        case camera::model_type_t::RadialDivision:
            constants = constants_of<camera::radial_division>(camera);
            return true;
        // Reached by equirectangular cameras, for example; constants keeps its previous contents.
        default:
            return false;
    }
}

} // namespace internal
} // namespace optimize
} // namespace vslam
