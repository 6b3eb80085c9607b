/*
 * Decodes one track, turning packets into samples that carry the source index and key flag of the
 * packet they came from. DecodePacket stores each packet's details before decoding, and
 * PostProcessOutSample looks them up again by pts once a frame appears, since a decoder may return
 * frames later than their packets. At the end of the stream SendEOF is called repeatedly to drain
 * the decoder, one frame per call, until end_ is set. Init must come first, and Flush resets all
 * of this state when reading jumps to another position.
 */
#include "media_frame_output.h"

#include <vector>

#include "codec/track_decoder_settings.h"
#include "llog.h"

namespace wrex {

using K = zor::OutputSettingKey;

// Works on its own copy of the settings, which the track's values are then applied to. The decoder
// is created here but opened only in Init.
MediaFrameOutput::MediaFrameOutput(const std::shared_ptr<zor::MediaAssetTrack>& track,
                                   const zor::OutputSettings& settings)
    : settings_(settings) {
  if (track->codecId == AV_CODEC_ID_HEVC) LOG(1) << " h265 reader frameoutput";
  zor::ApplyTrackToDecoderSettings(*track, settings_);
  zor::ApplyReaderDecoderThreads(*track, settings_);
  if (settings_.count(K::kFixOutputKeyFrame)) {
    fixKeyFrame_ = zor::any_cast<bool>(settings_.at(K::kFixOutputKeyFrame));
    LOG(1) << "fix output key frame field: " << (fixKeyFrame_ ? "yes" : "no");
  }
  isVideo_ = avcodec_get_type(AVCodecID(track->codecId)) == AVMEDIA_TYPE_VIDEO;
  decoder_ = NewDecoder();
}

MediaFrameOutput::~MediaFrameOutput() { LOG(1) << " MediaFrameOutput destruct " << this; }

// The listener is read when the decoder reports, so one set after construction is heard.
std::unique_ptr<zor::FFmpegDecoder> MediaFrameOutput::NewDecoder() {
  auto decoder = std::make_unique<zor::FFmpegDecoder>();
  // The observer holds `this`, which is valid for as long as it is needed because the decoder is
  // owned by this object.
  decoder->SetVideoDecoderInfoObserver([this](const zor::VideoDecoderInfo& info) {
    if (listener_) listener_(info);
  });
  return decoder;
}

std::shared_ptr<FError> MediaFrameOutput::Init() {
  // A repeated call returns the first result, a failure included, and does not try to open again.
  if (inited_) return initResult_;
  auto result = decoder_->Open(settings_);
  if (result) {
    LOG(3) << " MediaFrameOutput decoder open fail";
    const auto hw = settings_.find(K::kEnableVideoHwaccel);
    // A missing setting counts as hardware decoding being on, so the software retry is left out
    // only when it was explicitly set to false.
    if (hw == settings_.end() || zor::any_cast<bool>(hw->second)) {
      LOG(2) << "init hwaccel decoder failed, retry with disabling hwaccel";
      settings_[K::kEnableVideoHwaccel] = false;
      // The retry uses a new decoder, so nothing of the failed open is carried into it.
      decoder_ = NewDecoder();
      result = decoder_->Open(settings_);
      if (result) LOG(3) << " MediaFrameOutput fallback sw decoder open fail";
    }
  }
  initResult_ = NewWrexError(result);
  inited_ = true;
  end_ = false;
  return initResult_;
}

std::shared_ptr<FError> MediaFrameOutput::DecodePacket(const std::shared_ptr<zor::MediaSample>& packet,
                                                       std::shared_ptr<zor::MediaSample>& out, bool sendEof) {
  std::shared_ptr<AVPacket> avPacket;
  if (packet) {
    // Stored before decoding, because the frame for this packet may come out of this very call.
    packetInfoCache_.Put(packet);
    avPacket = std::static_pointer_cast<AVPacket>(packet->packet);
    discarded_.Note(avPacket.get(), decoder_->HardwareInUse());
  } else {
    LOG(2) << " DecodePacket packet nullptr";
  }
  std::vector<std::shared_ptr<zor::MediaSample>> frames;
  auto result = decoder_->DecodePacket(avPacket, frames, 1);
  if (result && result->code != AVERROR(EAGAIN)) {
    LOG(3) << " DecodePacket fatal error interrupt?";
    return NewWrexError(result);
  }
  if (result) {
    LOG(3) << " DecodePacket eagain ";
    // With sendEof, a decoder that has nothing to give yet is drained instead. Without it, EAGAIN
    // only means that more packets are needed, so it becomes success with `out` untouched.
    if (sendEof) {
      if (frames.empty()) return SendEOF(out);
    } else {
      LOG(1) << " force error egain to no error when sendEof false";
      result = nullptr;
    }
  }
  if (!frames.empty()) {
    CHECK(frames.size() == 1) << " error outFrames.size() " << frames.size();
    if (sendEof) LOG(3) << " get packet from DecodePacket, mjpeg?";
    // A dropped frame is not reported as a failure: when draining, the next frame is tried at
    // once; otherwise the caller gets success without a sample and goes on with the next packet.
    if (TakeDiscarded(frames.front())) return sendEof ? SendEOF(out) : NewWrexError(result);
    out = frames.front();
    PostProcessOutSample(out);
    return NewWrexError(result);
  }
  if (sendEof) return SendEOF(out);
  return NewWrexError(result);
}

std::shared_ptr<FError> MediaFrameOutput::SendEOF(std::shared_ptr<zor::MediaSample>& out) {
  std::shared_ptr<zor::MediaSample> sample;
  std::shared_ptr<zor::Error> result;
  // Skips frames that are to be dropped, so that one of them is not mistaken for an empty result
  // while later frames are still inside the decoder.
  do {
    sample.reset();
    result = decoder_->SendEOF(&sample);
  } while (!result && sample && sample->frame && TakeDiscarded(sample));
  if (!result) {
    if (sample && sample->frame) {
      out = sample;
      PostProcessOutSample(out);
    } else if (!sample) {
      // Only a success with no sample at all marks the end; a sample without a frame sets neither
      // `out` nor end_.
      end_ = true;
    }
  } else if (result->code == AVERROR(EAGAIN)) {
    LOG(3) << " eof eagain never happen?";
  } else {
    LOG(3) << " SendEOF error " << result->description;
  }
  return NewWrexError(result);
}

// The stored packet details go together with the decoder's buffered frames: after a jump the same
// pts can come again and would match stale entries. Clearing end_ allows decoding to go on after
// the end was reached.
void MediaFrameOutput::Flush() {
  decoder_->FlushBuffer();
  packetInfoCache_.Clear();
  discarded_.Clear();
  end_ = false;
}

void MediaFrameOutput::Interrupt() {
  if (!inited_) {
    LOG(3) << " media frame out interrupt when not init";
    return;
  }
  if (decoder_) decoder_->Interrupt();
}

bool MediaFrameOutput::TakeDiscarded(const std::shared_ptr<zor::MediaSample>& sample) {
  if (!discarded_.Take(sample->frame.get())) return false;
  zor::PacketInfoCache::PacketInfo info;
  // The frame's stored packet details are removed too, as no PostProcessOutSample call will take
  // them.
  packetInfoCache_.Take(sample->frame->pts, &info);
  LOG(1) << "MediaFrameOutput drops frame pts " << sample->frame->pts << " its container cuts";
  return true;
}

void MediaFrameOutput::PostProcessOutSample(const std::shared_ptr<zor::MediaSample>& sample) {
  CHECK(sample != nullptr) << "PostProcessOutSample but sample null";
  zor::PacketInfoCache::PacketInfo info;
  info.srcIdxTimed = zor::IdxTimed();
  info.keyFrame = false;
  if (!sample->frame) return;
  const int64_t pts = sample->frame->pts;
  // If the pts is unknown, the defaults set above stay: an empty source index and no key flag.
  if (!packetInfoCache_.Take(pts, &info))
    LOG(2) << "MediaFrameOutput video framePts: " << pts << " not found in cache";
  sample->meta->srcIdxTimed = info.srcIdxTimed;
  // The flag is only ever taken away, never added: a frame the decoder marks as key loses the mark
  // in both frame and meta if its packet was not a key packet, or was not found.
  if (fixKeyFrame_ && sample->frame->key_frame && !info.keyFrame) {
    sample->frame->key_frame = 0;
    sample->meta->keyFrame = 0;
  }
}

}  // namespace wrex
