#include "av_toolbox/av_stream_index.h"

#include <algorithm>

#include "llog.h"

namespace zor {

int AVStreamGetNbEntries(const AVStream* stream) { return avformat_index_get_entries_count(stream); }

int64_t AVStreamGetFirstDts(const AVStream* stream) { return av_stream_get_first_dts(stream); }

const AVIndexEntry* AVStreamGetIndexEntry(const AVStream* stream, int i) {
  return avformat_index_get_entry(const_cast<AVStream*>(stream), i);
}

const char* AVFormatGetUrl(AVFormatContext* context) { return context ? context->url : nullptr; }

int FastSearchNextTimestampIndex(const AVIndexEntry* entries, int count, int64_t timestamp, int hint) {
  if (count <= 0 || !entries) return -1;
  if (entries[count - 1].timestamp <= timestamp) return count;
  if (hint >= 0 && hint < count - 1 && entries[hint].timestamp == timestamp && entries[hint + 1].timestamp > timestamp)
    return hint + 1;
  // First entry with a timestamp of at least timestamp + 1.
  int lo = 0;
  int hi = count - 1;  // entries[hi] is known to be greater
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (entries[mid].timestamp > timestamp)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

namespace {

struct PtsCandidate {
  int64_t pts;
  int64_t best = AV_NOPTS_VALUE;
  void Offer(int64_t c) {
    if (c <= pts) return;
    best = (best == AV_NOPTS_VALUE) ? c : std::min(best, c);
  }
};

}  // namespace

int64_t AVStreamFindNextVideoPacketPts(const AVStream* stream, int64_t dts, int64_t pts, int hint) {
  if (!stream) return AV_NOPTS_VALUE;
  const int count = AVStreamGetNbEntries(stream);
  const AVIndexEntry* entries = count > 0 ? AVStreamGetIndexEntry(stream, 0) : nullptr;
  const int i0 = FastSearchNextTimestampIndex(entries, count, dts, hint);
  const AVCodecID codec = stream->codecpar->codec_id;
  if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC) {
    if (i0 < 0 || i0 >= count) return AV_NOPTS_VALUE;
    return entries[i0].timestamp;
  }
  if (i0 < 0) return AV_NOPTS_VALUE;

  AVStream* st = const_cast<AVStream*>(stream);
  PtsCandidate candidate{pts};
  for (int i = i0; i < count; ++i) {
    int64_t converted = entries[i].timestamp;
    int found = 0;
    if (avformat_mov_dts_to_pts(st, entries[i].timestamp, &converted, &found) < 0) {
      LOG(2) << "failed to convert dts to pts, timestamp: " << entries[i].timestamp;
      return entries[i].timestamp;
    }
    if (!found) return entries[i].timestamp;
    candidate.Offer(converted);
    if (entries[i].flags & AVINDEX_KEYFRAME) break;
  }
  if (i0 >= 2) {
    for (int i = i0 - 2; i >= 0; --i) {
      int64_t converted = entries[i].timestamp;
      int found = 0;
      if (avformat_mov_dts_to_pts(st, entries[i].timestamp, &converted, &found) < 0) {
        LOG(2) << "failed to convert dts to pts, timestamp: " << entries[i].timestamp;
        return AV_NOPTS_VALUE;
      }
      if (!found) return AV_NOPTS_VALUE;
      candidate.Offer(converted);
      if (entries[i].flags & AVINDEX_KEYFRAME) break;
    }
  }
  return candidate.best;
}

}  // namespace zor
