// Holder of one reference to a hardware frames context shared between a
// decoder and an encoder.
#pragma once

extern "C" {
#include <libavutil/buffer.h>
}

namespace zor {

class HwaccelContext {
 public:
  // Takes a new reference; the caller keeps its own.
  explicit HwaccelContext(AVBufferRef* frames) : buffer_(frames ? av_buffer_ref(frames) : nullptr) {}
  ~HwaccelContext() { av_buffer_unref(&buffer_); }
  HwaccelContext(const HwaccelContext&) = delete;
  HwaccelContext& operator=(const HwaccelContext&) = delete;
  AVBufferRef* buffer() const { return buffer_; }

 private:
  AVBufferRef* buffer_ = nullptr;
};

}  // namespace zor
