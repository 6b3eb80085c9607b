// The coding interfaces: FFmpeg's send/receive model behind two small classes.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "av_toolbox/kov_packet.h"

namespace zor {

// One packet may yield no frame or several, so input and output are separate calls; after SendEOF
// the caller keeps receiving to collect what the codec still holds.
class AbstractDecoder {
 public:
  virtual ~AbstractDecoder() = default;
  virtual int Open() = 0;
  virtual int SendPacket(const std::shared_ptr<AVPacket>& in_pkt) = 0;
  virtual int SendEOF() = 0;
  virtual int ReceiveFrame(std::shared_ptr<AVFrame>& out) = 0;
  virtual void FlushBuffer() = 0;
  virtual std::shared_ptr<AVCodecContext> GetCodecContext() = 0;
};

// Takes bare frames but hands out KOVPacket, and has no FlushBuffer, so this interface offers no
// reset between streams.
class AbstractEncoder {
 public:
  virtual ~AbstractEncoder() = default;
  virtual int Open() = 0;
  virtual int SendFrame(const std::shared_ptr<AVFrame>& in_frame) = 0;
  virtual int SendEOF() = 0;
  virtual int ReceivePacket(std::shared_ptr<KOVPacket>& out) = 0;
  virtual std::shared_ptr<AVCodecContext> GetCodecContext() = 0;
};

}  // namespace zor
