// Conversions between the vision library's pixel formats.
#pragma once

#include <opencv2/core.hpp>

#include "lumo_error.h"
#include "lumo_types.h"

namespace lumo {

aError ConvertImageFormat(const cv::Mat& src, ePixelFormat from, ePixelFormat to, cv::Mat& dst, bool copy,
                          eColorRange range, eYuvEnc enc);

// The callee allocates dst with 3/2 of the source height. Source width and height must be even,
// and dst_format must be YUV420 or NV12.
aError ConvertRGBtoYUV420(const cv::Mat& src, cv::Mat& dst, ePixelFormat src_format, ePixelFormat dst_format,
                          eColorRange range, eYuvEnc enc);
// Inverse layout: src.rows must be a multiple of 3, and dst gets two thirds of them.
aError ConvertYUV420toRGB(const cv::Mat& src, cv::Mat& dst, ePixelFormat src_format, ePixelFormat dst_format,
                          eColorRange range, eYuvEnc enc);
// dst_format is ignored; the result is 3-channel Y, U, V.
aError ConvertRGBtoYUV444(const cv::Mat& src, cv::Mat& dst, ePixelFormat src_format, ePixelFormat dst_format,
                          eColorRange range, eYuvEnc enc);
aError ConvertYUV444toRGB(const cv::Mat& src, cv::Mat& dst, ePixelFormat src_format, ePixelFormat dst_format,
                          eColorRange range, eYuvEnc enc);
// Succeeds only for full range; dst_format is ignored.
aError ConvertRGBtoGRAY(const cv::Mat& src, cv::Mat& dst, ePixelFormat src_format, ePixelFormat dst_format,
                        eColorRange range, eYuvEnc enc);

}  // namespace lumo
