// Encoder over one codec context made by the codec-context factories.
#pragma once

#include <functional>

#include "av_toolbox/abstract_coder.h"

namespace zor {

struct EncoderWorker;

class Encoder : public AbstractEncoder {
 public:
  explicit Encoder(const std::shared_ptr<AVCodecContext>& ctx);
  ~Encoder() override;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  int Open() override;
  // The caller's frame is never changed; a clone goes to the codec.
  int SendFrame(const std::shared_ptr<AVFrame>& in_frame) override;
  int SendEOF() override;
  int ReceivePacket(std::shared_ptr<KOVPacket>& out) override;
  std::shared_ptr<AVCodecContext> GetCodecContext() override { return enc_ctx_; }

  // Any thread, for an output that is given up. The encoder of this context
  // stops waiting for its codec: a call in progress returns AVERROR_EXIT at
  // once and so does every later call, without touching the codec. The frame
  // still in the codec finishes on the encoder's own thread, which also closes
  // the codec once the encoder is gone; nothing of it reaches the caller, and
  // a call posted but not begun never reaches the codec. A VideoToolbox
  // encoder's session drops the frames it holds instead of encoding them.
  static void Abandon(const AVCodecContext* ctx);
  // Waits for the threads of destroyed, abandoned encoders (also at exit).
  static void JoinAbandoned();
  // For tests: runs on the encoder's thread before each frame enters a codec.
  static void SetFrameHookForTest(std::function<void(const AVCodecContext&)> hook);

 private:
  // Runs the call on the encoder's thread; AVERROR_EXIT once abandoned.
  int Run(std::function<int(AVCodecContext*, AVPacket*)> call);
  // Sends the frame (null: the end) and takes the packets then ready.
  int Send(const std::shared_ptr<AVFrame>& frame);

  std::shared_ptr<AVCodecContext> enc_ctx_;
  std::shared_ptr<EncoderWorker> worker_;
};

}  // namespace zor
