/*
 * Keeps packet details in the order the packets went into the decoder, which with B-frames is not
 * pts order, and finds them again by the pts of the decoded frame. Take also clears out entries
 * whose frames never appeared, so the cache does not grow with every packet the decoder swallows.
 */
#include "editor2/reader/packet_info_cache.h"

#include "llog.h"

namespace zor {

void PacketInfoCache::Put(const std::shared_ptr<MediaSample>& sample) {
  const AVPacket* packet = sample->packet.get();
  // Pictures with B-frames come so in every reordered group: the first is logged, not each of them.
  if (!items_.empty() && packet->pts < items_.back().pts && !reorderLogged_) {
    reorderLogged_ = true;
    LOG(2) << static_cast<void*>(this) << "!! Non-increasing INPUT: " << packet->stream_index << " pts:" << packet->pts
           << ", it less than latest pts: " << items_.back().pts;
  }
  PacketInfo info;
  info.streamIndex = packet->stream_index;
  info.pts = packet->pts;
  if (sample->meta) {
    info.srcIdxTimed = sample->meta->srcIdxTimed;
    info.meta = sample->meta->extras;
  }
  info.keyFrame = (packet->flags & AV_PKT_FLAG_KEY) != 0;
  // The pts is the only search key, so entries of two streams could be confused.
  CHECK(items_.empty() || items_.front().streamIndex == info.streamIndex);
  items_.push_back(std::move(info));
}

bool PacketInfoCache::Take(int64_t pts, PacketInfo* info) {
  // Holds the highest pts asked for so far: after 0, 80, 40 it is still 80.
  if (prevIncreasedPts_ == AV_NOPTS_VALUE || prevIncreasedPts_ < pts) prevIncreasedPts_ = pts;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].pts != pts) continue;
    *info = items_[i];
    // Packets sent before a key frame are normally shown before it, so those still waiting when it
    // comes out will get no frame: with 0, 40, 80 cached and 80 a key frame, all three go. For
    // other frames only the match is removed, because an earlier packet may be shown later: with
    // 120, 40, 80 cached, taking 40 must leave 120.
    if (items_[i].keyFrame && i > 0) {
      LOG(2) << "decoder output one keyframe: " << pts << ", so we erase pts cache from [" << items_.front().pts
             << "] to [" << pts << "]";
      items_.erase(items_.begin(), items_.begin() + long(i) + 1);
    } else {
      items_.erase(items_.begin() + long(i));
    }
    return true;
  }
  // No match: older entries at the front are dropped and *info stays untouched. With 0, 40, 120
  // cached, asking for 80 leaves only 120.
  size_t n = 0;
  while (n < items_.size() && items_[n].pts < pts) ++n;
  items_.erase(items_.begin(), items_.begin() + long(n));
  return false;
}

void PacketInfoCache::Clear() {
  prevIncreasedPts_ = AV_NOPTS_VALUE;
  reorderLogged_ = false;
  items_.clear();
}

}  // namespace zor
