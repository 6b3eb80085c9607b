// Raw development before demosaicing: black level, white balance and lens shading on a Bayer mosaic.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>

#include "dng_image_params.h"
#include "lumo_error.h"

namespace lumo {
namespace isp {

enum RawProcessOption : uint32_t {
  RAW_PROCESS_WHITE_BALANCE = 0x1,
  RAW_PROCESS_REMOVE_BLACK = 0x100,  // without it the black level is added back
  RAW_PROCESS_LENS_SHADING = 0x10000,
};

// src: CV_16UC1 of even width and height. out2 (optional) receives the square root of the gain
// common to the four cell positions. A wrong source or gain map: -10, dst and out2 untouched.
aError RawProcess(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params, cv::OutputArray out2,
                  uint32_t option);
aError RawProcess(cv::InputArray src, cv::OutputArray dst, zor::RAWTYPE raw_type, const cv::Vec3f& neutral,
                  const cv::Matx22f& black, const cv::Mat& gain_map, cv::OutputArray out2, uint32_t option);

namespace internal {
aError RawProcessCPU(const cv::Mat& src, cv::Mat& dst, zor::RAWTYPE raw_type, const cv::Vec3f& neutral,
                     const cv::Matx22f& black, const cv::Mat& gain_map, cv::Mat& out2, uint32_t option);
}  // namespace internal

}  // namespace isp
}  // namespace lumo
