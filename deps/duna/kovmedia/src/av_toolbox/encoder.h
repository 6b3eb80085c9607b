// Encoder over one codec context made by the codec-context factories.
#pragma once

#include "av_toolbox/abstract_coder.h"

namespace zor {

class Encoder : public AbstractEncoder {
 public:
  explicit Encoder(const std::shared_ptr<AVCodecContext>& ctx);
  ~Encoder() override;

  int Open() override;
  // The caller's frame is never changed; a clone goes to the codec.
  int SendFrame(const std::shared_ptr<AVFrame>& in_frame) override;
  int SendEOF() override;
  int ReceivePacket(std::shared_ptr<KOVPacket>& out) override;
  std::shared_ptr<AVCodecContext> GetCodecContext() override { return enc_ctx_; }

 private:
  std::shared_ptr<AVCodecContext> enc_ctx_;
  AVPacket* bufferPkt_ = nullptr;
};

}  // namespace zor
