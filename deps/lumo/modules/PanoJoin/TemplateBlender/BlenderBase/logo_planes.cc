/*
 * Brings a logo of one, three or four channels to BGR plus an alpha plane. splitLogoYuv calls
 * splitLogoBgr first, then splits the converted image into Y, U and V. A refusal is passed on
 * before yuv is touched.
 */
#include "logo_planes.h"

#include <opencv2/imgproc.hpp>

#include "llog.h"

namespace zor {
namespace stitcher {

bool splitLogoBgr(cv::InputArray logo, const char* source, cv::Mat& bgr, cv::Mat& alpha) {
  cv::Mat l = logo.getMat();
  if (l.empty()) {
    LLogMessage(source, "setLogoImage", __LINE__, 1).self() << "setLogoImage empty logo, keeping the previous one";
    return false;
  }
  const int k = l.channels();
  // Cleared so that a plane from an earlier call cannot pass for this logo's; a grey or BGR logo
  // then reaches the 255 default below.
  alpha.release();
  if (k == 1) {
    cv::cvtColor(l, bgr, cv::COLOR_GRAY2BGR);
  } else if (k == 3) {
    bgr = l;
  } else if (k == 4) {
    std::vector<cv::Mat> ch;
    cv::split(l, ch);
    alpha = ch[3];
    cv::merge(std::vector<cv::Mat>{ch[0], ch[1], ch[2]}, bgr);
  } else {
    LLogMessage(source, "setLogoImage", __LINE__, 1).self() << "setLogoImage channels = " << k << ", not supported!";
    return false;
  }
  if (alpha.empty()) alpha = cv::Mat(bgr.rows, bgr.cols, CV_8UC1, cv::Scalar(255));
  return true;
}

bool splitLogoYuv(cv::InputArray logo, const char* source, std::vector<cv::Mat>& yuv, cv::Mat& alpha) {
  cv::Mat bgr;
  if (!splitLogoBgr(logo, source, bgr, alpha)) return false;
  cv::Mat converted;
  cv::cvtColor(bgr, converted, cv::COLOR_BGR2YUV);
  cv::split(converted, yuv);
  return true;
}

}  // namespace stitcher
}  // namespace zor
