// Voice denoiser for 48 kHz mono signed 16-bit audio, in blocks of 480
// samples on the caller's thread. Frames are denoised in place and come out
// one block late, the very frames that were sent.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

struct SpeexPreprocessState_;

namespace zor {

class RnnDenoiseSync {
 public:
  static constexpr int kBlockSamples = 480;

  RnnDenoiseSync();
  ~RnnDenoiseSync();
  RnnDenoiseSync(const RnnDenoiseSync&) = delete;
  RnnDenoiseSync& operator=(const RnnDenoiseSync&) = delete;

  // Interleaved s16 mono in data[0], at least 480 samples; all frames of one
  // stream have the same sample count.
  void SendFrame(const std::shared_ptr<AVFrame>& frame);
  void SendEof();
  // The oldest finished frame, or null.
  std::shared_ptr<AVFrame> RecvFrame();

 private:
  struct Pending {
    std::shared_ptr<AVFrame> frame;
    bool emit = true;  // false for the silence that finishes the stream
  };

  void Queue(const std::shared_ptr<AVFrame>& frame, bool emit);
  void Process();
  // Copies one block between the stream at pos and block.
  void CopyBlock(int64_t pos, int16_t* block, bool to_stream);

  SpeexPreprocessState_* state_ = nullptr;
  // Frames not yet wholly overwritten, oldest first; positions count from
  // the first sample of the oldest one.
  std::deque<Pending> pending_;
  int64_t read_pos_ = 0;
  int64_t write_pos_ = 0;
  int64_t queued_samples_ = 0;
  std::deque<std::shared_ptr<AVFrame>> out_;
  bool eof_ = false;
  bool first_block_ = true;
};

}  // namespace zor
