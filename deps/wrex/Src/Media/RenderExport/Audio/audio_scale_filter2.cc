/*
 * Passes a clip's blocks through the speed filter and watches that timestamps rise on both sides.
 * One that does not rise is only logged: the block goes on and its pts becomes the mark for the
 * next comparison.
 */
#include "audio_scale_filter2.h"

#include "llog.h"

namespace wrex {

// The library filter takes the output time base first, the reverse of the order here.
AudioScaleFilter2::AudioScaleFilter2(AVRational srcTimeBase, AVRational outputTimeBase, double startSrcMs,
                                     const std::vector<zor::TimeScale>& segments)
    : filter_(std::make_shared<zor::AudioScaleFilter>(outputTimeBase, srcTimeBase)) {
  filter_->SetStartSrcTime(startSrcMs);
  filter_->SetTimeScaleConfig(segments);
}

FErrorPtr AudioScaleFilter2::Filter(const std::shared_ptr<zor::MediaSample>& block,
                                    std::vector<std::shared_ptr<zor::MediaSample>>& out) {
  if (block && block->frame) {
    const AVFrame* f = block->frame.get();
    // The > 0 test lets the first block through unchecked, and also one that follows a block at
    // pts 0.
    if (lastInputPts_ > 0 && f->pts <= lastInputPts_) {
      LOG(3) << "audio scale sent error pts less than last  pts " << f->pts << " < " << lastInputPts_ << " nb sample "
             << f->nb_samples;
    }
    lastInputPts_ = f->pts;
  }
  if (FErrorPtr e = NewWrexError(filter_->Filter(block, out))) return e;
  for (const auto& o : out) {
    if (!o || !o->frame) continue;
    if (lastOutputPts_ > 0 && o->frame->pts <= lastOutputPts_) {
      LOG(3) << "audio scale rec error pts less than last  pts " << o->frame->pts << " < " << lastOutputPts_
             << " nb sample " << o->frame->nb_samples;
    }
    lastOutputPts_ = o->frame->pts;
  }
  return kWrexNoError;
}

}  // namespace wrex
