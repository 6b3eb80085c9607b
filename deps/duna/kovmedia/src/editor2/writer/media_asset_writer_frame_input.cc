/*
 * Encodes samples and passes the packets to the muxer as one stream. Init has to succeed first: it
 * opens the encoder, adds the stream and applies the settings. AppendSample and Flush then both
 * send their packets through WritePackets, which also serves the optional copy_. For fragmented
 * mp4 video, AppendSample counts samples and starts a new fragment at fixed intervals.
 */
#include "editor2/writer/media_asset_writer_frame_input.h"

#include <map>

#include "llog.h"

namespace zor {

// The timebase is mandatory because every packet is handed to the muxer with it. The encoder
// object exists from here on, so Encoder and Abandon can be used before Init.
MediaAssetWriterFrameInput::MediaAssetWriterFrameInput(const InputSettings& settings) : inputSettings_(settings) {
  auto itr = inputSettings_.find(kTimebase);
  CHECK(itr != inputSettings_.end()) << "MediaAssetWriterFrameInput: timebase must be set in setting.";
  timebase_ = any_cast<AVRational>(itr->second);
  encoder_ = std::make_shared<FFmpegEncoder>();
}

std::shared_ptr<Error> MediaAssetWriterFrameInput::Init(const std::shared_ptr<Muxer>& muxer) {
  muxer_ = muxer;
  // Opened before the stream is added, since the stream's parameters are read from the encoder's
  // context; a failed open leaves the muxer without this stream.
  std::shared_ptr<Error> r = encoder_->Open(inputSettings_);
  if (r) return r;
  stream_ = muxer_->AddStream();
  avcodec_parameters_from_context(stream_->codecpar, encoder_->GetCodecContext().get());
  streamIndex_ = stream_->index;
  LOG(0) << "timebase: " << timebase_.num << "/" << timebase_.den;
  for (const auto& entry : inputSettings_) {
    const any& value = entry.second;
    switch (entry.first) {
      case kOutStreamTimebase:
        // For FFmpeg this is a hint that the container may replace when the header is written.
        // Packets are still passed in timebase_.
        stream_->time_base = any_cast<AVRational>(value);
        LOG(0) << "WriterInput set output timebase(in format info):" << stream_->time_base.num << "/"
               << stream_->time_base.den;
        break;
      case kVideoFramerate:
        stream_->avg_frame_rate = any_cast<AVRational>(value);
        LOG(0) << "WriterInput set framerate:" << stream_->avg_frame_rate.num << "/" << stream_->avg_frame_rate.den;
        break;
      case kSphericalProjection:
        projection_ = any_cast<std::string>(value);
        LOG(0) << "WriteInput set spherical projection: " << projection_;
        break;
      case kStereoType:
        stereo_ = any_cast<std::string>(value);
        LOG(0) << "WriteInput set stereo 3d: " << stereo_;
        break;
      case kFramesEveryFragment:
        framesPerFragment_ = any_cast<int>(value);
        LOG(0) << "WriteInput set frames every fragment: " << framesPerFragment_;
        break;
      case kMetadata:
        for (const auto& m : any_cast<std::map<std::string, std::string>>(value)) {
          LOG(1) << "set metadata: " << m.first << "=" << m.second;
          av_dict_set(&stream_->metadata, m.first.c_str(), m.second.c_str(), 0);
        }
        break;
      case kPreferAppleProres:
        muxer_->set_apple_spec();
        LOG(0) << "WriteInput set_apple_spec ";
        break;
      // Settings read elsewhere, such as kTimebase, end up here as well, so this message does not
      // mean that a setting had no effect.
      default:
        LOG(1) << "MediaAssetWriterFrameInput ignore unsuported setting: " << entry.first;
        break;
    }
  }
  // Decided after the loop, because it combines several settings that may come in any order. A
  // value of 0 turns fragment cuts off: audio and unfragmented files get 0 even if a size was set,
  // while fragmented video without a positive size gets 90.
  if (stream_->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
    framesPerFragment_ = 0;
  } else {
    if (!projection_.empty() && !stereo_.empty()) muxer_->set_panorama_video_metadata(stream_, projection_, stereo_);
    if (!muxer_->fragmented_) {
      framesPerFragment_ = 0;
    } else if (framesPerFragment_ <= 0) {
      framesPerFragment_ = kDefaultFramesPerFragment;
      LOG(1) << "use default fragment size: " << kDefaultFramesPerFragment << " video frames";
    }
  }
  return nullptr;
}

// Stops at the first failure and leaves the remaining packets unwritten. A packet may then have
// reached copy_ but not this input's own muxer.
std::shared_ptr<Error> MediaAssetWriterFrameInput::WritePackets(const std::vector<std::shared_ptr<AVPacket>>& packets) {
  for (const auto& packet : packets) {
    // Before the muxer takes the packet over.
    if (copy_) {
      std::shared_ptr<Error> r = copy_->WritePacket(*packet);
      if (r) return r;
    }
    packet->stream_index = streamIndex_;
    int ret = muxer_->WritePacket(packet, timebase_);
    if (ret < 0) return NewAVError(ret, "");
  }
  return nullptr;
}

std::shared_ptr<Error> MediaAssetWriterFrameInput::AppendSample(const std::shared_ptr<MediaSample>& sample) {
  if (framesPerFragment_ > 0) {
    const uint64_t c = sampleCount_++;
    // With 90 samples per fragment the cuts come before the 91st and the 181st sample; the test
    // for c > 0 avoids a cut ahead of the first. Samples are counted as they enter, so packets the
    // encoder still holds back land in a later fragment.
    if (c > 0 && c % uint64_t(framesPerFragment_) == 0) {
      // 1 means flushed with nothing left over: success.
      int ret = muxer_->WriteNewFragmentMP4();
      if (ret < 0) return NewAVError(ret, "MediaAssetWriterInput write new fragment");
    }
  }
  std::vector<std::shared_ptr<AVPacket>> packets;
  // The encoder may return no packet for a frame yet, which counts as success.
  std::shared_ptr<Error> r = encoder_->EncodeFrame(sample->frame, packets);
  if (r) return r;
  return WritePackets(packets);
}

// Ends the encoder's stream and writes the packets it was still holding.
std::shared_ptr<Error> MediaAssetWriterFrameInput::Flush() {
  std::vector<std::shared_ptr<AVPacket>> packets;
  std::shared_ptr<Error> r = encoder_->SendEOF(packets);
  if (r) return r;
  return WritePackets(packets);
}

}  // namespace zor
