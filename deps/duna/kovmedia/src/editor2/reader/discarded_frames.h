// Frames of packets the container cuts (an edit list's lead-in or tail): they
// decode, as the pictures after them need them, but are not shown. A software
// decoder drops them itself (their pts must then not be kept: a later edit may
// show other frames at the same times); others hand them out, known by pts.
#pragma once

#include <cstdint>
#include <unordered_set>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

namespace zor {

class DiscardedFrames {
 public:
  // Remembers the packet when the container marks it discarded and the decoder shows such frames.
  void Note(const AVPacket* packet, bool decoderShowsThem);
  // True when the frame is one not to show; its pts is then forgotten.
  bool Take(const AVFrame* frame);
  void Clear() { pts_.clear(); }

 private:
  std::unordered_set<int64_t> pts_;
};

}  // namespace zor
