/*
 * Gives tests a view of the log from a chosen moment on, and RGBA pictures with known pixel
 * values. The first LogSince starts copying the log to a file; each object remembers the file's
 * size at its construction and reads from there. The picture makers and PixelAt address pixels
 * alike, by linesize and four bytes a pixel.
 */
#include "render_test_support.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "av_toolbox/frame_util.h"
#include "fixture.h"
#include "llog.h"

namespace wrex::test {

namespace {

const std::string& LogPath() {
  static fftest::TempDir dir;
  static const std::string path = dir.Path("log.txt");
  static std::once_flag once;
  std::call_once(once, [] { zor::LLog::Instance().DupLogToFile(path, false); });
  return path;
}

// Opening at the end makes tellg the size; a file that cannot be opened counts as 0.
long FileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? long(in.tellg()) : 0;
}

}  // namespace

// LogPath runs before the size is taken, so the copying is already on.
LogSince::LogSince() : offset_(FileSize(LogPath())) {}

std::string LogSince::Text() const {
  std::ifstream in(LogPath(), std::ios::binary);
  in.seekg(offset_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int LogSince::Count(const std::string& text) const {
  const std::string all = Text();
  int n = 0;
  // The search resumes behind the whole match, so "aa" is found twice in "aaaa". The text must not
  // be empty, or the position would not advance.
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
  return n;
}

std::shared_ptr<AVFrame> FlatRgba(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  auto f = zor::NewAVFrame(w, h, AV_PIX_FMT_RGBA, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = f->data[0] + y * f->linesize[0] + 4 * x;
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  return f;
}

std::shared_ptr<AVFrame> SmoothRgba(int w, int h, int phase) {
  auto f = zor::NewAVFrame(w, h, AV_PIX_FMT_RGBA, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = f->data[0] + y * f->linesize[0] + 4 * x;
      const double u = double(x) / w, v = double(y) / h;
      // 127.5 plus or minus 100 rounds to 28 to 228, so no channel clips or wraps. The phase
      // shifts red only.
      p[0] = uint8_t(std::lround(127.5 + 100 * std::sin(6.28 * (u + 0.1 * phase))));
      p[1] = uint8_t(std::lround(127.5 + 100 * std::sin(6.28 * (v + 0.5 * u))));
      p[2] = uint8_t(std::lround(127.5 + 100 * std::cos(6.28 * (u - v))));
      p[3] = 255;
    }
  return f;
}

void GridColor(int c, int r, uint8_t* rgb) {
  // Cell (1, 2) gives 100, 160, 110. Indices from 0 to 3 stay within a byte.
  rgb[0] = uint8_t(40 + 60 * c);
  rgb[1] = uint8_t(40 + 60 * r);
  rgb[2] = uint8_t(200 - 30 * (c + r));
}

std::shared_ptr<AVFrame> GridRgba(int w, int h, int cols, int rows) {
  auto f = zor::NewAVFrame(w, h, AV_PIX_FMT_RGBA, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = f->data[0] + y * f->linesize[0] + 4 * x;
      // Multiplying first spreads the remainder: 10 pixels in 3 columns make cells of 4, 3 and 3.
      GridColor(x * cols / w, y * rows / h, p);
      p[3] = 255;
    }
  return f;
}

const uint8_t* PixelAt(const AVFrame* rgba, int x, int y) { return rgba->data[0] + y * rgba->linesize[0] + 4 * x; }

}  // namespace wrex::test
