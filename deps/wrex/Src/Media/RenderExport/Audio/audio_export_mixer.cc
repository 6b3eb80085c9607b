/*
 * Passes export-audio blocks through until a clip is due, then mixes the clip's file into them
 * until the clip is over. MixSample drives this: InitReader opens the first due clip and builds an
 * AudioMixer2 for it, later blocks go into that mixer with as much clip audio as they need, and
 * SendEOF drains and drops it. Passed and mixed blocks gather in pendingSamples_ until
 * GetMixedSamples empties it. A null reader_ means that no clip is playing, and a failure stays in
 * error_, which MixSample then returns at once.
 */
#include "audio_export_mixer.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "av_toolbox/frame_util.h"
#include "compare.h"
#include "llog.h"
#include "sample_time.h"

namespace wrex {

// The list is copied but the clips are shared, so what InitReader changes in a looping clip
// changes the caller's object too.
AudioExportMixer::AudioExportMixer(const std::vector<std::shared_ptr<ExportBGMClip>>& clips,
                                   const std::shared_ptr<AudioSampleInfo>& outputInfo, double bgmWeight)
    : bgmWeight_(bgmWeight), clips_(clips.begin(), clips.end()), outputInfo_(outputInfo), name_("BgmMixer"),
      clipCount_(int(clips.size())) {}

AudioExportMixer::AudioExportMixer(const std::vector<std::shared_ptr<AudioEffectClip>>& clips,
                                   const std::shared_ptr<AudioSampleInfo>& outputInfo)
    : bgmWeight_(1.0), clips_(clips.begin(), clips.end()), outputInfo_(outputInfo), name_("AudioEffectMixer"),
      clipCount_(int(clips.size())) {}

FErrorPtr AudioExportMixer::MixSample(const std::shared_ptr<zor::MediaSample>& block) {
  if (error_) return error_;
  CHECK(block != nullptr) << " MixSample sample null";
  const AVRational tb = outputInfo_->timeBase;
  const double t = GetMediaTime(block);
  SetPtsFromMediaTime(block, tb);

  if (!reader_) {
    if ((error_ = InitReader(t))) return error_;
    if (!reader_) {
      // Passed blocks keep their place behind mixed ones, because SendEOF drains the mixer before
      // it clears reader_.
      pendingSamples_.push_back(block);
      lastInputAudioMediaMs_ = t;
      return kWrexNoError;
    }
  }
  if ((error_ = mixer_->SendMediaSample(exportInputIndex_, block))) return error_;
  const double exportEndMs = t + GetAudioSampleCnt(block) * 1000 / outputInfo_->sampleRate;
  exportEndMs_ = exportEndMs;

  if (clipRead_) {
    // The whole clip is in the mixer: end it once the export audio has caught up with it.
    GetSamples();
    if (ClipPlayed(exportEndMs)) SendEOF();
  } else if (greate(readerLastMediaMs_, t)) {
    // The clip already has a block that starts after this one, so the mixer only needs draining.
    GetSamples();
  } else {
    // Read the clip until it runs at most one block ahead of the export audio.
    do {
      std::shared_ptr<zor::MediaSample> clipBlock;
      if ((error_ = reader_->NextSample(clipBlock))) return error_;
      if (!clipBlock) {
        // What was read ahead of this block is still to be mixed with the export audio to come.
        clipRead_ = true;
        if (ClipPlayed(exportEndMs)) SendEOF();
        break;
      }
      AVFrame* f = clipBlock->frame.get();
      if (firstReaderSample_) {
        firstReaderPts_ = f->pts;
        firstReaderSample_ = false;
      }
      // Counts from the file's first block, so the clip begins at clipStartPts_ wherever in the
      // file reading started. With a 1/44100 time base, a start at 2000 ms is 88200; a block 4410
      // ticks after the first gets 92610, which is 2100000 in microseconds.
      f->pts = av_rescale_q(clipStartPts_ + (f->pts - firstReaderPts_), readerTimeBase_, tb);
      readerLastMediaMs_ = PtsToMs(f->pts, tb);
      // The frame still has the file's own rate here, since the mixer resamples it later: 1024
      // samples last 23.2 ms at 44100 Hz.
      clipEndMediaMs_ = readerLastMediaMs_ + f->nb_samples * 1000.0 / f->sample_rate;
      if ((error_ = mixer_->SendMediaSample(clipInputIndex_, clipBlock))) return error_;
      GetSamples();
    } while (lessEqual(readerLastMediaMs_, t));
  }
  lastInputAudioMediaMs_ = t;
  return kWrexNoError;
}

FErrorPtr AudioExportMixer::InitReader(double mediaMs) {
  auto due = std::find_if(clips_.begin(), clips_.end(), [&](const std::shared_ptr<ExportAudioClip>& c) {
    return less(c->pos, 0) || lessEqual(c->pos, mediaMs);
  });
  if (due == clips_.end()) return kWrexNoError;
  const std::shared_ptr<ExportAudioClip> clip = *due;

  if (auto effect = std::dynamic_pointer_cast<AudioEffectClip>(clip)) {
    if (FErrorPtr e = InitReaderInternal(mediaMs, clip, effect->weight_)) return e;
    clips_.erase(due);
    LOG(1) << " init audioeffect reader rest clip size " << clips_.size();
    return kWrexNoError;
  }

  if (FErrorPtr e = InitReaderInternal(mediaMs, clip, bgmWeight_)) return e;
  auto dunaClip = std::dynamic_pointer_cast<ExportBGMClip>(clip);
  CHECK(dunaClip != nullptr) << " dynamic bgm clip null";
  if (dunaClip->loop) {
    // A looping clip stays in clips_, so IsMixerFinish never becomes true once it has started. Its
    // negative pos makes it due again at the first block after SendEOF, and its fades are applied
    // anew on every pass.
    if (clips_.size() > 1) LOG(3) << " error bgm loop with multi bgm";
    // The next pass plays the whole file, as soon as this one ends.
    dunaClip->pos = -1;
    dunaClip->start = 0;
    dunaClip->end = dunaClip->total;
  } else {
    if (clipCount_ == 1) LOG(3) << " one bgm without loop";
    clips_.erase(due);
  }
  LOG(1) << " init bgm reader rest bgm clip size " << clips_.size();
  return kWrexNoError;
}

FErrorPtr AudioExportMixer::InitReaderInternal(double mediaMs, const std::shared_ptr<ExportAudioClip>& clip,
                                               double weight) {
  auto reader = std::make_shared<AudioReader>(clip->url, clip->start, clip->end);
  if (FErrorPtr e = reader->Init()) return e;

  const AudioSampleInfo& out = *outputInfo_;
  auto mixer = std::make_shared<AudioMixer2>(name_);
  mixer->SetAudioSampleInfo(out.sampleRate, out.sampleFormat, out.channelLayout);
  mixer->SetSamplePerCnt(kExportAudioBlockSamples);
  mixer->SetOutputTimeBase(out.timeBase);
  exportInputIndex_ = mixer->AddInput(out.timeBase, out.sampleRate, out.sampleFormat, out.channelLayout, 1 - weight, -1);
  clipInputIndex_ = mixer->AddInput(out.timeBase, out.sampleRate, out.sampleFormat, out.channelLayout, weight, clip->vol);
  // This fade is given in samples on the output timeline: a clip starting at 2000 ms with a 1000
  // ms fade-in gets start 96000 and duration 48000 at 48 kHz.
  if (greate(clip->fadin, 0)) {
    mixer->SetInputAfadeValue({AfadeValue{clipInputIndex_, false, true, out.sampleRate * mediaMs / 1000,
                                          out.sampleRate * clip->fadin / 1000}});
  }
  if (greate(clip->fadout, 0)) {
    // A clip played to its file's end lasts total - start.
    const double played = clip->end > 0 ? clip->end - clip->start : clip->total - clip->start;
    // Seconds on the output timeline. A clip from 5000 to 15000 ms that starts at 2000 ms ends at
    // 12 s; a 3000 ms fade-out then starts at 9 s and fadeOutEndMs_ is 12000.
    const double passEnd = (played + mediaMs) / 1000;
    mixer->SetOutputAfadeValue(std::make_shared<AfadeValue>(
        AfadeValue{0, true, false, passEnd - clip->fadout / 1000, clip->fadout / 1000}));
    fadeOutEndMs_ = passEnd * 1000;
  } else {
    fadeOutEndMs_ = -1;
  }
  if (FErrorPtr e = mixer->Init()) return e;

  // Set only after both Init calls have succeeded, so a clip that fails to open never counts as
  // playing.
  reader_ = reader;
  mixer_ = mixer;
  readerTimeBase_ = reader->GetAudioTrack()->timeBase;
  firstReaderSample_ = true;
  clipStartPts_ = MsToPts(mediaMs, readerTimeBase_);
  readerLastMediaMs_ = -1;
  clipEndMediaMs_ = mediaMs;
  clipRead_ = false;
  return kWrexNoError;
}

// The output fade-out silences the export audio too once it has ended: the clip's
// decoded tail past it is not waited for.
bool AudioExportMixer::ClipPlayed(double exportEndMs) const {
  if (!less(exportEndMs, clipEndMediaMs_)) return true;
  return !less(fadeOutEndMs_, 0) && !less(exportEndMs, fadeOutEndMs_);
}

// amix stops mixing once an ended input other than the first runs dry, and drops
// what the first still holds: silence after the clip's end keeps the export
// audio received so far in the mix.
FErrorPtr AudioExportMixer::PadClipInput(double untilMs) {
  if (!greate(untilMs, clipEndMediaMs_)) return kWrexNoError;
  const AudioSampleInfo& out = *outputInfo_;
  // Rounded up so that the silence never ends before untilMs. A gap of 10 ms at 48 kHz takes 480
  // samples.
  const int count = int(std::ceil((untilMs - clipEndMediaMs_) * out.sampleRate / 1000));
  auto silence = zor::NewAudioFrame(uint64_t(out.channelLayout), out.sampleRate, count, out.sampleFormat);
  CHECK(silence != nullptr) << "silence allocation failed";
  silence->pts = MsToPts(clipEndMediaMs_, out.timeBase);
  return mixer_->SendMediaSample(clipInputIndex_, std::make_shared<zor::MediaSample>(silence));
}

void AudioExportMixer::GetSamples() {
  if (!mixer_) return;
  std::vector<std::shared_ptr<zor::MediaSample>> mixed;
  mixer_->GetMixedSamples(mixed);
  pendingSamples_.insert(pendingSamples_.end(), mixed.begin(), mixed.end());
}

void AudioExportMixer::GetMixedSamples(std::vector<std::shared_ptr<zor::MediaSample>>& out) {
  const AVRational tb = outputInfo_->timeBase;
  for (const auto& block : pendingSamples_) {
    const double m = PtsToMs(block->frame->pts, tb);
    // Judged against the start of the last block received, with half a millisecond of tolerance.
    // When a mix ends before the clip's audio does, this keeps the clip's tail from overlapping
    // the export blocks that follow.
    if (lessEqual(m, lastInputAudioMediaMs_ + 0.5)) {
      // Mixed blocks arrive with their raw pts as media time, so it is replaced by milliseconds
      // here.
      SetMediaTime(block, m);
      out.push_back(block);
    } else {
      // Clip audio past the end of the export audio.
      LOG(3) << name_ << " skip large get sample pts :" << block->frame->pts << " media time " << m
             << " lastInputAudioMediaMs_ " << lastInputAudioMediaMs_ << " nb_sample size " << block->frame->nb_samples;
    }
  }
  pendingSamples_.clear();
}

// Does nothing when no clip is playing. Padding must come before the mixer's end of input, and
// draining before the mixer is dropped; clearing reader_ then lets the next block look for another
// clip.
FErrorPtr AudioExportMixer::SendEOF() {
  if (!mixer_) return kWrexNoError;
  if ((error_ = PadClipInput(exportEndMs_))) return error_;
  if ((error_ = mixer_->SendEOF())) return error_;
  GetSamples();
  mixer_ = nullptr;
  reader_ = nullptr;
  return kWrexNoError;
}

}  // namespace wrex
