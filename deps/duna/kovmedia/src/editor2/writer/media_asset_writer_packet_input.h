// Writer input whose stream takes the packets another input's encoder made:
// a second file carries the same encoded stream without encoding it again.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "editor2/writer/media_asset_writer_input.h"

namespace zor {

class MediaAssetWriterPacketInput : public AbstractMediaAssetWriterInput {
 public:
  // The stream is described by `codec`, an open encoder's context that stays
  // open while packets come; the packets' timestamps are in `timebase`.
  MediaAssetWriterPacketInput(std::shared_ptr<AVCodecContext> codec, AVRational timebase);

  std::shared_ptr<Error> Init(const std::shared_ptr<Muxer>& muxer) override;
  // A reference of its own to the packet's data goes to the muxer.
  std::shared_ptr<Error> WritePacket(const AVPacket& packet);
  std::shared_ptr<Error> Flush() override { return nullptr; }

 private:
  std::shared_ptr<AVCodecContext> codec_;
  AVRational timebase_;
  std::shared_ptr<Muxer> muxer_;
  int streamIndex_ = -1;
};

}  // namespace zor
