/*
 * Sets up one device and one command queue for the process and makes the other Metal wrappers on
 * top of them. GetDefaultContext builds the shared context through Init on first use; the New
 * functions then run Create on an empty wrapper and turn a failure into a log line and a null
 * pointer. One static mutex covers both the shared context and the library table. Until Init
 * succeeds, device_ or queue_ may be null, and the functions that check them return null.
 */
#include "metal_context.h"

#include "llog.h"
#include "metal_buffer.h"
#include "metal_command_buffer.h"
#include "metal_compute_encoder.h"
#include "metal_device.h"
#include "metal_library.h"
#include "metal_texture.h"

namespace lumo {

std::mutex MetalContext::mtx_;
std::shared_ptr<MetalContext> MetalContext::default_context_;

namespace {

// Creates through create(), logging a failure; null on failure.
template <typename T, typename CreateFn>
std::shared_ptr<T> Made(CreateFn create) {
  auto object = std::make_shared<T>();
  aError err = create(*object);
  if (!err.ok()) {
    LOG(3) << "lumo: " << err.toString();
    return nullptr;
  }
  return object;
}

}  // namespace

MetalContext::~MetalContext() {
  // Drops what was made from the device first, then the queue, then this context's share of the
  // device. Textures and pipeline states handed out earlier hold their own share, so they may
  // outlive the context.
  libraries_.clear();
  queue_.reset();
  device_.reset();
}

std::shared_ptr<MetalContext> MetalContext::GetDefaultContext() {
  std::lock_guard<std::mutex> lock(mtx_);
  if (!default_context_) {
    try {
      default_context_ = std::make_shared<MetalContext>();
      // A context whose Init failed is dropped here, and one that threw is dropped in the handler,
      // so callers see a complete context or null.
      if (!default_context_->Init(-1).ok()) default_context_.reset();
    } catch (...) {
      default_context_.reset();
    }
  }
  return default_context_;
}

aError MetalContext::Init(int device_index) {
  device_ = std::make_shared<MetalDevice>();
  aError err = device_->Create(device_index);
  if (!err.ok()) return err;
  LOG(1) << "Metal GPU: " << device_->GetDeviceName();
  queue_ = std::make_shared<MetalCommandQueue>();
  return queue_->Create(device_);
}

std::shared_ptr<MetalComputePipelineState> MetalContext::NewPipelineState(const std::string& library_name,
                                                                          const char* source,
                                                                          const std::string& function_name) {
  // Held through the compile, so two threads asking for one name do not compile it twice. The
  // mutex is not recursive and GetDefaultContext locks it too, so nothing called from here may ask
  // for the default context.
  std::lock_guard<std::mutex> lock(mtx_);
  std::shared_ptr<MetalLibrary>& library = libraries_[library_name];
  if (!library) {
    library = std::make_shared<MetalLibrary>();
    aError err = library->Create(device_, source);
    if (!err.ok()) {
      LOG(3) << "lumo: " << err.toString();
      return nullptr;
    }
  }
  MetalFunction function;
  aError err = function.Create(library, function_name.c_str());
  if (!err.ok()) {
    LOG(3) << "lumo: " << err.toString();
    return nullptr;
  }
  return Made<MetalComputePipelineState>(
      [&](MetalComputePipelineState& state) { return state.Create(device_, function); });
}

std::shared_ptr<MetalCommandBuffer> MetalContext::NewCommandBuffer() {
  if (!queue_) return nullptr;
  return Made<MetalCommandBuffer>([&](MetalCommandBuffer& b) { return b.Create(queue_); });
}

std::shared_ptr<MetalComputeCommandEncoder> MetalContext::NewComputeCommandEncoder(
    std::shared_ptr<MetalCommandBuffer> buffer) {
  return Made<MetalComputeCommandEncoder>([&](MetalComputeCommandEncoder& e) { return e.Create(buffer); });
}

std::shared_ptr<MetalTexture> MetalContext::NewTexture(int width, int height, MetalPixelFormat format,
                                                       MetalTextureUsage usage, MetalStorageMode storage) {
  if (!device_) return nullptr;
  return Made<MetalTexture>([&](MetalTexture& t) {
    return t.Create(device_, width, height, format, usage, storage, MetalCPUCacheMode::kDefault);
  });
}

std::shared_ptr<MetalTexture> MetalContext::NewTexture(CVPixelBufferRef pixel_buffer, MetalPixelFormat format) {
  if (!device_) return nullptr;
  return Made<MetalTexture>(
      [&](MetalTexture& t) { return t.CreatePixelBufferTexture(device_, pixel_buffer, format); });
}

std::shared_ptr<MetalBuffer> MetalContext::NewBuffer(uint64_t length, bool shared) {
  if (!device_) return nullptr;
  return Made<MetalBuffer>([&](MetalBuffer& b) { return b.Create(device_, length, shared); });
}

aError MetalContext::GetMetalSharedTextures(CVPixelBufferRef pixel_buffer, std::shared_ptr<MetalTexture>& texture,
                                            MetalTextureUsage usage) {
  // CreateSharedTexture refuses a wrapper that already has its own texture, so such a wrapper is
  // replaced. Any other is reused, which keeps its texture cache from one pixel buffer to the
  // next.
  if (!texture || texture->GetMetalId()) texture = std::make_shared<MetalTexture>();
  return texture->CreateSharedTexture(device_, pixel_buffer, usage);
}

}  // namespace lumo
