// Parameters of the single-fisheye stabiliser, filled by the repair driver
// from the unit's metadata.
#pragma once

#include <cstdint>
#include <string>

struct StabInfo {
  int32_t estimator_param = 500;  // the motion estimator's corner limit
  double fov = 0;                 // output field of view, degrees
  double fov_param = 0;           // output distance of the unified camera
  int32_t resolution_width = 0;
  int32_t resolution_height = 0;
  std::string render_offset;      // lens offset used for rendering
  int32_t src_width = 0;          // window crop of the offset conversion
  int32_t src_height = 0;
  int32_t dst_width = 0;
  int32_t dst_height = 0;
  int32_t video_width = 0;
  int32_t video_height = 0;
  double sweep_time = 0;
  int32_t video_frame_rate = 0;
};
