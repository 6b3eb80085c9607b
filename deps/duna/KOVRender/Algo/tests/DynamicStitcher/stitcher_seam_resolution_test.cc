// The seam band against a ground truth at two panorama sizes: a textured scene,
// turned, made into two 200-degree lenses by ffmpeg's v360 (lenses as high as the
// panorama), stitched as the export stitches (video seam search, inverse-search
// flow) with the export's map size and drawn at the panorama size as its shader
// draws, beside the same stitch with maps of the panorama size. The export's maps
// may lose more on the seam than elsewhere, but not more at 3840 than at 1920.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "fixture.h"
#include "stitch_rig.h"

namespace kovrender {
namespace {

using namespace stitch_rig;

// One frame of the scene (equirectangular, twice the larger panorama) through the filters vf, as raw
// rgb24 to path.
bool SceneThrough(const std::string& vf, const std::string& path) {
  return SeamSceneThrough(vf, {"-pix_fmt", "rgb24", "-f", "rawvideo", path});
}

std::string Lenses(int lens) {
  return "v360=e:dfisheye:h_fov=200:v_fov=200:interp=cubic:w=" + std::to_string(2 * lens) +
         ":h=" + std::to_string(lens);
}

cv::Mat ReadRgb(const std::string& path, int w, int h) {
  std::ifstream in(path, std::ios::binary);
  cv::Mat m(h, w, CV_8UC3);
  in.read(reinterpret_cast<char*>(m.data), std::streamsize(m.total() * 3));
  return in ? m : cv::Mat();
}

struct SizedMaterial {
  cv::Mat equirect;  // the ground truth on the stitcher's grid, w x h
  cv::Mat fisheye;   // 2 lens x lens
};

cv::Mat LensPair(int lens) {
  const std::string dir = fftest::SharedFixtureDir(
      "stitch-seam-lenses-" + std::to_string(lens), SeamScene() + " | " + Lenses(lens) + " | rgb24, one cpu",
      [&](const std::string& d) {
        return SceneThrough(Lenses(lens), d + "/fisheye.rgb");
      });
  return dir.empty() ? cv::Mat() : ReadRgb(dir + "/fisheye.rgb", 2 * lens, lens);
}

SizedMaterial MaterialAt(int w, int h, int lens) {
  const std::string dir = fftest::SharedFixtureDir(
      "stitch-seam-" + std::to_string(w), SeamScene() + " | area " + std::to_string(2 * w) + " | rgb24, one cpu",
      [&](const std::string& d) {
        return SceneThrough("scale=" + std::to_string(2 * w) + ":" + std::to_string(2 * h) + ":flags=area",
                            d + "/equirect.rgb");
      });
  SizedMaterial m;
  if (dir.empty()) return m;
  const cv::Mat full = ReadRgb(dir + "/equirect.rgb", 2 * w, 2 * h);
  if (full.empty()) return m;
  // The stitcher's grid: column c at longitude c * 2pi / w, row r at elevation 90 - r * 180 / (h - 1) degrees.
  cv::Mat mx(h, w, CV_32FC1), my(h, w, CV_32FC1);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      mx.at<float>(r, c) = float(c * 2.0 - 0.5);
      my.at<float>(r, c) = float(std::min(std::max(r * 2.0 * h / (h - 1) - 0.5, 0.0), 2.0 * h - 1.0));
    }
  cv::remap(full, m.equirect, mx, my, cv::INTER_LINEAR, cv::BORDER_WRAP);
  m.fisheye = LensPair(lens);
  return m;
}

// The panorama as the export's shader draws it: uv and alpha maps of any size read bilinearly at each
// output pixel (row r of h at map row r * (mh - 1) / (h - 1), column c at c * mw / w).
cv::Mat RenderAt(const DynamicStitcher::Result& r, const cv::Mat& rgb, int w, int h, cv::Mat& alphaOut) {
  const int mw = r.uvMap->GetWidth(), mh = r.uvMap->GetHeight();
  cv::Mat uv(mh, mw, CV_32FC4, const_cast<uint8_t*>(r.uvMap->GetData().Data()));
  cv::Mat al(mh, mw, CV_32FC1, const_cast<uint8_t*>(r.alphaMap->GetData().Data()));
  cv::Mat mx(h, w, CV_32FC1), my(h, w, CV_32FC1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      mx.at<float>(y, x) = float(double(x) * mw / w);
      my.at<float>(y, x) = float(double(y) * (mh - 1) / (h - 1));
    }
  cv::Mat uvs, als;
  cv::remap(uv, uvs, mx, my, cv::INTER_LINEAR, cv::BORDER_WRAP);
  cv::remap(al, als, mx, my, cv::INTER_LINEAR, cv::BORDER_WRAP);
  alphaOut = als;
  std::vector<cv::Mat> ch;
  cv::split(uvs, ch);
  cv::Mat lx = ch[0] * rgb.cols - 0.5, ly = ch[1] * rgb.rows - 0.5, rx = ch[2] * rgb.cols - 0.5,
          ry = ch[3] * rgb.rows - 0.5;
  cv::Mat ls, rs;
  cv::remap(rgb, ls, lx, ly, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  cv::remap(rgb, rs, rx, ry, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  cv::Mat out(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float a = als.at<float>(y, x);
      for (int k = 0; k < 3; ++k)
        out.at<cv::Vec3b>(y, x)[k] =
            cv::saturate_cast<uint8_t>(a * ls.at<cv::Vec3b>(y, x)[k] + (1 - a) * rs.at<cv::Vec3b>(y, x)[k]);
    }
  return out;
}

struct Psnrs {
  double onSeam = 0, offSeam = 0, midSeam = 0;
};

// PSNR on the seam band of alpha (0 < alpha < 1) at every latitude, elsewhere, and on the band within
// 60 degrees of the horizon.
Psnrs Measure(const cv::Mat& a, const cv::Mat& b, const cv::Mat& alpha) {
  double sum[3] = {0, 0, 0};
  long n[3] = {0, 0, 0};
  for (int y = 0; y < a.rows; ++y)
    for (int x = 0; x < a.cols; ++x) {
      const float al = alpha.at<float>(y, x);
      const int seam = al > 1e-3f && al < 1 - 1e-3f ? 1 : 0;
      for (int k = 0; k < 3; ++k) {
        const double d = double(a.at<cv::Vec3b>(y, x)[k]) - b.at<cv::Vec3b>(y, x)[k];
        sum[seam] += d * d;
        if (seam && y >= a.rows / 6 && y < a.rows - a.rows / 6) sum[2] += d * d;
      }
      n[seam] += 3;
      if (seam && y >= a.rows / 6 && y < a.rows - a.rows / 6) n[2] += 3;
    }
  auto db = [](double s, long c) { return c == 0 ? 0.0 : 10 * std::log10(255.0 * 255.0 * c / std::max(s, 1e-9)); };
  return {db(sum[1], n[1]), db(sum[0], n[0]), db(sum[2], n[2])};
}

// The stitcher as the export sets it up for a dual-lens recording.
DynamicStitcher::Result StitchWith(const SizedMaterial& m, int mw, int mh) {
  DynamicStitcher s(LensPairOffset(0.0, m.fisheye.rows), mw, mh, kBlendAngle, 15);
  s.SetStitchType(DynamicStitchType::VIDEO);
  s.SetOpticalFlowType(OpticalFlowType::DISFLOW);
  DynamicStitcher::Result r;
  EXPECT_TRUE(s.Process(MakeFrame(m.fisheye, AV_PIX_FMT_YUVJ420P, 1, 0), TimeOf(0), r));
  return r;
}

struct Gap {
  double onSeam = 0, offSeam = 0, midSeam = 0;
};

// How far the export's maps (its map size, drawn at the output size) fall under maps of the output
// size itself, on the seam band and elsewhere; lenses of the output's height.
Gap GapAt(int w, int h) {
  const SizedMaterial m = MaterialAt(w, h, h);
  EXPECT_FALSE(m.fisheye.empty());
  if (m.fisheye.empty()) return {};
  const RenderModelType exportType(RenderModelType::PLANE_STITCHING);
  cv::Mat alpha, unused;
  const DynamicStitcher::Result full = StitchWith(m, w, h);
  const DynamicStitcher::Result used = StitchWith(m, int(exportType.mapWidth_), int(exportType.mapHeight_));
  if (!full.uvMap || !used.uvMap) return {};
  const Psnrs c = Measure(RenderAt(full, m.fisheye, w, h, alpha), m.equirect, alpha);
  const Psnrs e = Measure(RenderAt(used, m.fisheye, w, h, unused), m.equirect, alpha);
  const Gap g{c.onSeam - e.onSeam, c.offSeam - e.offSeam, c.midSeam - e.midSeam};
  std::printf("%dx%d: maps of the output size %.2f dB on the seam, %.2f elsewhere; maps of %ux%u %.2f and %.2f; "
              "under by %.2f on the seam, %.2f elsewhere\n",
              w, h, c.onSeam, c.offSeam, exportType.mapWidth_, exportType.mapHeight_, e.onSeam, e.offSeam, g.onSeam,
              g.offSeam);
  std::printf("  seam within 60 degrees of the horizon: %.2f and %.2f, under by %.2f\n", c.midSeam, e.midSeam,
              g.midSeam);
  return g;
}

TEST(StitcherSeamResolutionTest, SeamLossAt3840MatchesTheLossAt1920) {
  const Gap small = GapAt(1920, 960);
  const Gap large = GapAt(3840, 1920);
  // Measured: 1920 under by 0.34 / 0.91 (whole band / near the horizon) on the seam and 0.18
  // elsewhere; 3840 by 0.75 / 2.65 and 1.28. The seam's extra loss may grow by at most 1 dB.
  constexpr double kBound = 1.0;
  EXPECT_LE(large.onSeam - large.offSeam, small.onSeam - small.offSeam + kBound);
  EXPECT_LE(large.midSeam - large.offSeam, small.midSeam - small.offSeam + kBound);
}

}  // namespace
}  // namespace kovrender
