// Grid sampling of 32-bit float tensors: every output pixel takes the input at the location
// its grid pair gives (gx, gy in -1 .. +1), by nearest or bilinear interpolation, with zeros
// or the nearest edge value outside. Layouts: kNCHW (one worker per channel) and kNC4HW4
// (four workers over interleaved block rows); every batch gets its own short-lived pool.
//   input  (N, C, H, W)       or (N, C4, H, 4 W)
//   grid   (N, Hout, Wout, 2)
//   output (N, C, Hout, Wout) or (N, C4, Hout, 4 Wout)
#pragma once

#include <cstdint>
#include <vector>

#include "tensor_format.h"

namespace teko {

class GridSampler {
 public:
  GridSampler(const InterpMode& mode, const PaddingMode& padding, const bool& align_corners);

  // 0; -1 with nothing written when the shapes do not fit together (four positive sizes
  // each, one batch count, the input's channels, the grid's size as the output's, pairs).
  int Execute(const float* input, const float* grid, const std::vector<int32_t>& input_shape,
              const std::vector<int32_t>& grid_shape, const std::vector<int32_t>& output_shape, float* output,
              const TensorFormat& format);
  int ImplWithNCHWFormat(const float* input, const float* grid, const std::vector<int32_t>& input_shape,
                         const std::vector<int32_t>& grid_shape, const std::vector<int32_t>& output_shape,
                         float* output);
  int ImplWithNC4HW4Format(const float* input, const float* grid, const std::vector<int32_t>& input_shape,
                           const std::vector<int32_t>& grid_shape, const std::vector<int32_t>& output_shape,
                           float* output);

  InterpMode interp_mode() const { return interp_mode_; }
  PaddingMode padding_mode() const { return padding_mode_; }
  float size_bias() const { return size_bias_; }
  float center_bias() const { return center_bias_; }

 private:
  // Grid slice n in pixel coordinates of a w x h input, same layout.
  void Unnormalise(const float* grid, const std::vector<int32_t>& grid_shape, int n, float w, float h,
                   std::vector<float>& points) const;

  InterpMode interp_mode_;
  PaddingMode padding_mode_;
  float size_bias_;
  float center_bias_;
};

}  // namespace teko
