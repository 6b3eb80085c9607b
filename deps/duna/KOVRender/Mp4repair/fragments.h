// A fragmented reference (samples described in movie fragments, `moov` with `mvex`): its sample
// tables are rebuilt in each `trak` from the fragments, so that it reads as a plain movie.
#pragma once

#include <memory>

namespace zor {
namespace mp4repair {

class Atom;

// Fills the empty sample tables of every track from the `moof` boxes of the tree's top level
// (defaults from `trex` and `tfhd`, samples from `trun`) and removes `mvex`. Returns the number
// of samples taken; 0 when the tree holds no fragments.
int64_t TablesFromFragments(Atom& root);

}  // namespace mp4repair
}  // namespace zor
