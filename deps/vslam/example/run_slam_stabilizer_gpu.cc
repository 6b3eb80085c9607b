// Rendering on the GPU.
#include "llog.h"
#include "run_slam_stabilizer.h"

// This build renders the stabilised panorama on the CPU only.
int Slam_Stabilizer::Run_Video_Stabilize_DUNA() {
  LOG(1) << "Starting Run Video Stabilize DUNA";
  LOG(1) << "GPU rendering is not part of this build, rendering on the CPU";
  return Run_Video_Stabilize();
}
