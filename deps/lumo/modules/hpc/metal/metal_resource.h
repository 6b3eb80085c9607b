// Bases of the Metal wrappers: one strong reference each, filled once by Create.
#pragma once

#include <Metal/Metal.h>

#include <memory>

#include "lumo_error.h"

namespace lumo {

// Owns one reference to a Metal object. Copying is disabled because two wrappers with one handle
// would release it twice. A subclass that releases metal_id_ itself has to null it, since this
// destructor runs afterwards.
class MetalResource {
 public:
  MetalResource() = default;
  virtual ~MetalResource() { MTLRelease(metal_id_); }
  MetalResource(const MetalResource&) = delete;
  MetalResource& operator=(const MetalResource&) = delete;

  // Borrowed: the handle is valid only while the wrapper or another owner keeps it alive.
  MTLHandle GetMetalId() const { return metal_id_; }

 protected:
  MTLHandle metal_id_ = nullptr;
};

class MetalDevice;

class MetalResourceOnDevice : public MetalResource {
 public:
  ~MetalResourceOnDevice() override { device_.reset(); }
  const std::shared_ptr<MetalDevice>& GetDevice() const { return device_; }

 protected:
  std::shared_ptr<MetalDevice> device_;
};

inline aError MetalError(const char* message) { return aError(-30, message); }

}  // namespace lumo
