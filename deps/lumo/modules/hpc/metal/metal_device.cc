/*
 * Opens a GPU by list index, with the system default as fallback, and makes the command queue,
 * which keeps a share of its device.
 */
#include "metal_device.h"

namespace lumo {

aError MetalDevice::Create(int index) {
  if (metal_id_) return MetalError("Duplicate create device.");
  MTLHandle devices = MTLCopyAllDevices();
  MTLHandle device = nullptr;
  // The chosen device is retained before the array holding it is released below. A negative index
  // other than -1 becomes a huge unsigned value, falls outside the list and so ends at the
  // default.
  if (index != -1 && static_cast<unsigned long>(index) < MTLArrayCount(devices))
    device = MTLRetain(MTLArrayObjectAtIndex(devices, static_cast<unsigned long>(index)));
  if (!device) device = MTLCreateSystemDefaultDevice();
  MTLRelease(devices);
  if (!device) return MetalError("Create device failed.");
  metal_id_ = device;
  return aError();
}

std::string MetalDevice::GetDeviceName() const {
  const char* name = MTLDeviceName(metal_id_);
  return name ? name : "";
}

aError MetalCommandQueue::Create(std::shared_ptr<MetalDevice> device) {
  if (metal_id_) return MetalError("Duplicate create MetalCommandQueue.");
  MTLHandle queue = MTLDeviceNewCommandQueue(device ? device->GetMetalId() : nullptr);
  if (!queue) return MetalError("Create commandqueue failed.");
  metal_id_ = queue;
  device_ = std::move(device);
  return aError();
}

}  // namespace lumo
