/*
 * Feeds samples to a fresh libavcodec decoder set to stop at errors, and reports whether pictures
 * came out without one. DecodeOne judges a single sample, and BPictureDecodes a sample behind its
 * references. EarlyDecodes runs DecodeOne on threads, each working only on its own Early entry,
 * and Decode joins the matching entry or decodes on the spot. The list of entries has no lock, so
 * one thread at a time may use an EarlyDecodes.
 */
#include "keyframe_decode.h"

#include <cstring>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zor {
namespace mp4repair {
namespace {

// An HEVC sample of 4-byte length-prefixed units without its SEI units: their messages tell nothing
// of how the picture decodes, and a decoder that stops at every error stops at one it cannot read
// (GStreamer's x265enc, told to repeat its headers, writes such a one). The sample as it is where its
// units do not add up.
std::vector<uint8_t> WithoutSei(const std::vector<uint8_t>& sample) {
  std::vector<uint8_t> kept;
  kept.reserve(sample.size());
  for (size_t at = 0; at < sample.size();) {
    // Four length bytes and the first header byte must be there, which also keeps the subtraction
    // below from wrapping.
    if (at + 5 > sample.size()) return sample;
    const size_t length = (size_t(sample[at]) << 24) | (size_t(sample[at + 1]) << 16) | (size_t(sample[at + 2]) << 8) |
                          sample[at + 3];
    if (length < 1 || length > sample.size() - at - 4) return sample;
    // The unit type sits in bits 1 to 6 of the header's first byte: 0x4E >> 1 gives 39, a prefix
    // SEI; 40 is a suffix SEI.
    const int type = (sample[at + 4] >> 1) & 63;
    const auto unit = sample.begin() + static_cast<std::ptrdiff_t>(at);
    if (type != 39 && type != 40) kept.insert(kept.end(), unit, unit + static_cast<std::ptrdiff_t>(4 + length));
    at += 4 + length;
  }
  return kept;
}

}  // namespace

Picture DecodeOne(const AVCodecParameters* parameters, const std::vector<uint8_t>& record,
                  const std::vector<uint8_t>& sample) {
  Picture picture;
  const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
  if (!decoder) return picture;
  AVCodecContext* context = avcodec_alloc_context3(decoder);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (context && packet && frame && avcodec_parameters_to_context(context, parameters) >= 0) {
    if (!record.empty()) {
      av_freep(&context->extradata);
      // The context frees its extradata itself, so the record goes into an av_malloc buffer, with
      // the zeroed padding that libavcodec's readers may run into.
      context->extradata = static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      if (context->extradata) memcpy(context->extradata, record.data(), record.size());
      context->extradata_size = context->extradata ? static_cast<int>(record.size()) : 0;
    }
    context->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER;
    context->thread_count = 1;
    // A sync sample of intra refresh refers to pictures before it: the decoder gives it, marked as
    // not yet whole, only when asked for every picture.
    context->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
    // What a damaged sample makes the decoder say is no news: the result tells it.
    context->log_level_offset = 1 << 10;
    const std::vector<uint8_t> units = parameters->codec_id == AV_CODEC_ID_HEVC ? WithoutSei(sample) : sample;
    if (avcodec_open2(context, decoder, nullptr) >= 0 && av_new_packet(packet, static_cast<int>(units.size())) >= 0) {
      memcpy(packet->data, units.data(), units.size());
      packet->flags |= AV_PKT_FLAG_KEY;
      bool failed = avcodec_send_packet(context, packet) < 0;
      // The null packet starts draining, so a picture the decoder holds back for reordering comes
      // out too.
      if (!failed) avcodec_send_packet(context, nullptr);
      for (;;) {
        int ret = avcodec_receive_frame(context, frame);
        // EOF ends a drained decoder; EAGAIN comes where the packet was refused and draining never
        // began.
        if (ret == AVERROR_EOF || ret == AVERROR(EAGAIN)) break;
        // P- and B-pictures may carry the corrupt flag, as intra refresh starts without its
        // earlier pictures; on any other picture the flag is a failure.
        const bool refreshing = frame->pict_type == AV_PICTURE_TYPE_P || frame->pict_type == AV_PICTURE_TYPE_B;
        if (ret < 0 || frame->decode_error_flags != 0 || (!refreshing && (frame->flags & AV_FRAME_FLAG_CORRUPT))) {
          failed = true;
          break;
        }
        picture.width = frame->width;
        picture.height = frame->height;
        picture.rateNum = context->framerate.num;
        picture.rateDen = context->framerate.den;
        picture.decoded = true;
        av_frame_unref(frame);
      }
      // An error after a good picture still fails the sample; width, height and rate keep what
      // that picture gave.
      if (failed) picture.decoded = false;
    }
  }
  // These calls accept null, so a failed allocation above needs no path of its own.
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return picture;
}

bool BPictureDecodes(const AVCodecParameters* parameters, const std::vector<std::vector<uint8_t>>& references,
                     const std::vector<uint8_t>& sample) {
  const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
  if (!decoder || references.empty()) return false;
  AVCodecContext* context = avcodec_alloc_context3(decoder);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool failed = !context || !packet || !frame || avcodec_parameters_to_context(context, parameters) < 0;
  bool given = false;
  if (!failed) {
    context->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER;
    context->thread_count = 1;
    context->log_level_offset = 1 << 10;
    failed = avcodec_open2(context, decoder, nullptr) < 0;
  }
  // Takes out all pictures ready so far. EAGAIN means that the decoder wants the next packet, so
  // it is no failure here.
  auto receive = [&] {
    for (;;) {
      const int ret = avcodec_receive_frame(context, frame);
      if (ret == AVERROR_EOF || ret == AVERROR(EAGAIN)) return;
      if (ret < 0 || frame->decode_error_flags != 0) {
        failed = true;
        return;
      }
      given = given || frame->pict_type == AV_PICTURE_TYPE_B;
      av_frame_unref(frame);
    }
  };
  std::vector<const std::vector<uint8_t>*> packets;
  for (const auto& reference : references) packets.push_back(&reference);
  // The sample goes last, since the decoder needs its references first.
  packets.push_back(&sample);
  for (const std::vector<uint8_t>* bytes : packets) {
    if (failed || av_new_packet(packet, static_cast<int>(bytes->size())) < 0) {
      failed = true;
      break;
    }
    memcpy(packet->data, bytes->data(), bytes->size());
    failed = avcodec_send_packet(context, packet) < 0;
    av_packet_unref(packet);
    if (!failed) receive();
  }
  // The B-picture may still be held back for output order after the last packet, so the decoder is
  // drained before judging.
  if (!failed && avcodec_send_packet(context, nullptr) >= 0) receive();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return !failed && given;
}

// One decode under way or done. Its thread works on these fields through a plain pointer, so the
// destructor joins before the parameters and buffers go.
struct EarlyDecodes::Early {
  int track = -1;
  std::vector<uint8_t> record, sample;
  AVCodecParameters* parameters = nullptr;
  Picture picture;
  std::thread thread;
  ~Early() {
    if (thread.joinable()) thread.join();
    avcodec_parameters_free(&parameters);
  }
};

// Defined here, where Early is complete, as the header only declares it.
EarlyDecodes::EarlyDecodes() = default;

EarlyDecodes::~EarlyDecodes() { Clear(); }

void EarlyDecodes::Clear() { early_.clear(); }

bool EarlyDecodes::Started(int track) const {
  for (const auto& early : early_)
    if (early->track == track) return true;
  return false;
}

void EarlyDecodes::Start(int track, const AVCodecParameters* parameters, std::vector<uint8_t> record,
                         std::vector<uint8_t> sample) {
  auto early = std::make_unique<Early>();
  early->track = track;
  early->record = std::move(record);
  early->sample = std::move(sample);
  early->parameters = avcodec_parameters_alloc();
  // Leaving early drops the entry: Started stays false for it, and a later Decode does the work
  // itself.
  if (!early->parameters || avcodec_parameters_copy(early->parameters, parameters) < 0) return;
  Early* e = early.get();
  try {
    // The pointer stays good when the list grows, because the list moves only the unique_ptr and
    // not the Early it owns.
    early->thread = std::thread([e] { e->picture = DecodeOne(e->parameters, e->record, e->sample); });
  } catch (const std::system_error&) {
    return;
  }
  early_.push_back(std::move(early));
}

Picture EarlyDecodes::Decode(int track, const AVCodecParameters* parameters, const std::vector<uint8_t>& record,
                             const std::vector<uint8_t>& sample) {
  for (const auto& early : early_) {
    // The parameters are not compared: an entry answers for its track whenever record and sample
    // are equal byte for byte.
    if (early->track != track || early->record != record || early->sample != sample) continue;
    // The picture may be read only after the join. A second request finds the thread already
    // joined and gets the same picture again.
    if (early->thread.joinable()) early->thread.join();
    return early->picture;
  }
  return DecodeOne(parameters, record, sample);
}

}  // namespace mp4repair
}  // namespace zor
