// Access to FFmpeg's stream index and searches over it.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

namespace zor {

int AVStreamGetNbEntries(const AVStream* stream);
int64_t AVStreamGetFirstDts(const AVStream* stream);
// No bounds check: callers stay below AVStreamGetNbEntries.
const AVIndexEntry* AVStreamGetIndexEntry(const AVStream* stream, int i);
const char* AVFormatGetUrl(AVFormatContext* context);

// Index of the first entry whose timestamp is greater than `timestamp`;
// `count` when there is none, -1 for an empty index. `hint` is the previous result.
int FastSearchNextTimestampIndex(const AVIndexEntry* entries, int count, int64_t timestamp, int hint);

}  // namespace zor
