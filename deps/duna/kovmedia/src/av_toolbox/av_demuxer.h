// Demuxer over FFmpeg's formats, reading through FFmpeg's protocols or a byte source.
#pragma once

#include <atomic>
#include <mutex>

#include "av_toolbox/bsf_filter.h"
#include "av_toolbox/idemuxer.h"

namespace zor {

class FormatMemcache;
class MemcacheProxy;

// Settings belong before Open, which reads them; the streams and their indexes are filled in by
// it. Stream pointers belong to the format context and must not be used after Close.
class AVDemuxer : public IDemuxer {
 public:
  explicit AVDemuxer(const std::string& url);
  ~AVDemuxer() override;

  // Returns 0 or a negative FFmpeg error. The source is used only when the parameters ask for no
  // custom one.
  int Open(std::map<std::string, std::string>* options, const std::shared_ptr<IOSource>& source) override;
  std::string url() override { return url_; }
  void EnableBuffering(int buffer_size, int back_size) override;
  void EnableDisposeUnderlyingResource(bool enable) override { io_param_.enableDispose = enable; }
  // Replaces the whole parameter block, so it undoes earlier EnableBuffering and
  // EnableDisposeUnderlyingResource calls; call it before them.
  void SetIOSourceParam(const IOSourceParam& param) override { io_param_ = param; }
  void DisposeUnderlyingResource() override;
  IOSourceState GetIOSourceState() override;
  void set_fast_parse(bool fast) override { fast_parse_ = fast; }
  AVFormatContext* fmt_ctx() override { return fmt_ctx_; }
  AVStream* video_stream() override { return StreamOrNull(video_index_); }
  AVStream* audio_stream() override { return StreamOrNull(audio_index_); }
  AVStream* data_stream() override { return StreamOrNull(data_index_); }
  bool read_metadata(const std::string& key, std::string* value) override;
  std::map<std::string, std::string> read_all_metadata() override;
  AVStream* StreamAtIndex(unsigned index) override;
  AVStream* StreamOfType(AVMediaType type) override;
  // In milliseconds, or -1 when the stream is missing or its length unknown.
  int64_t video_duration() override { return StreamDurationMs(video_stream()); }
  int64_t audio_duration() override { return StreamDurationMs(audio_stream()); }
  int64_t duration() override;
  int64_t bitrate() override { return fmt_ctx_ ? fmt_ctx_->bit_rate : -1; }
  int video_stream_index() override { return video_index_; }
  int audio_stream_index() override { return audio_index_; }
  int subtitle_stream_index() override { return subtitle_index_; }
  int data_stream_index() override { return data_index_; }
  bool has_sphere_mapping_data() override { return get_sphere_mapping_data(nullptr); }
  bool has_stereo3d_data() override { return get_stereo3d_type(nullptr); }
  bool get_sphere_mapping_data(AVSphericalProjection* projection) override;
  bool get_stereo3d_type(AVStereo3DType* type) override;
  int nb_streams() override { return fmt_ctx_ ? int(fmt_ctx_->nb_streams) : 0; }
  int NextPacket(std::shared_ptr<KOVPacket>& packet) override;
  int Seek(int stream_index, int64_t timestamp, int flags) override;
  void Interrupt() override;
  void FlushIO() override;
  void Close() override;

  // Intra-refresh values read at Open (0 for other files).
  int refresh_count() const { return refresh_count_; }
  // Equal to refresh_count() after a successful Open, which rejects files where the two differ.
  int gop_size() const { return gop_size_; }
  // True once Open has set up the filter that turns MP4-style H.264 or HEVC into Annex B, until
  // Close.
  bool has_bsf() const { return bsf_ != nullptr; }

 private:
  // Static because FFmpeg calls it through a plain function pointer, with this object as opaque.
  static int InterruptCallback(void* opaque);
  AVStream* StreamOrNull(int index);
  static int64_t StreamDurationMs(AVStream* stream);
  int OpenInput(AVDictionary** dict, const std::shared_ptr<IOSource>& source);
  int SetupVideoStream();
  // Ends probe recording; commits or drops the probe cache after an open that returns ret.
  int FinishProbeCache(MemcacheProxy* proxy, const std::shared_ptr<FormatMemcache>& cache, int ret);
  int ReadNextPacket(std::shared_ptr<KOVPacket>& packet);
  int NextPacketInternal(std::shared_ptr<KOVPacket>& packet);

  double frame_rate_ = 30.0;
  bool fast_parse_ = false;
  bool closed_ = false;
  bool eof_drained_ = false;
  // Atomic because FFmpeg's callback reads it without taking io_mutex_.
  std::atomic<bool> interrupted_{false};
  // Negative until Open finds a stream, so lookups before it return null.
  int32_t video_index_ = AVERROR_STREAM_NOT_FOUND;
  int32_t audio_index_ = AVERROR_STREAM_NOT_FOUND;
  int32_t data_index_ = AVERROR_STREAM_NOT_FOUND;
  int32_t subtitle_index_ = AVERROR_STREAM_NOT_FOUND;
  std::string url_;
  AVFormatContext* fmt_ctx_ = nullptr;
  // Set only when a byte source is used; null when FFmpeg opens url_ itself.
  AVIOContext* custom_io_ = nullptr;
  std::shared_ptr<BSFFilter> bsf_;
  // Guarded by io_mutex_, as other threads may reach for it during an open.
  std::shared_ptr<IOSource> io_source_;
  std::mutex io_mutex_;
  // Set for raw H.264 input, which has no container to carry timestamps.
  bool generate_timestamps_ = false;
  int64_t generated_count_ = 0;
  // OpenInput writes to it too: it fills in uri for a custom source, and turns
  // enableFormatParseCache off for inputs other than HTTP.
  IOSourceParam io_param_;
  int32_t gop_size_ = 0;
  int32_t refresh_count_ = 0;
  int64_t seek_target_pts_ = -1;
  std::shared_ptr<KOVPacket> pending_packet_;
  std::shared_ptr<KOVPacket> first_key_packet_;
  // Committed after the open; dropped at close when later reads found the source changed.
  std::shared_ptr<FormatMemcache> probe_cache_;
};

}  // namespace zor
