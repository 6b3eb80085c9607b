// Demuxer interface shared by the FFmpeg demuxer and the MJPEG demuxer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "av_toolbox/iosource/io_source.h"
#include "av_toolbox/iosource/io_source_param.h"
#include "av_toolbox/kov_packet.h"

namespace zor {

class IDemuxer {
 public:
  virtual ~IDemuxer() = default;
  virtual int Open(std::map<std::string, std::string>* options, const std::shared_ptr<IOSource>& source) = 0;
  virtual std::string url() = 0;
  virtual void EnableBuffering(int buffer_size, int back_size) = 0;
  virtual void EnableDisposeUnderlyingResource(bool enable) = 0;
  virtual void SetIOSourceParam(const IOSourceParam& param) = 0;
  virtual void DisposeUnderlyingResource() = 0;
  virtual IOSourceState GetIOSourceState() = 0;
  virtual void set_fast_parse(bool fast) = 0;
  virtual AVFormatContext* fmt_ctx() = 0;
  virtual AVStream* video_stream() = 0;
  virtual AVStream* audio_stream() = 0;
  virtual AVStream* data_stream() = 0;
  virtual bool read_metadata(const std::string& key, std::string* value) = 0;
  virtual std::map<std::string, std::string> read_all_metadata() = 0;
  virtual AVStream* StreamAtIndex(unsigned index) = 0;
  virtual AVStream* StreamOfType(AVMediaType type) = 0;
  virtual int64_t video_duration() = 0;
  virtual int64_t audio_duration() = 0;
  virtual int64_t duration() = 0;
  virtual int64_t bitrate() = 0;
  virtual int video_stream_index() = 0;
  virtual int audio_stream_index() = 0;
  virtual int subtitle_stream_index() = 0;
  virtual int data_stream_index() = 0;
  virtual bool has_sphere_mapping_data() = 0;
  virtual bool has_stereo3d_data() = 0;
  virtual bool get_sphere_mapping_data(AVSphericalProjection* projection) = 0;
  virtual bool get_stereo3d_type(AVStereo3DType* type) = 0;
  virtual int nb_streams() = 0;
  virtual int NextPacket(std::shared_ptr<KOVPacket>& packet) = 0;
  virtual int Seek(int stream_index, int64_t timestamp, int flags) = 0;
  virtual void Interrupt() = 0;
  virtual void FlushIO() = 0;
  virtual void Close() = 0;
};

// Helpers both demuxers share over an opened format context.
namespace demux_util {
AVDictionary* OptionsToDictionary(const std::map<std::string, std::string>* options);
bool ReadMetadata(AVFormatContext* ctx, const std::string& key, std::string* value);
std::map<std::string, std::string> ReadAllMetadata(AVFormatContext* ctx);
// Time-out options by the URL's protocol, reconnecting and the network id.
void AddNetworkOptions(AVDictionary** dict, const std::string& url, const IOSourceParam& param);
// Custom I/O context over `source` (32768-byte buffer; seek only when seekable).
AVIOContext* NewSourceIOContext(const std::shared_ptr<IOSource>& source);
void FreeSourceIOContext(AVIOContext** io);
// Closes the input (when open) and frees the custom I/O context made for it.
void CloseInput(AVFormatContext** ctx, AVIOContext** custom_io);
// Format context flags of an input: none beyond FFmpeg's side-data handling.
int DemuxFormatFlags();
// Codec whitelist for MP4 fast parsing (sound and text decoders, and those of the streams whose
// picture size only their decoder gives); returns whether it applied.
bool ApplyFastParse(AVFormatContext* ctx);
}  // namespace demux_util

}  // namespace zor
