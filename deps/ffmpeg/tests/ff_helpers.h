// FFmpeg-side test helpers: log capture, opening with the metadata-offset
// hook, remuxing with our muxer.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fftest {

// Collects FFmpeg log lines (formatted, all levels) while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  bool Contains(const std::string& text) const;
  int Count(const std::string& text) const;
  std::vector<std::string> Lines() const;
};

// Regions reported through the metadata-offset hook, in call order.
struct MetaRegion {
  std::string key;
  int64_t offset;
  int64_t length;
};

// Opens a file with our demuxer; hook set when regions is not null.
// Returns the avformat_open_input result; *fmt is null on failure.
int OpenWithHook(const std::string& path, AVFormatContext** fmt, std::vector<MetaRegion>* regions);

struct RemuxOptions {
  std::string format;                       // "mp4", "mov", ...
  std::map<std::string, std::string> muxer; // options for avformat_write_header
  // Called for each output stream after its parameters are copied.
  std::function<void(AVStream* out, const AVStream* in)> stream;
  // Called for each packet before writing (timestamps in the input time base).
  std::function<void(AVPacket* pkt)> packet;
};

// Stream-copies every stream of in to out. Returns 0 or an FFmpeg error.
int Remux(const std::string& in, const std::string& out, const RemuxOptions& options);

}  // namespace fftest
