// Look table files written byte by byte from the file layout, without the library's code.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace lut3d_files {

using NodeFn = std::function<cv::Vec3b(int a, int b, int c, int step)>;

inline cv::Vec3b Identity(int a, int b, int c, int step) {
  auto v = [&](int n) { return static_cast<uint8_t>(int64_t(n) * step > 255 ? 255 : n * step); };
  return cv::Vec3b(v(a), v(b), v(c));
}
inline cv::Vec3b Inverting(int a, int b, int c, int step) {
  const cv::Vec3b i = Identity(a, b, c, step);
  return cv::Vec3b(255 - i[0], 255 - i[1], 255 - i[2]);
}
// A warm look: blue down, red up, green a little up (channel order blue, green, red).
inline cv::Vec3b Warm(int a, int b, int c, int step) {
  const cv::Vec3b i = Identity(a, b, c, step);
  auto sat = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
  return cv::Vec3b(sat(i[0] * 0.85), sat(i[1] * 1.03 + 2), sat(i[2] * 1.12 + 6));
}

inline int Nodes(int range, int step) { return int((int64_t(range) + step - 2) / step + 1); }

// Header (type, range, step), the node table in file order (c fastest), then optional extras.
inline std::vector<uint8_t> Bytes(int type, int range, int step, const NodeFn& fn, const std::string* title = nullptr,
                                  const int32_t* version = nullptr) {
  const int n = Nodes(range, step);
  std::vector<uint8_t> out;
  out.reserve(12 + 3 * size_t(n) * n * n + 132);
  auto put32 = [&](int32_t v) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + 4);
  };
  put32(type);
  put32(range);
  put32(step);
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b)
      for (int c = 0; c < n; ++c) {
        const cv::Vec3b v = fn(a, b, c, step);
        out.insert(out.end(), {v[0], v[1], v[2]});
      }
  if (title) {
    std::vector<uint8_t> t(128, 0);
    std::copy(title->begin(), title->end(), t.begin());
    out.insert(out.end(), t.begin(), t.end());
  }
  if (version) put32(*version);
  return out;
}

// The process's own folder for its tables, removed at its exit: other test processes, and other
// runs of the suite, write tables of the same names at the same time.
inline std::string Folder() {
  static const fftest::TempDir folder;
  return folder.Path("");
}

inline std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = Folder() + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

// A table file of type 16 and range 256.
inline std::string WriteTable(const std::string& name, int step, const NodeFn& fn) {
  return Write(name, Bytes(16, 256, step, fn));
}

}  // namespace lut3d_files
