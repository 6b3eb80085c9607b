/*
 * Opens a media input through FFmpeg, picks the best video, audio, subtitle and data streams, and
 * prepares the video stream for decoding. Open gathers options, OpenInput wires up the byte source
 * and probes, SetupVideoStream adjusts codec parameters, and FinishProbeCache settles the recorded
 * probe data. After Close, Open is refused, so another input needs another object. Interrupt and
 * the source calls can come from another thread while an open blocks, which is why io_source_ is
 * reached under io_mutex_ there and the interrupt flag is atomic.
 */
#include "av_toolbox/av_demuxer.h"

#include <strings.h>

#include <cstring>
#include <stdexcept>

#include "av_toolbox/av_error.h"
#include "av_toolbox/color_info.h"
#include "av_toolbox/ffmpeg_setup.h"
#include "av_toolbox/iosource/input_options.h"
#include "av_toolbox/iosource/cached_source2.h"
#include "av_toolbox/iosource/format_cache_manager.h"
#include "av_toolbox/iosource/io_source_factory.h"
#include "llog.h"

namespace zor {

namespace {

bool IsHttpUrl(const std::string& url) {
  return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

}  // namespace

AVDemuxer::AVDemuxer(const std::string& url) : url_(url) { InitFFmpeg(); }

AVDemuxer::~AVDemuxer() { Close(); }

// FFmpeg polls this during blocking I/O and gives up when it returns nonzero.
int AVDemuxer::InterruptCallback(void* opaque) {
  return static_cast<AVDemuxer*>(opaque)->interrupted_.load() ? 1 : 0;
}

void AVDemuxer::EnableBuffering(int buffer_size, int back_size) {
  // Qualified, since the bare name would find this member and not the free function.
  zor::EnableBuffering(io_param_, buffer_size, back_size);
}

int AVDemuxer::Open(std::map<std::string, std::string>* options, const std::shared_ptr<IOSource>& source) {
  LOG(1) << "open file: " << UrlForLog(url_);
  // One open per object: a second one would leak the first one's contexts.
  if (fmt_ctx_ || custom_io_ || closed_) return AVERROR(EINVAL);
  AVDictionary* dict = demux_util::OptionsToDictionary(options);
  av_dict_set(&dict, "framerate", StringPrintf("%f", frame_rate_).c_str(), 0);
  demux_util::AddNetworkOptions(&dict, url_, io_param_);
  if (io_param_.networkId != kNetworkIdUnset) LOG(1) << "AVDemuxer set network_id " << io_param_.networkId;
  SetSafeInputOptions(&dict, url_);
  // OpenInput has many early returns; keeping the dictionary here lets one av_dict_free cover them
  // all, along with entries FFmpeg did not consume.
  int ret = OpenInput(&dict, source);
  av_dict_free(&dict);
  return ret;
}

int AVDemuxer::OpenInput(AVDictionary** dict, const std::shared_ptr<IOSource>& source) {
  fmt_ctx_ = avformat_alloc_context();
  if (!fmt_ctx_) return AVERROR(ENOMEM);
  // Set before the open so that Interrupt can also break off connecting and probing.
  fmt_ctx_->interrupt_callback.callback = &AVDemuxer::InterruptCallback;
  fmt_ctx_->interrupt_callback.opaque = this;

  // Probe reads of a remote input are recorded while the open runs, and only then.
  std::shared_ptr<FormatMemcache> probe_cache;
  std::shared_ptr<MemcacheProxy> proxy;
  if (io_param_.enableFormatParseCache) {
    if (IsHttpUrl(url_)) {
      probe_cache = FormatCacheManager::Inst(io_param_.cacheSetting.rootDir)->GetOrCreateCache(url_);
      proxy = std::make_shared<MemcacheProxy>(probe_cache, true);
    } else {
      io_param_.enableFormatParseCache = false;
    }
  }
  struct ProxyOff {
    std::shared_ptr<MemcacheProxy> proxy;
    // Covers the returns that skip FinishProbeCache, such as an interrupted open or a failed
    // bitstream filter.
    ~ProxyOff() {
      if (proxy) proxy->Disable();
    }
  } proxy_off{proxy};

  std::shared_ptr<IOSource> chosen;
  // Parameters that ask for a custom source win over the source passed in; with neither, chosen
  // stays empty and FFmpeg's own protocols read url_.
  if (io_param_.IsCustomSource()) {
    io_param_.uri = url_;
    LOG(1) << "use custom source. param: " << io_param_.ToString();
    chosen = IOSourceFactory::Create(io_param_, proxy);
  } else if (source) {
    LOG(1) << "use custom iosource demux.";
    chosen = source;
  }

  if (chosen) {
    {
      std::lock_guard<std::mutex> lock(io_mutex_);
      io_source_ = chosen;
    }
    // Publishing the source before testing the flag closes the gap with Interrupt, which sets the
    // flag under the same lock: either Interrupt finds this source, or this test sees the flag.
    if (interrupted_.load()) {
      LOG(1) << "cancel open, interrupted";
      return AVERROR_EXIT;
    }
    custom_io_ = demux_util::NewSourceIOContext(chosen);
    if (!custom_io_) return AVERROR(ENOMEM);
    // FFmpeg does not free a caller's pb, so custom_io_ keeps it for Close.
    fmt_ctx_->pb = custom_io_;
  }

  fmt_ctx_->flags = demux_util::DemuxFormatFlags();
  // On failure FFmpeg frees the context and sets fmt_ctx_ to null, while custom_io_ stays
  // allocated.
  int ret = avformat_open_input(&fmt_ctx_, url_.c_str(), nullptr, dict);
  if (ret < 0) {
    LOG(3) << "avformat open input error:" << FFmpegErrorToString(ret) << " path: " << UrlForLog(url_);
    return FinishProbeCache(proxy.get(), probe_cache, ret);
  }
  // In microseconds, so one second; it must be set before avformat_find_stream_info, which reads
  // it.
  fmt_ctx_->max_analyze_duration = 1000000;
  if (fast_parse_) demux_util::ApplyFastParse(fmt_ctx_);
  avformat_find_stream_info(fmt_ctx_, nullptr);
  // A missing kind yields a negative error code, which StreamOrNull later turns into null.
  video_index_ = av_find_best_stream(fmt_ctx_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  audio_index_ = av_find_best_stream(fmt_ctx_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  subtitle_index_ = av_find_best_stream(fmt_ctx_, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
  data_index_ = av_find_best_stream(fmt_ctx_, AVMEDIA_TYPE_DATA, -1, -1, nullptr, 0);
  ret = SetupVideoStream();
  if (ret < 0) return ret;
  return FinishProbeCache(proxy.get(), probe_cache, 0);
}

// A source error outranks ret: the entry is removed even after a successful open. Otherwise
// success commits it and keeps it for a last check in Close, and failure removes it. ret passes
// through unchanged.
int AVDemuxer::FinishProbeCache(MemcacheProxy* proxy, const std::shared_ptr<FormatMemcache>& cache, int ret) {
  if (proxy) proxy->Disable();
  const std::string& root = io_param_.cacheSetting.rootDir;
  if (cache && cache->sourceError() != 0) {
    LOG(3) << this << " format parse cache met source error: " << 1;
    FormatCacheManager::Inst(root)->Remove(url_, "");
  } else if (ret == 0 && cache) {
    FormatCacheManager::Inst(root)->Commit(cache);
    probe_cache_ = cache;
  } else if (ret < 0 && (cache || !root.empty())) {
    // Without a root there is no probe cache on disk to drop.
    FormatCacheManager::Inst(root)->Remove(url_, "");
  }
  return ret;
}

int AVDemuxer::SetupVideoStream() {
  AVStream* vst = video_stream();
  bool filtered_h264 = false;
  if (vst) {
    AVCodecParameters* par = vst->codecpar;
    const bool h26x = par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_HEVC;
    // Extradata starting with 1 is the MP4 configuration record, whose units are length-prefixed;
    // Annex B data starts with a zero byte and needs no filter.
    if (h26x && par->extradata && par->extradata_size > 0 && par->extradata[0] == 1) {
      LOG(0) << "check is mp4 format, need filter to annexb";
      const bool h264 = par->codec_id == AV_CODEC_ID_H264;
      bsf_ = std::make_shared<BSFFilter>();
      int ret = bsf_->Open(h264 ? "h264_mp4toannexb" : "hevc_mp4toannexb", vst);
      if (ret < 0) {
        bsf_.reset();
        return ret;
      }
      // Later readers of the stream must see the parameters of the filtered packets, so the
      // extradata and time base come from the filter's output.
      avcodec_parameters_copy(par, bsf_->context()->par_out);
      vst->time_base = bsf_->context()->time_base_out;
      filtered_h264 = h264;
    }
    if (vst->codecpar->codec_id == AV_CODEC_ID_MJPEG && fmt_ctx_->nb_streams > 0) {
      AVRational rate = av_d2q(frame_rate_, 100000);
      fmt_ctx_->streams[0]->avg_frame_rate = rate;
      fmt_ctx_->streams[0]->r_frame_rate = rate;
    }
  }
  if (fmt_ctx_->iformat && fmt_ctx_->iformat->name && strcmp(fmt_ctx_->iformat->name, "h264") == 0)
    generate_timestamps_ = true;

  if (fast_parse_ && vst) {
    codecutils::ColorInfo info{0, 2, 2, 2};
    AVCodecParameters* par = vst->codecpar;
    // The colours are replaced only when the parser succeeds; otherwise what probing found stays.
    if (codecutils::RetriveColorInfoFromExtraData(par->extradata, par->extradata_size, par->codec_id, &info)) {
      LOG(1) << "retrieve color info from sps data " << info.matrix << " " << info.range;
      par->color_range = AVColorRange(info.range);
      par->color_primaries = AVColorPrimaries(info.primaries);
      par->color_trc = AVColorTransferCharacteristic(info.transfer);
      par->color_space = AVColorSpace(info.matrix);
    }
  }

  if (filtered_h264) {
    std::string cycle;
    std::string gop;
    // Both tags are needed, else the counts stay 0 and the open goes on. Given both, they must be
    // equal and positive: 30 and 30 pass, while 30 and 60, or text that std::stoi rejects, fail
    // the whole open.
    if (read_metadata("cycle", &cycle) && read_metadata("gop", &gop)) {
      LOG(1) << "intra_refresh file, fresh count: " << cycle << " gop size: " << gop;
      try {
        refresh_count_ = std::stoi(cycle);
        gop_size_ = std::stoi(gop);
      } catch (const std::exception& e) {
        LOG(3) << "convert fresh count and gop size to int type failed, " << e.what();
        return AVERROR_DEMUXER_NOT_FOUND;
      }
      if (refresh_count_ != gop_size_ || refresh_count_ <= 0) {
        LOG(3) << "invalid refresh count and gop size, " << refresh_count_ << " " << gop_size_;
        return AVERROR_DEMUXER_NOT_FOUND;
      }
      av_dict_set(&vst->metadata, "cycle", cycle.c_str(), 0);
    }
  }
  return 0;
}

AVStream* AVDemuxer::StreamOrNull(int index) {
  if (!fmt_ctx_ || index < 0 || unsigned(index) >= fmt_ctx_->nb_streams) return nullptr;
  return fmt_ctx_->streams[index];
}

int64_t AVDemuxer::StreamDurationMs(AVStream* stream) {
  // An unknown duration is AV_NOPTS_VALUE, which is negative, and so gives -1. 90000 ticks of
  // 1/90000 give 1000.
  if (!stream || stream->duration < 0) return -1;
  return av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
}

int64_t AVDemuxer::duration() {
  if (!fmt_ctx_) return -1;
  // AV_ROUND_PASS_MINMAX lets an unknown duration through as AV_NOPTS_VALUE instead of scaling it;
  // 2500400 microseconds give 2500.
  return av_rescale_rnd(fmt_ctx_->duration, 1000, AV_TIME_BASE,
                        AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

bool AVDemuxer::read_metadata(const std::string& key, std::string* value) {
  return demux_util::ReadMetadata(fmt_ctx_, key, value);
}

std::map<std::string, std::string> AVDemuxer::read_all_metadata() { return demux_util::ReadAllMetadata(fmt_ctx_); }

AVStream* AVDemuxer::StreamAtIndex(unsigned index) {
  if (!fmt_ctx_ || index >= fmt_ctx_->nb_streams) return nullptr;
  return fmt_ctx_->streams[index];
}

AVStream* AVDemuxer::StreamOfType(AVMediaType type) {
  if (!fmt_ctx_) return nullptr;
  return StreamOrNull(av_find_best_stream(fmt_ctx_, type, -1, -1, nullptr, 0));
}

// A null projection only asks whether the data exists; the mapping itself stays owned by the
// stream.
bool AVDemuxer::get_sphere_mapping_data(AVSphericalProjection* projection) {
  AVStream* vst = video_stream();
  if (!vst) return false;
  size_t size = 0;
  auto* mapping = reinterpret_cast<AVSphericalMapping*>(av_stream_get_side_data(vst, AV_PKT_DATA_SPHERICAL, &size));
  if (!mapping) return false;
  if (projection) *projection = mapping->projection;
  return true;
}

bool AVDemuxer::get_stereo3d_type(AVStereo3DType* type) {
  AVStream* vst = video_stream();
  if (!vst) return false;
  size_t size = 0;
  auto* stereo = reinterpret_cast<AVStereo3D*>(av_stream_get_side_data(vst, AV_PKT_DATA_STEREO3D, &size));
  if (!stereo) return false;
  if (type) *type = stereo->type;
  return true;
}

void AVDemuxer::Interrupt() {
  LOG(0) << this << " Interrupt";
  std::lock_guard<std::mutex> lock(io_mutex_);
  interrupted_.store(true);
  if (io_source_) io_source_->Interrupt();
}

void AVDemuxer::DisposeUnderlyingResource() {
  // Copied under the lock and called outside it, so a slow Dispose cannot hold up Interrupt, and
  // the copy keeps the source alive if Close runs meanwhile.
  std::shared_ptr<IOSource> source;
  {
    std::lock_guard<std::mutex> lock(io_mutex_);
    source = io_source_;
  }
  if (source) source->Dispose();
}

IOSourceState AVDemuxer::GetIOSourceState() {
  std::shared_ptr<IOSource> source;
  {
    std::lock_guard<std::mutex> lock(io_mutex_);
    source = io_source_;
  }
  return source ? source->GetIOSourceState() : IOSourceState();
}

// Drops bytes buffered in the I/O context first, then the data buffered inside the format context.
void AVDemuxer::FlushIO() {
  if (!fmt_ctx_) return;
  if (fmt_ctx_->pb) avio_flush(fmt_ctx_->pb);
  avformat_flush(fmt_ctx_);
}

// Freeing runs once, so the destructor may follow an explicit Close. The I/O context goes before
// io_source_, which it was built over; the read and seek state is cleared on every call.
void AVDemuxer::Close() {
  if (!closed_) {
    // Also frees the I/O context of an open that failed.
    demux_util::CloseInput(&fmt_ctx_, &custom_io_);
    {
      std::lock_guard<std::mutex> lock(io_mutex_);
      io_source_.reset();
    }
    if (probe_cache_ && probe_cache_->sourceError() != 0) {
      LOG(3) << this << " format parse cache met source error after open, removed";
      FormatCacheManager::Inst(io_param_.cacheSetting.rootDir)->Remove(url_, "");
    }
    probe_cache_.reset();
    bsf_.reset();
    closed_ = true;
  }
  gop_size_ = 0;
  refresh_count_ = 0;
  seek_target_pts_ = -1;
  pending_packet_.reset();
  first_key_packet_.reset();
}

}  // namespace zor
