// Metal device and command queue.
#pragma once

#include <string>

#include "metal_resource.h"

namespace lumo {

class MetalDevice : public MetalResource {
 public:
  // index -1 (or one past the list) takes the system default device.
  aError Create(int index);
  std::string GetDeviceName() const;
};

class MetalCommandQueue : public MetalResourceOnDevice {
 public:
  aError Create(std::shared_ptr<MetalDevice> device);
};

}  // namespace lumo
