// In-between frames of equirectangular panoramas: the main band on copies widened across
// the seam, the polar caps on square plane views centred on the poles.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <opencv2/imgproc.hpp>

#include "frame_interp.h"

namespace lumo {

namespace {

// Longitudes run from 0 to this value across a band's width; both polar mappings use it, so their
// angles agree.
const double kTwoPi = 6.28318530716;
const double kPi = 3.14159265358;
// Columns borrowed from the opposite edge on each side before the flow is computed; the same
// number is the left offset when the result is cut back.
const int kExtension = 100;

// Bilinear sample of an 8-bit image at (row ri + fr, column ci + fc), truncated.
inline void Bilinear(const cv::Mat& src, int ri, int ci, double fr, double fc, uchar* dst) {
  const int ch = src.channels();
  // Row ri + 1 and column ci + 1 are read even when their weight is zero, so callers must keep ri
  // at most rows - 2 and ci at most cols - 2.
  const uchar* a = src.ptr<uchar>(ri) + ci * ch;
  const uchar* b = src.ptr<uchar>(ri + 1) + ci * ch;
  for (int k = 0; k < ch; ++k) {
    // The four weights sum to 1, so the value stays within 0 to 255. With fr = 0 and fc = 0.55,
    // neighbours 10 and 20 give 15.5, stored as 15.
    const double v = a[k] * (1 - fr) * (1 - fc) + a[k + ch] * (1 - fr) * fc + b[k] * fr * (1 - fc) +
                     b[k + ch] * fr * fc;
    dst[k] = uchar(int(v));
  }
}

// Takes over where Bilinear would lack a neighbour: the indices are clamped to the image, so
// positions outside repeat the edge pixel.
inline void Nearest(const cv::Mat& src, int r, int c, uchar* dst) {
  const int ch = src.channels();
  r = std::min(std::max(r, 0), src.rows - 1);
  c = std::min(std::max(c, 0), src.cols - 1);
  const uchar* s = src.ptr<uchar>(r) + c * ch;
  for (int k = 0; k < ch; ++k) dst[k] = s[k];
}

}  // namespace

// Built once and then reused while the size matches. With 200001 entries m is 100000: entry 0
// holds pi, entry 100000 pi/2 and entry 200000 zero.
void FrameInterp::EnsureAcosTable() {
  if (int(acos_table_.size()) == acos_table_size_) return;
  acos_table_.resize(size_t(acos_table_size_));
  const int m = (acos_table_size_ - 1) / 2;
  for (int k = 0; k < acos_table_size_; ++k) acos_table_[k] = std::acos(float(k - m) / float(m));
}

// Source and output must be different Mats, because output is replaced before the source pixels
// are read.
void FrameInterp::extendImage(const cv::Mat& source, cv::Mat& output, int e) {
  output = cv::Mat::zeros(source.rows, source.cols + 2 * e, source.type());
  if (source.cols == 0) return;
  const size_t es = source.elemSize();
  for (int y = 0; y < source.rows; ++y) {
    const uchar* s = source.ptr<uchar>(y);
    uchar* d = output.ptr<uchar>(y);
    for (int x = 0; x < output.cols; ++x) {
      // The remainder of a negative number is negative in C++, hence the correction below. With
      // 1000 columns and e = 100, x = 0 gives -100 and then column 900, while x = 1100 gives
      // column 0.
      int sx = (x - e) % source.cols;
      if (sx < 0) sx += source.cols;
      std::memcpy(d + x * es, s + sx * es, es);
    }
  }
}

void FrameInterp::getTopBotPart(const cv::Mat& source, cv::Mat& top, cv::Mat& bottom) {
  // Each cap takes 15 percent of the rows, rounded down: 150 of 1000. The clones let the caps
  // outlive the source and be stored without gaps.
  const int h = int(source.rows * 0.15);
  top = source.rowRange(0, h).clone();
  bottom = source.rowRange(source.rows - h, source.rows).clone();
}

// Unrolls a polar band into a square of side 2h with the pole at pixel (h, h). Distance from the
// centre is the row distance from the pole and the clockwise angle from straight up is the
// longitude, so motion over the pole becomes ordinary plane motion.
void FrameInterp::panoToPlane(const cv::Mat& band, cv::Mat& plane, bool bottom) {
  EnsureAcosTable();
  const int h = band.rows, w = band.cols, S = 2 * h;
  if (plane.empty() || plane.rows != S || plane.cols != S || plane.type() != band.type())
    plane = cv::Mat::zeros(S, S, band.type());
  if (h <= 0) return;
  const int m = (acos_table_size_ - 1) / 2;
  const int ch = band.channels();
  for (int i = 0; i < S; ++i) {
    uchar* row = plane.ptr<uchar>(i);
    for (int j = 0; j < S; ++j) {
      const double dy = i - h, dx = j - h;
      const double r = std::sqrt(dx * dx + dy * dy);
      // The table index stands for the cosine -dy / r. Right of the centre dy is 0, so k = 100000,
      // theta is pi/2 and the column w / 4. At the pole itself r is 0, and a fixed index avoids
      // the division.
      const long k = r < 0.01 ? long(1.5 * m) : long((1 - dy / r) * m);
      if (k < 0 || k >= acos_table_size_) continue;
      double theta = double(acos_table_[size_t(k)]);
      // The arc cosine covers only half a turn, so the left half is mirrored: straight left
      // becomes 3 pi/2, column 3w / 4.
      if (j < h) theta = kTwoPi - theta;
      // The bottom band has its pole in the last row, so the radius counts backwards: with h = 150
      // the centre reads row 149.
      const double rho = bottom ? (h - 1) - r : r;
      const double c = theta * (w / kTwoPi);
      uchar* px = row + j * ch;
      if (0 <= rho && rho < h - 1 && 0 <= c && c < w - 1) {
        const int ri = int(std::floor(rho)), ci = int(std::floor(c));
        Bilinear(band, ri, ci, rho - ri, c - ci, px);
      } else {
        // The square's corners lie farther out than h; clamping fills them with the band row
        // farthest from the pole. Columns past w - 1 are clamped too.
        Nearest(band, int(rho), int(c), px);
      }
    }
  }
}

// Inverse of panoToPlane: each band row is a circle around the plane's centre and each column an
// angle on it. Both must keep the same angle convention, or the caps would come back rotated or
// mirrored.
void FrameInterp::planeToPano(const cv::Mat& plane, cv::Mat& band, int width, bool bottom) {
  const int hh = plane.cols / 2;
  if (band.empty() || band.rows != hh || band.cols != width || band.type() != plane.type())
    band = cv::Mat::zeros(hh, std::max(width, 0), plane.type());
  if (plane.cols <= 1 || width <= 0) return;
  const int ch = plane.channels();
  for (int i = 0; i < hh; ++i) {
    const double r = i;
    // Radius 0 goes to the last row for the bottom cap and to the first for the top.
    uchar* row = band.ptr<uchar>(bottom ? hh - 1 - i : i);
    for (int j = 0; j < width; ++j) {
      const double theta = j * kTwoPi / width;
      const double s = theta > kPi ? -std::fabs(std::sin(theta)) : std::fabs(std::sin(theta));
      // With width 1000, column 250 has theta pi/2 and lands r pixels right of the centre,
      // matching the forward mapping.
      const double x = (plane.cols / 2) + r * s;
      const double y = (plane.rows / 2) - r * std::cos(theta);
      const int xi = int(x), yi = int(y);
      uchar* px = row + j * ch;
      // On a plane of side 300 the largest radius, 149, reaches row 299 straight down, where no
      // next row exists to blend with.
      if (1 <= yi && yi < plane.rows - 1 && 1 <= xi && xi < plane.cols - 1)
        Bilinear(plane, yi, xi, y - yi, x - xi, px);
      else
        Nearest(plane, yi, xi, px);
    }
  }
}

void FrameInterp::polarPasteRows(int input_rows, int band_rows, int& top_rows, int& bottom_rows) {
  // For 1000 input rows and a 150-row band M is 50, so the top cap pastes 100 rows and the bottom
  // cap 50. A band thinner than M gives no top rows.
  const float M = 0.05f * float(input_rows);
  top_rows = std::max(0, int(float(band_rows) - M));
  bottom_rows = band_rows - top_rows;
}

void FrameInterp::panoImageInterp(cv::Mat& first, cv::Mat& second, int n, std::vector<cv::Mat>& out,
                                  int image_type) {
  image_type_ = image_type;
  EnsureAcosTable();
  // An unsupported code leaves out as it was; the message is the only sign of it.
  if (image_type > 4 || image_type < 0) {
    std::cout << "FrameInterp::panoImageInterp(): imageType is unsupported." << std::endl;
    return;
  }
  auto nv12_to_rgb = [this](const cv::Mat& src, cv::Mat& rgb) {
    src.copyTo(yuv_scratch_);
    // Two thirds of the bytes are luma, the rest interleaved chroma pairs. A 4 x 4 picture has T =
    // 24 and Y = 16: the first chroma samples go to bytes 16 to 19, the second to 20 to 23. One
    // running index needs a source without row gaps.
    const size_t T = size_t(yuv_scratch_.rows) * size_t(yuv_scratch_.cols), Y = 4 * T / 6;
    if (T >= 6) {
      const uchar* a = src.data;
      uchar* s = yuv_scratch_.data;
      for (size_t k = 0; k < T / 6; ++k) {
        s[Y + k] = a[Y + 2 * k];
        s[5 * T / 6 + k] = a[Y + 2 * k + 1];
      }
    }
    cv::cvtColor(yuv_scratch_, rgb, cv::COLOR_YUV2RGB_I420);
  };
  switch (image_type) {
    case 0:
    case 1:
      // Mat assignment shares the caller's pixels instead of copying them.
      prev_frame_ = first;
      next_frame_ = second;
      break;
    case 2:
      cv::cvtColor(first, prev_frame_, cv::COLOR_YUV2RGB_I420);
      cv::cvtColor(second, next_frame_, cv::COLOR_YUV2RGB_I420);
      break;
    case 3:
      nv12_to_rgb(first, prev_frame_);
      nv12_to_rgb(second, next_frame_);
      break;
    default:
      cv::cvtColor(first, prev_frame_, cv::COLOR_RGBA2RGB);
      cv::cvtColor(second, next_frame_, cv::COLOR_RGBA2RGB);
      break;
  }
  // RGBA input is interpolated with its alpha channel under code 4. The other inputs are
  // three-channel by now, so they are passed on as code 0.
  const cv::Mat& P = image_type == 4 ? first : prev_frame_;
  const cv::Mat& Q = image_type == 4 ? second : next_frame_;
  const int c = image_type == 4 ? 4 : 0;

  extendImage(P, prev_extended_, kExtension);
  extendImage(Q, next_extended_, kExtension);
  getTopBotPart(P, prev_top_, prev_bottom_);
  getTopBotPart(Q, next_top_, next_bottom_);

  panoToPlane(prev_bottom_, prev_bottom_plane_, true);
  panoToPlane(next_bottom_, next_bottom_plane_, true);
  frameInterpolation(prev_bottom_plane_, next_bottom_plane_, 1.0f, n, bottom_plane_frames_, c);
  bottom_band_frames_.resize(bottom_plane_frames_.size());
  for (size_t k = 0; k < bottom_plane_frames_.size(); ++k)
    planeToPano(bottom_plane_frames_[k], bottom_band_frames_[k], prev_bottom_.cols, true);

  panoToPlane(prev_top_, prev_top_plane_, false);
  panoToPlane(next_top_, next_top_plane_, false);
  frameInterpolation(prev_top_plane_, next_top_plane_, 1.0f, n, top_plane_frames_, c);
  top_band_frames_.resize(top_plane_frames_.size());
  for (size_t k = 0; k < top_plane_frames_.size(); ++k)
    planeToPano(top_plane_frames_[k], top_band_frames_[k], prev_top_.cols, false);

  frameInterpolation(prev_extended_, next_extended_, 1.0f, n, band_frames_, c);

  out.resize(band_frames_.size());
  for (size_t k = 0; k < band_frames_.size(); ++k) {
    // Drops the borrowed columns: a 1000-wide panorama was widened to 1200, and columns 100 to
    // 1099 remain. The clone keeps the pasting below from writing into band_frames_.
    out[k] = band_frames_[k](cv::Rect(kExtension, 0, prev_frame_.cols, prev_frame_.rows)).clone();
    int top_rows = 0, bottom_rows = 0;
    if (k < bottom_band_frames_.size()) {
      const cv::Mat& b = bottom_band_frames_[k];
      polarPasteRows(first.rows, b.rows, top_rows, bottom_rows);
      const int rows = std::min(bottom_rows, out[k].rows);
      // Rows next to the pole replace the same rows of the main result, 950 to 999 in the 1000-row
      // example; a cap of another width is skipped.
      if (rows > 0 && b.cols == out[k].cols)
        b.rowRange(b.rows - rows, b.rows).copyTo(out[k].rowRange(out[k].rows - rows, out[k].rows));
    }
    if (k < top_band_frames_.size()) {
      const cv::Mat& t = top_band_frames_[k];
      polarPasteRows(first.rows, t.rows, top_rows, bottom_rows);
      const int rows = std::min(top_rows, out[k].rows);
      if (rows > 0 && t.cols == out[k].cols) t.rowRange(0, rows).copyTo(out[k].rowRange(0, rows));
    }
    // Conversion comes last because the caps are pasted as colour pixels of the same layout as the
    // main band.
    if (image_type == 3) {
      BGRToNV12(out[k], out[k]);
    } else if (image_type == 2) {
      cv::Mat yuv;
      // The I420 result has one channel and half as many rows again, hence the separate Mat.
      // OpenCV requires even width and height here.
      cv::cvtColor(out[k], yuv, cv::COLOR_RGB2YUV_I420);
      out[k] = yuv;
    }
  }
}

}  // namespace lumo
