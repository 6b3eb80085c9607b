// Compute back-end of the export's denoisers, with fallback to the CPU.
#pragma once

namespace wrex {

// Metal or Vulkan when supported, else CPU; -1 chooses Vulkan, Metal, CPU in that order.
// Other values are kept.
int GetLUMOComputeType(int requested);

}  // namespace wrex
