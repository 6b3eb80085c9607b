// Demosaic quality against the ground truth, beside OpenCV's demosaicing on the same mosaics.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <opencv2/imgproc.hpp>

#include "demosaic.h"
#include "isp_test_images.h"

namespace lumo {
namespace isp {
namespace {

using namespace isp_test;

// OpenCV's Bayer conversion code (of the family starting at `first`) for a layout, found on a
// colour-flat mosaic.
int OpenCvCode(zor::RAWTYPE type, int first, bool eight_bit) {
  // Three clearly different levels, so a code for another layout returns colours in the wrong
  // places and fails the comparison.
  cv::Mat m = ColourFlatMosaic(16, 16, type, 40000, 20000, 5000);
  if (eight_bit) m.convertTo(m, CV_8U, 1.0 / 256);
  for (int code = first; code < first + 4; ++code) {
    cv::Mat out;
    cv::demosaicing(m, out, code);
    out.convertTo(out, CV_32FC3);
    // In 8 bits 5000 / 256 = 19.53 is rounded to 20 while 19 is wanted here; the tolerance of 2
    // absorbs this.
    const cv::Vec3f want = eight_bit ? cv::Vec3f(19, 78, 156) : cv::Vec3f(5000, 20000, 40000);
    // One pixel has even and one has odd coordinates, so the colours are checked at two different
    // sites of the 2 x 2 cell.
    if (cv::norm(out.at<cv::Vec3f>(8, 8) - want) < 2 && cv::norm(out.at<cv::Vec3f>(7, 9) - want) < 2) return code;
  }
  return -1;
}

struct Image {
  std::string name;
  cv::Mat bgr16;
  // Saturated synthetic colours, channels uncorrelated: colour-difference methods lose their
  // advantage there, so these are measured, not bounded.
  bool graphics;
};

std::vector<Image> Images() {
  std::vector<Image> images;
  images.push_back({"colour wheel", To16(ColourWheel(256, 192)), false});
  images.push_back({"noisy texture", To16(NoisyTexture(256, 192, 7)), false});
  for (const char* src : {"testsrc2", "mandelbrot"}) {
    cv::Mat f = FfmpegFrame(src, 256, 192);
    // A source that yields no frame is skipped here without an error; the caller notices it by the
    // number of images, 2 + 2 * 2 = 6.
    if (f.empty()) continue;
    images.push_back({src, To16(f), true});
    images.push_back({std::string(src) + "/photo", To16(PhotoLike(f)), false});
  }
  return images;
}

TEST(DemosaicQuality, AgainstGroundTruthBesideOpenCv) {
  const std::vector<Image> images = Images();
  ASSERT_EQ(images.size(), 6u) << "ffmpeg test sources missing";
  const std::pair<Demosaic::Algo, const char*> ours[] = {{Demosaic::ALGO_LINEAR, "linear"}, {Demosaic::ALGO_SIMPLE, "simple"},
                                                         {Demosaic::ALGO_DFPD, "dfpd"},     {Demosaic::ALGO_LDI, "ldi"},
                                                         {Demosaic::ALGO_RCD, "rcd"}};
  std::printf("%-14s %-5s %8s %8s %8s | %8s %8s %8s %8s %8s\n", "image", "bayer", "cv-bil", "cv-vng", "cv-ea", "linear",
              "simple", "dfpd", "ldi", "rcd");
  for (const Image& image : images) {
    for (zor::RAWTYPE type : AllLayouts()) {
      SCOPED_TRACE(testing::Message() << image.name << " layout " << type);
      const int code = OpenCvCode(type, cv::COLOR_BayerBG2BGR, false);
      const int ea_code = OpenCvCode(type, cv::COLOR_BayerBG2BGR_EA, false);
      const int vng_code = OpenCvCode(type, cv::COLOR_BayerBG2BGR_VNG, true);
      ASSERT_GE(code, 0);
      ASSERT_GE(ea_code, 0);
      ASSERT_GE(vng_code, 0);
      const cv::Mat m = Mosaic(image.bgr16, type);
      cv::Mat bil, ea, vng8, m8, vng;
      cv::demosaicing(m, bil, code);
      cv::demosaicing(m, ea, ea_code);
      // VNG takes 8-bit mosaics only.
      m.convertTo(m8, CV_8U, 1.0 / 257);
      cv::demosaicing(m8, vng8, vng_code);
      vng8.convertTo(vng, CV_16UC3, 257.0);
      const double p_bil = Psnr16(bil, image.bgr16, 6), p_ea = Psnr16(ea, image.bgr16, 6),
                   p_vng = Psnr16(vng, image.bgr16, 6);
      std::map<Demosaic::Algo, double> p;
      cv::Mat linear;
      for (auto& a : ours) {
        auto d = Demosaic::Create(type, 65535.f, a.first, Demosaic::OUTPUT_BGR);
        cv::Mat out;
        d->Exec(m, out);
        p[a.first] = Psnr16(out, image.bgr16, 6);
        // This shares the pixels of out without a copy; out is a new matrix in each pass, so later
        // algorithms do not overwrite it.
        if (a.first == Demosaic::ALGO_LINEAR) linear = out;
      }
      std::printf("%-14s %-5d %8.2f %8.2f %8.2f | %8.2f %8.2f %8.2f %8.2f %8.2f\n", image.name.c_str(), type, p_bil, p_vng, p_ea,
                  p[Demosaic::ALGO_LINEAR], p[Demosaic::ALGO_SIMPLE], p[Demosaic::ALGO_DFPD], p[Demosaic::ALGO_LDI],
                  p[Demosaic::ALGO_RCD]);
      // Leaves out six pixels on each side, where the two implementations may treat the border
      // differently.
      const cv::Rect inner(6, 6, m.cols - 12, m.rows - 12);
      // OpenCV rounds its averages while ours cuts the fraction off, so a difference of one is
      // allowed.
      EXPECT_LE(cv::norm(linear(inner), bil(inner), cv::NORM_INF), 1.0);
      // Placed after the table row and the linear check, so graphics images still go through both
      // and skip only the quality bounds.
      if (image.graphics) continue;
      EXPECT_GE(p[Demosaic::ALGO_SIMPLE], p_bil + 1.5);
      // The bounds are in decibels: 3 dB more means about half the mean squared error of OpenCV's
      // bilinear result, and the 1.5 dB above about 0.7 of it.
      EXPECT_GE(p[Demosaic::ALGO_DFPD], p_bil + 3.0);
      EXPECT_GE(p[Demosaic::ALGO_LDI], p_bil + 3.0);
      EXPECT_GE(p[Demosaic::ALGO_RCD], p_bil + 3.0);
      // No margin here: RCD only has to be as good as OpenCV's edge-aware method.
      EXPECT_GE(p[Demosaic::ALGO_RCD], p_ea);
    }
  }
}

}  // namespace
}  // namespace isp
}  // namespace lumo
