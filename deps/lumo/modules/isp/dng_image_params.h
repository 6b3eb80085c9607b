// Raw-development parameters of one raw frame, as the raw blenders keep them.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>

#include "raw_type.h"

namespace lumo {

struct DngImageParams {
  int32_t width = 0;   // carried along, not read by raw development
  int32_t height = 0;  // carried along
  zor::RAWTYPE raw_type = zor::RAW_RGGB;
  cv::Matx22f black_level = cv::Matx22f::zeros();  // cell positions (0,0), (0,1), (1,0), (1,1)
  float white_level = 65535.0f;
  float baseline_exposure = 0.0f;  // carried along
  cv::Vec3f as_shot_neutral = cv::Vec3f(1.0f, 1.0f, 1.0f);  // red, green, blue
  cv::Matx33f color_matrix = cv::Matx33f::eye();           // carried along
  // Lens-shading gains: four planes of rows / 4 rows stacked vertically, one per cell position.
  cv::Mat gain_map;
  std::string camera_model;  // carried along
  int64_t timestamp = 0;     // carried along
};

}  // namespace lumo
