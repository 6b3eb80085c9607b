/*
 * Chooses the cvtColor code from the declared colour order and the channel count together, so a
 * four-channel image works with the plain RGB or BGR setting and its alpha is dropped.
 */
#include "util/image_converter.h"

#include <opencv2/imgproc.hpp>

namespace vslam {
namespace util {

void convert_to_grayscale(cv::Mat& img, camera::color_order_t in_color_order) {
    const bool rgb = in_color_order == camera::color_order_t::RGB;
    const bool bgr = in_color_order == camera::color_order_t::BGR;
    if (!rgb && !bgr) {
        return;
    }
    if (img.channels() == 3) {
        cv::cvtColor(img, img, rgb ? cv::COLOR_RGB2GRAY : cv::COLOR_BGR2GRAY);
    }
    else if (img.channels() == 4) {
        cv::cvtColor(img, img, rgb ? cv::COLOR_RGBA2GRAY : cv::COLOR_BGRA2GRAY);
    }
}

} // namespace util
} // namespace vslam
