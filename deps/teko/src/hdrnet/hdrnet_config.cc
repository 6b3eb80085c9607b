/*
 * Fills in the fixed description of the network and its grid shape; the configuration shares
 * ownership of the description with its callers.
 */
#include "hdrnet_config.h"

namespace teko {
namespace hdrnet {

HdrnetModelDescription::HdrnetModelDescription() {
  info_.flag = false;
  info_.label = "unknown";
  info_.input_shapes = {{1, 3, 256, 256}};
  info_.input_names = {"lowres_input:0"};
  info_.output_names = {"output_coefficients"};
}

HdrnetConfig::HdrnetConfig()
    : model_description(std::make_shared<HdrnetModelDescription>()), grid_shape{3, 8, 16, 16, 4} {}

}  // namespace hdrnet
}  // namespace teko
