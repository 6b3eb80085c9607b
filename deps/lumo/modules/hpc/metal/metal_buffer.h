// Parameter and result arrays on a device.
#pragma once

#include <cstdint>

#include "metal_resource.h"

namespace lumo {

class MetalBuffer : public MetalResourceOnDevice {
 public:
  ~MetalBuffer() override;
  // shared: CPU-visible storage; else private (kernels only).
  aError Create(std::shared_ptr<MetalDevice> device, uint64_t length, bool shared);
  void Upload(const uint8_t* src);
  void* content() const;
  void Memset(uint8_t value);
  uint64_t GetLength() const { return length_; }

 private:
  uint64_t length_ = 0;
};

}  // namespace lumo
