/*
 * Answers the library probe with a constant false; cleanup ignores its handle.
 */
#include "editor2/utils/voice_dsp_wrapper.h"

namespace zor {

bool VoiceDspWrapper::LibAvailable() {
  static const bool available = false;
  return available;
}

void VoiceDspWrapper::VoiceDspCleanup(void* /*handle*/) {}

}  // namespace zor
