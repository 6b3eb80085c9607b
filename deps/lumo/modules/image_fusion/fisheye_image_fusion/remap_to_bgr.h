// Samplers of one lens of a decoded frame into a small BGR image through a
// normalised coordinate map (bilinear in the map and in the planes).
#pragma once

#include <CoreVideo/CoreVideo.h>

#include <opencv2/core.hpp>
#include <vector>

#include "lumo_error.h"
#include "lumo_types.h"

namespace lumo {

// N = 1: one packed RGB-family plane; 2: NV12 planes; 3: YUV420 planes.
template <int N>
aError InterpRemapToBGR(ePixelFormat src_format, eColorRange range, eYuvEnc enc, const std::vector<cv::Mat>& src,
                        const cv::Mat& map, cv::Mat& dst);

template <>
aError InterpRemapToBGR<1>(ePixelFormat, eColorRange, eYuvEnc, const std::vector<cv::Mat>&, const cv::Mat&, cv::Mat&);
template <>
aError InterpRemapToBGR<2>(ePixelFormat, eColorRange, eYuvEnc, const std::vector<cv::Mat>&, const cv::Mat&, cv::Mat&);
template <>
aError InterpRemapToBGR<3>(ePixelFormat, eColorRange, eYuvEnc, const std::vector<cv::Mat>&, const cv::Mat&, cv::Mat&);

// Bi-planar 4:2:0 pixel buffer: plane 0 luma, plane 1 Cb Cr pairs.
aError CVPixelBufYUV420InnerInterp(CVPixelBufferRef buffer, ePixelFormat format, eColorRange range, eYuvEnc enc,
                                   cv::Mat& dst, const cv::Mat& map);

// Bilinear sample at a normalised position; T is uchar or a cv::Vec of bytes.
template <typename T>
void SlerpNorm00OnPtr(const uchar* plane, int width, int height, size_t row_bytes, float x, float y, T& out);

// 14-bit fixed-point YCbCr to BGR of the four range / matrix pairs.
using YuvToBgrFn = void (*)(int y, int cb, int cr, uchar* bgr);
YuvToBgrFn ChooseYuvToBgr(eColorRange range, eYuvEnc enc);

}  // namespace lumo
