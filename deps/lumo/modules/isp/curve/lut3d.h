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
#include <limits>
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
          row[3 * c + 0] = static_cast<T>(std::min<int64_t>(int64_t(a) * step, 255));
          row[3 * c + 1] = static_cast<T>(std::min<int64_t>(int64_t(b) * step, 255));
          row[3 * c + 2] = static_cast<T>(std::min<int64_t>(int64_t(c) * step, 255));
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
    for (int i = 0; i < 3; ++i) color[i] = std::max(0, std::min(color[i], range - 1));
    return InterpolateCell(color[0] / step, color[1] / step, color[2] / step, color[0] % step, color[1] % step,
                           color[2] % step);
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
    // Cell and fraction of every 8-bit value, clamped to the range as Interpolate does.
    int cell[256], frac[256];
    for (int v = 0; v < 256; ++v) {
      const int clamped = std::min(v, range - 1);
      cell[v] = clamped / step;
      frac[v] = clamped % step;
    }
    const int64_t cols = in.cols;
    const int64_t total = int64_t(in.rows) * cols;
    tbb::parallel_for(tbb::blocked_range<int64_t>(0, total, 1), [&](const tbb::blocked_range<int64_t>& r) {
      int row = int(r.begin() / cols), col = int(r.begin() % cols);
      const Tin* s = in.ptr<Tin>(row) + 3 * col;
      Tout* d = out.ptr<Tout>(row) + 3 * col;
      for (int64_t i = r.begin(); i != r.end(); ++i, s += 3, d += 3) {
        if (col == cols) {
          ++row, col = 0;
          s = in.ptr<Tin>(row), d = out.ptr<Tout>(row);
        }
        ++col;
        if (step == 1) {
          // One node per value: clamped like Interpolate, so no read leaves the table.
          const int a = std::min<int>(s[0], nodes - 1), b = std::min<int>(s[1], nodes - 1);
          const int c = std::min<int>(s[2], nodes - 1);
          const T* n = table.ptr<T>(a * nodes + b) + 3 * c;
          d[0] = Tout(n[0]), d[1] = Tout(n[1]), d[2] = Tout(n[2]);
        } else {
          const std::array<int, 3> v = InterpolateCell(cell[s[0]], cell[s[1]], cell[s[2]], frac[s[0]], frac[s[1]],
                                                       frac[s[2]]);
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
            std::array<int, 3> at = {Position(a, s), Position(b, s), Position(c, s)};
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
  // Cells a, b, c with fractions f0, f1, f2 (each below step).
  std::array<int, 3> InterpolateCell(int a, int b, int c, int f0, int f1, int f2) const {
    // Offsets of the next node on each axis, held at the last node.
    const size_t row_stride = table.step[0];
    const size_t da = a + 1 < nodes ? row_stride * nodes : 0;
    const size_t db = b + 1 < nodes ? row_stride : 0;
    const size_t dc = c + 1 < nodes ? 3 * sizeof(T) : 0;
    const uint8_t* p0 = table.data + row_stride * (size_t(a) * nodes + b) + 3 * sizeof(T) * c;
    // Path P000 -> p1 -> p2 -> P111 with the fraction of each edge's axis.
    size_t o1, o2;
    int w0, w1, w2;
    if (f1 < f0) {
      if (f2 < f1) {
        o1 = da, o2 = da + db, w0 = f0, w1 = f1, w2 = f2;
      } else if (f2 < f0) {
        o1 = da, o2 = da + dc, w0 = f0, w1 = f2, w2 = f1;
      } else {
        o1 = dc, o2 = da + dc, w0 = f2, w1 = f0, w2 = f1;
      }
    } else {
      if (f2 < f0) {
        o1 = db, o2 = da + db, w0 = f1, w1 = f0, w2 = f2;
      } else if (f2 < f1) {
        o1 = db, o2 = db + dc, w0 = f1, w1 = f2, w2 = f0;
      } else {
        o1 = dc, o2 = db + dc, w0 = f2, w1 = f1, w2 = f0;
      }
    }
    const T* q0 = reinterpret_cast<const T*>(p0);
    const T* q1 = reinterpret_cast<const T*>(p0 + o1);
    const T* q2 = reinterpret_cast<const T*>(p0 + o2);
    const T* q3 = reinterpret_cast<const T*>(p0 + da + db + dc);
    const double inv = 1.0 / step;
    std::array<int, 3> out;
    for (int ch = 0; ch < 3; ++ch) {
      const int64_t sum = int64_t(w0) * (int(q1[ch]) - int(q0[ch])) + int64_t(w1) * (int(q2[ch]) - int(q1[ch])) +
                          int64_t(w2) * (int(q3[ch]) - int(q2[ch]));
      out[ch] = int(q0[ch]) + cvRound(double(sum) * inv);
    }
    return out;
  }

  // Input value a node stands for, held at INT_MAX (Interpolate clamps it to the range).
  static int Position(int node, int step_) {
    return int(std::min<int64_t>(int64_t(node) * step_, std::numeric_limits<int>::max()));
  }

  static aError Refuse(const char* line) {
    LOG(3) << line;
    return aError(-10, "");
  }

  void SetShape(int range_, int step_) {
    range = range_;
    step = step_;
    // Held at INT_MAX for steps whose cube leaves the int range.
    step_cube = step <= 1290 ? step * step * step : std::numeric_limits<int>::max();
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
    // The header is outside input: its grid must be defined, and the node table is never larger
    // than the file itself, so a crafted header cannot ask for more memory than the file holds.
    // A table that is merely cut short is a read error below.
    // Nodes beyond 46340 per axis would not fit the table's rows (and their cube an int64).
    const int64_t count = NodeCount(header[1], header[2]);
    const int64_t bytes = count > 0 && count <= 46340 ? 3 * count * count * count : 0;
    const long here = std::ftell(f);
    std::fseek(f, 0, SEEK_END);
    const long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    if (count < 1 || here < 0 || end < here || count > 46340 || bytes > int64_t(end)) {
      LOG(3) << "lumo: invalid LUT header: range " << header[1] << " step " << header[2] << ". ";
      std::fclose(f);
      f = nullptr;
      Release();
      return aError(-10, "");
    }
    // A table of another element type is refused like any other: nothing half-made is kept.
    if (header[0] != kFileType) {
      LOG(3) << "lumo: data type doesn't match. ";
      std::fclose(f);
      f = nullptr;
      Release();
      return aError(-10, "");
    }
    SetShape(header[1], header[2]);
    EnsureShape();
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
