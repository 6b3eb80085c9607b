/*
 * Decodes the first audio track of a file block by block and stamps each block with its source
 * time. Init opens the file and ends in an accurate Seek, which itself reads through NextSample
 * and parks the first wanted block in pendingSample_. The following NextSample hands that block
 * out before it decodes more. Seek and NextSample rely on the track, reader and output made by
 * Init, so Init has to succeed first.
 */
#include "audio_reader.h"

#include "compare.h"
#include "editor2/reader/media_asset_reader_frame_output.h"
#include "llog.h"
#include "sample_time.h"

namespace wrex {

AudioReader::AudioReader(const std::string& url, double startMs, double endMs)
    : url_(url), srcStartMs_(startMs), srcEndMs_(endMs) {}

FErrorPtr AudioReader::Init() {
  asset_ = std::make_shared<zor::MediaAsset>(url_, 0);
  if (auto e = asset_->Load()) {
    LOG(3) << "asset load failed ~~~~";
    return NewWrexError(e);
  }
  const auto tracks = asset_->TracksWithMediaType(AVMEDIA_TYPE_AUDIO);
  if (tracks.empty()) {
    LOG(1) << "asset can not find audio track ~~~~";
    // Code 0 as before: callers compare the pointer.
    return NewWrexError(0, "no audio tracks", "AudioReader");
  }
  audioTrack_ = tracks.front();
  reader_ = std::make_shared<zor::MediaAssetReader>(asset_);
  output_ = std::make_shared<zor::MediaAssetReaderFrameOutput>(audioTrack_, zor::OutputSettings(), nullptr);
  reader_->AddOutput(output_);
  if (auto e = reader_->StartReading()) {
    LOG(3) << "start reader audio failed ~~~~";
    return NewWrexError(e);
  }
  return Seek(srcStartMs_, true);
}

FErrorPtr AudioReader::Seek(double ms, bool accurate) {
  pendingSample_ = nullptr;
  const int64_t target = MsToPts(ms, audioTrack_->timeBase);
  // A block of AAC or MP3 overlaps the one before it: decoded without that packet the first block
  // kept fades in from silence (at a file's start, behind the encoder's priming packet). An
  // accurate seek starts one codec frame earlier; the blocks before ms are dropped below.
  const int frameSize = audioTrack_->codecpar ? audioTrack_->codecpar->frame_size : 0;
  const int64_t preroll = accurate && frameSize > 0 && audioTrack_->sampleRate > 0
                              ? av_rescale_q(frameSize, AVRational{1, audioTrack_->sampleRate}, audioTrack_->timeBase)
                              : 0;
  std::shared_ptr<zor::Error> e = preroll > 0 ? reader_->Seek(audioTrack_->streamIndex, target - preroll, 1) : nullptr;
  // Seeks to the target itself when there is no preroll or when the earlier position could not be
  // reached.
  if (preroll <= 0 || e) e = reader_->Seek(audioTrack_->streamIndex, target, 1);
  if (e) {
    LOG(3) << "seek audio failed ~~~~";
    return NewWrexError(e);
  }
  if (!accurate) return kWrexNoError;
  for (;;) {
    std::shared_ptr<zor::MediaSample> sample;
    if (FErrorPtr e = NextSample(sample)) return e;
    if (!sample) {
      LOG(3) << " seek acurrate eof srcMs " << ms;
      return kWrexNoError;
    }
    // Blocks are dropped whole, not trimmed, so the first one kept may start after ms: with
    // 1024-sample blocks at 48 kHz and ms = 30, those at 0 and 21.33 go and the one at 42.67
    // stays.
    if (greateEqual(sample->meta->srcTimeMs, ms)) {
      pendingSample_ = sample;
      return kWrexNoError;
    }
  }
}

FErrorPtr AudioReader::NextSample(std::shared_ptr<zor::MediaSample>& out) {
  out = nullptr;
  if (pendingSample_) {
    out = pendingSample_;
    pendingSample_ = nullptr;
    return kWrexNoError;
  }
  std::shared_ptr<zor::MediaSample> sample;
  if (auto e = output_->NextSample(sample)) {
    LOG(3) << "next audio sample fail";
    return NewWrexError(e);
  }
  if (!sample || !sample->frame) return kWrexNoError;
  const double s = PtsToMs(sample->frame->pts, audioTrack_->timeBase);
  // Only the block's start is compared, so a block that begins before the end is given out whole
  // and may run past it.
  if (srcEndMs_ > 0 && greate(s, srcEndMs_)) return kWrexNoError;
  SetMediaTime(sample, s);
  SetSrcTime(sample, s);
  SetSrcProgressTime(sample, s);
  out = sample;
  return kWrexNoError;
}

}  // namespace wrex
