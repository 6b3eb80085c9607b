// Entry to an outside DSP beamforming library. None is available on this
// platform: the probe answers false and no handle is ever made.
#pragma once

namespace zor {

class VoiceDspWrapper {
 public:
  // One-time probe; always false here (nothing is searched or loaded).
  static bool LibAvailable();
  // Releases a DSP handle; nothing to release without the library.
  static void VoiceDspCleanup(void* handle);
};

}  // namespace zor
