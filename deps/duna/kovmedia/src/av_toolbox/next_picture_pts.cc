/*
 * Finds the display time of the picture shown after a given one, from the stream's index. For
 * H.264 and HEVC with known time offsets, Update keeps a sorted list of display times and Find
 * searches it; otherwise Find takes the neighbouring index entry's timestamp.
 */
#include "av_toolbox/next_picture_pts.h"

#include <algorithm>

#include "av_toolbox/av_stream_index.h"

namespace zor {

int64_t NextPicturePts::Find(const AVStream* stream, int64_t dts, int64_t pts, int hint) {
  if (!stream) return AV_NOPTS_VALUE;
  const int count = AVStreamGetNbEntries(stream);
  const AVIndexEntry* entries = count > 0 ? AVStreamGetIndexEntry(stream, 0) : nullptr;
  const AVCodecID codec = stream->codecpar->codec_id;
  if ((codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC) && Update(stream, entries, count)) {
    // Strictly greater: with times 0, 1, 2, 3 a pts of 1 gives 2.
    const auto next = std::upper_bound(sorted_.begin(), sorted_.end(), pts);
    return next == sorted_.end() ? AV_NOPTS_VALUE : *next;
  }
  const int i = FastSearchNextTimestampIndex(entries, count, dts, hint);
  return i < 0 || i >= count ? AV_NOPTS_VALUE : entries[i].timestamp;
}

bool NextPicturePts::Update(const AVStream* stream, const AVIndexEntry* entries, int count) {
  // Starts over if the stream changed, or if the index shrank or no longer has the same last
  // covered entry.
  if (stream != stream_ || count < covered_ || (covered_ > 0 && entries[covered_ - 1].timestamp != lastDts_)) {
    stream_ = stream;
    reordered_ = false;
    covered_ = 0;
    sorted_.clear();
  }
  // Also returns for an empty index, before entries, then null, is used.
  if (count == covered_) return reordered_;
  AVStream* st = const_cast<AVStream*>(stream);
  if (!reordered_) {
    int64_t converted = 0;
    int found = 0;
    avformat_mov_dts_to_pts(st, entries[covered_].timestamp, &converted, &found);
    if (!found) {
      // Remembers the entries as checked, so the next probe uses the first new one.
      covered_ = count;
      lastDts_ = entries[count - 1].timestamp;
      return false;
    }
    // Offsets that come with a later fragment hold for the entries before it too.
    reordered_ = true;
    covered_ = 0;
    sorted_.clear();
  }
  const size_t old = sorted_.size();
  sorted_.reserve(size_t(count));
  for (int i = covered_; i < count; ++i) {
    // An entry the offsets do not reach keeps its decode time.
    int64_t converted = entries[i].timestamp;
    avformat_mov_dts_to_pts(st, entries[i].timestamp, &converted, nullptr);
    sorted_.push_back(converted);
  }
  // Only the new tail is sorted, then merged into the sorted part.
  std::sort(sorted_.begin() + long(old), sorted_.end());
  std::inplace_merge(sorted_.begin(), sorted_.begin() + long(old), sorted_.end());
  covered_ = count;
  lastDts_ = entries[count - 1].timestamp;
  return true;
}

}  // namespace zor
