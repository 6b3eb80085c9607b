/*
 * Applies black level, white balance and lens-shading gains to a Bayer mosaic, one 2 x 2 cell at a
 * time, with the option bits choosing the steps. The first RawProcess unpacks the parameter struct
 * for the second, which validates the input and allocates the outputs before RawProcessCPU does
 * the arithmetic. There, constants for the four cell positions are prepared first, then the gain
 * map is split into a common part and a remainder per position, and last the row pairs are
 * processed in parallel. The common part goes to out2 and is not applied to the mosaic.
 */
#include "white_balance.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "bayer.h"
#include "llog.h"

namespace lumo {
namespace isp {

namespace {

// Without the flag or with an empty map the shading step is skipped: the gains stay 1, out2 is not
// written and InputValid does not look at the map.
bool LensShadingUsed(const cv::Mat& gain_map, uint32_t option) {
  return (option & RAW_PROCESS_LENS_SHADING) && gain_map.data != nullptr && gain_map.total() > 0;
}

// Mosaic and gain map come from camera files: the cell loop needs whole 2 x 2 cells, and the map
// four equal float planes walked as a dense array.
bool InputValid(const cv::Mat& src, const cv::Mat& gain_map, uint32_t option) {
  if (src.type() != CV_16UC1 || src.data == nullptr || src.total() == 0) return false;
  if (src.cols % 2 != 0 || src.rows % 2 != 0) return false;
  if (LensShadingUsed(gain_map, option)) {
    if (gain_map.type() != CV_32FC1 || !gain_map.isContinuous() || gain_map.rows < 4 || gain_map.rows % 4 != 0) {
      return false;
    }
  }
  return true;
}

// OpenCV's saturating cast, also for values beyond the int range (huge gains) that it would wrap to 0.
inline uint16_t Saturate16(float v) {
  if (v >= 65535.f) return 65535;
  // The negated comparison also catches NaN, which becomes 0.
  if (!(v > 0.f)) return 0;
  return cv::saturate_cast<uint16_t>(v);
}

}  // namespace

aError RawProcess(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params, cv::OutputArray out2,
                  uint32_t option) {
  return RawProcess(src, dst, params.raw_type, params.as_shot_neutral, params.black_level, params.gain_map, out2,
                    option);
}

aError RawProcess(cv::InputArray src_array, cv::OutputArray dst_array, zor::RAWTYPE raw_type, const cv::Vec3f& neutral,
                  const cv::Matx22f& black, const cv::Mat& gain_map, cv::OutputArray out2_array, uint32_t option) {
  if (src_array.kind() != cv::_InputArray::MAT) {
    LOG(3) << "lumo: unsupported data type.";
    return aError(-3, "");
  }
  const cv::Mat src = src_array.getMat();
  if (!InputValid(src, gain_map, option)) {
    LOG(3) << "lumo: input invalid.";
    return aError(-10, "");
  }
  dst_array.create(src.size(), src.type());
  cv::Mat dst = dst_array.getMat();
  // Stays empty when the caller wants no second output; RawProcessCPU then allocates it as scratch
  // space. Otherwise it shares the caller's buffer, whose size and type already fit, so the values
  // land there.
  cv::Mat out2;
  if (out2_array.needed() && LensShadingUsed(gain_map, option)) {
    out2_array.create(gain_map.rows / 4, gain_map.cols, gain_map.type());
    out2 = out2_array.getMat();
  }
  return internal::RawProcessCPU(src, dst, raw_type, neutral, black, gain_map, out2, option);
}

namespace internal {

aError RawProcessCPU(const cv::Mat& src, cv::Mat& dst, zor::RAWTYPE raw_type, const cv::Vec3f& neutral,
                     const cv::Matx22f& black, const cv::Mat& gain_map, cv::Mat& out2, uint32_t option) {
  const auto start = std::chrono::steady_clock::now();
  const uint32_t code = FilterCodeFromRawType(raw_type);
  float gain[4] = {1.f, 1.f, 1.f, 1.f};
  float black_k[4], add_back[4];
  for (int k = 0; k < 4; ++k) {
    // k counts the cell positions row by row, so k = 2 is row 1, column 0. The neutral is divided
    // by its green entry, which leaves green at gain 1; a red neutral of 0.5 against green 1
    // doubles the red samples, since the gain is a divisor below.
    if (option & RAW_PROCESS_WHITE_BALANCE) gain[k] = neutral[ColorAt(code, k >> 1, k & 1)] / neutral[1];
    black_k[k] = black.val[k];
    add_back[k] = (option & RAW_PROCESS_REMOVE_BLACK) ? 0.f : black_k[k];
  }
  const bool shading = LensShadingUsed(gain_map, option);
  cv::Mat map;
  int plane_rows = 0;
  if (shading) {
    // The planes are divided in place further down, so the caller's map has to be copied first.
    map = gain_map.clone();
    plane_rows = map.rows / 4;
    if (out2.rows != plane_rows || out2.cols != map.cols || out2.type() != map.type()) {
      out2.create(plane_rows, map.cols, map.type());
    }
    for (int i = 0; i < plane_rows; ++i) {
      float* p[4];
      for (int k = 0; k < 4; ++k) p[k] = map.ptr<float>(k * plane_rows + i);
      float* o = out2.ptr<float>(i);
      for (int j = 0; j < map.cols; ++j) {
        // The smallest of the four gains, capped at 1000, is the common part. Gains 2, 2.5, 2.5
        // and 4 leave 1, 1.25, 1.25 and 2 in the planes and put sqrt(2), about 1.414, in out2.
        const float m = std::min({p[0][j], p[1][j], p[2][j], p[3][j], 1000.f});
        for (int k = 0; k < 4; ++k) p[k][j] /= m;
        o[j] = std::sqrt(m);
      }
    }
  }
  // Each 2 x 2 cell is read whole before it is written, so dst may be src.
  if (dst.size() != src.size() || dst.type() != src.type()) dst.create(src.size(), src.type());
  cv::Mat& result = dst;
  const int width = src.cols, height = src.rows;
  tbb::parallel_for(tbb::blocked_range<int>(0, height / 2, 1), [&](const tbb::blocked_range<int>& range) {
    for (int pair = range.begin(); pair < range.end(); ++pair) {
      const int r = pair * 2;
      const uint16_t* s0 = src.ptr<uint16_t>(r);
      const uint16_t* s1 = src.ptr<uint16_t>(r + 1);
      uint16_t* d0 = result.ptr<uint16_t>(r);
      uint16_t* d1 = result.ptr<uint16_t>(r + 1);
      for (int c = 0; c < width; c += 2) {
        float V[4] = {1.f, 1.f, 1.f, 1.f};
        if (shading) {
          // The cell's centre, half a pixel past c, is mapped from 0 .. width - 1 to 0 .. map.cols
          // - 1: with 4 columns in both, c = 2 gives 2.5. An even, non-zero width keeps the
          // divisor at 1 or more.
          const float mx = (map.cols - 1) * (c + 0.5f) / (width - 1);
          const float my = (plane_rows - 1) * (r + 0.5f) / (height - 1);
          const int x0 = static_cast<int>(mx), y0 = static_cast<int>(my);
          // At the last column or row the second neighbour is the first one again, which also
          // covers a plane of a single row or column.
          const int x1 = std::min(x0 + 1, map.cols - 1), y1 = std::min(y0 + 1, plane_rows - 1);
          const float fx = mx - x0, fy = my - y0;
          for (int k = 0; k < 4; ++k) {
            const float* row0 = map.ptr<float>(k * plane_rows + y0);
            const float* row1 = map.ptr<float>(k * plane_rows + y1);
            V[k] = (1 - fx) * (1 - fy) * row0[x0] + fx * (1 - fy) * row0[x1] + (1 - fx) * fy * row1[x0] +
                   fx * fy * row1[x1];
          }
        }
        const uint16_t in[4] = {s0[c], s0[c + 1], s1[c], s1[c + 1]};
        uint16_t outv[4];
        for (int k = 0; k < 4; ++k) {
          // The gains act on the value above black, whether or not black is kept. With black 64,
          // gain 0.5 and V = 1, a sample of 1064 gives 2000, or 2064 when the black level is added
          // back.
          outv[k] = Saturate16(V[k] * ((in[k] - black_k[k]) / gain[k]) + add_back[k]);
        }
        d0[c] = outv[0];
        d0[c + 1] = outv[1];
        d1[c] = outv[2];
        d1[c + 1] = outv[3];
      }
    }
  });
  if (verbose) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    LOG(1) << "White Balance and Vignette: " << static_cast<long long>(ms.count());
  }
  return aError(0, "");
}

}  // namespace internal
}  // namespace isp
}  // namespace lumo
