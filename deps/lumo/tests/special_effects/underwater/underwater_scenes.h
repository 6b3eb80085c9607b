// Test scenes: a drawn chart (grey card and colour patches), the same scene seen under water
// (I = J t + A (1 - t), t = exp(-beta d) over a depth ramp), and colour measures.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace underwater_scenes {

// Grey card in the middle; the chart's grey card region.
inline cv::Rect GreyCard(cv::Size size) {
  return cv::Rect(size.width * 3 / 8, size.height * 3 / 8, size.width / 4, size.height / 4);
}

// BGR chart: a light background, six colour patches around a mid-grey card.
inline cv::Mat Chart(int width, int height) {
  cv::Mat img(height, width, CV_8UC3, cv::Scalar(200, 205, 210));
  const cv::Scalar patches[] = {{40, 40, 180},  {60, 160, 60},  {170, 80, 40},
                                {40, 190, 220}, {150, 60, 150}, {90, 120, 200}};
  const int pw = width / 4, ph = height / 5;
  for (int i = 0; i < 6; ++i) {
    const int col = i % 3, row = i / 3;
    const int x = width / 16 + col * (width * 5 / 16);
    const int y = row == 0 ? height / 20 : height - height / 20 - ph;
    cv::rectangle(img, cv::Rect(x, y, pw, ph), patches[i], cv::FILLED);
  }
  cv::rectangle(img, GreyCard(img.size()), cv::Scalar(128, 128, 128), cv::FILLED);
  // A dark stripe gives the dark channel a low end.
  cv::rectangle(img, cv::Rect(0, height / 2 - height / 40, width / 8, height / 20), cv::Scalar(20, 20, 20), cv::FILLED);
  return img;
}

// The scene J (BGR) under water: attenuation (B, G, R) = (0.15, 0.35, 1.0) over depth d from
// near to far (left to right), veil A = (190, 150, 40).
inline cv::Mat Underwater(const cv::Mat& J, float near_depth = 0.8f, float far_depth = 2.0f) {
  const float beta[3] = {0.15f, 0.35f, 1.0f};
  const float veil[3] = {190.f, 150.f, 40.f};
  cv::Mat I(J.size(), J.type());
  for (int y = 0; y < J.rows; ++y)
    for (int x = 0; x < J.cols; ++x) {
      const float d = near_depth + (far_depth - near_depth) * x / float(std::max(1, J.cols - 1));
      const uint8_t* j = J.ptr<uint8_t>(y) + J.channels() * x;
      uint8_t* o = I.ptr<uint8_t>(y) + I.channels() * x;
      for (int c = 0; c < 3; ++c) {
        const float t = std::exp(-beta[c] * d);
        o[c] = cv::saturate_cast<uint8_t>(j[c] * t + veil[c] * (1.f - t));
      }
      for (int c = 3; c < J.channels(); ++c) o[c] = j[c];
    }
  return I;
}

// Distance of the region's mean colour from neutral in Lab (a*, b*).
inline double Chroma(const cv::Mat& bgr, cv::Rect region) {
  cv::Mat f, lab;
  bgr(region).convertTo(f, CV_32F, 1.0 / 255);
  cv::cvtColor(f, lab, cv::COLOR_BGR2Lab);
  const cv::Scalar m = cv::mean(lab);
  return std::hypot(m[1], m[2]);
}

// Mean absolute error of channel c.
inline double ChannelError(const cv::Mat& a, const cv::Mat& b, int c) {
  cv::Mat ca, cb;
  cv::extractChannel(a, ca, c);
  cv::extractChannel(b, cb, c);
  return cv::norm(ca, cb, cv::NORM_L1) / double(ca.total());
}

inline double Psnr(const cv::Mat& a, const cv::Mat& b) {
  const double mse = cv::norm(a, b, cv::NORM_L2SQR) / double(a.total() * a.channels());
  return mse <= 1e-12 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace underwater_scenes
