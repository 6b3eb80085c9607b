/*
 * Note collects the pts of cut packets and Take erases them as their frames arrive.
 */
#include "editor2/reader/discarded_frames.h"

namespace zor {

void DiscardedFrames::Note(const AVPacket* packet, bool decoderShowsThem) {
  if (decoderShowsThem && packet && (packet->flags & AV_PKT_FLAG_DISCARD) && packet->pts != AV_NOPTS_VALUE) pts_.insert(packet->pts);
}

bool DiscardedFrames::Take(const AVFrame* frame) {
  if (!frame) return false;
  // Erases before the flag is tested, so a flagged frame's pts doesn't linger.
  const bool cut = pts_.erase(frame->pts) > 0;
  return cut || (frame->flags & AV_FRAME_FLAG_DISCARD);
}

}  // namespace zor
