// Writes encoded streams into a container through FFmpeg's muxing API.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "av_toolbox/iosource/io_source.h"

namespace zor {

// Output context of the format (by name) for the URL; freed with avformat_free_context.
std::shared_ptr<AVFormatContext> NewOutputAVFormatContext(const std::string& format_name, const std::string& url);
// A new stream of the context, which keeps owning it.
std::shared_ptr<AVStream> AddAVStream(const std::shared_ptr<AVFormatContext>& ctx);

class Muxer {
 public:
  explicit Muxer(const std::shared_ptr<AVFormatContext>& ctx);
  ~Muxer();
  Muxer(const Muxer&) = delete;
  Muxer& operator=(const Muxer&) = delete;

  // Before Open, on the thread that sets the writer up.
  std::shared_ptr<AVStream> AddStream();
  void set_apple_spec();
  void set_panorama_video_metadata(std::shared_ptr<AVStream>& stream, const std::string& spherical_type,
                                   const std::string& stereo_type);

  // Null source: FFmpeg's own I/O on the context's URL.
  int Open(const std::shared_ptr<IOSource>& source);
  // Timestamps of packet are in time_base; rescaled in place to its stream's.
  int WritePacket(const std::shared_ptr<AVPacket>& packet, const AVRational& time_base);
  int WriteNewFragmentMP4();
  int Close();

  static int InterruptCallback(void* opaque);

  // Fragmented MP4 output configured (set by the writer, read by its inputs).
  bool fragmented_ = false;

 private:
  int flush_audio_cache_q(bool force);

  std::vector<std::shared_ptr<AVStream>> streams;
  std::mutex mutex_;
  bool interrupt_ = false;
  std::shared_ptr<AVFormatContext> fmt_ctx_;
  std::shared_ptr<IOSource> source_;
  bool opened_ = false;
  bool apple_spec_ = false;
  std::vector<std::shared_ptr<AVPacket>> audio_cache_q_;
  int64_t network_id_ = INT32_MIN;
  int32_t rtmp_tcp_timeout_us_ = -1;
};

}  // namespace zor
