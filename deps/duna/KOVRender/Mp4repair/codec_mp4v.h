// MPEG-4 Part 2 video samples: VOP or GOV start codes, checked by decoding when the track has a
// decoder.
#pragma once

#include "codec.h"

namespace zor {
namespace mp4repair {

// The coding type of the sample's first VOP (0 I, 1 P, 2 B, 3 S: the two bits behind its start
// code); -1 where the first `len` bytes hold no VOP start code.
int VopCodingType(const uint8_t* buf, int64_t len);
// Where the first start code that opens a picture's headers, a GOV or a VOP lies in the `len`
// bytes (a sample ends there); -1 without one.
int64_t Mpeg4StartCode(const uint8_t* buf, int64_t len);

class MP4VCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* buf, int len) override;
  MatchResult Search(const uint8_t* buf, int len, int maxscan) override;
  // Whether a sample begins at buf: a VOP or GOV, or headers in front of one that open samples of
  // the reference (cameras that repeat them at each keyframe).
  bool OpensSample(const uint8_t* buf, int64_t len) const;

 private:
  bool OpensWithHeaders(const uint8_t* buf, int64_t len) const;
  // Bytes from buf to the next sample's beginning behind the first VOP; 0 without one.
  uint32_t SampleLength(const uint8_t* buf, int len) const;
};

}  // namespace mp4repair
}  // namespace zor
