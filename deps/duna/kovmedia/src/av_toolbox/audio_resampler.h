// Converts audio frames with libswresample and regroups them into frames of
// a fixed sample count.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

struct SwrContext;

namespace zor {

class AudioResampler {
 public:
  explicit AudioResampler(const AVRational& time_base);
  ~AudioResampler();
  AudioResampler(const AudioResampler&) = delete;
  AudioResampler& operator=(const AudioResampler&) = delete;

  // Before the first frame; unset values are taken from the input.
  void SetOutFormat(int format) { out_format_ = format; }
  void SetOutChannel(int channels, uint64_t layout) {
    out_channels_ = channels;
    out_layout_ = layout;
  }
  void SetOutSampleRate(int rate) { out_rate_ = rate; }
  void SetSampleCountEveryOutFrame(int count) { out_frame_samples_ = count; }

  // Appends every complete output frame to out; null in acts as SendEOF.
  int Convert(AVFrame* in, std::vector<std::shared_ptr<AVFrame>>& out);
  // Drains the resampler and appends the remaining samples.
  int SendEOF(std::vector<std::shared_ptr<AVFrame>>& out);

  // Flushes what the resampler holds into the FIFO.
  int PushDelayed();
  // Moves FIFO samples into output frames; final also empties a partial frame.
  int Output(std::vector<std::shared_ptr<AVFrame>>& out, bool final);

 private:
  struct Entry {
    std::shared_ptr<AVFrame> frame;
    int taken = 0;
  };

  std::shared_ptr<AVFrame> NewOutFrame(const AVFrame* props, int nb_samples) const;
  int Rebuild(const AVFrame* in, uint64_t in_layout);

  int out_format_ = -1;
  int out_channels_ = 0;
  uint64_t out_layout_ = 0;
  int out_rate_ = 0;
  int out_frame_samples_ = 0;
  SwrContext* swr_ = nullptr;
  std::list<Entry> out_frames_;
  AVRational time_base_;
  int in_format_ = 0;
  int in_rate_ = 0;
  uint64_t in_layout_ = 0;
  std::shared_ptr<AVFrame> template_;
};

}  // namespace zor
