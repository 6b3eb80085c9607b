/*
 * Wraps FFmpeg's index accessors and adds a search for the entry that follows a given timestamp.
 */
#include "av_toolbox/av_stream_index.h"

namespace zor {

int AVStreamGetNbEntries(const AVStream* stream) { return avformat_index_get_entries_count(stream); }

int64_t AVStreamGetFirstDts(const AVStream* stream) { return av_stream_get_first_dts(stream); }

const AVIndexEntry* AVStreamGetIndexEntry(const AVStream* stream, int i) {
  return avformat_index_get_entry(const_cast<AVStream*>(stream), i);
}

const char* AVFormatGetUrl(AVFormatContext* context) { return context ? context->url : nullptr; }

// Entries must be sorted by timestamp. For 0, 10, 10, 20 and timestamp 10 the search moves lo from
// 0 to 2 to 3 and returns 3, past both equal entries.
int FastSearchNextTimestampIndex(const AVIndexEntry* entries, int count, int64_t timestamp, int hint) {
  if (count <= 0 || !entries) return -1;
  // Besides answering the case with no later entry, this guarantees that the last entry is
  // greater, which the binary search relies on.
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

}  // namespace zor
