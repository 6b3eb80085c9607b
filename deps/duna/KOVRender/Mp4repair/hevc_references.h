// The pictures an HEVC picture refers to, read from its first slice header up to its reference
// picture set, against the pictures kept before it: whether it refers to one that is not kept.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "parameter_sets.h"

namespace zor {
namespace mp4repair {

// A short-term reference picture set: the count differences of the pictures before (negative) and
// after the picture that it keeps, and whether the picture itself may refer to each.
struct HevcShortTermSet {
  std::vector<int32_t> before, after;
  std::vector<bool> beforeUsed, afterUsed;
};

class HevcReferences {
 public:
  // The parameter sets of a decoder configuration record (hvcC payload); later ones carried in band
  // replace those of their id.
  HevcReferences(const uint8_t* record, int64_t size);

  // The next IRAP picture kept opens a coded sequence of its own (its count starts again).
  void Restart();
  // The picture of `size` bytes at sample (4-byte length-prefixed units) is kept: the pictures it
  // keeps for reference and itself are those later ones may refer to. A picture whose slice header
  // cannot be read leaves them unknown up to the next IRAP picture.
  void Keep(const uint8_t* sample, int64_t size);
  // Whether the picture, were it kept next, refers to one that the pictures kept do not hold: one of
  // its reference picture lists (or, where they cannot be told, of the pictures its set lets it
  // refer to). False where that is not known, and for a leading picture of an IRAP picture that
  // opened a coded sequence (it is left out).
  bool RefersToLost(const uint8_t* sample, int64_t size);

 private:
  struct Sps {
    int32_t pocLsbBits = 0;
    bool separateColourPlanes = false, chroma = false, sampleOffsets = false, temporalMvp = false;
    std::vector<HevcShortTermSet> sets;
    bool longTerm = false;
    std::vector<int32_t> longTermLsb;
    std::vector<bool> longTermUsed;
  };
  struct Pps {
    uint32_t sps = 0;
    bool outputFlag = false;
    int extraBits = 0;
    uint32_t listSizes[2] = {1, 1};
    // Whether the set's lists can be told (its fields up to the list modification flag read).
    bool listsRead = false;
    bool listsModified = false;
  };
  // A picture that one refers to: its count, or where `lsbOnly` (long-term) the count's low bits.
  struct Ref {
    int32_t poc = 0;
    bool lsbOnly = false;
  };
  // What a picture's first slice header tells: its type, sub-layer and count, the pictures it keeps
  // for reference, and those its reference picture lists hold.
  struct Picture {
    int type = -1, temporal = 0;
    int32_t poc = 0;
    bool irap = false;
    std::vector<Ref> kept, used;
    int32_t lsbMask = 0;
  };

  void TakeSets(const uint8_t* sample, int64_t size);
  void TakeSet(const NalUnit& unit);
  // Reads the picture's first slice header; false where it cannot.
  bool Read(const uint8_t* sample, int64_t size, Picture* picture);
  bool Held(const Picture& picture, const Ref& ref) const;

  std::map<uint32_t, Sps> sps_;
  std::map<uint32_t, Pps> pps_;
  // Counts of the pictures kept that later ones may refer to, and the last kept of sub-layer 0
  // that is a reference and no leading picture (whose count the next counts go on from).
  std::vector<int32_t> held_;
  int32_t prevTid0_ = 0;
  bool known_ = false;
  bool restart_ = true;
  // The last IRAP picture kept opened a coded sequence: its skipped leading pictures are not judged.
  bool raslSkipped_ = false;
};

}  // namespace mp4repair
}  // namespace zor
