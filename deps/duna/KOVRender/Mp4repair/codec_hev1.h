// HEVC samples: runs of length-prefixed NAL units of one picture.
#pragma once

#include "codec.h"

namespace zor {
namespace mp4repair {

class HEV1Codec : public Codec {
 public:
  MatchResult Match(const uint8_t* buf, int len) override;

 private:
  // Whether the reference's video parameter sets allow one layer only; read once per context.
  bool SingleLayer();
  const AVCodecContext* layersContext_ = nullptr;
  bool singleLayer_ = false;
};

}  // namespace mp4repair
}  // namespace zor
