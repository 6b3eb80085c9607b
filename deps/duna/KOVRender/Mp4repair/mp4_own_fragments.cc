// The timing of a damaged file: the durations its own movie fragments, or its finished index, give.
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <numeric>
#include <vector>

#include "codec.h"
#include "llog.h"
#include "mp4.h"

namespace zor {
namespace mp4repair {
namespace {

// The largest movie box or fragment of the damaged file that is read.
constexpr int64_t kLargestOwnBox = 64 << 20;

}  // namespace

void Mp4::ReadOwnBox(File& file, int64_t position, int64_t size, std::map<uint32_t, std::vector<FragmentTime>>* times) {
  // Boxes too large to hold give nothing, a movie box cut by the end of the file its header times.
  if (size < 16 || size > kLargestOwnBox) return;
  if (position + size > file.Size()) {
    if (!ownMovie_ && !cutMovie_) cutMovie_ = ReadCutMovie(file, position);
    return;
  }
  Atom box;
  try {
    file.Seek(position);
    box.Parse(file);
  } catch (const std::string&) {
    return;
  }
  if (box.Is("moov")) {
    TrackDefaults own = DefaultsOf(box);
    if (!own.empty()) fragmentDefaults_ = own;
    // The first one met is the file's own: one further on may be left from an older recording.
    if (!ownMovie_) ownMovie_ = std::make_shared<Atom>(box);
    return;
  }
  if (!box.Is("moof")) return;
  // The media data box behind the fragment, which holds its samples.
  int64_t dataBegin = -1, dataEnd = -1;
  uint8_t header[16];
  if (position + size + 16 <= file.Size()) {
    try {
      file.Seek(position + size);
      file.ReadChar(reinterpret_cast<char*>(header), 16);
      const int64_t stated = BE32(header) == 1 ? static_cast<int64_t>(BE64(header + 8)) : BE32(header);
      const int64_t headerSize = BE32(header) == 1 ? 16 : 8;
      if (memcmp(header + 4, "mdat", 4) == 0 && (stated == 0 || stated >= headerSize)) {
        dataBegin = position + size + headerSize;
        dataEnd = stated == 0 ? file.Size() : position + size + stated;
      }
    } catch (const std::string&) {
    }
  }
  for (auto& track : FragmentTimes(box, fragmentDefaults_, file.Size(), dataBegin, dataEnd)) {
    auto& list = (*times)[track.first];
    list.insert(list.end(), track.second.begin(), track.second.end());
  }
}

std::shared_ptr<Atom> Mp4::ReadCutMovie(File& file, int64_t position) {
  uint8_t header[8];
  try {
    file.Seek(position);
    file.ReadChar(reinterpret_cast<char*>(header), 8);
  } catch (const std::string&) {
    return nullptr;
  }
  const int64_t stated = BE32(header);
  if (memcmp(header + 4, "moov", 4) != 0 || stated < 8 || stated > kLargestOwnBox) return nullptr;
  const int64_t end = std::min(position + stated, file.Size());
  auto movie = NewAtom("moov");
  movie->start = position;
  movie->contentStart = position + 8;
  for (int64_t at = position + 8; at + 8 <= end;) {
    try {
      file.Seek(at);
      file.ReadChar(reinterpret_cast<char*>(header), 8);
      const int64_t size = BE32(header);
      if (size < 8 || at + size > end) break;
      auto child = std::make_shared<Atom>();
      file.Seek(at);
      child->Parse(file);
      movie->children.push_back(child);
      at += size;
    } catch (const std::string&) {
      break;
    }
  }
  return movie->AtomByName("mvhd") ? movie : nullptr;
}

void Mp4::ReadOwnBoxesBefore(File& file, int64_t start, std::map<uint32_t, std::vector<FragmentTime>>* times) {
  // The top-level boxes in front of the media data the scan starts with (the movie box, the
  // first fragment).
  for (int64_t at = 0; at + 8 <= start;) {
    file.Seek(at);
    uint8_t header[8];
    try {
      file.ReadChar(reinterpret_cast<char*>(header), 8);
    } catch (const std::string&) {
      return;
    }
    int64_t size = BE32(header);
    // A 64-bit size (media data) or none: nothing of use lies behind it.
    if (size < 8) return;
    if (memcmp(header + 4, "moov", 4) == 0 || memcmp(header + 4, "moof", 4) == 0) ReadOwnBox(file, at, size, times);
    at += size;
  }
}

std::vector<FragmentTime>::const_iterator Mp4::OwnSampleAt(
    size_t track, int64_t position, const std::map<uint32_t, std::vector<FragmentTime>>& times,
    std::vector<FragmentTime>::const_iterator* end) const {
  static const std::vector<FragmentTime> kNone;
  *end = kNone.end();
  const Track& t = *tracks_[track];
  if (!t.trak) return kNone.end();
  auto found = times.find(TrackIdOf(*t.trak));
  if (found == times.end()) return kNone.end();
  // The fragments are read in file order, each one's samples in theirs.
  const std::vector<FragmentTime>& own = found->second;
  *end = own.end();
  auto at = std::lower_bound(own.begin(), own.end(), position,
                             [](const FragmentTime& s, int64_t p) { return s.position < p; });
  return at != own.end() && at->position == position ? at : own.end();
}

int64_t Mp4::OwnSampleSize(size_t track, int64_t position,
                           const std::map<uint32_t, std::vector<FragmentTime>>& times) const {
  std::vector<FragmentTime>::const_iterator end;
  const auto at = OwnSampleAt(track, position, times, &end);
  return at != end ? at->size : 0;
}

int64_t Mp4::OwnRunLength(size_t track, int64_t position,
                          const std::map<uint32_t, std::vector<FragmentTime>>& times) const {
  std::vector<FragmentTime>::const_iterator end;
  auto at = OwnSampleAt(track, position, times, &end);
  // The samples that follow each other without a gap.
  int64_t reached = position;
  for (; at != end && at->position == reached && at->size > 0; ++at) reached += at->size;
  return reached - position;
}

bool Mp4::OwnSampleAt(int64_t position, const std::map<uint32_t, std::vector<FragmentTime>>& times) {
  for (const auto& track : times) {
    auto at = std::lower_bound(track.second.begin(), track.second.end(), position,
                               [](const FragmentTime& s, int64_t p) { return s.position < p; });
    if (at != track.second.end() && at->position == position) return true;
  }
  return false;
}

bool Mp4::OwnFragmentDurations(size_t track, const std::shared_ptr<BufferedAtom>& window,
                               const std::map<uint32_t, std::vector<FragmentTime>>& times,
                               std::vector<int32_t>* durations) const {
  const Track& t = *tracks_[track];
  // Chunks of several samples (uncompressed audio) keep their timing.
  if (LeftOut(static_cast<int>(track)) || !t.trak || t.packetOffsets.empty() || t.defaultSize != 0) return false;
  auto found = times.find(TrackIdOf(*t.trak));
  if (found == times.end()) return false;
  const std::vector<FragmentTime>& own = found->second;
  const bool sound = t.handlerType == "soun";
  const size_t n = t.packetOffsets.size();
  // Sound of a fragment without its header is placed only beside pictures that the fragments place too.
  bool picturesListed = true;
  for (size_t v = 0; v < tracks_.size() && sound; v++) {
    const Track& video = *tracks_[v];
    if (LeftOut(static_cast<int>(v)) || video.handlerType != "vide" || video.packetOffsets.empty()) continue;
    const auto pictures = video.trak ? times.find(TrackIdOf(*video.trak)) : times.end();
    if (pictures == times.end()) {
      picturesListed = false;
      continue;
    }
    for (int64_t offset : video.packetOffsets) {
      const auto at = std::lower_bound(pictures->second.begin(), pictures->second.end(), window->begin + offset,
                                       [](const FragmentTime& s, int64_t p) { return s.position < p; });
      if (at == pictures->second.end() || at->position != window->begin + offset) {
        picturesListed = false;
        break;
      }
    }
  }
  durations->clear();
  durations->reserve(n);
  std::vector<FragmentTime>::const_iterator previous = own.end();
  // Recovered sound samples that no fragment lists (their fragment's header lost) behind `previous`:
  // from where to where they lie, the last one's index and their time as the track's durations give it.
  int64_t unlistedFrom = -1, unlistedTo = -1, unlistedTime = 0;
  size_t lastUnlisted = 0, prior = 0;
  for (size_t k = 0; k < n; k++) {
    int64_t position = window->begin + t.packetOffsets[k];
    auto at = std::lower_bound(own.begin(), own.end(), position,
                               [](const FragmentTime& s, int64_t p) { return s.position < p; });
    if (at == own.end() || at->position != position) {
      const int64_t usual = t.constantDuration > 0             ? t.constantDuration
                            : t.sampleDurations.size() == n ? t.sampleDurations[k]
                                                            : t.UsualDuration();
      if (!sound || previous == own.end() || usual <= 0 || !picturesListed) return false;
      if (unlistedFrom < 0) unlistedFrom = position;
      unlistedTo = position;
      unlistedTime += usual;
      lastUnlisted = k;
      durations->push_back(static_cast<int32_t>(usual));
      continue;
    }
    if (at->duration == 0 || at->duration > INT32_MAX) return false;
    if (sound && previous != own.end() && unlistedFrom >= 0) {
      // The fragments' base decode times place the two listed samples around them; the lost samples
      // listed in front of them and the time nothing accounts for go to the sample before them, those
      // listed behind them to the last of them.
      if (previous->decode < 0 || at->decode < 0) return false;
      int64_t front = 0, back = 0;
      for (auto lost = previous; lost != at; ++lost) {
        if (lost->position < unlistedFrom)
          front += lost->duration;
        else if (lost->position > unlistedTo)
          back += lost->duration;
        else
          return false;
      }
      const int64_t slack = at->decode - previous->decode - front - unlistedTime - back;
      if (slack < 0 || front + slack > INT32_MAX || (*durations)[lastUnlisted] + back > INT32_MAX)
        return false;
      (*durations)[prior] = static_cast<int32_t>(front + slack);
      (*durations)[lastUnlisted] = static_cast<int32_t>((*durations)[lastUnlisted] + back);
    } else if (sound && previous != own.end() && previous->decode >= 0 && at->decode >= 0) {
      // The time of the samples lost between the two (also of whole fragments lost).
      int64_t listed = 0;
      for (auto lost = previous; lost != at; ++lost) listed += lost->duration;
      const int64_t stated = at->decode - previous->decode;
      if (stated >= listed && stated <= INT32_MAX) durations->back() = static_cast<int32_t>(stated);
    }
    prior = durations->size();
    durations->push_back(static_cast<int32_t>(at->duration));
    previous = at;
    unlistedFrom = unlistedTo = -1;
    unlistedTime = 0;
  }
  // Unlisted samples behind the last listed one have nothing to place them.
  return unlistedFrom < 0;
}

void Mp4::TakeOwnFragmentTimes(size_t track, const std::shared_ptr<BufferedAtom>& window,
                               std::map<uint32_t, std::vector<FragmentTime>>& times) {
  Track& t = *tracks_[track];
  if (!t.trak) return;
  auto found = times.find(TrackIdOf(*t.trak));
  if (found == times.end()) return;
  std::vector<FragmentTime>& own = found->second;
  std::sort(own.begin(), own.end(), [](const FragmentTime& a, const FragmentTime& b) { return a.position < b.position; });
  std::vector<int32_t> durations;
  if (!OwnFragmentDurations(track, window, times, &durations)) return;
  // Every recovered sample of the track lies in a fragment that times it.
  t.sampleDurations = std::move(durations);
  t.constantDuration = 0;
  t.scanDurations = true;
  LOG(1) << "Track " << track << " (" << t.codec->name << "): " << t.sampleDurations.size()
         << " sample durations from the damaged file's own movie fragments";
}

void Mp4::KeepListedPictureTimes(size_t track, const std::shared_ptr<BufferedAtom>& window,
                                 const std::map<uint32_t, std::vector<FragmentTime>>& times) {
  const Track& t = *tracks_[track];
  const size_t n = t.packetOffsets.size();
  if (LeftOut(static_cast<int>(track)) || !t.trak || t.handlerType != "vide" || n == 0 || t.defaultSize != 0 ||
      t.packetSizes.size() != n)
    return;
  const auto listed = [&](const Track& of) -> const std::vector<FragmentTime>* {
    const auto found = of.trak ? times.find(TrackIdOf(*of.trak)) : times.end();
    return found == times.end() ? nullptr : &found->second;
  };
  const std::vector<FragmentTime>* own = listed(t);
  if (!own) return;
  const int64_t begin = window->begin, last = begin + t.packetOffsets.back();
  const auto from = [](const std::vector<FragmentTime>& list, int64_t position) {
    return std::lower_bound(list.begin(), list.end(), position,
                            [](const FragmentTime& s, int64_t p) { return s.position < p; });
  };
  bool sound = false, decoded = true;
  for (size_t s = 0; s < tracks_.size(); s++) {
    const Track& other = *tracks_[s];
    if (LeftOut(static_cast<int>(s)) || other.handlerType != "soun" || other.packetOffsets.empty()) continue;
    const std::vector<FragmentTime>* samples = listed(other);
    if (!samples || other.defaultSize != 0) return;
    // The listed samples and the recovered ones from the start to the last recovered picture are the same.
    auto at = from(*samples, begin);
    bool same = true;
    for (int64_t offset : other.packetOffsets) {
      if (begin + offset >= last) break;
      if (at == samples->end() || at->position != begin + offset) {
        same = false;
        break;
      }
      ++at;
    }
    same = same && (at == samples->end() || at->position >= last);
    // Or the sound lost none in front of its first sample and keeps the time of those it lost behind it,
    // as the base decode times of its fragments tell; then so do the pictures.
    std::vector<int32_t> kept;
    const auto first = from(*samples, begin);
    const bool timed = first != samples->end() && first->position == begin + other.packetOffsets.front() &&
                       std::all_of(first, samples->end(), [](const FragmentTime& f) { return f.decode >= 0; }) &&
                       OwnFragmentDurations(s, window, times, &kept);
    if (!same && !timed) return;
    decoded = decoded && timed;
    sound = true;
  }
  if (!sound) return;
  // The pictures listed in front of each recovered one, behind the one before it, one entry a place.
  std::map<int64_t, int64_t> passed;
  for (const auto& [after, pictures] : t.passedOver) passed[after] += pictures;
  bool raised = false;
  for (size_t k = 0; k < n; k++) {
    const int64_t start = k == 0 ? begin : begin + t.packetOffsets[k - 1] + t.packetSizes[k - 1];
    const auto at = from(*own, begin + t.packetOffsets[k]);
    int64_t lost = at - from(*own, start);
    // Also those of fragments whose headers were lost: as many as the base decode times of the two
    // listed pictures around them tell at the one before's duration.
    const auto before = k == 0 ? own->end() : from(*own, begin + t.packetOffsets[k - 1]);
    if (decoded && at != own->end() && at->position == begin + t.packetOffsets[k] && before != own->end() &&
        before->position == begin + t.packetOffsets[k - 1] && before->decode >= 0 && at->decode > before->decode &&
        before->duration > 0 && (at->decode - before->decode) % before->duration == 0)
      lost = std::max<int64_t>(lost, (at->decode - before->decode) / before->duration - 1);
    if (lost <= 0) continue;
    int64_t& pictures = passed[static_cast<int64_t>(k) - 1];
    raised = raised || lost > pictures;
    pictures = std::max(pictures, lost);
  }
  if (raised) tracks_[track]->passedOver.assign(passed.begin(), passed.end());
}

void Mp4::TakeOwnIndexTimes(size_t track, const std::shared_ptr<BufferedAtom>& window) {
  Track& t = *tracks_[track];
  const std::shared_ptr<Atom>& movie = ownMovie_ ? ownMovie_ : cutMovie_;
  if (!movie || LeftOut(static_cast<int>(track)) || !t.trak || t.packetOffsets.empty() ||
      t.defaultSize != 0 || t.packetSizes.size() != t.packetOffsets.size())
    return;
  std::shared_ptr<Atom> trak;
  for (const auto& box : movie->AtomsByName("trak"))
    if (TrackIdOf(*box) == TrackIdOf(*t.trak)) trak = box;
  auto mdhd = trak ? trak->AtomByName("mdhd") : nullptr;
  if (!mdhd || mdhd->ContentSize() < 24 || HeaderTimeScale(*mdhd) != t.timeScale) return;
  Track own;
  try {
    own.GetSampleSizes(trak);
    own.GetChunkOffsets(trak);
    own.GetSampleToChunk(trak);
    own.GetSampleTimes(trak);
  } catch (const std::string&) {
    return;
  }
  // Durations of one value time the track as the reference's rate does.
  const size_t n = t.packetOffsets.size();
  if (own.defaultSize != 0 || own.sampleDurations.size() != own.packetOffsets.size() || own.packetOffsets.size() < n)
    return;
  for (size_t k = 0; k < n; k++)
    if (window->begin + t.packetOffsets[k] != own.packetOffsets[k] || t.packetSizes[k] != own.packetSizes[k] ||
        own.sampleDurations[k] <= 0)
      return;
  // Durations that outlast the track by its own media header (but for about one sample) are not
  // those the camera finished it with.
  const auto listedEnd = own.sampleDurations.begin() + static_cast<std::ptrdiff_t>(n);
  std::vector<int32_t> listed(own.sampleDurations.begin(), listedEnd);
  const int64_t listedTime = std::accumulate(listed.begin(), listed.end(), int64_t(0));
  std::nth_element(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(n / 2), listed.end());
  if (listedTime > HeaderDuration(*mdhd) + listed[n / 2]) return;
  t.sampleDurations.assign(own.sampleDurations.begin(), own.sampleDurations.begin() + static_cast<std::ptrdiff_t>(n));
  t.constantDuration = 0;
  t.scanDurations = true;
  // Its composition offsets show the pictures beside a drop where they were.
  t.ownCompositionOffsets.clear();
  if (auto ctts = trak->AtomByName("ctts")) {
    const std::vector<int64_t> offsets = CompositionOffsetsOf(*ctts, static_cast<int64_t>(n));
    const bool fit = std::all_of(offsets.begin(), offsets.end(),
                                 [](int64_t offset) { return offset >= INT32_MIN && offset <= INT32_MAX; });
    if (fit && offsets.size() == n) t.ownCompositionOffsets.assign(offsets.begin(), offsets.end());
  }
  LOG(1) << "Track " << track << " (" << t.codec->name << "): " << n
         << " sample durations from the damaged file's own index";
}

void Mp4::TakeOwnHeaderTimes() {
  const std::shared_ptr<Atom>& ownMovie = ownMovie_ ? ownMovie_ : cutMovie_;
  auto ownHeader = ownMovie ? ownMovie->AtomByName("mvhd") : nullptr;
  HeaderTimes movie;
  // A time of 0 tells none.
  if (!ownHeader || !ReadHeaderTimes(*ownHeader, &movie) || movie.creation == 0) return;
  if (auto mvhd = root_->AtomByName("mvhd")) WriteHeaderTimes(*mvhd, movie);
  const auto ownTracks = ownMovie->AtomsByName("trak");
  for (auto& track : tracks_) {
    if (!track->trak) continue;
    std::shared_ptr<Atom> own;
    for (const auto& trak : ownTracks)
      if (TrackIdOf(*trak) == TrackIdOf(*track->trak)) own = trak;
    for (const char* type : {"tkhd", "mdhd"}) {
      auto header = track->trak->AtomByName(type);
      if (!header) continue;
      // A track the damaged file lacks, or whose header is cut, takes the movie's times.
      HeaderTimes times;
      auto ownTrackHeader = own ? own->AtomByName(type) : nullptr;
      if (!ownTrackHeader || !ReadHeaderTimes(*ownTrackHeader, &times) || times.creation == 0) times = movie;
      WriteHeaderTimes(*header, times);
    }
  }
  LOG(1) << "Creation time from the damaged file's movie header: " << movie.creation << " (seconds since 1904)";
}

}  // namespace mp4repair
}  // namespace zor
