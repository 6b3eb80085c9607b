#include "av_toolbox/idemuxer.h"

#include <cstring>
#include <string>

#include "llog.h"

namespace zor {
namespace demux_util {

AVDictionary* OptionsToDictionary(const std::map<std::string, std::string>* options) {
  AVDictionary* dict = nullptr;
  if (options) {
    for (const auto& kv : *options) av_dict_set(&dict, kv.first.c_str(), kv.second.c_str(), 0);
  }
  return dict;
}

bool ReadMetadata(AVFormatContext* ctx, const std::string& key, std::string* value) {
  AVDictionaryEntry* e = ctx ? av_dict_get(ctx->metadata, key.c_str(), nullptr, AV_DICT_MATCH_CASE) : nullptr;
  if (value) *value = e && e->value ? e->value : "";
  return e != nullptr;
}

std::map<std::string, std::string> ReadAllMetadata(AVFormatContext* ctx) {
  std::map<std::string, std::string> out;
  if (!ctx) return out;
  AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(ctx->metadata, "", e, AV_DICT_IGNORE_SUFFIX))) out[e->key] = e->value ? e->value : "";
  return out;
}

namespace {
bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }
}  // namespace

void AddNetworkOptions(AVDictionary** dict, const std::string& url, const IOSourceParam& param) {
  const char* timeout = "8000000";
  if (param.enableReconnect) {
    av_dict_set(dict, "reconnect", "1", 0);
    av_dict_set(dict, "reconnect_delay_max", "1", 0);
    timeout = "5000000";
  }
  static const char* const kRtmpPrefixes[] = {"rtmp://", "rtmps://", "rtmpt://", "rtmpte://", "rtmpts://"};
  bool rtmp = false;
  if (StartsWith(url, "rtmp")) {
    for (const char* p : kRtmpPrefixes) rtmp = rtmp || StartsWith(url, p);
  }
  if (rtmp)
    av_dict_set(dict, "rtmp_tcp_timeout", "8000000", 0);
  else if (StartsWith(url, "rtsp://") || StartsWith(url, "rtp://"))
    av_dict_set(dict, "stimeout", "8000000", 0);
  else
    av_dict_set(dict, "timeout", timeout, 0);
  if (param.networkId != kNetworkIdUnset) av_dict_set_int(dict, "network_id", param.networkId, 0);
}

AVIOContext* NewSourceIOContext(const std::shared_ptr<IOSource>& source) {
  constexpr int kBufferSize = 32768;
  uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
  if (!buffer) return nullptr;
  const bool seekable = source->Seekable();
  AVIOContext* io = avio_alloc_context(buffer, kBufferSize, 0, source.get(), &IOSourceReadWrap, nullptr,
                                       seekable ? &IOSourceSeekWrap : nullptr);
  if (!io) av_free(buffer);
  return io;
}

void FreeSourceIOContext(AVIOContext** io) {
  if (!io || !*io) return;
  av_freep(&(*io)->buffer);
  avio_context_free(io);
}

void CloseInput(AVFormatContext** ctx, AVIOContext** custom_io) {
  if (*ctx) {
    if (*custom_io && (*ctx)->pb == *custom_io) (*ctx)->pb = nullptr;
    avformat_close_input(ctx);
  }
  FreeSourceIOContext(custom_io);
}

// FFmpeg 5 always keeps side data and has no flag for it any more; the
// default flags (automatic bitstream filters) only concern muxing.
int DemuxFormatFlags() { return 0; }

bool ApplyFastParse(AVFormatContext* ctx) {
  if (!ctx || !ctx->iformat || !ctx->iformat->name || strcmp(ctx->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2") != 0)
    return false;
  LOG(0) << "enable fast parse for mp4";
  // The MP4 reader leaves the picture size of these codecs to their decoder, which must open.
  std::string allowed = "mov_text,aac,mp3";
  for (const char* decoder : {"mpeg4", "h263", "h261"}) {
    const AVCodec* codec = avcodec_find_decoder_by_name(decoder);
    for (unsigned i = 0; codec && i < ctx->nb_streams; i++) {
      if (ctx->streams[i]->codecpar->codec_id != codec->id) continue;
      allowed += std::string(",") + decoder;
      break;
    }
  }
  av_freep(&ctx->codec_whitelist);
  ctx->codec_whitelist = av_strdup(allowed.c_str());
  return true;
}

}  // namespace demux_util
}  // namespace zor
