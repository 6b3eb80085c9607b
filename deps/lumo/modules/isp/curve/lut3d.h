// 3D colour look-up table: a regular grid of nodes read from a small binary file, applied to
// 8-bit three-channel images directly (one node per value) or by tetrahedral interpolation.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <type_traits>

#include "bayer.h"
#include "file_utils.h"
#include "llog.h"
#include "lumo_error.h"

namespace lumo {

template <typename T>
class LUT3d {
  static_assert(std::is_same<T, unsigned char>::value, "LUT3d holds 8-bit nodes only");

 public:
  // Element type code of the file header: 8-bit unsigned, 3 channels.
  static constexpr int kFileType = CV_MAKETYPE(cv::DataType<T>::depth, 3);

  // Node (a, b, c) is the pixel at row a * nodes + b, column c.
  cv::Mat table = cv::Mat(0, 0, kFileType);
  int range = 0;
  int step = 0;
  int step_cube = 0;
  int nodes = 0;

  LUT3d() = default;

  // All nodes 0. A range or step below 1 gives an empty table.
  LUT3d(int range_, int step_) {
    if (range_ < 1 || step_ < 1) return;
    SetShape(range_, step_);
    table = cv::Mat::zeros(nodes * nodes, nodes, kFileType);
  }

  // Nodes per axis of a grid; -1 when range or step is below 1.
  static int64_t NodeCount(int64_t range_, int64_t step_) {
    if (range_ < 1 || step_ < 1) return -1;
    return (range_ + step_ - 2) / step_ + 1;
  }

  void SetIdentity() {
    if (nodes <= 0) return;
    EnsureShape();
    for (int a = 0; a < nodes; ++a)
      for (int b = 0; b < nodes; ++b) {
        T* row = table.ptr<T>(a * nodes + b);
        for (int c = 0; c < nodes; ++c) {
          row[3 * c + 0] = static_cast<T>(std::min(a * step, 255));
          row[3 * c + 1] = static_cast<T>(std::min(b * step, 255));
          row[3 * c + 2] = static_cast<T>(std::min(c * step, 255));
        }
      }
  }

  void Release() {
    table.release();
    table = cv::Mat(0, 0, kFileType);
    range = step = step_cube = nodes = 0;
  }

  aError LoadFromFile(const std::string& path, std::string* title = nullptr, int* version = nullptr) {
    FILE* f = nullptr;
    try {
      return Load(path, title, version, f);
    } catch (const std::exception&) {
      if (f) std::fclose(f);
      Release();
      return aError(-4, "");
    }
  }

  // Clamps each component to range - 1 (written back) and returns the interpolated colour.
  std::array<int, 3> Interpolate(std::array<int, 3>& color) const {
    int cell[3], frac[3];
    for (int i = 0; i < 3; ++i) {
      color[i] = std::max(0, std::min(color[i], range - 1));
      cell[i] = color[i] / step;
      frac[i] = color[i] % step;
    }
    // Corners as offsets (x, y, z); the upper index is held at the last node.
    auto node = [&](int x, int y, int z) {
      const int a = std::min(cell[0] + x, nodes - 1);
      const int b = std::min(cell[1] + y, nodes - 1);
      const int c = std::min(cell[2] + z, nodes - 1);
      return table.ptr<T>(a * nodes + b) + 3 * c;
    };
    const int f0 = frac[0], f1 = frac[1], f2 = frac[2];
    // Path P000 -> p1 -> p2 -> P111; axis_k is the axis of edge k.
    int o1[3], o2[3], axis[3];
    if (f1 < f0) {
      if (f2 < f1) {
        Set(o1, 1, 0, 0), Set(o2, 1, 1, 0), Set(axis, 0, 1, 2);
      } else if (f2 < f0) {
        Set(o1, 1, 0, 0), Set(o2, 1, 0, 1), Set(axis, 0, 2, 1);
      } else {
        Set(o1, 0, 0, 1), Set(o2, 1, 0, 1), Set(axis, 2, 0, 1);
      }
    } else {
      if (f2 < f0) {
        Set(o1, 0, 1, 0), Set(o2, 1, 1, 0), Set(axis, 1, 0, 2);
      } else if (f2 < f1) {
        Set(o1, 0, 1, 0), Set(o2, 0, 1, 1), Set(axis, 1, 2, 0);
      } else {
        Set(o1, 0, 0, 1), Set(o2, 0, 1, 1), Set(axis, 2, 1, 0);
      }
    }
    const T* p0 = node(0, 0, 0);
    const T* p1 = node(o1[0], o1[1], o1[2]);
    const T* p2 = node(o2[0], o2[1], o2[2]);
    const T* p3 = node(1, 1, 1);
    const double inv = 1.0 / step;
    std::array<int, 3> out;
    for (int ch = 0; ch < 3; ++ch) {
      const double d = (frac[axis[0]] * (int(p1[ch]) - int(p0[ch])) + frac[axis[1]] * (int(p2[ch]) - int(p1[ch])) +
                        frac[axis[2]] * (int(p3[ch]) - int(p2[ch]))) *
                       inv;
      out[ch] = int(p0[ch]) + int(std::nearbyint(d));
    }
    return out;
  }

  template <typename Tin = unsigned char, typename Tout = unsigned char>
  aError Apply(const cv::Mat& in, cv::Mat& out) const {
    if (table.empty() || nodes == 0) return Refuse("lumo: lut is empty. ");
    if (in.channels() != 3) return Refuse("lumo: input should be 3 channel. ");
    if (in.elemSize1() != 1 || sizeof(Tin) != 1) return Refuse("lumo: input type doesn't match. ");
    if (out.rows != in.rows || out.cols != in.cols) return Refuse("lumo: input output size doesn't match. ");
    if (out.elemSize1() != 1 || sizeof(Tout) != 1) return Refuse("lumo: output type doesn't match. ");
    if (out.channels() != 3) return Refuse("lumo: output should be 3 channel. ");
    const auto start = std::chrono::steady_clock::now();
    const int64_t cols = in.cols;
    const int64_t total = int64_t(in.rows) * cols;
    tbb::parallel_for(tbb::blocked_range<int64_t>(0, total, 1), [&](const tbb::blocked_range<int64_t>& r) {
      for (int64_t i = r.begin(); i != r.end(); ++i) {
        const int row = int(i / cols), col = int(i % cols);
        const Tin* s = in.ptr<Tin>(row) + 3 * col;
        Tout* d = out.ptr<Tout>(row) + 3 * col;
        if (step == 1) {
          // One node per value: clamped like Interpolate, so no read leaves the table.
          const int a = std::min<int>(s[0], nodes - 1), b = std::min<int>(s[1], nodes - 1);
          const int c = std::min<int>(s[2], nodes - 1);
          const T* n = table.ptr<T>(a * nodes + b) + 3 * c;
          d[0] = Tout(n[0]), d[1] = Tout(n[1]), d[2] = Tout(n[2]);
        } else {
          std::array<int, 3> color = {int(s[0]), int(s[1]), int(s[2])};
          const std::array<int, 3> v = Interpolate(color);
          for (int ch = 0; ch < 3; ++ch) d[ch] = Tout(std::max(0, std::min(v[ch], 255)));
        }
      }
    });
    if (isp::verbose) {
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
      LOG(1) << "3D LUT: " << us.count() / 1000.0;
    }
    return aError(0, "");
  }

  // Each node: nearest(other(a * s, b * s, c * s) * w + (1 - w) * this node), clamped to 0..255.
  template <typename U>
  LUT3d MergeParallel(LUT3d<U> other, float w) const {
    if (nodes != other.nodes) {
      LOG(3) << "lumo: size not match. ";
      return LUT3d();
    }
    LUT3d result(range, step);
    if (result.nodes == 0) return result;
    const int s = other.step;
    tbb::parallel_for(tbb::blocked_range<int>(0, nodes, 1), [&](const tbb::blocked_range<int>& r) {
      for (int a = r.begin(); a != r.end(); ++a)
        for (int b = 0; b < nodes; ++b) {
          const T* t = table.ptr<T>(a * nodes + b);
          T* d = result.table.template ptr<T>(a * nodes + b);
          for (int c = 0; c < nodes; ++c) {
            std::array<int, 3> at = {a * s, b * s, c * s};
            const std::array<int, 3> o = other.Interpolate(at);
            for (int ch = 0; ch < 3; ++ch) {
              const float v = float(o[ch]) * w + (1.0f - w) * float(t[3 * c + ch]);
              d[3 * c + ch] = T(std::max(0, std::min(int(std::nearbyint(v)), 255)));
            }
          }
        }
    });
    return result;
  }

 private:
  static void Set(int* v, int a, int b, int c) { v[0] = a, v[1] = b, v[2] = c; }

  static aError Refuse(const char* line) {
    LOG(3) << line;
    return aError(-10, "");
  }

  void SetShape(int range_, int step_) {
    range = range_;
    step = step_;
    step_cube = step * step * step;
    nodes = int(NodeCount(range_, step_));
  }

  void EnsureShape() {
    if (table.rows != nodes * nodes || table.cols != nodes || table.type() != kFileType || !table.isContinuous())
      table.create(nodes * nodes, nodes, kFileType);
  }

  aError ReadError(FILE*& f) {
    if (f) std::fclose(f);
    f = nullptr;
    Release();
    return aError(-4, "");
  }

  aError Load(const std::string& path, std::string* title, int* version, FILE*& f) {
    f = file_utils::OpenBinaryFileToRead(path);
    if (!f) return ReadError(f);
    int32_t header[3];
    if (std::fread(header, sizeof(int32_t), 3, f) != 3) return ReadError(f);
    // The header is outside input: its grid must be defined and its node table within the file.
    const int64_t count = NodeCount(header[1], header[2]);
    const int64_t bytes = count > 0 ? 3 * count * count * count : 0;
    const long here = std::ftell(f);
    std::fseek(f, 0, SEEK_END);
    const long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    if (count < 1 || here < 0 || end < here || count > 46340 || bytes > int64_t(end - here)) {
      LOG(3) << "lumo: invalid LUT header: range " << header[1] << " step " << header[2] << ". ";
      std::fclose(f);
      f = nullptr;
      Release();
      return aError(-10, "");
    }
    SetShape(header[1], header[2]);
    EnsureShape();
    if (header[0] != kFileType) {
      LOG(3) << "lumo: data type doesn't match. ";
      std::fclose(f);
      f = nullptr;
      return aError(-10, "");
    }
    if (std::fread(table.data, 1, size_t(bytes), f) != size_t(bytes)) return ReadError(f);
    if (title) {
      char text[128];
      if (std::fread(text, 1, sizeof text, f) != sizeof text) {
        LOG(2) << "lumo: LUT file doesn't have title. ";
        std::fclose(f);
        f = nullptr;
        return aError(0, "");
      }
      title->clear();
      title->append(text, std::find(text, text + sizeof text, '\0'));
      if (version) {
        *version = 0;
        int32_t v = 0;
        if (std::fread(&v, sizeof v, 1, f) != 1) {
          LOG(2) << "lumo: LUT file doesn't have version. ";
          std::fclose(f);
          f = nullptr;
          return aError(0, "");
        }
        *version = v;
      }
    }
    const int closed = std::fclose(f);
    f = nullptr;
    if (closed != 0) return ReadError(f);
    return aError(0, "");
  }
};

}  // namespace lumo
