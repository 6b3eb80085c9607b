/*
 * Creates or wraps textures, moves pixels between cv::Mat and the GPU, and hands out command
 * buffers. The helpers keep no state: context, textures and staging image come from the caller.
 * Without a context, the functions that take one return null or an error code.
 */
#include "singleImageHdrMetalCommon.h"

#include <CoreVideo/CoreVideo.h>

#include <opencv2/imgproc.hpp>

#include "llog.h"
#include "metal_command_buffer.h"
#include "metal_context.h"
#include "metal_texture.h"

namespace lumo {
namespace sih_metal {

std::shared_ptr<MetalTexture> NewTexture(const std::shared_ptr<MetalContext>& context, int width, int height,
                                         MetalPixelFormat format, MetalTextureUsage usage) {
  if (!context) return nullptr;
  return context->NewTexture(width, height, format, usage, MetalStorageMode::kDefault);
}

aError WrapPixelBuffer(const std::shared_ptr<MetalContext>& context, CVPixelBufferRef buffer,
                       std::shared_ptr<MetalTexture>& tex, MetalTextureUsage usage) {
  if (!context) return aError(-30, "GetDefaultContext");
  std::shared_ptr<MetalTexture> wrapped = tex;
  aError err = context->GetMetalSharedTextures(buffer, wrapped, usage);
  if (err.ok()) tex = wrapped;
  return err;
}

aError UploadLuma(const cv::Mat& luma, MetalTexture& tex) {
  // Half floats suit the 16-bit float texture and still resolve steps of 0.125 between 128 and
  // 255.
  cv::Mat half;
  luma.convertTo(half, CV_16F, 1.0, 0.0);
  return tex.Upload(half);
}

void DownloadFrame(MetalTexture& tex, ePixelFormat format, cv::Size frame, cv::Mat& staging, cv::Mat& out) {
  if (format != ePixelFormat::BGRA32) {
    staging.create(frame, CV_8UC4);
    tex.Download(staging);
    cv::cvtColor(staging, out, cv::COLOR_BGRA2BGR);
    return;
  }
  if (out.empty()) {
    // out becomes a second header on the staging pixels, so no copy is made, and a later download
    // through the same staging image can write to them again.
    staging.create(frame, CV_8UC4);
    out = staging;
  } else {
    out.create(frame, CV_8UC4);
  }
  tex.Download(out);
}

std::shared_ptr<MetalCommandBuffer> NewCommandBuffer(const std::shared_ptr<MetalContext>& context,
                                                     const char* failure) {
  auto cmd = context ? context->NewCommandBuffer() : nullptr;
  if (!cmd) LOG(3) << "lumo: " << failure;
  return cmd;
}

cv::Size PixelBufferSize(CVPixelBufferRef buffer) {
  return cv::Size(int(CVPixelBufferGetWidth(buffer)), int(CVPixelBufferGetHeight(buffer)));
}

}  // namespace sih_metal
}  // namespace lumo
