/*
 * Feeds encoded packets into an FFmpeg output context, from header to trailer. Streams and their
 * metadata are set first, since Open writes the header; WritePacket then rescales each packet and
 * hands it on, and Close writes the trailer and releases the I/O. Normally FFmpeg interleaves the
 * streams; with the apple setting audio is gathered in a queue and written in runs between the
 * video packets. The mutex covers Open, writing and Close, and opened_ decides whether a write
 * goes through.
 */
#include "av_toolbox/muxer.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "av_toolbox/av_error.h"
#include "llog.h"

namespace zor {

namespace {

int WriteAndLog(AVFormatContext* ctx, AVPacket* pkt, bool interleaved) {
  int ret = interleaved ? av_interleaved_write_frame(ctx, pkt) : av_write_frame(ctx, pkt);
  if (ret != 0) LOG(3) << "write frame err:" << FFmpegErrorToString(ret);
  return ret;
}

void AddSphericalSideData(AVStream* st, const std::string& spherical_type) {
  const bool tiled = spherical_type == "tiled equirectangular";
  if (spherical_type != "equirectangular" && spherical_type != "cubemap" && !tiled) {
    LOG(3) << "unknown spherical type: " << spherical_type;
    return;
  }
  size_t size = 0;
  AVSphericalMapping* mapping = av_spherical_alloc(&size);
  if (!mapping) return;
  // The check above lets through names that FFmpeg itself uses for projections, so the lookup gets
  // a known name.
  mapping->projection = AVSphericalProjection(av_spherical_from_name(spherical_type.c_str()));
  if (tiled) {
    // 0.32 fixed point: a quarter of the width cut off at each side.
    mapping->bound_left = 1u << 30;
    mapping->bound_top = 0;
    mapping->bound_right = 1u << 30;
    mapping->bound_bottom = 0;
  }
  // On success the stream owns the mapping; on failure it is still ours to free.
  if (av_stream_add_side_data(st, AV_PKT_DATA_SPHERICAL, reinterpret_cast<uint8_t*>(mapping), size) < 0)
    av_free(mapping);
}

// Translates the caller's layout words into FFmpeg's names, such as "left-right" to "side by
// side". An unknown word is logged and the stream gets no stereo side data.
void AddStereoSideData(AVStream* st, const std::string& stereo_type) {
  const char* name = nullptr;
  if (stereo_type == "mono")
    name = "2D";
  else if (stereo_type == "left-right")
    name = "side by side";
  else if (stereo_type == "top-bottom")
    name = "top and bottom";
  if (!name) {
    LOG(3) << "unknown stereo type:" << stereo_type;
    return;
  }
  AVStereo3D* stereo = av_stereo3d_alloc();
  if (!stereo) return;
  stereo->type = AVStereo3DType(av_stereo3d_from_name(name));
  if (av_stream_add_side_data(st, AV_PKT_DATA_STEREO3D, reinterpret_cast<uint8_t*>(stereo), sizeof(*stereo)) < 0)
    av_free(stereo);
}

// Frees a custom I/O context, or closes FFmpeg's own one.
int ReleaseIO(AVFormatContext* ctx, bool custom) {
  if (custom) {
    if (ctx->pb) {
      // avio_context_free does not free the buffer. It is taken from the context because FFmpeg
      // may have replaced the one allocated in Open.
      av_freep(&ctx->pb->buffer);
      avio_context_free(&ctx->pb);
    }
    return 0;
  }
  // Such formats do their own I/O, so there is no pb to close.
  if (ctx->oformat->flags & AVFMT_NOFILE) return 0;
  return avio_closep(&ctx->pb);
}

}  // namespace

std::shared_ptr<AVFormatContext> NewOutputAVFormatContext(const std::string& format_name, const std::string& url) {
  AVFormatContext* ctx = nullptr;
  int ret = avformat_alloc_output_context2(&ctx, nullptr, format_name.c_str(), url.c_str());
  CHECK(ret >= 0) << "alloc output context failed, format:" << format_name;
  return std::shared_ptr<AVFormatContext>(ctx, &avformat_free_context);
}

std::shared_ptr<AVStream> AddAVStream(const std::shared_ptr<AVFormatContext>& ctx) {
  AVStream* st = avformat_new_stream(ctx.get(), nullptr);
  if (!st) return nullptr;
  // The deleter does nothing because the context frees its streams. Holding this pointer does not
  // keep the stream alive once the context is gone.
  return std::shared_ptr<AVStream>(st, [](AVStream*) {});
}

Muxer::Muxer(const std::shared_ptr<AVFormatContext>& ctx) : fmt_ctx_(ctx) {}

Muxer::~Muxer() {
  // Writes the trailer if the muxer is still open; after an earlier Close it does nothing.
  Close();
  audio_cache_q_.clear();
  source_.reset();
  fmt_ctx_.reset();
}

std::shared_ptr<AVStream> Muxer::AddStream() {
  auto st = AddAVStream(fmt_ctx_);
  if (!st) return nullptr;
  // WritePacket uses a packet's stream_index as a position in this vector, so the two must agree:
  // the first stream gets 0, the second 1.
  st->index = int(streams.size());
  streams.push_back(st);
  return st;
}

// Has to come before Open: it changes the header options as well as the way packets are written.
void Muxer::set_apple_spec() {
  apple_spec_ = true;
  LOG(0) << "set_apple_spec ";
}

void Muxer::set_panorama_video_metadata(std::shared_ptr<AVStream>& st, const std::string& spherical_type,
                                        const std::string& stereo_type) {
  CHECK(st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
      << "panorama video metadata must be injected into video type stream";
  LOG(0) << "set video stream:" << st->index << " panorama video metadata," << " spherical_type:" << spherical_type
         << ", stereo_type:" << stereo_type;
  // FFmpeg's MP4 writer puts out the spherical and stereo boxes only at this compliance level or a
  // looser one.
  fmt_ctx_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  // Only the metadata text is renamed; the side data below still needs the original type to set
  // the tiled bounds.
  const std::string mapping = spherical_type == "tiled equirectangular" ? "half_equirectangular" : spherical_type;
  av_dict_set(&st->metadata, "spherical_mapping", mapping.c_str(), 0);
  av_dict_set(&st->metadata, "stereo_3d", stereo_type.c_str(), 0);
  AddSphericalSideData(st.get(), spherical_type);
  AddStereoSideData(st.get(), stereo_type);
}

int Muxer::InterruptCallback(void* opaque) { return static_cast<Muxer*>(opaque)->interrupt_ ? 1 : 0; }

int Muxer::Open(const std::shared_ptr<IOSource>& source) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!fmt_ctx_) return AVERROR(EINVAL);
  AVFormatContext* ctx = fmt_ctx_.get();
  ctx->interrupt_callback.callback = &Muxer::InterruptCallback;
  ctx->interrupt_callback.opaque = this;
  const bool nofile = ctx->oformat->flags & AVFMT_NOFILE;
  if (source) {
    LOG(1) << "use custom iosource mux.";
    // The I/O context holds just a raw pointer to the source, so this reference must last until
    // ReleaseIO has run.
    source_ = source;
    const int size = 4096;
    auto* buffer = static_cast<unsigned char*>(av_malloc(size));
    const bool writable = source->Writable();
    // Callbacks are passed only for what the source can do; without a seek callback FFmpeg treats
    // the output as not seekable.
    ctx->pb = buffer ? avio_alloc_context(buffer, size, writable ? 1 : 0, source.get(), nullptr,
                                          writable ? &IOSourceWriteWrap : nullptr,
                                          source->Seekable() ? &IOSourceSeekWrap : nullptr)
                     : nullptr;
    // Covers both failures: av_free accepts a null buffer, and frees it when only the context
    // could not be made.
    if (!ctx->pb) {
      av_free(buffer);
      source_.reset();
      return AVERROR(ENOMEM);
    }
  } else if (!nofile) {
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "network_id", network_id_, 0);
    if (rtmp_tcp_timeout_us_ > 0) {
      LOG(1) << "set rtmp_tcp_timeout_us " << rtmp_tcp_timeout_us_;
      av_dict_set_int(&options, "rtmp_tcp_timeout", rtmp_tcp_timeout_us_, 0);
    }
    int ret = avio_open2(&ctx->pb, ctx->url, AVIO_FLAG_WRITE, &ctx->interrupt_callback, &options);
    av_dict_free(&options);
    if (ret < 0) {
      LOG(3) << "avio open error:" << FFmpegErrorToString(ret);
      avio_closep(&ctx->pb);
      return ret;
    }
  }

  int ret;
  if (apple_spec_) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "apple", "1", 0);
    av_dict_set(&options, "movflags", "write_colr", 0);
    LOG(1) << "avformat_write_header with apple spec option";
    ret = avformat_write_header(ctx, &options);
    av_dict_free(&options);
  } else {
    ret = avformat_write_header(ctx, nullptr);
  }
  // Success may be 0 or a positive value, so only negative results count as errors.
  if (ret < 0) {
    LOG(3) << "writer header error:" << FFmpegErrorToString(ret);
    // source_ tells which kind of I/O to release, so it is reset after this call.
    ReleaseIO(ctx, source_ != nullptr);
    source_.reset();
    return ret;
  }
  av_dump_format(ctx, 0, ctx->url, 1);
  opened_ = true;
  return 0;
}

int Muxer::WritePacket(const std::shared_ptr<AVPacket>& packet, const AVRational& time_base) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A packet that comes too early or after Close is dropped with a warning and reported as 0. This
  // check comes before the streams are touched, as Close frees them with the context.
  if (!opened_) {
    LOG(2) << "write frame warning: muxer closed or not open!!! ";
    return 0;
  }
  if (!packet || packet->stream_index < 0 || size_t(packet->stream_index) >= streams.size()) {
    LOG(3) << "write frame err: no stream of index " << (packet ? packet->stream_index : -1);
    return AVERROR(EINVAL);
  }
  AVStream* st = streams[size_t(packet->stream_index)].get();
  // Writing the header may have changed the stream's time base, so the current one is read here. A
  // pts of 1000 in 1/1000 becomes 90000 in 1/90000. The caller's packet itself is changed, so it
  // must not be passed in twice.
  av_packet_rescale_ts(packet.get(), time_base, st->time_base);
  if (apple_spec_) {
    if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      // The queue shares the packet with the caller, who must leave it unchanged until it is
      // flushed.
      audio_cache_q_.push_back(packet);
      return flush_audio_cache_q(false);
    }
    return WriteAndLog(fmt_ctx_.get(), packet.get(), false);
  }
  // The interleaving call takes over the reference of a reference-counted packet, so the caller's
  // packet is blank afterwards.
  return WriteAndLog(fmt_ctx_.get(), packet.get(), true);
}

// Writes the queued audio in one run once it spans 600 ms, or at once when forced. The caller
// holds mutex_.
int Muxer::flush_audio_cache_q(bool force) {
  if (audio_cache_q_.empty()) return 0;
  const AVPacket* first = audio_cache_q_.front().get();
  const AVRational tb = streams[size_t(first->stream_index)]->time_base;
  // Measured from the first pts to the last, without the last packet's own length. For 1024-sample
  // packets at 48000 Hz, 29 packets span 597 ms and wait; the 30th makes it 619 and flushes.
  const int64_t span = av_rescale_q(audio_cache_q_.back()->pts - first->pts, tb, AVRational{1, 1000});
  if (!force && span < 600) return 0;
  LOG(1) << "flush audio cache " << span << "ms";
  int result = 0;
  for (auto& pkt : audio_cache_q_) {
    result = WriteAndLog(fmt_ctx_.get(), pkt.get(), false);
    // The first failure ends the run; the packets behind it are dropped by the clear below.
    if (result != 0) break;
  }
  audio_cache_q_.clear();
  return result;
}

int Muxer::WriteNewFragmentMP4() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!opened_) {
    LOG(2) << "write frame warning: muxer closed or not open!!! ";
    return 0;
  }
  // A null packet asks the muxer to flush what it has buffered.
  return av_write_frame(fmt_ctx_.get(), nullptr);
}

int Muxer::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!opened_) return 0;
  if (apple_spec_) {
    // Queued audio must go out before the trailer ends the file. An error here is logged but does
    // not change the result.
    int ret = flush_audio_cache_q(true);
    if (ret != 0) LOG(3) << "flush_audio_cache_q error: " << FFmpegErrorToString(ret);
  }
  // Cleared whatever follows, so a second Close, such as the destructor's, returns 0 without
  // another trailer.
  opened_ = false;
  AVFormatContext* ctx = fmt_ctx_.get();
  // The fragmenting muxer may answer with a positive count.
  int result = std::min(av_write_trailer(ctx), 0);
  if (result < 0) LOG(3) << "write trailer error:" << FFmpegErrorToString(result);
  // Comes after the trailer, which is still written through pb, and before source_ is reset, as pb
  // points to it.
  int ret = ReleaseIO(ctx, source_ != nullptr);
  if (ret < 0) {
    LOG(3) << "close failed: " << FFmpegErrorToString(ret);
    // A trailer error takes precedence over a close error.
    if (result >= 0) result = ret;
  }
  source_.reset();
  fmt_ctx_.reset();
  LOG(0) << "muxer close.";
  return result;
}

}  // namespace zor
