/*
 * Compiles kernel source into a library, looks a function up in it and turns that function into a
 * compute pipeline state. The three Create methods run in that order, each taking the result of
 * the one before. Each works once per object and stores its handle only on success, so a failed
 * object still has a null handle.
 */
#include "metal_library.h"

#include <string>

#include "metal_device.h"

namespace lumo {

namespace {
std::string Description(MTLHandle error) {
  const char* text = MTLErrorLocalizedDescription(error);
  return text ? text : "";
}
}  // namespace

aError MetalLibrary::Create(std::shared_ptr<MetalDevice> device, const char* source) {
  if (metal_id_) return MetalError("Duplicate create MetalLibrary.");
  MTLHandle error = nullptr;
  MTLHandle library =
      MTLDeviceNewLibraryWithSource(device ? device->GetMetalId() : nullptr, source ? source : "", &error);
  if (!library) {
    // The description is copied into the result before the error object it comes from is released.
    aError result(-30, "Create MetalLibrary failed: " + Description(error));
    MTLRelease(error);
    return result;
  }
  metal_id_ = library;
  device_ = std::move(device);
  return aError();
}

aError MetalFunction::Create(std::shared_ptr<MetalLibrary> library, const char* name) {
  if (metal_id_) return MetalError("Duplicate create MetalFunction.");
  // A null library or name skips the lookup and ends in the same error as a name the library does
  // not contain.
  MTLHandle function = (library && name) ? MTLLibraryNewFunctionWithName(library->GetMetalId(), name) : nullptr;
  if (!function) return MetalError("Create MetalFunction failed.");
  metal_id_ = function;
  device_ = library->GetDevice();
  return aError();
}

aError MetalComputePipelineState::Create(std::shared_ptr<MetalDevice> device, const MetalFunction& function) {
  if (metal_id_) return MetalError("Duplicate create MetalComputePipelineState.");
  MTLHandle error = nullptr;
  MTLHandle state =
      MTLDeviceNewComputePipelineState(device ? device->GetMetalId() : nullptr, function.GetMetalId(), &error);
  if (!state) {
    aError result(-30, "Create MetalComputePipelineState failed: " + Description(error));
    MTLRelease(error);
    return result;
  }
  metal_id_ = state;
  // Both limits are known only once the pipeline is built, as they depend on the compiled kernel,
  // so they are read here and kept for sizing threadgroups.
  thread_execution_width_ = static_cast<uint32_t>(MTLPipelineStateThreadExecutionWidth(state));
  max_total_threads_per_threadgroup_ = static_cast<uint32_t>(MTLPipelineStateMaxTotalThreadsPerThreadgroup(state));
  device_ = std::move(device);
  return aError();
}

}  // namespace lumo
