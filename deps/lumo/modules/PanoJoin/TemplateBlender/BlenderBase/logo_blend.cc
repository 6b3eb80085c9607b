// Logo band over the bottom of the panorama: the gained equirectangular blend and the cube-map blend.
#include <cmath>

#include "TemplateBlenderImpl.h"
#include "blend_rows.h"
#include "llog.h"

namespace zor {
namespace stitcher {

using namespace blendk;

// An unsupported type returns 0 just as a finished blend does, so the log line is the one sign of
// refusal. A 16-bit image is blended before any LogoBand is built, so logo and logoAlpha play no
// part in it.
int TemplateBlenderImpl::alphaBlendLogo(const std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& map,
                                        const cv::Mat& alpha, const cv::Mat& gains, const cv::Mat& rot,
                                        const cv::Mat& logo, const cv::Mat& logoAlpha, int width, int height, int n) {
  const int type = out.type();
  if (type != CV_8UC3 && type != CV_16UC3) {
    LLogMessage("TemplateBlenderImpl", "alphaBlendLogo", __LINE__, 3).self() << "lumo: not supported outImage type!";
    return 0;
  }
  PlainInputs in = gainedInputs(lensRects, map, alpha, gains, width, height);
  if (type == CV_16UC3) {
    blendRows<uint16_t, 3, Weigh::Logo>(*this, images, out, in, rot, width, height, n);
    return 0;
  }
  const LogoBand band(logo, logoAlpha, width, height, 3);
  // in holds just the address of band, so band has to live until blendRows returns.
  in.logo = &band;
  blendRows<uint8_t, 3, Weigh::Logo>(*this, images, out, in, rot, width, height, n);
  return 0;
}

// Turns a pixel of a cube image, laid out as three by two faces, into a panorama position: pick
// the face, form the direction through the pixel, rotate it, then read longitude and latitude. u
// spans 0 to width and v spans 0 to height - 1.
void TemplateBlenderImpl::cube2SphereCoord(float x, float y, float& u, float& v, int faceSize, int width,
                                           int height, const cv::Mat& rot) {
  const float f = static_cast<float>(faceSize);
  const int col = x < f ? 0 : (x < 2.f * f ? 1 : 2);
  const int row = y < f ? 0 : 1;
  const float i = x - col * f, j = y - row * f;
  // Pixel centres go to about -0.5 to 0.5 across the face, and the factor 1.01 widens that a
  // little: with f = 100, p = 0 gives -0.495 * 1.01 = -0.49995, almost the face edge.
  auto t = [f](float p) { return ((p + 0.5f) / f - 0.5f) * 1.01f; };
  float d[3];
  switch (row * 3 + col) {
    case 0: d[0] = t(i), d[1] = 0.5f, d[2] = -t(j); break;
    case 1: d[0] = -t(i), d[1] = -0.5f, d[2] = -t(j); break;
    case 2: d[0] = -t(j), d[1] = t(i), d[2] = 0.5f; break;
    case 3: d[0] = t(j), d[1] = t(i), d[2] = -0.5f; break;
    case 4: d[0] = -0.5f, d[1] = t(i), d[2] = -t(j); break;
    default: d[0] = 0.5f, d[1] = -t(i), d[2] = -t(j); break;
  }
  if (rot.rows == 3 && rot.cols == 3 && (rot.type() == CV_32FC1 || rot.type() == CV_64FC1)) {
    auto at = [&rot](int r, int c) {
      return rot.type() == CV_32FC1 ? rot.at<float>(r, c) : static_cast<float>(rot.at<double>(r, c));
    };
    // The product goes to e first, because each row of the matrix still needs the unrotated d.
    float e[3];
    for (int k = 0; k < 3; ++k) e[k] = at(k, 0) * d[0] + at(k, 1) * d[1] + at(k, 2) * d[2];
    for (int k = 0; k < 3; ++k) d[k] = e[k];
  }
  const double n = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
  // For d = (0, 0.5, 0) atan2 gives -pi/2, so q is -0.25 and wraps to 0.75; getSphereMap puts +y
  // at the same three quarters of the width.
  double q = std::atan2(-d[1] / n, d[0] / n) / (2.0 * M_PI);
  if (q < 0) q += 1.0;
  u = static_cast<float>(width * q);
  v = static_cast<float>((height - 1) * std::acos(std::max(-1.0, std::min(1.0, d[2] / n))) / M_PI);
}

int TemplateBlenderImpl::alphaCubeBlendLogo(const std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& map,
                                            const cv::Mat& alpha, const cv::Mat& rot, const cv::Mat& logo,
                                            const cv::Mat& logoAlpha, int width, int height, int n) {
  const int type = out.type();
  if (type != CV_8UC1 && type != CV_8UC2 && type != CV_8UC3) {
    LLogMessage("TemplateBlenderImpl", "alphaCubeBlendLogo", __LINE__, 3).self()
        << "lumo: not supported outImage type!";
    return 0;
  }
  // Fewer than three columns would make cubeFace 0, and the face size is a divisor in
  // cube2SphereCoord.
  if (out.cols < 3) return 0;
  PlainInputs in;
  in.alphas = lensViews(alpha, lensRects, n);
  in.maps = lensViews(map, lensRects, n);
  in.cubeFace = out.cols / 3;
  const LogoBand band(logo, logoAlpha, width, height, out.channels());
  in.logo = &band;
  if (type == CV_8UC1) blendRows<uint8_t, 1, Weigh::Plain>(*this, images, out, in, rot, width, height, n);
  if (type == CV_8UC2) blendRows<uint8_t, 2, Weigh::Plain>(*this, images, out, in, rot, width, height, n);
  if (type == CV_8UC3) blendRows<uint8_t, 3, Weigh::Plain>(*this, images, out, in, rot, width, height, n);
  return 0;
}

}  // namespace stitcher
}  // namespace zor
