/*
 * Denoises a mono stream by running Speex over 480-sample blocks that may straddle frame borders.
 * SendFrame queues frames in pending_, Process reads blocks at read_pos_ and writes each result
 * back at write_pos_, and frames that are fully overwritten move to out_ for RecvFrame. Both
 * positions count from the start of the oldest pending frame and shift when it leaves. SendEof
 * pushes filler frames through the same path to release the last real ones, after which no input
 * is accepted.
 */
#include "av_toolbox/rnn_denoise_sync.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
}
#include <speex/speex_preprocess.h>

#include "av_toolbox/frame_util.h"
#include "llog.h"

namespace zor {

namespace {
constexpr int kSampleRate = 48000;

void SetFlag(SpeexPreprocessState* state, int request, int value) { speex_preprocess_ctl(state, request, &value); }
}  // namespace

RnnDenoiseSync::RnnDenoiseSync() : state_(speex_preprocess_state_init(kBlockSamples, kSampleRate)) {
  CHECK(state_ != nullptr) << "denoise state init failed";
  SetFlag(state_, SPEEX_PREPROCESS_SET_DENOISE, 1);
  SetFlag(state_, SPEEX_PREPROCESS_SET_AGC, 0);
  // Voice detection is off by default; setting it prints a library warning.
  SetFlag(state_, SPEEX_PREPROCESS_SET_DEREVERB, 0);
}

RnnDenoiseSync::~RnnDenoiseSync() { speex_preprocess_state_destroy(state_); }

// Unsuitable frames are logged and dropped, with no error returned. The sample rate isn't checked,
// so supplying 48 kHz is up to the caller.
void RnnDenoiseSync::SendFrame(const std::shared_ptr<AVFrame>& frame) {
  if (eof_) {
    LOG(3) << "send frame after send eof";
    return;
  }
  if (!frame) {
    LOG(3) << "empty audio frame";
    return;
  }
  if (frame->nb_samples < kBlockSamples) {
    LOG(3) << "samples:" << frame->nb_samples << " < " << kBlockSamples;
    return;
  }
  if (frame->format != AV_SAMPLE_FMT_S16 || frame->ch_layout.nb_channels != 1 || !frame->data[0]) {
    LOG(3) << "not s16 mono audio, format:" << frame->format << " channels:" << frame->ch_layout.nb_channels;
    return;
  }
  Queue(frame, true);
}

void RnnDenoiseSync::Queue(const std::shared_ptr<AVFrame>& frame, bool emit) {
  pending_.push_back(Pending{frame, emit});
  queued_samples_ += frame->nb_samples;
  // The first frame waits for the next one.
  if (pending_.size() > 1) Process();
}

void RnnDenoiseSync::CopyBlock(int64_t pos, int16_t* block, bool to_stream) {
  int done = 0;
  for (const auto& p : pending_) {
    const int n = p.frame->nb_samples;
    if (pos >= n) {
      pos -= n;
      continue;
    }
    auto* samples = reinterpret_cast<int16_t*>(p.frame->data[0]);
    // A block may cross frames: with 1024-sample frames and pos 960, 64 samples come from the
    // first frame and 416 from the next.
    const int count = std::min<int64_t>(n - pos, kBlockSamples - done);
    if (to_stream)
      memcpy(samples + pos, block + done, size_t(count) * sizeof(int16_t));
    else
      memcpy(block + done, samples + pos, size_t(count) * sizeof(int16_t));
    done += count;
    pos = 0;
    if (done == kBlockSamples) return;
  }
  CHECK_EQ(done, kBlockSamples);
}

// Reads whole blocks while the queued frames hold them, writing each result
// one block behind the reading; frames wholly overwritten are done.
void RnnDenoiseSync::Process() {
  int16_t block[kBlockSamples];
  while (queued_samples_ - read_pos_ >= kBlockSamples) {
    CopyBlock(read_pos_, block, false);
    read_pos_ += kBlockSamples;
    speex_preprocess_run(state_, block);
    // Each result belongs to the block before the one just read, so the first has nowhere to go.
    // From then on write_pos_ trails read_pos_ by 480, and unread input is never overwritten.
    if (first_block_) {
      first_block_ = false;
      continue;
    }
    CopyBlock(write_pos_, block, true);
    write_pos_ += kBlockSamples;
    // With two 1024-sample frames the fourth read brings write_pos_ to 1440, so the first frame
    // leaves and the positions become read 896, write 416. The 128 unread samples wait for the
    // next frame.
    while (!pending_.empty() && write_pos_ >= pending_.front().frame->nb_samples) {
      const int n = pending_.front().frame->nb_samples;
      if (pending_.front().emit) out_.push_back(pending_.front().frame);
      pending_.pop_front();
      read_pos_ -= n;
      write_pos_ -= n;
      queued_samples_ -= n;
    }
  }
}

void RnnDenoiseSync::SendEof() {
  if (eof_) return;
  if (!pending_.empty()) {
    LOG(1) << "rnndenoisesync recv eof";
    // Silence until every sent frame is overwritten (one frame when frames
    // hold at least two blocks).
    for (int i = 0; i < 3 && std::any_of(pending_.begin(), pending_.end(), [](const Pending& p) { return p.emit; });
         ++i) {
      // The filler copies the last frame's length. A lone 600-sample frame needs two: after the
      // first, only 480 of its samples are written.
      const AVFrame* last = pending_.back().frame.get();
      auto silence = NewAudioFrame(AV_CH_LAYOUT_MONO, last->sample_rate, last->nb_samples,
                                   AVSampleFormat(last->format));
      if (!silence) break;
      Queue(silence, false);
    }
  }
  eof_ = true;
}

std::shared_ptr<AVFrame> RnnDenoiseSync::RecvFrame() {
  if (out_.empty()) return nullptr;
  auto frame = out_.front();
  out_.pop_front();
  return frame;
}

}  // namespace zor
