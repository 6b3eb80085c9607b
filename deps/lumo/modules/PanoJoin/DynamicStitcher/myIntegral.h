// Sum and squared-sum tables of an image, with 32-bit integer squared sums by
// default (entries wrap modulo 2^32; window sums taken in unsigned 32-bit
// arithmetic stay exact below 2^32).
#pragma once

#include <cstddef>

#include <opencv2/core.hpp>

namespace zor {

// sum and sqsum become (rows + 1) x (cols + 1) with src's channels. sdepth <= 0
// picks CV_32S for 8-bit sources and CV_64F otherwise; sqdepth <= 0 picks
// CV_32S. An unsupported depth triple raises cv::Error::StsUnsupportedFormat.
void myIntegral(const cv::Mat& src, cv::Mat& sum, cv::Mat& sqsum, int sdepth = -1, int sqdepth = -1);

// Low-level form: a null sqsum skips the squared sums, a non-null tilted adds
// the 45-degree sums. Steps are in bytes; the tables are not checked.
void myIntegral(int depth, int sdepth, int sqdepth, const uchar* src, size_t srcstep, uchar* sum, size_t sumstep,
                uchar* sqsum, size_t sqsumstep, uchar* tilted, size_t tstep, int width, int height, int cn);

}  // namespace zor
