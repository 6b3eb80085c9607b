#pragma once

#include <string>
#include <vector>

#include "trajectory.h"

namespace vslam_test {

// A rendered sequence on disk: one PNG per frame and its ground truth.
struct rendered_sequence {
    std::string folder;  // empty when it could not be made
    std::vector<std::string> frames;
    trajectory truth;
};

// The handheld walk through the room rendered as an equirectangular sequence,
// made once per build folder and shared by every test process.
rendered_sequence room_walk_equirectangular();

} // namespace vslam_test
