/*
 * Gathers what FFmpeg reports through callbacks into C++ containers and copies streams from one
 * file to another. Captured log lines share one global list behind a mutex, and the log callback
 * is global too, so one LogCapture should be alive at a time. The metadata hook writes straight
 * into the caller's vector, which must outlive its use by the opened context.
 */
#include "ff_helpers.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace fftest {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_lines;

// Codec threads may log at the same time, so the append is locked; formatting uses a local buffer
// and needs no lock. Text beyond 2047 characters is cut.
void CaptureCallback(void* avcl, int level, const char* fmt, va_list vl) {
  (void)avcl;
  if (level > AV_LOG_TRACE) return;
  char line[2048];
  vsnprintf(line, sizeof(line), fmt, vl);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.emplace_back(line);
}

void MetaHook(const char* key, AVBufferRef* record, void* opaque) {
  auto* out = static_cast<std::vector<MetaRegion>*>(opaque);
  MetaRegion r{key, 0, 0};
  // A 16-byte record is two 8-byte integers in host order, offset then length. With no record or
  // another size the key is still reported, with zeros.
  if (record && record->size == 16) {
    memcpy(&r.offset, record->data, 8);
    memcpy(&r.length, record->data + 8, 8);
  }
  out->push_back(r);
}

}  // namespace

LogCapture::LogCapture() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
  av_log_set_level(AV_LOG_TRACE);
  av_log_set_callback(CaptureCallback);
}

LogCapture::~LogCapture() {
  // Goes back to FFmpeg's defaults, not to whatever was set before the capture.
  av_log_set_callback(av_log_default_callback);
  av_log_set_level(AV_LOG_INFO);
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lines;
}

int LogCapture::Count(const std::string& text) const {
  int n = 0;
  // Counts lines, not occurrences: a line that holds the text twice adds one.
  for (const auto& l : Lines()) n += l.find(text) != std::string::npos;
  return n;
}

bool LogCapture::Contains(const std::string& text) const { return Count(text) > 0; }

int OpenWithHook(const std::string& path, AVFormatContext** fmt, std::vector<MetaRegion>* regions) {
  *fmt = avformat_alloc_context();
  if (!*fmt) return AVERROR(ENOMEM);
  // Must be set before opening, as the demuxer reads the header inside avformat_open_input.
  if (regions) {
    (*fmt)->meta_offset_cb = MetaHook;
    (*fmt)->meta_offset_opaque = regions;
  }
  return avformat_open_input(fmt, path.c_str(), nullptr, nullptr);
}

int Remux(const std::string& in, const std::string& out, const RemuxOptions& options) {
  // Declared ahead of the first goto, which may not jump over an initialisation.
  AVFormatContext* ic = nullptr;
  AVFormatContext* oc = nullptr;
  AVDictionary* opts = nullptr;
  AVPacket* pkt = av_packet_alloc();
  int ret = avformat_open_input(&ic, in.c_str(), nullptr, nullptr);
  if (ret < 0) goto end;
  if ((ret = avformat_find_stream_info(ic, nullptr)) < 0) goto end;
  if ((ret = avformat_alloc_output_context2(&oc, nullptr, options.format.c_str(), out.c_str())) < 0) goto end;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    AVStream* st = avformat_new_stream(oc, nullptr);
    if (!st) {
      ret = AVERROR(ENOMEM);
      goto end;
    }
    if ((ret = avcodec_parameters_copy(st->codecpar, ic->streams[i]->codecpar)) < 0) goto end;
    // Zero lets the muxer pick a tag of its own; one copied from another container may be refused.
    st->codecpar->codec_tag = 0;
    st->time_base = ic->streams[i]->time_base;
    if (options.stream) options.stream(st, ic->streams[i]);
  }
  if ((ret = avio_open(&oc->pb, out.c_str(), AVIO_FLAG_WRITE)) < 0) goto end;
  for (const auto& kv : options.muxer) av_dict_set(&opts, kv.first.c_str(), kv.second.c_str(), 0);
  if ((ret = avformat_write_header(oc, &opts)) < 0) goto end;
  while (av_read_frame(ic, pkt) >= 0) {
    if (options.packet) options.packet(pkt);
    // Writing the header may have changed the output time base, so it is read from the stream
    // here.
    av_packet_rescale_ts(pkt, ic->streams[pkt->stream_index]->time_base,
                         oc->streams[pkt->stream_index]->time_base);
    pkt->pos = -1;
    if ((ret = av_interleaved_write_frame(oc, pkt)) < 0) goto end;
  }
  ret = av_write_trailer(oc);
end:
  av_dict_free(&opts);
  av_packet_free(&pkt);
  if (oc) {
    if (oc->pb) avio_closep(&oc->pb);
    avformat_free_context(oc);
  }
  avformat_close_input(&ic);
  return ret;
}

}  // namespace fftest
