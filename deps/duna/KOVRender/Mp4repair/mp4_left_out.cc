// Tracks that no recogniser knows: their samples are stepped over and their boxes left out.
#include <algorithm>
#include <cstdint>

#include "ac3_frame.h"
#include "codec.h"
#include "codec_mp4a.h"
#include "codec_mp4v.h"
#include "codec_pcm.h"
#include "llog.h"
#include "mp4.h"

namespace zor {
namespace mp4repair {
bool Mp4::LeftOut(int track) const { return std::find(leftOut_.begin(), leftOut_.end(), track) != leftOut_.end(); }

int64_t Mp4::SamplesInARow(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int track, int64_t most,
                           int64_t* end) {
  int64_t length = window->end - window->begin;
  int64_t count = 0;
  while (count < most && offset < length) {
    int64_t m = std::min(length - offset, kMaxView);
    MatchResult r = tracks_[track]->codec->Match(window->GetFragment(offset, m), static_cast<int>(m));
    tracks_[track]->codec->ResetState();
    if (r.chance <= 0 || r.length == 0 || offset + r.length > length) break;
    offset += r.length;
    count++;
  }
  *end = offset;
  return count;
}

bool Mp4::KeptSampleAt(const uint8_t* p, int64_t m, int64_t at, int64_t to) {
  for (size_t i = 0; i < tracks_.size(); i++) {
    int t = static_cast<int>(i);
    // A left-out frame's last bytes also read as an element that opens the AAC frame behind them.
    if (LeftOut(t) || ClaimsAnyBytes(t) || !OpensLikeItsReference(tracks_[i]->codec.get(), p, m)) continue;
    MatchResult r = tracks_[i]->codec->Match(p, static_cast<int>(m));
    tracks_[i]->codec->ResetState();
    // Unit lengths read in a left-out frame's last bytes can claim a picture far beyond the largest.
    if (r.chance > 0 && r.length > 0 && at + r.length <= to && !FarBeyondLargestPicture(t, r.length)) return true;
  }
  return false;
}

bool Mp4::SampleWithin(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t to) {
  for (int64_t at = from + 1; at < to; at++) {
    int64_t m = to - at;
    if (KeptSampleAt(window->GetFragment(at, m), m, at, to)) return true;
  }
  return false;
}

bool Mp4::LeftOutBetweenUnmeasuredPictures() const {
  for (size_t v = 0; v < tracks_.size(); v++) {
    const Track& video = *tracks_[v];
    if (LeftOut(static_cast<int>(v)) || !dynamic_cast<const MP4VCodec*>(video.codec.get())) continue;
    int64_t firstPicture = INT64_MAX;
    for (const ChunkEntry& chunk : video.chunks)
      if (chunk.sampleCount > 0) firstPicture = std::min(firstPicture, chunk.offset);
    for (size_t k = 0; k < leftOut_.size(); k++)
      for (const ChunkEntry& chunk : tracks_[leftOut_[k]]->chunks) {
        if (chunk.sampleCount <= 0 || chunk.offset <= firstPicture) continue;
        // An MPEG-4 picture ends where the next sample opens: it would end behind these samples.
        LOG(3) << "The reference's " << leftOutNames_[k] << " has no recogniser and its samples lie behind MPEG-4 "
               << "pictures, which carry no length: the pictures would hold its bytes";
        return true;
      }
  }
  return false;
}

bool Mp4::EveryVideoTrackLeftOut() const {
  std::string names;
  for (size_t i = 0; i < tracks_.size(); i++) {
    if (tracks_[i]->handlerType != "vide") continue;
    if (!LeftOut(static_cast<int>(i))) return false;
    names += (names.empty() ? "" : ", ") + std::to_string(i) + " (" + tracks_[i]->codec->name + ")";
  }
  if (names.empty()) return false;
  LOG(3) << "No recogniser knows the pictures of the reference's video tracks " << names
         << ": the repair cannot keep a picture";
  return true;
}

int64_t Mp4::LeftOutSampleSize() const { return leftOutSampleSize_; }

int64_t Mp4::ReferenceLeftOutSampleSize() const {
  if (leftOut_.size() != 1) return 0;
  const Track& track = *tracks_[leftOut_[0]];
  // A size of 1 counts bytes, not samples (audio described by its frames).
  if (track.defaultSize != 0) return track.defaultSize > 1 ? track.defaultSize : 0;
  const std::vector<int32_t>& sizes = track.sampleSizes;
  if (sizes.empty() || sizes[0] <= 0) return 0;
  return std::all_of(sizes.begin(), sizes.end(), [&](int32_t s) { return s == sizes[0]; }) ? sizes[0] : 0;
}

int64_t Mp4::ReferenceSmallestLeftOutSample() const {
  int64_t smallest = 0;
  for (int t : leftOut_) {
    const Track& track = *tracks_[t];
    if (track.defaultSize > 0 && (smallest == 0 || track.defaultSize < smallest)) smallest = track.defaultSize;
    for (int32_t size : track.sampleSizes)
      if (size > 0 && (smallest == 0 || size < smallest)) smallest = size;
  }
  return smallest;
}

bool Mp4::BetweenWholeLeftOutSamples(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int64_t at,
                                     int64_t end, int depth) {
  // Fewer bytes on either side are a part of one, inside which the sample would have begun or ended.
  const int64_t smallest = std::max<int64_t>(smallestLeftOutSample_, 1);
  if (at - offset < smallest) return false;
  const int64_t kept = PastLeftOutSamples(window, end - 1, -1, 0, depth);
  return kept >= 0 && kept - end >= smallest;
}

int64_t Mp4::PastLeftOutSamples(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int nextTrack,
                                int64_t nextSamples, int depth, bool stepsOnly) {
  // The next sample of a kept track that what follows it confirms. Best, the turn the reference's
  // order puts next, whole: as many samples of that track in a row as the turn holds, and then
  // no more of them, before a recognisable sample or the end of the data. Next best, a recognisable sample right behind it; else (left-out samples often come next) another sample of a kept track
  // within the reach of the largest left-out chunk of the reference, or the end of the data.
  // Decoded audio counts here: the bytes before it are samples of a track the scan cannot read,
  // not damage.
  int64_t reach = 0;
  for (int t : leftOut_) {
    int64_t largest = 0;
    for (const ChunkEntry& chunk : tracks_[t]->chunks) largest = std::max<int64_t>(largest, chunk.size);
    reach = std::max(reach, 2 * largest + 64);
  }
  int64_t length = window->end - window->begin;
  int64_t stop = depth > 0 ? length : std::min(length, offset + reach);
  int64_t adjacent = -1, looser = -1, erasedFrom = -1;
  // Uncompressed audio next: it has no structure to confirm, but sound of its format begins there.
  const AVCodecContext* audio = depth > 0 && ClaimsAnyBytes(nextTrack) ? tracks_[nextTrack]->codec->context : nullptr;
  int64_t audioFrames = 0;  // of its shortest chunk: sound over a whole chunk tells it from other bytes
  if (audio) {
    const Codec& codec = *tracks_[nextTrack]->codec;
    const std::vector<int64_t>& sizes = ChunkSizes(nextTrack);
    int64_t shortest = codec.stats.chunkSize > 0 ? codec.stats.chunkSize
                       : sizes.empty()           ? 0
                                                 : *std::min_element(sizes.begin(), sizes.end());
    audioFrames = std::clamp<int64_t>(shortest / std::max(codec.pcmFrameSize, 1), 32, 8192);
  }
  // How a kept sample found at `at` is confirmed: true when the reference's next turn is there
  // whole; `adjacentAt` and `looserAt` take the first place of the weaker kinds.
  auto confirmed = [&](int64_t at, const uint8_t* p, int64_t m, int64_t& adjacentAt, int64_t& looserAt) {
    for (size_t i = 0; i < tracks_.size(); i++) {
      int t = static_cast<int>(i);
      if (LeftOut(t) || ClaimsAnyBytes(t) || !OpensLikeItsReference(tracks_[i]->codec.get(), p, m)) continue;
      MatchResult r = tracks_[i]->codec->Match(p, static_cast<int>(m));
      tracks_[i]->codec->ResetState();
      if (r.chance <= 0 || r.length == 0 || at + r.length > length) continue;
      // Unit lengths read in other bytes can claim a picture far beyond the reference's largest.
      if (FarBeyondLargestPicture(t, r.length)) continue;
      int64_t after = at + r.length;
      int64_t runEnd = 0;
      // A turn of several samples may also end where the next left-out samples begin, and a turn of
      // one sound frame where whole left-out samples lie on either side of it; so may a turn of one
      // picture within the reach that no other kept sample comes before (where one does, the
      // order's place is out of step, or the picture begins inside another).
      const bool oneBetween =
          tracks_[i]->handlerType == "soun" || (at - offset <= reach && adjacentAt < 0 && looserAt < 0);
      if (t == nextTrack && nextSamples > 0 && !tracks_[i]->defaultSize &&
          SamplesInARow(window, at, t, nextSamples + 1, &runEnd) == nextSamples &&
          (Recognisable(window, runEnd, 1) || (length - runEnd < reach && !SampleWithin(window, runEnd, length)) ||
           (nextSamples > 1 && PastLeftOutSamples(window, runEnd - 1, -1, 0, depth - 1) >= 0) ||
           (nextSamples == 1 && oneBetween && BetweenWholeLeftOutSamples(window, offset, at, runEnd, depth - 1))))
        return true;
      if (adjacentAt < 0 && (Recognisable(window, after, 1) || CutPictureAt(window, after))) adjacentAt = at;
      if (looserAt < 0 && PastLeftOutSamples(window, after - 1, -1, 0, depth - 1) >= 0) looserAt = at;
      p = window->GetFragment(at, m);
    }
    return false;
  };
  // Samples of one size put the next kept sample a whole number of them on: a sample confirmed
  // there wins over one found between them, which would begin inside a left-out sample.
  const int64_t step = depth > 0 && !audio ? LeftOutSampleSize() : 0;
  for (int64_t at = offset + step; step > 0 && at < stop && at - offset <= reach; at += step) {
    int64_t m = std::min(length - at, kMaxView);
    int64_t weaker = -1;  // either weaker kind confirms it here
    if (confirmed(at, window->GetFragment(at, m), m, weaker, weaker) || weaker == at) return at;
  }
  // AC-3 frames give their length in their header: a sample confirmed behind whole frames from
  // offset wins over one found inside them.
  for (int64_t at = offset, frame = 0; depth > 0 && !audio && leftOutAc3_ && at < stop && at - offset <= reach;) {
    int64_t m = std::min(length - at, kMaxView);
    if ((frame = Ac3FrameLength(window->GetFragment(at, m), m)) <= 0 || (at += frame) >= length) break;
    m = std::min(length - at, kMaxView);
    int64_t weaker = -1;
    if (confirmed(at, window->GetFragment(at, m), m, weaker, weaker) || weaker == at) return at;
  }
  if (stepsOnly) return -1;
  for (int64_t at = offset + 1; at < stop;) {
    if (adjacent >= 0 && at > adjacent + reach) return adjacent;
    if (adjacent < 0 && looser >= 0 && at > looser + reach) return looser;
    int64_t m = std::min(length - at, kMaxView);
    const uint8_t* p = window->GetFragment(at, m);
    if (audio && at <= offset + reach && AudioBeginsAt(p, m, audio, audioFrames) >= 0) {
      // Of the places within a few frames that read as sound, the first where its first frames
      // are sound alone, else where they stand out least.
      int64_t best = at, lowest = AudioBeginsAt(p, m, audio, audioFrames);
      const int64_t within = 4 * int64_t(std::max(tracks_[nextTrack]->codec->pcmFrameSize, 1));
      for (int64_t k = 1; lowest > 0 && k < within && at + k < length; k++) {
        int64_t mk = std::min(length - at - k, kMaxView);
        int64_t score = AudioBeginsAt(window->GetFragment(at + k, mk), mk, audio, audioFrames);
        if (score >= 0 && score < lowest) {
          best = at + k;
          lowest = score;
        }
      }
      return best;
    }
    // Runs of zeros are stepped over up to the last bytes of a unit length (a unit header of HEVC's
    // type 0, a picture shown by none other, opens with a zero byte too).
    if (m >= 8 && p[0] == 0 && p[4] == 0) {
      const uint8_t* nonzero = std::find_if(p, p + m, [](uint8_t b) { return b != 0; });
      // Zeros that run on to the data's end are unwritten space: the data ends in front of them.
      if (nonzero == p + m && at + m >= length) {
        if (depth == 0) return length;
        break;
      }
      if (nonzero - p >= 4) {
        at += (nonzero - p) - 3;
        continue;
      }
    }
    // So does erased flash (0xFF); where its run begins is found once.
    if (depth == 0 && m >= 8 && p[0] == 0xFF && at + m >= length) {
      if (erasedFrom < 0) {
        const uint8_t* q = p + m;
        while (q > p && q[-1] == 0xFF) q--;
        erasedFrom = at + (q - p);
      }
      if (at >= erasedFrom) return length;
    }
    // Behind the last left-out samples, the data's end or zeros may cut the next picture.
    if (depth == 0 ? KeptSampleAt(p, m, at, length) || CutOrZeroedPictureAt(window, at)
                   : confirmed(at, p, m, adjacent, looser))
      return at;
    at++;
  }
  if (adjacent >= 0) return adjacent;
  if (looser >= 0) return looser;
  // Within the reach, the data may end behind left-out samples.
  return depth == 0 && stop == length ? length : -1;
}

void Mp4::RemoveLeftOutTracks() {
  if (!root_ || leftOut_.empty()) return;
  auto traks = root_->AtomsByName("trak");
  auto moov = root_->AtomByName("moov");
  if (!moov) return;
  for (size_t k = 0; k < leftOut_.size(); k++) {
    int t = leftOut_[k];
    if (t < 0 || static_cast<size_t>(t) >= traks.size()) continue;
    auto& kids = moov->children;
    kids.erase(std::remove(kids.begin(), kids.end(), traks[t]), kids.end());
    tracks_[t]->trak.reset();
    LOG(2) << "Left out of the rebuilt file: " << leftOutNames_[k];
  }
}

}  // namespace mp4repair
}  // namespace zor
