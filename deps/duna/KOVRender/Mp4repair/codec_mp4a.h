// AAC samples: the length is what one decode call consumes.
#pragma once

#include <memory>

#include "codec.h"

namespace zor {
struct KOVPacket;
namespace mp4repair {

class MP4ACodec : public Codec {
 public:
  MP4ACodec();
  void ResetPacket();
  void Clear() override;
  void ResetState() override;
  MatchResult Match(const uint8_t* buf, int len) override;
  MatchResult Search(const uint8_t* buf, int len, int maxscan) override;

 private:
  int DecodeOnce();

  std::shared_ptr<AVFrame> frame;
  std::shared_ptr<KOVPacket> packet;  // data points into the scan buffer; size = bytes not yet consumed
};

}  // namespace mp4repair
}  // namespace zor
