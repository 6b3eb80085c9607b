/*
 * Converts audio frames to one output format, layout and rate, and cuts the result into frames of
 * a fixed size when one is set. Each input passes through swresample into a FIFO, from which
 * Output copies samples once enough have gathered. Timestamps come from the input's own, less the
 * delay held inside the resampler. When the input's properties change, the old resampler is
 * drained into the same FIFO before a new one is built, so its last samples keep their place. A
 * stream has to end with a null frame or SendEOF, or its tail stays behind.
 */
#include "av_toolbox/audio_resampler.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/common.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "av_toolbox/av_error.h"
#include "av_toolbox/frame_util.h"
#include "llog.h"

namespace zor {

namespace {

// Samples converted to time-base units, rounded toward zero.
int64_t SamplesToTime(int64_t samples, int rate, const AVRational& tb) {
  // At 48000 Hz with a 1/1000 base, 1024 samples give 1024 * 1000 / 48000 = 21.
  return samples * tb.den / (int64_t(rate) * tb.num);
}

}  // namespace

AudioResampler::AudioResampler(const AVRational& time_base) : time_base_(time_base), template_(NewAVFrame()) {}

AudioResampler::~AudioResampler() { swr_free(&swr_); }

// Props are copied first because they include the source's sample rate, which the output rate must
// then replace. Null means the layout or the buffer could not be set up.
std::shared_ptr<AVFrame> AudioResampler::NewOutFrame(const AVFrame* props, int nb_samples) const {
  auto frame = NewAVFrame();
  av_frame_copy_props(frame.get(), props);
  frame->format = out_format_;
  frame->sample_rate = out_rate_;
  frame->nb_samples = nb_samples;
  if (av_channel_layout_from_mask(&frame->ch_layout, out_layout_) < 0) return nullptr;
  if (av_frame_get_buffer(frame.get(), 32) < 0) return nullptr;
  return frame;
}

// The in_* fields are recorded only on success; after a failure swr_ is null, so the next Convert
// tries again.
int AudioResampler::Rebuild(const AVFrame* in, uint64_t in_layout) {
  swr_free(&swr_);
  // A mask of 0 (channels of no known layout) leaves a layout swr refuses.
  AVChannelLayout out_ch{}, in_ch{};
  av_channel_layout_from_mask(&out_ch, out_layout_);
  av_channel_layout_from_mask(&in_ch, in_layout);
  int ret = swr_alloc_set_opts2(&swr_, &out_ch, AVSampleFormat(out_format_), out_rate_, &in_ch,
                                AVSampleFormat(in->format), in->sample_rate, 0, nullptr);
  // A downmix to float sums channels past full scale unless its matrix is kept within it, as for integers.
  if (ret >= 0) ret = av_opt_set_double(swr_, "rematrix_maxval", 1.0, 0);
  if (ret >= 0) ret = swr_init(swr_);
  if (ret < 0) {
    LOG(3) << "swr init failed, " << FFmpegErrorToString(ret);
    swr_free(&swr_);
    return ret;
  }
  in_format_ = in->format;
  in_layout_ = in_layout;
  in_rate_ = in->sample_rate;
  return 0;
}

int AudioResampler::Convert(AVFrame* in, std::vector<std::shared_ptr<AVFrame>>& out) {
  if (!in) return SendEOF(out);
  const uint64_t in_layout = ChannelLayoutMask(in->ch_layout);
  // Values left unset are fixed by the first input, so later inputs of another format are
  // converted to the first one's.
  if (out_format_ == -1) out_format_ = in->format;
  if (out_channels_ == 0 || out_layout_ == 0) {
    out_channels_ = in->ch_layout.nb_channels;
    out_layout_ = in_layout;
  }
  if (out_rate_ == 0) out_rate_ = in->sample_rate;

  // A change drains the old resampler first, timed by the previous input.
  if (!swr_ || in->format != in_format_ || in_layout != in_layout_ || in->sample_rate != in_rate_) {
    PushDelayed();
    int ret = Rebuild(in, in_layout);
    if (ret < 0) return ret;
  }
  // Keeps the input's properties without its samples, so PushDelayed can time and shape the tail
  // after the input frame is gone.
  av_frame_unref(template_.get());
  av_frame_copy_props(template_.get(), in);
  template_->format = in->format;
  template_->sample_rate = in->sample_rate;
  av_channel_layout_copy(&template_->ch_layout, &in->ch_layout);
  template_->nb_samples = in->nb_samples;

  int64_t pts = in->pts;
  // Read before swr_convert, which changes it: the first samples out are older than this input.
  // With 48 samples held at 48000 Hz and a millisecond base, pts 100 becomes 99.
  const int64_t delay = swr_get_delay(swr_, out_rate_);
  if (pts != AV_NOPTS_VALUE && delay > 0) pts -= SamplesToTime(delay, out_rate_, time_base_);

  // swr_get_out_samples gives an upper bound, so nb_samples is cut to the real count after the
  // conversion.
  auto dst = NewOutFrame(in, swr_get_out_samples(swr_, in->nb_samples));
  if (!dst) return AVERROR(ENOMEM);
  int outSamples = swr_convert(swr_, dst->extended_data, dst->nb_samples,
                               const_cast<const uint8_t**>(in->extended_data), in->nb_samples);
  if (outSamples < 0) {
    LOG(3) << "swr convert met error, " << FFmpegErrorToString(outSamples);
    return outSamples;
  }
  CHECK_OP(outSamples, dst->nb_samples, <=);
  dst->nb_samples = outSamples;
  dst->pts = pts;
  out_frames_.push_back(Entry{dst, 0});
  return Output(out, false);
}

int AudioResampler::PushDelayed() {
  if (!swr_ || template_->sample_rate <= 0 || template_->nb_samples <= 0) return 0;
  const int64_t delay = swr_get_delay(swr_, out_rate_);
  if (delay <= 0) return 0;
  auto dst = NewOutFrame(template_.get(), int(delay));
  if (!dst) return AVERROR(ENOMEM);
  int result = swr_convert(swr_, dst->extended_data, dst->nb_samples, nullptr, 0);
  if (result < 0) {
    LOG(3) << "swr convert met error, " << FFmpegErrorToString(result);
    return result;
  }
  CHECK_OP(result, dst->nb_samples, <=);
  dst->nb_samples = result;
  // The tail ends where the last input ended: at 48000 Hz in milliseconds, pts 1000 plus 21 for
  // 1024 input samples less 10 for 480 drained ones gives 1011.
  if (template_->pts != AV_NOPTS_VALUE) {
    dst->pts = template_->pts + SamplesToTime(template_->nb_samples, template_->sample_rate, time_base_) -
               SamplesToTime(result, out_rate_, time_base_);
  }
  if (result > 0) out_frames_.push_back(Entry{dst, 0});
  return 0;
}

int AudioResampler::Output(std::vector<std::shared_ptr<AVFrame>>& out, bool final) {
  if (out_frame_samples_ <= 0) {
    for (auto& e : out_frames_) out.push_back(e.frame);
    out_frames_.clear();
    return 0;
  }
  int64_t available = 0;
  for (const auto& e : out_frames_) available += e.frame->nb_samples - e.taken;
  // The frames' layout decides their planes.
  const int channels = av_popcount64(out_layout_);
  const bool planar = av_sample_fmt_is_planar(AVSampleFormat(out_format_)) && channels > 1;
  const int planes = planar ? channels : 1;
  // Bytes per sample in one plane: packed 16-bit stereo gives 4 / 1, planar float stereo 8 / 2,
  // both 4.
  const int sample_bytes = av_samples_get_buffer_size(nullptr, channels, 1, AVSampleFormat(out_format_), 1) / planes;

  // With 1024 per frame and two entries of 700, the first frame takes 700 and 324; the remaining
  // 376 wait, or leave as a short frame when final is set.
  while (available >= out_frame_samples_ || (final && available > 0)) {
    const Entry& oldest = out_frames_.front();
    const int count = int(std::min<int64_t>(available, out_frame_samples_));
    auto frame = NewOutFrame(oldest.frame.get(), count);
    if (!frame) return AVERROR(ENOMEM);
    // Read before the copy loop, which may pop this entry and leave oldest dangling.
    if (oldest.frame->pts != AV_NOPTS_VALUE)
      frame->pts = oldest.frame->pts + SamplesToTime(oldest.taken, out_rate_, time_base_);
    int filled = 0;
    while (filled < count) {
      CHECK_EQ(out_frames_.empty(), false);
      Entry& e = out_frames_.front();
      const int n = std::min(e.frame->nb_samples - e.taken, count - filled);
      for (int p = 0; p < planes; ++p) {
        memcpy(frame->extended_data[p] + size_t(filled) * sample_bytes,
               e.frame->extended_data[p] + size_t(e.taken) * sample_bytes, size_t(n) * sample_bytes);
      }
      filled += n;
      e.taken += n;
      if (e.taken >= e.frame->nb_samples) out_frames_.pop_front();
    }
    available -= count;
    out.push_back(frame);
  }
  return 0;
}

int AudioResampler::SendEOF(std::vector<std::shared_ptr<AVFrame>>& out) {
  PushDelayed();
  Output(out, true);
  return 0;
}

}  // namespace zor
