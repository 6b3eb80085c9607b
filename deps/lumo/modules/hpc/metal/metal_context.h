// Process-wide Metal context: one device, one queue, compiled kernel libraries by name.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "metal_formats.h"
#include "metal_resource.h"

// Repeats CoreVideo's own typedef, which C++ permits for identical types, so that users of this
// header need not include CoreVideo.
typedef struct __CVBuffer* CVPixelBufferRef;

namespace lumo {

class MetalDevice;
class MetalCommandQueue;
class MetalCommandBuffer;
class MetalLibrary;
class MetalComputePipelineState;
class MetalComputeCommandEncoder;
class MetalTexture;
class MetalBuffer;

class MetalContext {
 public:
  ~MetalContext();

  // Null when Metal cannot be set up; a failed set-up is tried again on the next call.
  static std::shared_ptr<MetalContext> GetDefaultContext();

  // Index -1 picks the system default device. The device is stored before the queue is tried, so a
  // failed call can leave a context with a device and no queue.
  aError Init(int device_index);
  std::shared_ptr<MetalComputePipelineState> NewPipelineState(const std::string& library_name, const char* source,
                                                              const std::string& function_name);
  std::shared_ptr<MetalCommandBuffer> NewCommandBuffer();
  std::shared_ptr<MetalComputeCommandEncoder> NewComputeCommandEncoder(std::shared_ptr<MetalCommandBuffer> buffer);
  std::shared_ptr<MetalTexture> NewTexture(int width, int height, MetalPixelFormat format, MetalTextureUsage usage,
                                           MetalStorageMode storage);
  std::shared_ptr<MetalTexture> NewTexture(CVPixelBufferRef pixel_buffer, MetalPixelFormat format);
  std::shared_ptr<MetalBuffer> NewBuffer(uint64_t length, bool shared);
  // The texture argument is both input and output: it may be null, and the caller's pointer may be
  // switched to a new wrapper even when the call then fails.
  aError GetMetalSharedTextures(CVPixelBufferRef pixel_buffer, std::shared_ptr<MetalTexture>& texture,
                                MetalTextureUsage usage);

  const std::shared_ptr<MetalDevice>& GetDevice() const { return device_; }

  // Static, so it is shared by all contexts: NewPipelineState on one context also waits for a
  // compile running on another.
  static std::mutex mtx_;

 private:
  std::shared_ptr<MetalDevice> device_;
  std::shared_ptr<MetalCommandQueue> queue_;
  // Keyed by the caller's library name alone; the source text is not part of the key, so one name
  // has to stand for one source.
  std::map<std::string, std::shared_ptr<MetalLibrary>> libraries_;
  static std::shared_ptr<MetalContext> default_context_;
};

}  // namespace lumo
