/*
 * Allocates device memory and fills it from the CPU through the pointer that content() returns.
 * Create comes first; Upload and Memset write the full length and do nothing without a pointer.
 */
#include "metal_buffer.h"

#include <cstring>

#include "metal_device.h"

namespace lumo {

MetalBuffer::~MetalBuffer() {
  // Lets Metal discard the contents at once, so GPU work using the buffer must have finished.
  if (metal_id_) MTLResourceSetPurgeableState(metal_id_, MTLPurgeableStateEmpty);
}

aError MetalBuffer::Create(std::shared_ptr<MetalDevice> device, uint64_t length, bool shared) {
  if (metal_id_) return MetalError("Duplicate create MetalBuffer.");
  MTLHandle buffer = MTLDeviceNewBuffer(device ? device->GetMetalId() : nullptr, static_cast<unsigned long>(length),
                                        shared ? MTLResourceStorageModeShared : MTLResourceStorageModePrivate);
  if (!buffer) return MetalError("Create MetalBuffer failed.");
  metal_id_ = buffer;
  length_ = length;
  device_ = std::move(device);
  return aError();
}

void* MetalBuffer::content() const { return MTLBufferContents(metal_id_); }

void MetalBuffer::Upload(const uint8_t* src) {
  void* dst = content();
  // The source must hold at least length_ bytes.
  if (src && length_ && dst) std::memcpy(dst, src, length_);
}

void MetalBuffer::Memset(uint8_t value) {
  void* dst = content();
  if (length_ && dst) std::memset(dst, value, length_);
}

}  // namespace lumo
