// The JSON playlist reader on arbitrary text, then the time mappings of every
// playlist it accepts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "asset/emu_json.h"
#include "llog.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zor::Configuration::GetInstance().minLevel = 4;  // no log lines
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  zor::EmuJsonDeserializer reader;
  if (reader.DeserializeContent(std::string(reinterpret_cast<const char*>(data), size)) || !reader.playlist_)
    return 0;
  const zor::EmPlaylist& playlist = *reader.playlist_;
  const double total = playlist.TotalDurationMs();
  // For a total of 3000 ms these are -1, 0, 1000, 1500, 3000 and 3001: both outsides, both ends
  // and two inner points.
  for (double clip : {-1.0, 0.0, total / 3, total / 2, total, total + 1}) {
    zor::IdxTimed position;
    playlist.MapClipSrcTimeToSegmentSrcTime(clip, position);
    double back = 0;
    // Uses the position even when the mapping above returned false, since that clamps to an
    // existing segment as long as there is one.
    playlist.MapSegmentSrcTimeToClipSrcTime(position, back);
    zor::IdxTimestamp stamp;
    playlist.MapClipSrcTsToSegmentSrcTs(int64_t(clip), AVRational{1, 90000}, stamp);
    int64_t ts = 0;
    // The stamp was counted in 1/90000 and is read here in 1/48000, so 90 ticks grow from 1 ms to
    // 1.875 ms and can pass the segment's end.
    playlist.MapSegmentSrcTsToClipSrcTs(stamp, AVRational{1, 48000}, ts);
  }
  playlist.HasUsableSegment();
  playlist.ToString();
  return 0;
}
