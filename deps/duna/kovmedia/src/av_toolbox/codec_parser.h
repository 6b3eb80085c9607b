// Splits raw elementary-stream bytes into coded frames with FFmpeg's parser.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zor {

class CodecParser {
 public:
  explicit CodecParser(AVCodecID id);
  ~CodecParser();
  CodecParser(const CodecParser&) = delete;
  CodecParser& operator=(const CodecParser&) = delete;

  bool Open();
  // Appends the completed frames; size 0 flushes what the parser still holds.
  int Parse(const uint8_t* data, int size, std::vector<std::shared_ptr<AVPacket>>& out);
  // Counts the completed frames without making packets.
  int ParseGetPacketCount(uint8_t* data, int size);

  int64_t stream_position() const { return stream_pos_; }

 private:
  // Runs the parser over the bytes (size 0: flush) and calls on_frame per completed frame.
  int Walk(const uint8_t* data, int size, int64_t base_pos, const std::function<int(uint8_t*, int)>& on_frame);

  AVCodecParserContext* parser_ = nullptr;
  AVCodecContext* codec_ctx_ = nullptr;
  int64_t stream_pos_ = 0;
};

}  // namespace zor
