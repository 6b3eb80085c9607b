/*
 * Settles which back-end a denoiser is opened with, asking the library only about Metal and
 * Vulkan.
 */
#include "algo_compute_type.h"

#include "block_denoise.h"
#include "llog.h"

namespace wrex {

namespace {

bool Supported(lumo::eComputeType type) { return lumo::BlockDenoise::IsComputeTypeSupport(type); }

}  // namespace

int GetLUMOComputeType(int requested) {
  const int metal = int(lumo::eComputeType::METAL), vulkan = int(lumo::eComputeType::VULKAN);
  const int cpu = int(lumo::eComputeType::CPU);
  if (requested == metal || requested == vulkan) {
    const int chosen = Supported(lumo::eComputeType(requested)) ? requested : cpu;
    if (chosen != requested)
      LOG(3) << " block denoise update compute type from " << requested << " to " << chosen;
    return chosen;
  }
  if (requested == -1) {
    if (Supported(lumo::eComputeType::VULKAN)) return vulkan;
    if (Supported(lumo::eComputeType::METAL)) return metal;
    return cpu;
  }
  // Passed on without asking whether it is supported; refusing it is left to the denoiser's open.
  return requested;
}

}  // namespace wrex
