// A fragmented reference (samples described in movie fragments, `moov` with `mvex`): its sample
// tables are rebuilt in each `trak` from the fragments, so that it reads as a plain movie.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace zor {
namespace mp4repair {

class Atom;

// Sample defaults of a track's fragments.
struct FragmentDefaults {
  uint32_t duration = 0, size = 0, flags = 0;
};
using TrackDefaults = std::map<uint32_t, FragmentDefaults>;  // by track ID

// Where a sample of a fragment lies in its file, how long it lasts and how many bytes it holds; its
// decode time by its fragment's base decode time (`tfdt`), -1 without one.
struct FragmentTime {
  int64_t position;
  uint32_t duration;
  uint32_t size = 0;
  int64_t decode = -1;
};

// The track ID of a `trak` box (its `tkhd`), 0 when unknown.
uint32_t TrackIdOf(Atom& trak);
// The `trex` defaults of a movie box's `mvex`; empty without one.
TrackDefaults DefaultsOf(Atom& moov);
// Per track ID, the samples that one movie fragment box describes, in file order; the box's
// `start` is its position in its file. `dataBegin`..`dataEnd`: the content of the media data box
// behind it (-1 when none follows), where the samples of a box moved since it was written lie.
std::map<uint32_t, std::vector<FragmentTime>> FragmentTimes(Atom& moof, const TrackDefaults& defaults, int64_t fileSize,
                                                            int64_t dataBegin = -1, int64_t dataEnd = -1);

// Fills the empty sample tables of every track from the `moof` boxes of the tree's top level
// (defaults from `trex` and `tfhd`, samples from `trun`) and removes `mvex`. Returns the number
// of samples taken; 0 when the tree holds no fragments.
int64_t TablesFromFragments(Atom& root, int64_t fileSize);

}  // namespace mp4repair
}  // namespace zor
