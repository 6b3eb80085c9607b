/*
 * Opens one recording through zor::MediaAsset and hands out its coded packets one at a time. Init
 * must succeed before Seek or NextPacket, since both use asset_ and videoTrack_ without a check.
 * NextPacket pulls samples until one fits the wanted stream or the end sets eof_, and Seek clears
 * that flag so reading can go on. Interrupt shares only asset_ and interrupted_ with Init, under
 * interruptMutex_; the remaining state has no lock and belongs to the reading thread.
 */
#include "media_packet_reader.h"

#include "compare.h"
#include "llog.h"
#include "sample_time.h"

namespace wrex {

namespace {
const char* const kPacketReaderDomain = "com.zorvalen.wrex.packetreader";
}  // namespace

MediaPacketReader::MediaPacketReader() = default;

MediaPacketReader::~MediaPacketReader() { LOG(1) << " MediaPacketReader destruct " << this; }

std::shared_ptr<FError> MediaPacketReader::Init(const std::string& url, int64_t option) {
  auto asset = std::make_shared<zor::MediaAsset>(url, option);
  asset->SetFastParse(true);
  asset->SetEnableMjpegDemuxer(true);
  asset->EnableDisposeUnderlyingResource(true);
  bool interrupted = false;
  {
    // Publishing the asset and reading the flag under one lock leaves no gap: an Interrupt before
    // this block has set interrupted_, which is acted on below, and one after it finds asset_ and
    // reaches the load itself.
    std::lock_guard<std::mutex> lock(interruptMutex_);
    asset_ = asset;
    interrupted = interrupted_;
  }
  if (interrupted) asset->Interrupt();
  if (auto error = asset->Load()) {
    LOG(3) << "asset load failed ~~~~ " << url;
    return NewWrexError(error);
  }
  const auto videos = asset->TracksWithMediaType(AVMEDIA_TYPE_VIDEO);
  if (videos.empty()) {
    LOG(3) << " no video track ";
    return NewWrexError(kNoVideoTrack, "no video track", kPacketReaderDomain);
  }
  videoTrack_ = zor::MainVideoTrack(videos);
  const auto audios = asset->TracksWithMediaType(AVMEDIA_TYPE_AUDIO);
  // Missing sound is no error: audioTrack_ stays null and callers of GetAudioTrack must expect
  // that.
  if (audios.empty()) {
    LOG(3) << " no audio tracks";
  } else {
    audioTrack_ = audios.front();
    const int frameSize = audioTrack_->codecpar ? audioTrack_->codecpar->frame_size : 0;
    LOG(1) << " audioTrack_->CodecParameters()->frame_size " << frameSize;
    if (frameSize != 1024) LOG(3) << " error audio frame size " << frameSize;
  }
  return kWrexNoError;
}

std::shared_ptr<FError> MediaPacketReader::Seek(double ms) {
  // Nothing read yet and a time at the start: reading begins there already. The demuxer's seek
  // would place the sound at its packet at 0, past the encoder's priming packet before it.
  if (!read_ && lessEqual(ms, 0)) {
    firstVideoKeyCheck_ = true;
    eof_ = false;
    return kWrexNoError;
  }
  // The seek names the video stream, so the position has to be in that track's time base.
  const int64_t position = MsToPts(ms, videoTrack_->timeBase);
  if (auto error = asset_->Seek(videoTrack_->streamIndex, position, AVSEEK_FLAG_BACKWARD)) {
    LOG(3) << " seek error " << ms;
    return NewWrexError(error);
  }
  // Reached only when the seek worked; after a failed one eof_ keeps its value, and a reader at
  // the end stays there.
  firstVideoKeyCheck_ = true;
  eof_ = false;
  return kWrexNoError;
}

std::shared_ptr<FError> MediaPacketReader::NextPacket(std::shared_ptr<zor::MediaSample>& out, int wantedStream) {
  if (eof_) LOG(3) << " next pkt when eof";
  const int video = videoTrack_->streamIndex;
  while (!eof_) {
    std::shared_ptr<zor::MediaSample> sample;
    auto error = asset_->NextSample(sample);
    if (!error) {
      // A sample without a packet counts as stream -1, so it matches no positive wanted stream but
      // still passes when any stream will do.
      const int stream = sample->packet ? sample->packet->stream_index : -1;
      if (wantedStream <= 0 || wantedStream == stream) {
        if (firstVideoKeyCheck_ && wantedStream == video) {
          firstVideoKeyCheck_ = false;
          if (!(sample->packet->flags & AV_PKT_FLAG_KEY)) LOG(3) << " first video not key pkt";
        }
        out = sample;
        // Never cleared again, so a later Seek(0) goes through the demuxer instead of taking the
        // shortcut.
        read_ = true;
        return kWrexNoError;
      }
      LOG(3) << (wantedStream == video ? " discard video pkt trackId " : " discard audio pkt trackId ")
             << wantedStream;
      continue;
    }
    // The end is a state and not an error: the call returns kWrexNoError with no sample, and IsEOF
    // tells it apart from a read that gave one.
    if (error->code == AVERROR_EOF) {
      eof_ = true;
      break;
    }
    return NewWrexError(error);
  }
  return kWrexNoError;
}

void MediaPacketReader::Interrupt() {
  std::shared_ptr<zor::MediaAsset> asset;
  {
    std::lock_guard<std::mutex> lock(interruptMutex_);
    interrupted_ = true;
    // The copy keeps the asset alive after the lock is released, so the interrupt runs without
    // holding up Init.
    asset = asset_;
  }
  if (asset)
    asset->Interrupt();
  else
    LOG(3) << " interrupt when asset null";
}

}  // namespace wrex
