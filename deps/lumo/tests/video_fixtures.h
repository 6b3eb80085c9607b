// Raw clips made by Debian's ffmpeg once into the shared fixture folder, read back as frames.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if __has_include("zor_build_paths.h")
#include "zor_build_paths.h"
#endif

namespace video_fixtures {

// The shared fixture folder (made when missing).
inline std::string Root() {
#if __has_include("zor_build_paths.h")
  const std::string root = LUMO_TEST_FIXTURE_ROOT;
#else
  const std::string root = "test-fixtures";
#endif
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  return root;
}

// The raw file of a clip; name holds its frame count.
inline std::string RawPath(const std::string& name, const char* pix_fmt) {
  return Root() + "/lumo-" + name + "_" + pix_fmt + ".raw";
}

enum class Layout { I420, BGR24, BGRA32, RGB24 };

inline const char* PixFmt(Layout l) {
  switch (l) {
    case Layout::I420: return "yuv420p";
    case Layout::BGR24: return "bgr24";
    case Layout::BGRA32: return "bgra";
    default: return "rgb24";
  }
}

// Runs ffmpeg on a lavfi source with a filter chain into a raw file (kept for later runs),
// then splits it into frames of the layout. Empty on failure.
inline std::vector<cv::Mat> Clip(const std::string& name, const std::string& source, const std::string& filters,
                                 int width, int height, int frames, Layout layout) {
  const std::string path = RawPath(name + "_" + std::to_string(frames) + "f", PixFmt(layout));
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // Test processes may run at once: each writes its own file, the rename is atomic.
    const std::string tmp = path + ".part" + std::to_string(getpid());
    std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i \"" + source + "\"";
    if (!filters.empty()) cmd += " -vf \"" + filters + "\"";
    cmd += " -frames:v " + std::to_string(frames) + " -pix_fmt " + PixFmt(layout) + " -f rawvideo " + tmp;
    if (std::system(cmd.c_str()) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) return {};
  }
  const int rows = layout == Layout::I420 ? height * 3 / 2 : height;
  const int type = layout == Layout::I420 ? CV_8UC1 : layout == Layout::BGRA32 ? CV_8UC4 : CV_8UC3;
  std::ifstream in(path, std::ios::binary);
  std::vector<cv::Mat> out;
  for (int i = 0; i < frames; ++i) {
    cv::Mat m(rows, width, type);
    if (!in.read(reinterpret_cast<char*>(m.data), std::streamsize(m.total() * m.elemSize()))) break;
    out.push_back(m);
  }
  return out;
}

// testsrc2 at 25 fps, and the same frames with temporal noise.
inline std::vector<cv::Mat> CleanTestsrc(int w, int h, int n, Layout l) {
  return Clip("testsrc2_" + std::to_string(w) + "x" + std::to_string(h),
              "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25", "", w, h, n, l);
}
inline std::vector<cv::Mat> NoisyTestsrc(int w, int h, int n, Layout l) {
  return Clip("testsrc2_noisy_" + std::to_string(w) + "x" + std::to_string(h),
              "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25", "noise=alls=20:allf=t", w,
              h, n, l);
}

// A still fractal panned sideways by dx pixels per frame, clean or noisy.
inline std::vector<cv::Mat> Pan(int w, int h, int n, int dx, bool noisy, Layout l, int rate = 25) {
  const std::string src = "mandelbrot=size=" + std::to_string(w + n * dx + 8) + "x" + std::to_string(h) +
                          ":rate=" + std::to_string(rate) + ":start_scale=2:end_scale=2";
  std::string vf = "crop=" + std::to_string(w) + ":" + std::to_string(h) + ":x='n*" + std::to_string(dx) + "':y=0";
  if (noisy) vf += ",noise=alls=20:allf=t";
  return Clip("pan_" + std::to_string(w) + "x" + std::to_string(h) + "_" + std::to_string(dx) + "_" +
                  std::to_string(rate) + (noisy ? "_noisy" : ""),
              src, vf, w, h, n, l);
}

// An equirectangular picture scrolled across its seam by `step` columns a frame.
inline std::vector<cv::Mat> ScrolledPano(int w, int h, int n, int step, Layout l) {
  char speed[32];
  std::snprintf(speed, sizeof speed, "%.8f", double(step) / w);
  return Clip("pano_" + std::to_string(w) + "x" + std::to_string(h) + "_" + std::to_string(step),
              "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25",
              std::string("scroll=horizontal=") + speed, w, h, n, l);
}

// PSNR of two 8-bit images (of the same size), over an optional region.
inline double Psnr(const cv::Mat& a, const cv::Mat& b) {
  const double mse = cv::norm(a, b, cv::NORM_L2SQR) / double(a.total() * a.channels());
  return mse <= 1e-12 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

inline cv::Mat Luma(const cv::Mat& i420) { return i420.rowRange(0, i420.rows * 2 / 3); }

}  // namespace video_fixtures
