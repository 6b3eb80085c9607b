// The MP4 demuxer's camera boxes (marker box, trailer free box, SA3D/SAND, camm
// handler) on arbitrary files, read from memory with the metadata-offset hook set.
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace {

// A read cursor over bytes it does not own. The position stays between 0 and size, which keeps the
// unsigned subtraction in ReadInput from wrapping.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

int ReadInput(void* opaque, uint8_t* buf, int size) {
  Input* in = static_cast<Input*>(opaque);
  size_t n = in->size - in->pos;
  if (n == 0) return AVERROR_EOF;
  if (n > size_t(size)) n = size_t(size);
  memcpy(buf, in->data + in->pos, n);
  in->pos += n;
  return int(n);
}

int64_t SeekInput(void* opaque, int64_t offset, int whence) {
  Input* in = static_cast<Input*>(opaque);
  // The force flag may be combined with any whence value, so it has to go before the comparisons.
  whence &= ~AVSEEK_FORCE;
  // This asks for the total size and must not move the position.
  if (whence == AVSEEK_SIZE) return int64_t(in->size);
  int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? int64_t(in->pos) + offset
                                                                : int64_t(in->size) + offset;
  if (to < 0 || to > int64_t(in->size)) return AVERROR(EINVAL);
  in->pos = size_t(to);
  return to;
}

// Reads the reported region's bounds, as a consumer of the hook would.
void MetaHook(const char* key, AVBufferRef* record, void* opaque) {
  size_t* sum = static_cast<size_t*>(opaque);
  *sum += strlen(key);
  if (record)
    for (int i = 0; i < record->size; ++i) *sum += record->data[i];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  Input in{data, size, 0};
  const int buffer_size = 4096;
  // The buffer has to come from av_malloc, because the I/O context may free or replace it.
  uint8_t* buffer = static_cast<uint8_t*>(av_malloc(buffer_size));
  AVIOContext* io = avio_alloc_context(buffer, buffer_size, 0, &in, ReadInput, nullptr, SeekInput);
  AVFormatContext* fmt = avformat_alloc_context();
  size_t sum = 0;
  fmt->pb = io;
  fmt->meta_offset_cb = MetaHook;
  fmt->meta_offset_opaque = &sum;
  const AVInputFormat* mov = av_find_input_format("mov");
  if (avformat_open_input(&fmt, nullptr, mov, nullptr) == 0) {
    AVPacket* pkt = av_packet_alloc();
    // The cap bounds the time one input can take, however many packets its tables yield.
    for (int i = 0; i < 1000 && av_read_frame(fmt, pkt) >= 0; ++i) av_packet_unref(pkt);
    av_packet_free(&pkt);
    for (unsigned s = 0; s < fmt->nb_streams; ++s) {
      int64_t pts = 0;
      int found = 0;
      avformat_mov_dts_to_pts(fmt->streams[s], 0, &pts, &found);
    }
    avformat_close_input(&fmt);
  } else {
    // A failed open has already freed the context and set the pointer to null, so this call does
    // nothing then.
    avformat_free_context(fmt);
  }
  // Closing the demuxer leaves a caller's own I/O context alone, so it is released here. The
  // buffer is freed through the context, since it may no longer be the one allocated above, and
  // before the context, which does not free it.
  av_freep(&io->buffer);
  avio_context_free(&io);
  return 0;
}
