/*
 * Works out one gain image per lens so that two overlapping 16-bit fisheye images agree in
 * brightness. setAlphaAndMaps has to run first, because getColorAlpha returns without touching its
 * output while fewer than two maps, alphas or spread alphas are stored. getColorAlpha warps both
 * images, takes a single brightness ratio from well-correlated pixels of two overlap strips and
 * raises the darker lens by it. It then pulls each pixel towards the alpha-weighted mean of both
 * lenses and smooths the gains.
 */
#include "color_adjustment_raw.h"

#include <cmath>

#include <opencv2/imgproc.hpp>
#include <tbb/parallel_for.h>

#include "lens_transform.h"

namespace zor {
namespace stitcher {

void ColorAdjustmentRaw::setAlphaAndMaps(const std::vector<cv::Mat>& maps, const std::vector<cv::Mat>& alphas,
                                         const std::vector<cv::Mat>& spreadAlphas) {
  maps_.clear();
  alphas_.clear();
  masks_.clear();
  masks_.resize(maps.size());
  spreadAlphas_ = spreadAlphas;
  for (size_t i = 0; i < alphas.size() && i < maps.size(); ++i) {
    maps_.push_back(maps[i]);
    // The clone keeps the blur below from writing into the caller's alpha pixels.
    alphas_.push_back(alphas[i].clone());
    getMaskFromMap(maps[i], masks_[i], 0);
    cv::GaussianBlur(alphas_[i], alphas_[i], cv::Size(3, 3), 5, 5);
    // The blur leaks weight one pixel outwards; the minimum with the 0/1 mask removes it again
    // where the map has no image point.
    cv::min(alphas_[i], masks_[i], alphas_[i]);
  }
}

void ColorAdjustmentRaw::getMaskFromMap(const cv::Mat& map, cv::Mat& mask, int) {
  // Only ones are written below, so the mask has to arrive empty or zeroed; setAlphaAndMaps clears
  // masks_ for that reason.
  if (mask.size() != map.size()) mask = cv::Mat::zeros(map.size(), CV_32FC1);
  tbb::parallel_for(tbb::blocked_range<int>(0, map.rows), [&](const tbb::blocked_range<int>& rows) {
    for (int y = rows.begin(); y < rows.end(); ++y) {
      for (int x = 0; x < map.cols; ++x) {
        const cv::Vec2f p = map.at<cv::Vec2f>(y, x);
        if (p[0] * p[1] > 0) mask.at<float>(y, x) = 1.f;
      }
    }
  });
}

void ColorAdjustmentRaw::getImages(const std::vector<cv::Mat>& images, std::vector<cv::Mat>& out) {
  out.resize(images.size());
  for (size_t i = 0; i < images.size() && i < maps_.size(); ++i) {
    if (out[i].size() != maps_[i].size() || out[i].type() != images[i].type()) {
      out[i].create(maps_[i].size(), images[i].type());
    }
    Transform::getImageNorm_nn(images[i], out[i], maps_[i], 8);
  }
}

void ColorAdjustmentRaw::calcMaskNccUshort(const cv::Mat& a, const cv::Mat& b, cv::Mat& mask) {
  mask.create(a.size(), CV_8UC1);
  mask.setTo(0);
  for (int y = 1; y <= a.rows - 2; ++y) {
    for (int x = 1; x <= a.cols - 2; ++x) {
      // The tiny start values keep the divisor above zero: an all-black patch gives 0 / 1e-8 = 0
      // and stays unmarked.
      float sab = 0, saa = 1e-8f, sbb = 1e-8f;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          // 64 bits are needed because 65535 * 65535 = 4294836225 does not fit a signed 32-bit
          // int.
          const int64_t va = a.at<uint16_t>(y + dy, x + dx), vb = b.at<uint16_t>(y + dy, x + dx);
          sab += static_cast<float>(va * vb);
          saa += static_cast<float>(va * va);
          sbb += static_cast<float>(vb * vb);
        }
      }
      // A pure brightness factor does not lower the score: flat patches of 100 and 200 give 180000
      // / sqrt(90000 * 360000) = 1, so exposure differences survive to be measured.
      const float ncc = sab / sqrtf(sbb * saa);
      if (ncc > 0.98f) mask.at<uint8_t>(y, x) = 255;
    }
  }
}

void ColorAdjustmentRaw::getColorAlpha(const std::vector<cv::Mat>& images, cv::Mat& out, int) {
  const int n = static_cast<int>(images.size());
  if (n < 2 || maps_.size() < 2 || alphas_.size() < 2 || spreadAlphas_.size() < 2) return;
  const int W = maps_[0].cols, Hm = maps_[1].rows;
  std::vector<cv::Mat> warped;
  getImages(images, warped);
  std::vector<cv::Mat> grey(n);
  for (int i = 0; i < n; ++i) {
    cv::cvtColor(warped[i], grey[i], cv::COLOR_BGR2GRAY);
    cv::GaussianBlur(warped[i], warped[i], cv::Size(3, 3), 2, 2);
    cv::GaussianBlur(grey[i], grey[i], cv::Size(3, 3), 2, 2);
  }

  const int y0 = static_cast<int>(0.1 * Hm), h = static_cast<int>(0.8 * Hm);
  // Strip width is the field of view beyond 180 degrees: 195 degrees and W = 1024 give d = 42,
  // with strips starting at columns 235 and 747. At 180 degrees or less d is not positive and the
  // ratio stays 1.
  const int d = static_cast<int>((fov_ - 180.f) * static_cast<float>(W) / 360.f);
  const int x0 = W / 4 - d / 2;
  const int x1 = static_cast<int>(0.75 * W - d / 2);
  float r = 1.f;
  if (d > 0 && h > 0) {
    cv::Mat s0, s1;
    cv::vconcat(grey[0](cv::Rect(x0, y0, d, h)), grey[0](cv::Rect(x1, y0, d, h)), s0);
    cv::vconcat(grey[1](cv::Rect(x0, y0, d, h)), grey[1](cv::Rect(x1, y0, d, h)), s1);
    cv::Mat mask;
    calcMaskNccUshort(s0, s1, mask);
    float sum0 = 0, sum1 = 0;
    for (int y = 0; y < s0.rows; ++y) {
      for (int x = 0; x < s0.cols; ++x) {
        if (!mask.at<uint8_t>(y, x)) continue;
        sum0 += s0.at<uint16_t>(y, x);
        sum1 += s1.at<uint16_t>(y, x);
      }
    }
    if (sum1 > 0) r = sum0 / sum1;
  }
  ratio_ = r;
  // The darker lens is raised and the other keeps 1: r = 1.25 gives gains 1 and 1.25, r = 0.8
  // gives 1.25 and 1.
  const float g0 = r > 1 ? 1.f : 1.f / r, g1 = r > 1 ? r : 1.f;

  out = cv::Mat::zeros(n * Hm, W, CV_32FC3);
  std::vector<cv::Mat> bands(n);
  for (int i = 0; i < n; ++i) {
    // Each band is a view into out, so every later write to a band lands in the result.
    bands[i] = out.rowRange(i * Hm, (i + 1) * Hm);
    const float g = i == 0 ? g0 : i == 1 ? g1 : 1.f;
    bands[i].setTo(cv::Scalar(g, g, g));
  }
  for (cv::Mat& a : spreadAlphas_) {
    // The product with a three-channel band needs three channels; the widened alpha is stored, so
    // later calls skip this.
    if (a.channels() != 3) {
      cv::Mat three;
      cv::merge(std::vector<cv::Mat>{a, a, a}, three);
      a = three;
    }
  }
  const int raised = r > 1 ? 1 : 0;
  const cv::Mat& spread = spreadAlphas_[r > 1 ? 0 : 1];
  // The raised gain fades to 1 by the other lens's spread alpha: gain 1.25 at spread 0.4 becomes 1
  // + 0.25 * 0.4 = 1.1.
  cv::Mat spreadBand = (bands[raised] - cv::Scalar(1, 1, 1)).mul(spread) + cv::Scalar(1, 1, 1);
  spreadBand.copyTo(bands[raised]);

  tbb::parallel_for(tbb::blocked_range<int>(0, Hm), [&](const tbb::blocked_range<int>& rows) {
    for (int y = rows.begin(); y < rows.end(); ++y) {
      for (int x = 0; x < W; ++x) {
        float s = 0;
        for (int j = 0; j < 2; ++j) s += alphas_[j].at<float>(y, x);
        for (int c = 0; c < 3; ++c) {
          float m = 0;
          for (int j = 0; j < 2; ++j) {
            m += static_cast<float>(warped[j].at<cv::Vec3w>(y, x)[c]) * bands[j].at<cv::Vec3f>(y, x)[c] *
                 alphas_[j].at<float>(y, x);
          }
          // Without any weight the cell keeps its gains.
          if (!(s > 0)) continue;
          if (s != 1.f) m /= s;
          for (int j = 0; j < 2; ++j) {
            const uint16_t v = warped[j].at<cv::Vec3w>(y, x)[c];
            if (v == 0) continue;
            float& g = bands[j].at<cv::Vec3f>(y, x)[c];
            // With weights of 0.5, gains 1 and 1.25 and values 1000 and 600, m is 875 and the
            // gains become 0.875 and 1.458. The cap, 1.475 for the second lens, stops dark pixels
            // from getting huge gains.
            g = static_cast<float>(std::min<double>(m / v, 1.1 * g + 0.1));
          }
        }
      }
    }
  });
  // Each band is blurred as an image of its own: no lens reads the other's gains.
  for (cv::Mat& band : bands) {
    cv::Mat blurred;
    cv::GaussianBlur(band, blurred, cv::Size(13, 13), 2, 2, cv::BORDER_DEFAULT | cv::BORDER_ISOLATED);
    blurred.copyTo(band);
  }
}

}  // namespace stitcher
}  // namespace zor
