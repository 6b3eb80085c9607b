// Frame conversions to and from CoreVideo pixel buffers.
#include <cstring>

#include "av_toolbox/frame_util.h"
#include "llog.h"
#include "wrex_frame_util.h"
#include "wrex_frame_util_internal.h"

namespace wrex {

namespace {

// Metal and OpenGL compatible buffers; keys and values made once, the dictionary per call.
// The video layer declares no OpenGL key; its keys compare by text.
CVPixelBufferRef CreatePixelBuffer(int width, int height, OSType format) {
  static const void* keys[] = {kCVPixelBufferMetalCompatibilityKey, CFSTR("OpenGLCompatibility")};
  static const void* values[] = {kCFBooleanTrue, kCFBooleanTrue};
  CFDictionaryRef attributes =
      CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CVPixelBufferRef buffer = nullptr;
  CVReturn r = CVPixelBufferCreate(nullptr, size_t(width), size_t(height), format, attributes, &buffer);
  // CFRelease must not be given null, hence the test. The buffer no longer needs the dictionary
  // once the create call has returned.
  if (attributes) CFRelease(attributes);
  if (r != kCVReturnSuccess || !buffer) {
    LOG(3) << "CVPixelBufferPoolCreatePixelBuffer Failed";
    return nullptr;
  }
  // The caller holds the one reference made here and must release it or hand it on.
  return buffer;
}

void TagYCbCrMatrix(CVPixelBufferRef buffer, AVColorSpace colorSpace) {
  // ShouldNotPropagate keeps the tag on this buffer when attachments are propagated to another
  // one.
  CVBufferSetAttachment(buffer, kCVImageBufferYCbCrMatrixKey,
                        IsBt709(colorSpace) ? kCVImageBufferYCbCrMatrix_ITU_R_709_2
                                            : kCVImageBufferYCbCrMatrix_ITU_R_601_4,
                        kCVAttachmentMode_ShouldNotPropagate);
}

void CopyPlane(const uint8_t* src, int srcStride, uint8_t* dst, size_t dstStride, int rows) {
  // Equal strides let one copy take the whole plane, row padding included.
  if (size_t(srcStride) == dstStride) {
    memcpy(dst, src, dstStride * size_t(rows));
    return;
  }
  // The shorter stride bounds each row, so neither side is overrun: from a stride of 1952 to one
  // of 1920, 1920 bytes are copied and the last 32, padding, are dropped.
  const size_t rowBytes = std::min(size_t(srcStride), dstStride);
  for (int row = 0; row < rows; ++row) memcpy(dst + dstStride * size_t(row), src + int64_t(row) * srcStride, rowBytes);
}

}  // namespace

// The size comes from the frame, not the matrix, so bgra must hold at least that many rows and
// columns of 4 bytes. Each failure returns before the frame is touched, leaving its old picture
// intact.
bool FillPixelBufferFrame(const cv::Mat& bgra, const std::shared_ptr<AVFrame>& frame) {
  const int w = frame->width, h = frame->height;
  CVPixelBufferRef buffer = CreatePixelBuffer(w, h, kCVPixelFormatType_32BGRA);
  if (!buffer) return false;
  if (CVPixelBufferLockBaseAddress(buffer, 0) != kCVReturnSuccess) {
    LOG(3) << "CVPixelBuffer lock failed";
    CVPixelBufferRelease(buffer);
    return false;
  }
  uint8_t* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
  const size_t bytesPerRow = CVPixelBufferGetBytesPerRow(buffer);
  const size_t rowBytes = size_t(w) * 4;
  // CoreVideo may pad its rows: at width 1000 a row has 4000 bytes, and if bytesPerRow is 4032 the
  // rows must be copied one by one.
  if (bytesPerRow == rowBytes && bgra.isContinuous()) {
    memcpy(base, bgra.data, rowBytes * size_t(h));
  } else {
    for (int row = 0; row < h; ++row) memcpy(base + bytesPerRow * size_t(row), bgra.ptr(row), rowBytes);
  }
  CVPixelBufferUnlockBaseAddress(buffer, 0);

  // The wrapper owns the buffer from here on; the target takes a reference of it.
  std::shared_ptr<AVFrame> wrapper = zor::RefCVPixelBufferToFrame(buffer);
  // The wrapper dies at return; this second reference is what keeps the pixel buffer alive in the
  // target.
  AVBufferRef* ref = wrapper ? av_buffer_ref(wrapper->buf[0]) : nullptr;
  if (!ref) {
    LOG(3) << "av_buffer_create failed";
    // With a wrapper present, its own release covers the buffer, and another here would be one too
    // many.
    if (!wrapper) CVPixelBufferRelease(buffer);
    return false;
  }
  // The old planes go only now that nothing can fail. data and linesize described those planes, so
  // they are cleared too.
  for (auto& b : frame->buf) av_buffer_unref(&b);
  for (auto& d : frame->data) d = nullptr;
  for (auto& l : frame->linesize) l = 0;
  frame->format = AV_PIX_FMT_VIDEOTOOLBOX;
  frame->width = wrapper->width;
  frame->height = wrapper->height;
  frame->buf[0] = ref;
  // FFmpeg keeps the CVPixelBufferRef of a VideoToolbox frame in data[3]; it is a plain pointer,
  // valid as long as buf[0] is held.
  frame->data[3] = wrapper->data[3];
  return true;
}

std::shared_ptr<AVFrame> AVFrameToCVPixelBuffer(const std::shared_ptr<AVFrame>& frame) {
  AVFrame* f = frame.get();
  if (f->format == AV_PIX_FMT_VIDEOTOOLBOX) {
    LOG(3) << " error AVFrameTOCVPixelBuffer but input videotoolbox ";
    return zor::CloneAVFrame(frame);
  }
  const int w = f->width, h = f->height;
  // The range is carried by the pixel format type, so YUV420P marked as JPEG range gets the full
  // range type just as YUVJ420P does.
  const bool full = f->format == AV_PIX_FMT_YUVJ420P || f->color_range == AVCOL_RANGE_JPEG;
  CVPixelBufferRef buffer =
      CreatePixelBuffer(w, h, full ? kCVPixelFormatType_420YpCbCr8BiPlanarFullRange
                                   : kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
  if (!buffer) return nullptr;
  TagYCbCrMatrix(buffer, f->colorspace);
  if (CVPixelBufferLockBaseAddress(buffer, 0) != kCVReturnSuccess) {
    LOG(3) << "CVPixelBuffer lock failed";
    CVPixelBufferRelease(buffer);
    return nullptr;
  }
  // Only for use while the buffer is locked: it unlocks, then drops the reference.
  auto fail = [buffer](const char* text) -> std::shared_ptr<AVFrame> {
    LOG(3) << text;
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    CVPixelBufferRelease(buffer);
    return nullptr;
  };
  auto* luma = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(buffer, 0));
  if (!luma) return fail("CVPixelBuffer BaseAddressOfPlane0 failed");
  CopyPlane(f->data[0], f->linesize[0], luma, CVPixelBufferGetBytesPerRowOfPlane(buffer, 0), h);
  auto* chroma = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(buffer, 1));
  if (!chroma) return fail("CVPixelBuffer BaseAddressOfPlane1  fail");
  const size_t chromaStride = CVPixelBufferGetBytesPerRowOfPlane(buffer, 1);
  // Rounded up so an odd last row or column keeps its chroma: 1279 x 719 gives 640 x 360.
  const int chromaRows = (h + 1) / 2, chromaCols = (w + 1) / 2;
  // NV12 chroma is already interleaved as the target wants it; other input is read as separate U
  // and V planes.
  if (f->format == AV_PIX_FMT_NV12) {
    CopyPlane(f->data[1], f->linesize[1], chroma, chromaStride, chromaRows);
  } else {
    if (f->linesize[2] <= 0) return fail(" error MapAVFrameCachePop linesize2 is 0");
    for (int row = 0; row < chromaRows; ++row) {
      const uint8_t* u = f->data[1] + int64_t(row) * f->linesize[1];
      const uint8_t* v = f->data[2] + int64_t(row) * f->linesize[2];
      uint8_t* out = chroma + chromaStride * size_t(row);
      for (int col = 0; col < chromaCols; ++col) {
        // Column 3 fills bytes 6 and 7 of the row, U first.
        out[2 * col] = u[col];
        out[2 * col + 1] = v[col];
      }
    }
  }
  CVPixelBufferUnlockBaseAddress(buffer, 0);
  return zor::RefCVPixelBufferToFrame(buffer);
}

std::shared_ptr<AVFrame> CVPixelBufferToAVFrame(const std::shared_ptr<AVFrame>& frame) {
  if (!frame || frame->format != AV_PIX_FMT_VIDEOTOOLBOX || !frame->data[3]) {
    LOG(3) << "CVPixelBufferToAVFrame needs a videotoolbox frame";
    return nullptr;
  }
  // Borrowed from the frame, so it is not released here.
  auto buffer = reinterpret_cast<CVPixelBufferRef>(frame->data[3]);
  // This writes the tag on the source's own buffer, so other holders of that buffer see it as
  // well.
  TagYCbCrMatrix(buffer, frame->colorspace);
  return zor::CopyCVPixelBufferToFrame(buffer, 32);
}

}  // namespace wrex
