// Decoder over one codec context made by the codec-context factories.
#pragma once

#include <cstdint>

#include "av_toolbox/abstract_coder.h"

namespace zor {

// Open comes first, then SendPacket and ReceiveFrame take turns; SendEOF brings out the last
// frames, and FlushBuffer readies the decoder for packets from another position.
class Decoder : public AbstractDecoder {
 public:
  explicit Decoder(const std::shared_ptr<AVCodecContext>& ctx);
  ~Decoder() override;

  int Open() override;
  int SendPacket(const std::shared_ptr<AVPacket>& in_pkt) override;
  int SendEOF() override;
  int ReceiveFrame(std::shared_ptr<AVFrame>& out) override;
  void FlushBuffer() override;
  std::shared_ptr<AVCodecContext> GetCodecContext() override { return dec_ctx_; }

 private:
  void FillAudioTimestamp(AVFrame* frame);

  std::shared_ptr<AVCodecContext> dec_ctx_;
  // Cleared by FlushBuffer, so the key-frame warning applies again to the next packet.
  bool first_packet_sent_ = false;
  int64_t next_audio_pts_ = AV_NOPTS_VALUE;  // in the context's pkt_timebase
  bool audio_pts_started_ = false;
  bool qsv_gpu_copy_ = false;
  // Zero or less makes Open ask for 10 surfaces.
  int32_t cuvid_surfaces_ = 0;
};

}  // namespace zor
