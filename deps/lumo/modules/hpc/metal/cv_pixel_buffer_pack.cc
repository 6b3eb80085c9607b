#include "cv_pixel_buffer_pack.h"

#include <CoreVideo/CoreVideo.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "lumo_check.h"
#include "metal_formats.h"

namespace lumo {

namespace {

// Copies height rows of row_bytes pixels between two strided images: one block when the
// Mat is continuous and the strides agree. Row by row only the pixels move, so neither the
// buffer's row padding nor the pixels beside a Mat region are read or written.
void CopyRows(const uint8_t* src, size_t src_step, uint8_t* dst, size_t dst_step, size_t height, size_t row_bytes,
              bool continuous) {
  if (continuous && src_step == dst_step) {
    memcpy(dst, src, src_step * height);
    return;
  }
  const size_t row = std::min({src_step, dst_step, row_bytes});
  for (size_t y = 0; y < height; ++y) memcpy(dst + y * dst_step, src + y * src_step, row);
}

// The checks both copies make, in order; mat_name is the Mat's name in the failure texts.
aError CheckShape(CVPixelBufferRef buffer, const cv::Mat& mat, uint64_t width, uint64_t height, uint32_t format,
                  const std::string& mat_name, const char* function) {
  if (nullptr == buffer) return FailedCheck(-11, function, "nullptr == cv_px_buf_");
  if (static_cast<uint64_t>(mat.rows) != height) return FailedCheck(-10, function, (mat_name + ".rows != height_").c_str());
  if (static_cast<uint64_t>(mat.cols) != width) return FailedCheck(-10, function, (mat_name + ".cols != width_").c_str());
  if (mat.elemSize() != static_cast<size_t>(GetPixelBufferFormatSize(format)))
    return FailedCheck(-10, function, (mat_name + ".elemSize() != GetPixelBufferFormatSize(format_)").c_str());
  return aError();
}

}  // namespace

CVPixelBufferPack::CVPixelBufferPack(CVPixelBufferRef buffer) : cv_px_buf_(buffer) {
  if (!buffer) return;
  width_ = CVPixelBufferGetWidth(buffer);
  height_ = CVPixelBufferGetHeight(buffer);
  format_ = CVPixelBufferGetPixelFormatType(buffer);
}

CVPixelBufferPack::~CVPixelBufferPack() {
  if (owns_buffer_ && cv_px_buf_) CVPixelBufferRelease(cv_px_buf_);
}

aError CVPixelBufferPack::Upload(const cv::Mat& src_mat) {
  aError err = CheckShape(cv_px_buf_, src_mat, width_, height_, format_, "src_mat", __func__);
  if (!err.ok()) return err;
  CVPixelBufferLockBaseAddress(cv_px_buf_, 0);
  auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(cv_px_buf_));
  const size_t bytes_per_row = CVPixelBufferGetBytesPerRow(cv_px_buf_);
  CopyRows(src_mat.data, src_mat.step[0], base, bytes_per_row, height_, width_ * src_mat.elemSize(),
           src_mat.isContinuous());
  CVPixelBufferUnlockBaseAddress(cv_px_buf_, 0);
  return aError();
}

aError CVPixelBufferPack::Download(cv::Mat& dst_mat) {
  aError err = CheckShape(cv_px_buf_, dst_mat, width_, height_, format_, "dst_mat", __func__);
  if (!err.ok()) return err;
  CVPixelBufferLockBaseAddress(cv_px_buf_, 0);
  const auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(cv_px_buf_));
  const size_t bytes_per_row = CVPixelBufferGetBytesPerRow(cv_px_buf_);
  CopyRows(base, bytes_per_row, dst_mat.data, dst_mat.step[0], height_, width_ * dst_mat.elemSize(),
           dst_mat.isContinuous());
  CVPixelBufferUnlockBaseAddress(cv_px_buf_, 0);
  return aError();
}

}  // namespace lumo
