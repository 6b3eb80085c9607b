// Apple Lossless samples: the length is the frame's length in bits.
#pragma once

#include <vector>

#include "codec.h"

namespace zor {
namespace mp4repair {

class ALACCodec : public Codec {
 public:
  ~ALACCodec() override;
  MatchResult Match(const uint8_t* buf, int len) override;
  // Whether a frame of the reference's channels may begin at buf: its first element is the one
  // its channel count opens with, and the header's unused bits are clear (few other bytes are).
  bool HeadFits(const uint8_t* buf, int len) const;
  // The length of a whole frame at buf that decodes with another sample size or channel count
  // (mono or stereo) than the reference's and not with the reference's own; 0 for other bytes.
  int64_t FrameOfAnotherKind(const uint8_t* buf, int len);
  // The length of a whole frame of the reference's own kind at buf; 0 for other bytes.
  int64_t FrameOfItsKind(const uint8_t* buf, int len);

 private:
  // Opened decoders of the other kinds, made on first use.
  std::vector<AVCodecContext*> otherKinds_;
  bool otherKindsMade_ = false;
};

}  // namespace mp4repair
}  // namespace zor
