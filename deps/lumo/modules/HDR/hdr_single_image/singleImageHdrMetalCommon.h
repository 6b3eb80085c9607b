// Steps both Metal versions of single-image HDR share: wrapping pixel buffers, uploading the
// enhanced luminance and reading the result back in the frame's format.
#pragma once

#include <opencv2/core.hpp>

#include <memory>

#include "lumo_error.h"
#include "lumo_types.h"
#include "metal_formats.h"

typedef struct __CVBuffer* CVPixelBufferRef;

namespace lumo {

class MetalContext;
class MetalTexture;
class MetalCommandBuffer;

namespace sih_metal {

constexpr MetalTextureUsage kRead = MetalTextureUsage(1);
constexpr MetalTextureUsage kWrite = MetalTextureUsage(2);
constexpr MetalTextureUsage kReadWrite = MetalTextureUsage(3);
constexpr MetalTextureUsage kWriteTarget = MetalTextureUsage(6);

// A texture of the context in the default storage mode; null without a context.
std::shared_ptr<MetalTexture> NewTexture(const std::shared_ptr<MetalContext>& context, int width, int height,
                                         MetalPixelFormat format, MetalTextureUsage usage);
// Wraps a pixel buffer into tex (replaced only on success); -30 without a context.
aError WrapPixelBuffer(const std::shared_ptr<MetalContext>& context, CVPixelBufferRef buffer,
                       std::shared_ptr<MetalTexture>& tex, MetalTextureUsage usage);
// The working-size luminance as 16-bit float into its texture.
aError UploadLuma(const cv::Mat& luma, MetalTexture& tex);
// The BGRA result texture into out: BGRA32 as it is, every other format as BGR. The staging
// image takes the frame size when out is empty or another format is converted.
void DownloadFrame(MetalTexture& tex, ePixelFormat format, cv::Size frame, cv::Mat& staging, cv::Mat& out);
// A command buffer of the context; on failure one error line "lumo: <failure>" and null.
std::shared_ptr<MetalCommandBuffer> NewCommandBuffer(const std::shared_ptr<MetalContext>& context,
                                                     const char* failure);
// Width and height of a pixel buffer.
cv::Size PixelBufferSize(CVPixelBufferRef buffer);

}  // namespace sih_metal
}  // namespace lumo

// A failed wrapper step logs its error and the encoding step returns no command buffer.
#define SIH_ENCODE_STEP(expr)         \
  do {                                \
    const ::lumo::aError step_err = (expr); \
    if (!step_err.ok()) {             \
      LOG(3) << "lumo: " << step_err; \
      return nullptr;                 \
    }                                 \
  } while (0)
