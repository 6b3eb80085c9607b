/*
 * Opens a media file through FFmpeg and answers whether it has video and whether its sound
 * decodes. Both queries open the file anew through Open and hold their FFmpeg objects in
 * unique_ptrs, so an early return frees them. The audio check feeds packets to a decoder until a
 * first frame comes out.
 */
#include "module/file_repair/sound_check.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>

#include "av_toolbox/iosource/local_file_input.h"

namespace repair {
namespace {

// FFmpeg's free functions take the pointer's address to null it; here that nulls only the
// deleter's own copy.
struct InputCloser {
  void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct CodecFreer {
  void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

Input Open(const std::string& path) {
  AVFormatContext* ctx = nullptr;
  if (zor::OpenLocalInput(&ctx, path) < 0) return nullptr;
  // Owned from here on, so a failed stream probe still closes the context.
  Input input(ctx);
  if (avformat_find_stream_info(ctx, nullptr) < 0) return nullptr;
  return input;
}

}  // namespace

bool HasVideoStream(const std::string& path) {
  const Input input = Open(path);
  return input && av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) >= 0;
}

bool DecodesAudioFrame(const std::string& path) {
  const Input input = Open(path);
  if (!input) return false;
  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (index < 0 || !codec) return false;
  std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), input->streams[index]->codecpar) < 0 ||
      avcodec_open2(decoder.get(), codec, nullptr) < 0)
    return false;
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  if (!packet || !frame) return false;
  // Packets of the stream until a frame comes out; the end of the file drains the decoder.
  bool draining = false;
  while (true) {
    const int received = avcodec_receive_frame(decoder.get(), frame.get());
    if (received >= 0) return true;
    // EAGAIN asks for more input. Once draining has begun there is none left to give, so it ends
    // the search like any other error.
    if (received != AVERROR(EAGAIN) || draining) return false;
    const int read = av_read_frame(input.get(), packet.get());
    if (read < 0) {
      draining = true;
      if (avcodec_send_packet(decoder.get(), nullptr) < 0) return false;
      continue;
    }
    const bool ours = packet->stream_index == index;
    const int sent = ours ? avcodec_send_packet(decoder.get(), packet.get()) : 0;
    // Unreferencing resets the packet's fields, so the stream index is read and the packet sent
    // before it; it precedes the error return and the next read.
    av_packet_unref(packet.get());
    // A packet the decoder refuses as damaged does not end the search.
    if (sent < 0 && sent != AVERROR_INVALIDDATA) return false;
  }
}

}  // namespace repair
