// The HDR network: its tensors (one 1 x 3 x 256 x 256 input "lowres_input:0", the output
// "output_coefficients") and the shape of its bilateral grid of colour coefficients.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model_description.h"

namespace teko {
namespace hdrnet {

class HdrnetModelDescription : public util::ModelDescription {
 public:
  HdrnetModelDescription();
  const util::ModelInfo& GetModelInfo() const override { return info_; }

 private:
  util::ModelInfo info_;
};

class HdrnetConfig {
 public:
  HdrnetConfig();
  std::shared_ptr<util::ModelDescription> GetModelDescription() const { return model_description; }
  // Volumes (one per output channel), depth, width, height, coefficients per cell: 3, 8, 16, 16, 4.
  const std::vector<int32_t>& GetGridShape() const { return grid_shape; }

 private:
  util::ModelSettings settings_;
  std::shared_ptr<util::ModelDescription> model_description;
  std::vector<int32_t> grid_shape;
};

}  // namespace hdrnet
}  // namespace teko
