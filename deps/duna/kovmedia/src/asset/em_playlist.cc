/*
 * Joins segments end to end into one clip and converts times between the clip and a position
 * inside a segment. The constructor adds up the declared durations, and the mappings walk the same
 * durations, so both directions agree on where a segment starts. The timestamp mappings convert to
 * milliseconds, use the time mappings and convert back. Unusable segments still take up their time
 * on the clip.
 */
#include "asset/em_playlist.h"

#include <cmath>
#include <cstdio>

#include "FileUtil.h"
#include "StringUtil.h"
#include "llog.h"

namespace zor {

namespace {

bool IsRemoteUrl(const std::string& url) {
  return brenk::StringStartsWithIgnoreCase(url, "http://") || brenk::StringStartsWithIgnoreCase(url, "https://");
}

std::string Fixed6(double v) { return StringPrintf("%f", v); }

}  // namespace

EmSegment::EmSegment(const std::string& u, double durationMs, bool valid)
    : isValid(valid), totalSrcDurationMs(durationMs), isRemote(IsRemoteUrl(u)), url(u) {}

// A playlist without segments can be made but not read: CheckPlaylist refuses it.
EmPlaylist::EmPlaylist(const std::vector<EmSegment>& segments) : segments_(segments) {
  for (const auto& s : segments_) totalDurationMs_ += s.totalSrcDurationMs;
  if (segments_.empty()) {
    LOG(3) << "playlist without segments";
    return;
  }
  CheckValidRange();
  // Only the base names are compared, not the directories. EmuAsset opens a single demuxer for the
  // whole playlist when they match.
  const std::string first = brenk::GetBaseName(segments_[0].url);
  for (size_t i = 1; i < segments_.size(); ++i)
    if (brenk::GetBaseName(segments_[i].url) != first) sameBaseName_ = false;
}

// Only logs and changes nothing. For usable, unusable, usable the first run ends at index 0, so
// the usable segment at index 2 triggers the warning.
void EmPlaylist::CheckValidRange() const {
  int first = -1;
  int lastOfFirstRun = -1;
  for (int j = 0; j < int(segments_.size()); ++j) {
    if (segments_[j].Usable()) {
      if (first == -1) first = j;
      if (lastOfFirstRun >= 0) LOG(2) << "discontinuous valid flag detected!!!, " << ToString();
    } else if (first != -1 && lastOfFirstRun == -1) {
      lastOfFirstRun = j - 1;
    }
  }
  if (first == -1) LOG(3) << " playlist has no file exist, " << ToString();
}

const EmSegment& EmPlaylist::GetSegment(int index) const {
  CHECK(index >= 0 && size_t(index) < segments_.size());
  return segments_[size_t(index)];
}

int EmPlaylist::GetFirstValidSegmentIndex() const {
  for (int i = 0; i < int(segments_.size()); ++i)
    if (segments_[i].Usable()) return i;
  return 0;
}

bool EmPlaylist::HasUsableSegment() const {
  // Index 0 is also the answer when no segment is usable, so the segment found has to be tested
  // again.
  return !segments_.empty() && segments_[size_t(GetFirstValidSegmentIndex())].Usable();
}

bool EmPlaylist::MapClipSrcTimeToSegmentSrcTime(double c, IdxTimed& out) const {
  const int n = int(segments_.size());
  if (n == 0) {
    out = IdxTimed(0, 0.0);
    return false;
  }
  // A time within the tolerance past the end still counts as inside, which absorbs rounding in the
  // summed durations.
  if (c - totalDurationMs_ > kEpsilonMs) {
    LOG(3) << "map clip src time  " << c << " failed, clip src durationMs: " << totalDurationMs_;
    out = IdxTimed(n - 1, segments_[size_t(n - 1)].totalSrcDurationMs);
    return false;
  }
  if (c < 0) {
    LOG(3) << "map clip src time  " << c << " failed";
    out = IdxTimed(0, 0.0);
    return false;
  }
  if (n == 1) {
    out = IdxTimed(0, c);
    return true;
  }
  double start = 0.0;
  int i = 0;
  // A time on a boundary belongs to the later segment: with segments of 1000 and 2000 ms, 1000
  // maps to segment 1 at 0. The loop stops short of the last segment, so the clip's end, 3000,
  // maps to segment 1 at 2000.
  for (; i < n - 1; ++i) {
    const double end = start + segments_[size_t(i)].totalSrcDurationMs;
    if (end - c > kEpsilonMs) break;
    start = end;
  }
  out = IdxTimed(i, c - start);
  return true;
}

bool EmPlaylist::MapSegmentSrcTimeToClipSrcTime(IdxTimed position, double& clipMs) const {
  const int segmentIndex = position.segmentIndex;
  // An index outside the playlist is a caller's error and is not clamped, unlike a time outside
  // the segment.
  CHECK(segmentIndex >= 0);
  CHECK(size_t(segmentIndex) < segments_.size());
  const int k = segmentIndex;
  const double d = segments_[size_t(k)].totalSrcDurationMs;
  if (position.timeMs - d > kEpsilonMs) {
    LOG(3) << "map segment src time  " << position << " failed, segment " << k << " total src durationMs: " << d;
    // The clamp goes to the end of the whole clip, not to the end of this segment.
    clipMs = totalDurationMs_;
    return false;
  }
  if (position.timeMs < 0) {
    LOG(3) << "map segment src time  " << position << " failed";
    clipMs = 0;
    return false;
  }
  double start = 0.0;
  // With segments of 1000 and 2000 ms, segment 1 at 500 gives 1000 + 500 = 1500.
  for (int i = 0; i < k; ++i) start += segments_[size_t(i)].totalSrcDurationMs;
  clipMs = start + position.timeMs;
  return true;
}

bool EmPlaylist::MapClipSrcTsToSegmentSrcTs(int64_t clipTs, AVRational timeBase, IdxTimestamp& out) const {
  IdxTimed position;
  const bool ok = MapClipSrcTimeToSegmentSrcTime(TimestampToMs(clipTs, timeBase), position);
  // Runs on failure too, so the caller gets the clamped position in its own time base.
  out = position.ToTimestamp(timeBase);
  return ok;
}

bool EmPlaylist::MapSegmentSrcTsToClipSrcTs(IdxTimestamp position, AVRational timeBase, int64_t& clipTs) const {
  return MapSegmentSrcTsToClipSrcTs(position, timeBase, timeBase, clipTs);
}

bool EmPlaylist::MapSegmentSrcTsToClipSrcTs(IdxTimestamp position, AVRational segmentTimeBase,
                                            AVRational clipTimeBase, int64_t& clipTs) const {
  double clipMs = 0;
  const bool ok = MapSegmentSrcTimeToClipSrcTime(IdxTimed(position, segmentTimeBase), clipMs);
  // With a first segment of 1000 ms, tick 24000 of segment 1 in 1/48000 is 500 ms, hence 1500 ms
  // on the clip, or 135000 in 1/90000.
  clipTs = MsToTimestamp(clipMs, clipTimeBase);
  return ok;
}

std::string EmPlaylist::ToString() const {
  std::string text = "[ total duration: " + Fixed6(totalDurationMs_) + ", size: " + std::to_string(segments_.size()) +
                     "\n";
  for (size_t i = 0; i < segments_.size(); ++i) {
    const EmSegment& s = segments_[i];
    text += "{ index: " + std::to_string(i) + ", total: " + Fixed6(s.totalSrcDurationMs) +
            ", valid: " + (s.Usable() ? "1" : "0") + ", url: " + s.url + "},\n";
  }
  return text + "]\n";
}

}  // namespace zor
