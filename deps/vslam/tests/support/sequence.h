#pragma once

#include <string>
#include <vector>

#include "projection.h"
#include "trajectory.h"

namespace vslam_test {

// A rendered sequence on disk: one PNG per frame and its ground truth.
struct rendered_sequence {
    std::string folder;  // empty when it could not be made
    std::vector<std::string> frames;
    trajectory truth;
    int cols = 0;
    int rows = 0;
};

// The handheld walk through the room, rendered once per build folder and shared by
// every test process: as an equirectangular sequence, through a pinhole lens with
// radial-tangential distortion and through a fisheye lens.
rendered_sequence room_walk_equirectangular();
rendered_sequence room_walk_pinhole();
rendered_sequence room_walk_fisheye();

// The lenses of the pinhole and fisheye sequences.
pinhole_intrinsics room_walk_pinhole_lens();
fisheye_intrinsics room_walk_fisheye_lens();

// Noise of frame i of every shared sequence.
constexpr double room_walk_noise_sigma = 2.0;
inline std::uint32_t room_walk_noise_seed(int i) {
    return static_cast<std::uint32_t>(3 + i);
}

} // namespace vslam_test
