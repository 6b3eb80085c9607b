// The blend shape shared by the plain, colour-gain, mask, logo and cube kernels.
#pragma once

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

#include "TemplateBlenderImpl.h"
#include "blend_frame.h"

namespace zor {
namespace stitcher {
namespace blendk {

enum class Weigh { Plain, ColorGain, Mlp, Mask, Logo };

// The bottom band of the template grid that a logo covers.
struct LogoBand {
  cv::Mat image, alpha;
  float top = 0.f, sigma = 1.f;
  int channels = 0;

  LogoBand(const cv::Mat& logo, const cv::Mat& logoAlpha, int width, int height, int outChannels) {
    if (logo.empty() || logo.depth() != CV_8U || logo.channels() != outChannels) return;
    image = logo;
    if (logoAlpha.type() == CV_8UC1 && logoAlpha.size() == logo.size()) alpha = logoAlpha;
    const float lambda = static_cast<float>(logo.rows) / (0.5f * static_cast<float>(logo.cols));
    sigma = static_cast<float>(logo.cols) / static_cast<float>(width);
    top = static_cast<float>(height) * (1.f - lambda);
    channels = outChannels;
  }
  bool empty() const { return image.empty(); }

  // Mixes the logo over the blended means m at template position (u, v) inside the band.
  template <int CN>
  void overlay(float u, float v, float* m) const {
    const float vb = v - top;
    if (image.empty() || !(vb >= 0.f)) return;
    const GridPos g = gridPos(u * sigma, vb * sigma, image.cols, image.rows);
    const float t = alpha.empty() ? 0.f : static_cast<float>(truncated<1>(alpha, g, 0)) / 255.f;
    for (int c = 0; c < CN; ++c) m[c] = m[c] * (1.f - t) + static_cast<float>(truncated<CN>(image, g, c)) * t;
  }

 private:
  template <int CN>
  static int truncated(const cv::Mat& img, const GridPos& g, int c) {
    const uint8_t* r0 = img.ptr<uint8_t>(g.y0);
    const uint8_t* r1 = img.ptr<uint8_t>(g.y1);
    const float l = g.w00 * r0[g.x0 * CN + c] + g.w01 * r0[g.x1 * CN + c] + g.w10 * r1[g.x0 * CN + c] +
                    g.w11 * r1[g.x1 * CN + c];
    return static_cast<int>(l);
  }
};

struct PlainInputs {
  std::vector<cv::Mat> alphas, maps, gains;
  const std::vector<cv::Mat>* masks = nullptr;
  bool sideBySide = false;
  const LogoBand* logo = nullptr;
  int cubeFace = 0;  // > 0: the output is a cube map of faces this wide
};

// Views of map, alpha and gains on every lens rectangle; a lens without gains (none, or not three
// float factors a pixel) adds nothing.
inline PlainInputs gainedInputs(const std::vector<cv::Rect>& rects, const cv::Mat& map, const cv::Mat& alpha,
                                const cv::Mat& gains, int width, int height) {
  const int views = static_cast<int>(rects.size());
  PlainInputs in;
  in.alphas = lensViews(alpha, rects, views);
  in.maps = lensViews(map, rects, views);
  in.gains = lensViews(gains.type() == CV_32FC3 ? gains : cv::Mat(), rects, views);
  for (cv::Mat& g : in.gains) {
    if (g.empty()) g = cv::Mat::zeros(height, width, CV_32FC3);
  }
  return in;
}

// Every covering lens with a positive alpha adds its sample with that weight; the mean is stored.
template <typename T, int CN, Weigh W>
void blendRows(const TemplateBlenderImpl& b, const std::vector<cv::Mat>& images, cv::Mat& out,
               const PlainInputs& in, const cv::Mat& rotation, int width, int height, int lensCount) {
  constexpr bool gained = W == Weigh::ColorGain || W == Weigh::Mlp || W == Weigh::Logo;
  const GridFrame frame(width, height, out.cols, out.rows, rotation, b.sphereMap);
  const cv::Mat& index = b.currentAlphaIndex;
  const int n = std::min<int>(lensCount, std::min(in.alphas.size(), in.maps.size()));
  const bool logo = in.logo && !in.logo->empty();
  forRows(out.rows, &b.cancelState, [&](int y) {
    T* dst = out.ptr<T>(y);
    for (int x = 0; x < out.cols; ++x) {
      float u, v;
      if (in.cubeFace > 0) {
        TemplateBlenderImpl::cube2SphereCoord(static_cast<float>(x), static_cast<float>(y), u, v, in.cubeFace,
                                              width, height, rotation);
      } else {
        frame.position(x, y, u, v);
      }
      const GridPos g = gridPos(u, v, width, height);
      const unsigned bits = coverage(index, g);
      float acc[CN] = {};
      float sum = 0.f;
      for (int k = 0; k < n; ++k) {
        if (!((bits >> k) & 1u)) continue;
        float w = sampleGrid<float>(in.alphas[k], g);
        if (!(w > 0.f)) continue;
        cv::Vec3f gain(1.f, 1.f, 1.f);
        if (gained) gain = sampleGrid<cv::Vec3f>(in.gains[k], g);
        const cv::Vec2f m = sampleGrid<cv::Vec2f>(in.maps[k], g);
        int s[CN];
        sampleLens<T, CN>(images[k], m[0], m[1], s);
        if (W == Weigh::Mask) w *= samplePlane((*in.masks)[k], foldToLens(m[0], in.sideBySide), m[1]);
        for (int c = 0; c < CN; ++c) {
          float value = static_cast<float>(s[c]);
          if (W == Weigh::ColorGain) value = std::max(value * gain[c % 3], 0.f);
          if (W == Weigh::Mlp) value = std::max((value + 255.f) * gain[c % 3] - 255.f, 0.f);
          if (W == Weigh::Logo) value *= gain[c % 3];
          acc[c] += value * w;
        }
        sum += w;
      }
      const float d = sum > 0.f ? sum : 1.f;
      float mean[CN];
      for (int c = 0; c < CN; ++c) mean[c] = acc[c] / d;
      if (logo) in.logo->overlay<CN>(u, v, mean);
      for (int c = 0; c < CN; ++c) {
        dst[x * CN + c] = gained ? cv::saturate_cast<T>(mean[c] + 0.5f) : roundHalfUp<T>(mean[c]);
      }
    }
  });
}

}  // namespace blendk
}  // namespace stitcher
}  // namespace zor
