/*
 * Wraps one video decoder so that a packet goes in and at most one frame comes out. Packets are
 * recorded in packetInfoCache_ and discarded_ before decoding, and frames are matched against both
 * afterwards, first to drop those the container cuts and then to restore source position and key
 * flag. Init has to succeed before decoding starts. Flush clears both records along with the
 * decoder, so that entries from before a seek cannot match frames after it.
 */
#include "single_reader_frame_output.h"

#include "codec/track_decoder_settings.h"
#include "llog.h"

namespace wrex {

using K = zor::OutputSettingKey;

SingleReaderFrameOutput::SingleReaderFrameOutput(const std::shared_ptr<zor::MediaAssetTrack>& track,
                                                 const zor::OutputSettings& settings)
    : settings_(settings) {
  if (track->codecId == AV_CODEC_ID_HEVC) LOG(1) << " h265 reader frameoutput";
  zor::ApplyTrackToDecoderSettings(*track, settings_);
  auto fix = settings_.find(K::kFixOutputKeyFrame);
  if (fix != settings_.end()) {
    fixOutputKeyFrame_ = zor::any_cast<bool>(fix->second);
    LOG(1) << "fix output key frame field: " << (fixOutputKeyFrame_ ? "yes" : "no");
  }
  decoder_ = std::make_unique<zor::FFmpegDecoder>();
}

SingleReaderFrameOutput::ErrorPtr SingleReaderFrameOutput::Init() {
  if (initialized_) return initError_;
  ErrorPtr r = decoder_->Open(settings_);
  if (r) {
    LOG(3) << " SingleReaderFrameOutput decoder open fail";
    auto hw = settings_.find(K::kEnableVideoHwaccel);
    // A missing setting counts as enabled, so only an explicit false rules out the retry. The
    // retry uses a new decoder, and the changed value stays in settings_, where Settings() reports
    // it.
    if (hw == settings_.end() || zor::any_cast<bool>(hw->second)) {
      LOG(2) << "init hwaccel decoder failed, retry with disabling hwaccel";
      settings_[K::kEnableVideoHwaccel] = false;
      decoder_ = std::make_unique<zor::FFmpegDecoder>();
      r = decoder_->Open(settings_);
    }
  }
  initError_ = r;
  initialized_ = true;
  return r;
}

SingleReaderFrameOutput::ErrorPtr SingleReaderFrameOutput::DecodePacket(const SamplePtr& packet, SamplePtr& out,
                                                                        bool sendEof) {
  std::shared_ptr<AVPacket> coded;
  if (packet) {
    coded = packet->packet;
    // Has to come before decoding, since a decoder without delay can return this packet's frame
    // from the same call and the lookup would then miss it.
    packetInfoCache_.Put(packet);
    discarded_.Note(coded.get(), decoder_->HardwareInUse());
  } else {
    LOG(2) << " DecodePacket packet nullptr";
  }
  std::vector<SamplePtr> outFrames;
  ErrorPtr r = decoder_->DecodePacket(coded, outFrames, 1);
  // EAGAIN is let through, so a frame delivered along with it is still used.
  if (r && r->code != AVERROR(EAGAIN)) {
    LOG(3) << " DecodePacket fatal error ";
    return r;
  }
  if (r) {
    LOG(3) << " DecodePacket eagain ";
    if (!sendEof) {
      LOG(1) << " force error egain to no error when sendEof false";
      r = nullptr;
    }
  }
  if (!outFrames.empty()) {
    CHECK(outFrames.size() == 1) << " error outFrames.size() " << outFrames.size();
    if (sendEof) LOG(3) << " get packet from DecodePacket, mjpeg?";
    SamplePtr frame = std::move(outFrames.front());
    // A cut frame counts as no output: while feeding, the caller sees an untouched `out` and sends
    // the next packet; with sendEof, draining goes on to find a frame that is shown.
    if (TakeDiscarded(frame)) return sendEof ? SendEOF(out) : r;
    out = std::move(frame);
    PostProcessOutSample(out);
    return r;
  }
  if (!sendEof) return r;
  return SendEOF(out);
}

SingleReaderFrameOutput::ErrorPtr SingleReaderFrameOutput::SendEOF(SamplePtr& out) {
  SamplePtr sample;
  ErrorPtr r;
  // Repeats until a frame to show, an empty decoder or an error. With two cut frames ahead of a
  // shown one, the body runs three times.
  do {
    sample.reset();
    r = decoder_->SendEOF(&sample);
  } while (!r && sample && sample->GetFrame() && TakeDiscarded(sample));
  if (r) {
    if (r->code == AVERROR(EAGAIN))
      LOG(3) << " eof eagain never happen?";
    else
      LOG(3) << " SendEOF error " << r->description;
    return r;
  }
  if (!sample) {
    LOG(3) << " SingleReaderFrameOutput::SendEOF sample null";
  } else if (!sample->GetFrame()) {
    LOG(3) << " SingleReaderFrameOutput::SendEOF sample GetFrame null";
  } else {
    out = std::move(sample);
    PostProcessOutSample(out);
  }
  return nullptr;
}

void SingleReaderFrameOutput::PostProcessOutSample(SamplePtr& sample) {
  CHECK(sample != nullptr) << "PostProcessOutSample but sample null";
  AVFrame* frame = sample->frame.get();
  zor::PacketInfoCache::PacketInfo info;  // index -1, times -1.0, not key
  if (!packetInfoCache_.Take(frame->pts, &info))
    LOG(2) << "SingleReaderFrameOutput video framePts: " << frame->pts << " not found in cache";
  sample->meta->srcIdxTimed = info.srcIdxTimed;
  // The flag is only ever cleared here, never set: a frame stays a key frame if the decoder and
  // its packet both say so. The frame's own field matters most, as the reader's key-only search
  // and the exporter sample look at it.
  if (fixOutputKeyFrame_ && frame->key_frame && !info.keyFrame) {
    frame->key_frame = 0;
    sample->meta->keyFrame = 0;
  }
}

bool SingleReaderFrameOutput::TakeDiscarded(const SamplePtr& sample) {
  AVFrame* frame = sample->frame.get();
  if (!discarded_.Take(frame)) return false;
  zor::PacketInfoCache::PacketInfo info;
  packetInfoCache_.Take(frame->pts, &info);
  LOG(1) << "SingleReaderFrameOutput drops frame pts " << frame->pts << " its container cuts";
  return true;
}

void SingleReaderFrameOutput::Flush() {
  decoder_->FlushBuffer();
  packetInfoCache_.Clear();
  discarded_.Clear();
}

}  // namespace wrex
