#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

namespace vslam_test {

// The rendered frames' PNG files, through libpng: a test process that keeps its frames on disk
// loads one library for them, not the whole image codec set.

// Writes an 8-bit image of one (grey), three (BGR) or four (BGRA) channels; false when the
// image has another form or the file cannot be written.
bool write_png(const std::string& path, const cv::Mat& image);

// Reads an 8-bit PNG as it is stored: grey as one channel, colour as BGR, with alpha as BGRA.
// Empty when the file is missing, not a PNG, damaged, of 16-bit samples or grey with alpha.
cv::Mat read_png(const std::string& path);

}  // namespace vslam_test
