// The scan of the damaged media data: samples found by the track recognisers.
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <numeric>

#include "aac_syntax.h"
#include "box_header.h"
#include "codec.h"
#include "codec_alac.h"
#include "codec_avc1.h"
#include "codec_hev1.h"
#include "codec_mp4a.h"
#include "codec_mp4v.h"
#include "codec_pcm.h"
#include "codec_signature.h"
#include "codec_text.h"
#include "composition.h"
#include "hevc_references.h"
#include "interleaving.h"
#include "llog.h"
#include "media_copy.h"
#include "mp4.h"
#include "parameter_sets.h"
#include "trailer/file_source.h"
#include "trailer/io_tool.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zor {
namespace mp4repair {
namespace {

constexpr uint32_t kErasedTail = 16;
// The most bytes a few AAC frames of stereo take.
constexpr int64_t kLastFramesBytes = 768 * 2 * 4;

bool Is4(const uint8_t* p, const char* s) { return memcmp(p, s, 4) == 0; }

// Boxes of the damaged file's own that the scan steps over where they lie among the samples.
const char* const kSteppedOver[] = {"moov", "free", "skip", "hoov", "moof", "wide"};

bool AllZero(const uint8_t* p, int64_t n) {
  for (int64_t i = 0; i < n; i++)
    if (p[i]) return false;
  return true;
}

// Bytes that hold a run of zeros or of erased flash (0xFF): what damage leaves, not samples of
// another kind (those hold neither, an encoder's nor sound's of another layout).
bool HoldsFill(const uint8_t* p, int64_t n) {
  constexpr int64_t kRun = 64;
  int64_t zeros = 0, erased = 0;
  for (int64_t i = 0; i < n; i++) {
    zeros = p[i] == 0 ? zeros + 1 : 0;
    erased = p[i] == 0xFF ? erased + 1 : 0;
    if (zeros >= kRun || erased >= kRun) return true;
  }
  return false;
}

// Whether p[0, n) holds `block` bytes twice in a row: a card that wrote a block twice (a remapped
// sector) inside a sample puts the sample's end that many bytes behind where its claim ends.
bool HoldsRepeatedBlock(const uint8_t* p, int64_t n, int64_t block) {
  constexpr int64_t kSmallestBlock = 512;
  if (block < kSmallestBlock || 2 * block > n) return false;
  // One pass: the bytes that equal those a block on, in a row.
  int64_t same = 0;
  for (int64_t i = 0; i + block < n; i++) {
    same = p[i] == p[i + block] ? same + 1 : 0;
    if (same >= block) return true;
  }
  return false;
}

// A sample whose last byte is zero with a run of zeros behind it lost its end to lost or
// unwritten space: no encoder ends a sample that way, and no recorder leaves such gaps. Short
// samples of zeros (a timecode of 0) followed by other data are samples.
bool CutByZeros(const uint8_t* p, int64_t n, int64_t length) {
  constexpr int64_t kRun = 64;
  if (length < 1 || length >= n || p[length - 1] != 0) return false;
  return AllZero(p + length, std::min(n - length, kRun));
}

// Nor does an encoder end a sample in two bytes of erased flash (0xFF) that go on behind it (filler
// data of 0xFF ends in 0x80): damage cut that sample.
bool CutByErased(const uint8_t* p, int64_t n, int64_t length) {
  constexpr int64_t kRun = 64;
  if (length < 2 || length >= n || p[length - 2] != 0xFF || p[length - 1] != 0xFF) return false;
  return std::all_of(p + length, p + std::min(n, length + kRun), [](uint8_t b) { return b == 0xFF; });
}

// Where the run of zeros or erased flash (0xFF) that ends p[0, n) begins; -1 without a run of a fill's
// length.
int64_t FillRunStart(const uint8_t* p, int64_t n) {
  constexpr int64_t kRun = 64;
  if (n < kRun || (p[n - 1] != 0 && p[n - 1] != 0xFF)) return -1;
  int64_t at = n - 1;
  while (at > 0 && p[at - 1] == p[n - 1]) at--;
  return n - at >= kRun ? at : -1;
}

// Where the last run of zeros or erased flash (0xFF) in p[0, n) ends, where it ends behind
// `after`; -1 where none does. `begin` takes where the run begins.
int64_t FillRunEndAfter(const uint8_t* p, int64_t n, int64_t after, int64_t* begin) {
  constexpr int64_t kRun = 64;
  int64_t run = 0;
  for (int64_t i = n; i-- > 0;) {
    const bool fill = p[i] == 0 || p[i] == 0xFF;
    run = fill && run > 0 && p[i] == p[i + 1] ? run + 1 : fill ? 1 : 0;
    if (i + run <= after) return -1;
    if (run >= kRun) {
      *begin = i;
      while (*begin > 0 && p[*begin - 1] == p[i]) --*begin;
      return i + run;
    }
  }
  return -1;
}

// Uncompressed audio's silence is zeros: a claim whose zeros run on to the end of the data or of
// the view (space the camera never wrote; or erased flash, `fill` 0xFF) is no sample.
bool UnwrittenClaim(const uint8_t* p, int64_t n, int64_t length, uint8_t fill = 0) {
  constexpr int64_t kTail = 32;
  if (length < kTail || length > n) return false;
  return std::all_of(p + length - kTail, p + n, [fill](uint8_t b) { return b == fill; });
}

// The written part of a claim of uncompressed audio that runs into unwritten space: the whole
// frames up to its last byte that is not `fill`; 0 when nothing of it was written.
int64_t WrittenPart(const uint8_t* p, int64_t length, int64_t frame, uint8_t fill = 0) {
  int64_t written = length;
  while (written > 0 && p[written - 1] == fill) written--;
  written = (written + frame - 1) / frame * frame;
  return std::min(written, length - length % frame);
}

// Nor is a claim that ends in a run of zeros that goes on behind it where another track's sample
// is due: a sample with a length field or a header never begins with a run of zeros, so the run
// is lost space.
bool LostClaim(const uint8_t* p, int64_t n, int64_t length) {
  constexpr int64_t kRun = 64;
  return length >= kRun && length + kRun <= n && AllZero(p + length - kRun, 2 * kRun);
}

// Sound frames' lengths counted in audio samples, in a track timed at another scale: each frame
// lasts from where its first sample falls to where the next frame's does, rounded to the nearest.
void ToTrackTime(std::vector<int32_t>* durations, int64_t sampleRate, int64_t timeScale) {
  int64_t samples = 0, at = 0;
  for (int32_t& d : *durations) {
    samples += d;
    const int64_t next = (samples * timeScale + sampleRate / 2) / sampleRate;
    d = static_cast<int32_t>(next - at);
    at = next;
  }
}

// Where the header of a box that the scan steps over (the media data's, free space) begins in the
// four bytes up to the byte at `at` of p[0, n), so that `at` is in its size; past its header for
// media data, past the whole box for free space. -1 without one.
int64_t BoxHeaderAround(const uint8_t* p, int64_t n, int64_t at) {
  for (int64_t q = std::max<int64_t>(0, at - 3); q <= at && q + 8 <= n; q++) {
    const uint32_t size = BE32(p + q);
    if (Is4(p + q + 4, "mdat") && (size >= 8 || size == 0 || (size == 1 && q + 16 <= n)))
      return q + (size == 1 ? 16 : 8);
    if ((Is4(p + q + 4, "free") || Is4(p + q + 4, "skip")) && size >= 8 && q + size <= n) return q + size;
  }
  return -1;
}

// Where the first box that the scan steps over (free space, media data) begins inside a claim of
// `claim` bytes of p[0, n) of uncompressed sound, behind its first byte; -1 without one. `behind`
// takes where the scan would go on: behind the media data box's header, or the free space.
int64_t BoxInClaim(const uint8_t* p, int64_t claim, int64_t n, int64_t* behind) {
  for (int64_t q = 1; q < claim && q + 8 <= n; q++) {
    const uint8_t c = p[q + 4];
    if (c != 'm' && c != 'f' && c != 's') continue;
    const int64_t size = BE32(p + q);
    if (Is4(p + q + 4, "mdat") && (size >= 8 || size == 0 || (size == 1 && q + 16 <= n))) {
      *behind = q + (size == 1 ? 16 : 8);
      return q;
    }
    if ((Is4(p + q + 4, "free") || Is4(p + q + 4, "skip")) && size >= 8 && q + size <= n) {
      *behind = q + size;
      return q;
    }
  }
  return -1;
}

// Where a media data box at `box` that holds a picture preview (one JPEG image, maybe padded with
// zeros) ends, where another box follows it; -1 otherwise. Cameras write one in front of the
// recording's media data.
int64_t PreviewEnd(File& file, int64_t box) {
  constexpr int64_t kTail = 4096;
  if (box < 0 || box + 16 > file.Size()) return -1;
  uint8_t head[16];
  file.ReadAt(box, reinterpret_cast<char*>(head), 16);
  int64_t size = BE32(head), header = 8;
  if (size == 1) {
    size = static_cast<int64_t>(BE64(head + 8));
    header = 16;
  }
  if (!Is4(head + 4, "mdat") || size < header + 8 || size > file.Size() - box - 8) return -1;
  const int64_t end = box + size;
  uint8_t jpeg[3], next[8];
  file.ReadAt(box + header, reinterpret_cast<char*>(jpeg), 3);
  file.ReadAt(end, reinterpret_cast<char*>(next), 8);
  if (jpeg[0] != 0xFF || jpeg[1] != 0xD8 || jpeg[2] != 0xFF) return -1;
  const bool boxBehind = (BE32(next) >= 8 || BE32(next) == 1) &&
                         std::all_of(next + 4, next + 8, [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
  if (!boxBehind) return -1;
  const int64_t tail = std::min(kTail, size - header);
  std::vector<uint8_t> last(static_cast<size_t>(tail));
  file.ReadAt(end - tail, reinterpret_cast<char*>(last.data()), tail);
  size_t at = last.size();
  while (at > 2 && last[at - 1] == 0) at--;
  return at >= 2 && last[at - 2] == 0xFF && last[at - 1] == 0xD9 ? end : -1;
}

}  // namespace

int Mp4::RealRepair(const std::string& damaged, MdatStrategy strategy, int64_t start) {
  LOG(1) << "Repair: " << damaged << "\n";
  std::shared_ptr<BufferedAtom> window;
  try {
    window = std::make_shared<BufferedAtom>(damaged);
  } catch (const std::string&) {
    LOG(1) << "Could not open file: " << damaged;
    return 6;
  }
  int64_t fileSize = window->file.Size();
  largeFile_ = fileSize > kLargeFile;
  if (start < 0) start = FindMdat(window, strategy);
  if (start < 0) {
    LOG(1) << "Failed finding start";
    return 5;
  }
  if (start > fileSize) start = fileSize;
  // The window whose first view was read on while the reference was read, where it is this one.
  if (earlyWindow_ && earlyWindow_->begin == start && earlyWindow_->end == fileSize &&
      earlyWindow_->file.Size() == fileSize && earlyWindowPath_ == damaged)
    window = earlyWindow_;
  earlyWindow_.reset();
  window->begin = start;
  // The damaged file's own metadata trailer holds no samples.
  const int64_t dataEnd = OwnTrailerStart(damaged, start, fileSize);
  window->end = MediaDataEnd(window, start, dataEnd);
  wholeMediaData_ = StatedMediaDataEnd(window, start, dataEnd) == window->end;
  window->start = start;
  window->contentStart = start;
  window->SetName("mdat");
  window->readAhead = true;
  window->mapped = true;
  LOG(1) << "Mdat start: " << window->begin << " end: " << window->end;
  intactSamples_.clear();
  damageRuns_.clear();
  brokenLinks_.clear();
  misfit_.clear();
  if (copyTarget_.empty()) {
    mediaCopy_.reset();
  } else {
    // The save writes the reference's file type box, the media data box's header, then the media data.
    int64_t ftyp = 0;
    for (auto& child : root_ ? root_->children : std::vector<std::shared_ptr<Atom>>())
      if (child->Is("ftyp")) {
        ftyp = static_cast<int64_t>(child->length);
        break;
      }
    const int64_t ahead = MediaDataAhead(ftyp, largeFile_);
    // A copy started before the reference was read is kept where it copies the same bytes to the
    // same place.
    if (!mediaCopy_ || mediaCopy_->source() != damaged || mediaCopy_->sourceStart() != start ||
        mediaCopy_->targetStart() != ahead || mediaCopy_->target() != copyTarget_) {
      mediaCopy_.reset();
      mediaCopy_ = std::make_unique<MediaCopy>(damaged, start, copyTarget_, ahead);
    }
    // The copy goes on ahead of the scan as fast as it can: where the scan ends tells where it stops.
    mediaCopy_->Reach(window->end - window->begin);
  }

  // Each timecode track (one for each video track, as some muxers write them) takes one sample.
  std::vector<bool> timecode(tracks_.size(), false);
  for (size_t i = 0; i < tracks_.size(); i++) {
    tracks_[i]->Clear();
    timecode[i] = tracks_[i]->codec && tracks_[i]->codec->name == "tmcd";
    if (timecode[i]) tracks_[i]->codec->done = false;
  }

  std::vector<Packet> packets;
  // How often each length of damaged bytes was skipped.
  std::map<int64_t, int> skippedLengths;
  int skips = 0;
  constexpr int kSameSkips = 3;
  constexpr int kManySameSkips = 16;
  // Chunks of uncompressed audio found behind the last damage: where each ends, by where it begins.
  std::map<int64_t, int64_t> walkedChunks;
  // Sample times of the damaged file's own movie fragments, by track ID.
  std::map<uint32_t, std::vector<FragmentTime>> ownTimes;
  fragmentDefaults_ = referenceDefaults_;
  ownMovie_.reset();
  cutMovie_.reset();
  chunkSizes_.clear();
  chunkUnits_.clear();
  longestChunks_.clear();
  found_.assign(tracks_.size(), FoundSizes());
  mpeg4References_.assign(tracks_.size(), {});
  earlyDecodes_.Clear();
  wholePictureMisses_ = 0;
  keyframesSeen_.assign(tracks_.size(), 0);
  ReadOwnBoxesBefore(window->file, start, &ownTimes);
  // A movie box where the media data ends (a camera that stopped while writing its index).
  if (window->end + 8 <= window->file.Size()) cutMovie_ = ReadCutMovie(window->file, window->end);
  Interleaving order(tracks_);
  // Picture order counts are read while the samples' bytes are at hand, not in a second pass.
  std::vector<std::unique_ptr<PictureOrder>> pictureOrder;
  for (auto& track : tracks_)
    pictureOrder.push_back(std::make_unique<PictureOrder>(track->codec ? track->codec->context : nullptr));
  int64_t covered = 0;
  int64_t boxBytes = 0;
  int64_t hintSamples = 0;
  int64_t hintBytes = 0;
  std::vector<bool> awaitKeyframe(tracks_.size(), false);
  // Behind damage that may have held no picture, the next picture tells by its frame number (H.264,
  // against the first slice of the last picture kept) or count.
  std::vector<bool> countsMayFollow(tracks_.size(), false);
  std::vector<NalInfo> lastSlice(tracks_.size());
  std::vector<bool> lastSliceKept(tracks_.size(), false);
  std::vector<int64_t> smallestKeyframe(tracks_.size(), INT64_MAX);
  // Of the sync samples that refer to no picture before them (a lost one leaves no gap in the frame
  // numbers behind it).
  std::vector<int64_t> smallestOpening(tracks_.size(), INT64_MAX);
  std::vector<bool> started(tracks_.size(), false);
  std::vector<bool> dropLeading(tracks_.size(), false);
  // Pictures found from the last sync sample kept on (kept or passed over; -1 before one), and the
  // bytes skipped as damage while a sync sample was due: where the reference's sync samples come
  // at one interval, the pictures lost with the damage are those that make the interval up.
  std::vector<int64_t> sinceKeyframe(tracks_.size(), -1), damagedBytes(tracks_.size(), 0),
      damageRuns(tracks_.size(), 0), lastDamage(tracks_.size(), 0);
  // The pictures passed over behind the last run of damage (they tell where in it sync samples were due).
  std::vector<int64_t> passedBehindDamage(tracks_.size(), 0);
  // Whether the last sync sample kept is the track's first (the pictures up to the next may be fewer
  // than in the reference's later intervals), and the interval it opens.
  std::vector<bool> firstInterval(tracks_.size(), false);
  // Where the reference's sync samples come at one interval: the pictures still due up to the next
  // (behind a shorter first interval, at the others' from its end on), -1 without one.
  auto syncDueIn = [&](int track) -> int64_t {
    const Track& t = *tracks_[track];
    const int64_t interval = t.syncInterval, since = sinceKeyframe[track];
    if (interval <= 0 || since <= 0) return -1;
    const int64_t first = firstInterval[track] && t.firstSyncInterval > 0 ? t.firstSyncInterval : interval;
    return since <= first ? first - since : (interval - (since - first) % interval) % interval;
  };
  // Whether one is due among the pictures that the last run of damage could hold (with the sample
  // in front of it, which may have taken in what followed).
  auto syncDue = [&](int track) {
    const int64_t due = syncDueIn(track);
    return due >= 0 && due * static_cast<int64_t>(found_[track].shortest) <= lastDamage[track];
  };
  // Sound loses its frames in the damage too, by as much time as cannot be told: the pictures beside it
  // keep only the time of those passed over, as the sound does.
  bool sound = false;
  // Where the samples went on behind damage.
  std::vector<int64_t> resumedAt;
  // Per picture track, the pictures that damage cut at its end since the last one kept (their tail
  // behind its zeros), and the longest sound sample and picture kept.
  std::vector<int64_t> cutBehindDamage(tracks_.size(), 0);
  int64_t longestSound = 0, longestPicture = 0;
  auto passOver = [&](int track, int64_t after) {
    PassOver(track, after);
    if (sinceKeyframe[track] >= 0) sinceKeyframe[track]++;
    passedBehindDamage[track]++;
  };
  // What each track's recogniser is does not change during the scan: asked once, not per sample.
  // Nor whether the reference's pictures show in decode order (no composition offsets).
  std::vector<bool> claims(tracks_.size()), anchors(tracks_.size()), mpeg4Video(tracks_.size()),
      decodeOrder(tracks_.size()), mpegAudio(tracks_.size());
  std::vector<AVC1Codec*> h264(tracks_.size(), nullptr);
  std::vector<bool> hevc(tracks_.size(), false);
  // Per HEVC track, the pictures kept that later ones may refer to.
  std::vector<std::unique_ptr<HevcReferences>> hevcRefs(tracks_.size());
  // Per HEVC track, the parameter sets that the last sync sample kept carries in band, and whether
  // two such samples carried different ones (an encoder that sets its pictures up anew for each).
  std::vector<std::vector<NalUnit>> inBandSets(tracks_.size());
  std::vector<bool> setsChange(tracks_.size(), false);
  // Per track, the size all the reference's chunks are whole numbers of (a muxer's packets).
  std::vector<int64_t> chunkUnit(tracks_.size(), 0);
  size_t keptTracks = 0;
  for (size_t t = 0; t < tracks_.size(); t++) {
    for (const ChunkEntry& chunk : tracks_[t]->chunks) chunkUnit[t] = std::gcd(chunkUnit[t], int64_t(chunk.size));
    claims[t] = ClaimsAnyBytes(static_cast<int>(t));
    anchors[t] = Anchors(static_cast<int>(t));
    mpeg4Video[t] = dynamic_cast<const MP4VCodec*>(tracks_[t]->codec.get()) != nullptr;
    auto* aac = dynamic_cast<const MP4ACodec*>(tracks_[t]->codec.get());
    mpegAudio[t] = aac && aac->MpegAudio() && !LeftOut(static_cast<int>(t));
    keptTracks += LeftOut(static_cast<int>(t)) ? 0 : 1;
    h264[t] = dynamic_cast<AVC1Codec*>(tracks_[t]->codec.get());
    hevc[t] = dynamic_cast<const HEV1Codec*>(tracks_[t]->codec.get()) != nullptr;
    const AVCodecContext* context = tracks_[t]->codec ? tracks_[t]->codec->context : nullptr;
    if (hevc[t] && context) hevcRefs[t] = std::make_unique<HevcReferences>(context->extradata, context->extradata_size);
    decodeOrder[t] = tracks_[t]->trak && !tracks_[t]->trak->AtomByName("ctts");
    sound = sound || (tracks_[t]->handlerType == "soun" && !LeftOut(static_cast<int>(t)));
  }
  auto claimsBytes = [&claims](int t) { return t >= 0 && static_cast<size_t>(t) < claims.size() && claims[t]; };
  const bool severalSound = SeveralSoundTracksAlone();
  // The one track of uncompressed sound, -1 without one or with several.
  int loneSound = -1;
  for (size_t t = 0; t < tracks_.size(); t++)
    if (claims[t] && !LeftOut(static_cast<int>(t)) && tracks_[t]->codec && IsUncompressedAudio(tracks_[t]->codec->name))
      loneSound = loneSound == -1 ? static_cast<int>(t) : -2;
  mediaBytes_ = sampleBytes_ = 0;
  workingPercent_.store(0);
  const int64_t length = window->end - window->begin;
  int64_t offset = 0;
  // The picture at `at`, behind bytes read as left-out samples: an H.264 picture whose frame number
  // does not go on from the last one kept lost pictures it refers to there (damage), and its track
  // resumes at a sync sample as behind damage. (An HEVC picture tells which it refers to.)
  auto awaitKeyframeWherePicturesGap = [&](int64_t at) {
    const int64_t m = std::min(length - at, kMaxView);
    for (size_t t = 0; t < tracks_.size() && m > 0; t++) {
      if (!h264[t] || LeftOut(static_cast<int>(t)) || !started[t] || awaitKeyframe[t] || !lastSliceKept[t]) continue;
      const uint8_t* q = window->GetFragment(at, m);
      MatchResult r = h264[t]->Match(q, static_cast<int>(m));
      h264[t]->ResetState();
      NalInfo first;
      if (r.chance <= 0 || r.length == 0 || r.keyframe ||
          !h264[t]->FirstSlice(q, static_cast<int>(std::min<int64_t>(r.length, m)), &first))
        continue;
      if (!h264[t]->Follows(lastSlice[t], first, false)) awaitKeyframe[t] = true;
      break;
    }
  };
  // Behind damage that may have taken pictures: each picture track goes on where its numbers follow
  // from the pictures before, or else from the next keyframe.
  auto awaitKeyframeUnlessCountsFollow = [&]() {
    for (size_t t = 0; t < tracks_.size(); t++)
      if (MarksKeyframes(static_cast<int>(t)) && started[t] && !awaitKeyframe[t]) {
        countsMayFollow[t] = found_[t].count >= 2 && (!h264[t] || lastSliceKept[t]);
        awaitKeyframe[t] = true;
      }
  };
  // Every position's answers go into the same list.
  std::vector<MatchResult> candidates;
  for (;;) {
    if (offset >= length) break;
    if (stop_.load()) {
      stop_.store(false);
      return 4;
    }
    ReportScanned(offset, length);
    int64_t n = std::min(length - offset, kMaxView);
    const uint8_t* p = window->GetFragment(offset, n);
    uint32_t word = n >= 4 ? BE32(p) : 0;

    if (std::any_of(std::begin(kSteppedOver), std::end(kSteppedOver),
                    [&](const char* type) { return BoxHeaderAt(p, n, length - offset, type); })) {
      LOG(1) << "Skipping containers for all the meta-data atom (moov, free, wide): begin: 0x" << std::hex << word
             << std::dec << ".\n";
      int64_t size = word;
      if (word == 1 && n >= 16) size = static_cast<int64_t>(BE64(p + 8));
      // A box that runs to the end of the file (or claims less than its header) ends the media data.
      if (size < 8) break;
      if (Is4(p + 4, "moof") || Is4(p + 4, "moov")) ReadOwnBox(window->file, window->begin + offset, size, &ownTimes);
      boxBytes += std::min(size, length - offset);
      offset += size;
      continue;
    }
    if (n >= 8 && Is4(p + 4, "mdat")) {
      LOG(1) << "Mdat encoutered, skipping header\n";
      // A 64-bit size follows the type where the 32-bit one is 1.
      const int64_t header = word == 1 && n >= 16 ? 16 : 8;
      boxBytes += header;
      offset += header;
      continue;
    }
    if (word != 0) {
      bool cut = false;
      MatchResult rtp = Codec::rtpMatch(p, static_cast<int>(n), &cut);
      if (rtp.chance != 0 && rtp.length > 0) {
        ++hintSamples;
        hintBytes += rtp.length;
        offset += rtp.length;
        continue;
      }
      // The data ends inside a hint sample: its bytes are no other track's samples.
      if (cut && n == length - offset) {
        LOG(1) << "We are at the end of the file: " << offset;
        break;
      }
    }
    if (n >= 8 && memcmp(p, "MISOUDAT", 8) == 0) {
      offset += 72;
      continue;
    }

    Match(offset, window, order.Expected(), &candidates);
    MatchResult best = candidates.empty() ? MatchResult() : candidates.back();
    // The media data that ends inside a picture's filler data keeps the picture (its slices whole).
    if (best.chance == 0 && n == length - offset)
      for (size_t t = 0; t < tracks_.size() && best.chance == 0; t++)
        if (h264[t] && !LeftOut(static_cast<int>(t))) {
          best = h264[t]->MatchBeforeCutFiller(p, static_cast<int>(n));
          best.offset = offset;
          best.track = static_cast<int32_t>(t);
        }
    // Where the sound behind a hole inside the chunk taken goes on.
    int64_t holeTail = -1;
    // A picture whose claim runs on into uncompressed sound: a hole inside it.
    bool intoSound = false;
    // A caption of another length or other first letters than the reference's (a speed that
    // gained a digit) is none of the beginnings it learned: it is a caption all the same.
    if (best.chance == 0) {
      best = UnseenText(window, offset, best, candidates);
      p = window->GetFragment(offset, n);
    }
    // A picture's bytes may also decode as a short audio frame (a silent one is a few bytes):
    // a whole sample of a track with structure of its own wins over decoded audio.
    if (best.chance != 0 && !claimsBytes(best.track) && !anchors[best.track])
      for (const MatchResult& c : candidates)
        if (c.chance > 0 && c.length > 0 && anchors[c.track]) best = c;
    // Raw bytes of audio (an ALAC frame stored uncompressed) may pass for a picture: where the
    // audio's turn is due and only its frame is followed by a sample or the data's end, the frame
    // is taken.
    if (best.chance != 0 && best.length > 0 && anchors[best.track] && order.Expected() >= 0)
      for (const MatchResult& c : candidates)
        if (c.track == order.Expected() && c.track != best.track && c.chance > 0 && c.length > 0 &&
            !anchors[c.track] && !claimsBytes(c.track) && !Recognisable(window, offset + best.length, 1) &&
            (offset + int64_t(c.length) > length || Recognisable(window, offset + c.length, 1))) {
          best = c;
          p = window->GetFragment(offset, n);
          break;
        }
    // Unit lengths read in uncompressed sound can claim a picture far beyond the reference's
    // largest: where sound of the track's format begins, its chunk wins.
    if (best.chance != 0 && anchors[best.track] && FarBeyondLargestPicture(best.track, best.length)) {
      p = window->GetFragment(offset, n);
      for (const MatchResult& c : candidates)
        if (claimsBytes(c.track) && c.chance > 0 && c.length > 0 && offset + int64_t(c.length) <= length &&
            (AudioBeginsAt(p, n, tracks_[c.track]->codec->context, 64) >= 0 ||
             SoundEndsBeforePicture(window, offset, offset + int64_t(c.length), c.track))) {
          best = c;
          break;
        }
      // A unit length that damage raised claims the samples behind the picture: where no sample
      // follows the claim, the picture is damaged (the scan goes on at the next sample).
      // Nor is it where uncompressed sound opens behind the claim (a run of its chunks, which no
      // sample of structure may follow soon), or where a sample follows a run of two chunks (loud
      // sound that reads as none).
      const int64_t next = offset + int64_t(best.length);
      // The last picture may be followed by the sound's last chunks alone, or the picture in front
      // of damage by one (as large) that the data's end cut or whose end zeros wrote over.
      constexpr int kMostLastChunks = 8;
      if (anchors[best.track] && next < length && !Recognisable(window, next, 2) && !SoundOpensAt(window, next) &&
          !ChunksToTheEnd(window, next, kMostLastChunks) && !CutOrZeroedPictureAt(window, next, best.length))
        best = MatchResult();
      p = window->GetFragment(offset, n);
    }
    // Of several tracks of sound alone, frames that the tracks read to other lengths (by other
    // rates' tables): a reading that no frame or chunk follows is none.
    if (severalSound && best.chance != 0 && !anchors[best.track] && !claimsBytes(best.track)) {
      int readings = 0, followed = 0;
      for (const MatchResult& c : candidates)
        if (c.chance > 0 && c.length > 0 && !anchors[c.track] && !claimsBytes(c.track) && c.length != best.length)
          readings++;
      if (readings > 0) {
        MatchResult kept;
        for (MatchResult& c : candidates) {
          if (c.chance <= 0 || c.length == 0 || anchors[c.track] || claimsBytes(c.track)) continue;
          const int64_t end = offset + int64_t(c.length);
          if (end == length || SoundRunFrom(window, end, 1, 1, false, nullptr)) {
            followed++;
            if (kept.chance < c.chance || kept.chance == 0) kept = c;
          } else {
            c.chance = 0;
          }
        }
        const bool bestFollowed = std::any_of(candidates.begin(), candidates.end(), [&](const MatchResult& c) {
          return c.track == best.track && c.chance > 0;
        });
        if (followed > 0 && !bestFollowed) best = kept;
        p = window->GetFragment(offset, n);
      }
    }
    best = OwnerOf(best, candidates, order, window->begin + offset, ownTimes);
    // Behind damage, or near the reference's end, the order's place is a guess: of picture tracks of
    // one codec that read a picture alike (a proxy of another rate), the picture is of the one that
    // the reference alone puts between the track of the sample in front and that of the one behind.
    if (best.chance != 0 && best.length > 0 && MarksKeyframes(best.track) && ownTimes.empty() &&
        (!intactSamples_.empty() || order.NearEnd())) {
      std::vector<int> readers;
      for (const MatchResult& c : candidates)
        if (c.chance > 0 && c.length == best.length && c.keyframe == best.keyframe && SameCodec(c.track, best.track))
          readers.push_back(c.track);
      const int behind = readers.size() >= 2 && offset + int64_t(best.length) < length
                             ? OtherCodecReader(window, offset + int64_t(best.length), best.track)
                             : -1;
      const bool adjoins = !packets.empty() && packets.back().offset + packets.back().length == offset;
      const bool atEnd = behind >= 0 && EndsWithin(window, offset + int64_t(best.length), order.TailSamples() + 1);
      const int owner =
          readers.size() >= 2 ? order.Between(readers, adjoins ? packets.back().track : -1, behind, atEnd) : -1;
      if (owner >= 0 && owner != best.track)
        for (const MatchResult& c : candidates)
          if (c.track == owner) best = c;
      p = window->GetFragment(offset, n);
    }
    // Where damage took the header of the fragment a keyframe lies in, of tracks of other picture
    // sizes that read it alike (a proxy beside the full size), it is of the one whose sets decode it.
    if (best.chance != 0 && best.keyframe && !ownTimes.empty() && (h264[best.track] || hevc[best.track]) &&
        !OwnSampleAt(window->begin + offset, ownTimes)) {
      best = DecodingOwner(window, offset, best, candidates);
      p = window->GetFragment(offset, n);
    }
    // Of H.264 tracks of one picture rate that read a picture alike (two lenses, a proxy), near the
    // reference's end, where its order may be out of step with a longer recording: the picture is of
    // the one track whose last picture kept its frame number goes on from (while no damage put a
    // track's pictures out of step).
    if (best.chance != 0 && best.length > 0 && h264[best.track] && intactSamples_.empty() && order.NearEnd()) {
      p = window->GetFragment(offset, n);
      const int readable = static_cast<int>(std::min<int64_t>(best.length, n));
      int follows = -1, count = 0;
      const Track& shown = *tracks_[best.track];
      auto sameRate = [&shown](const Track& t) {
        return t.UsualDuration() > 0 &&
               int64_t(t.UsualDuration()) * shown.timeScale == int64_t(shown.UsualDuration()) * t.timeScale;
      };
      for (const MatchResult& c : candidates) {
        NalInfo first;
        if (c.chance > 0 && c.length == best.length && c.keyframe == best.keyframe && h264[c.track] &&
            sameRate(*tracks_[c.track]) && lastSliceKept[c.track] && h264[c.track]->FirstSlice(p, readable, &first) &&
            h264[c.track]->Follows(lastSlice[c.track], first, false)) {
          follows = c.track;
          count++;
        }
      }
      if (count == 1 && follows != best.track)
        for (const MatchResult& c : candidates)
          if (c.track == follows) best = c;
    }
    // The head of a picture that the data's end cut may decode as a short audio frame too: the
    // picture runs to the end, no sample follows.
    if (best.chance != 0 && !claimsBytes(best.track) && !anchors[best.track] && CutPictureAt(window, offset)) {
      LOG(1) << "We are at the end of the file: " << offset;
      break;
    }
    // So may the head of a picture whose end damage wrote over: that is damage too.
    if (best.chance != 0 && !claimsBytes(best.track) && !anchors[best.track] && CutPictureAt(window, offset, true))
      best = MatchResult();
    if (best.chance != 0 && best.length > 0) {
      best = PictureOrPacket(window, offset, best, candidates, order.Expected());
      p = window->GetFragment(offset, n);
    }
    // A sample that a surviving fragment of the damaged file lists here is of the track it lists it
    // for, where that track's recogniser reads it at the size listed, or claims uncompressed sound
    // there (whose run the fragment ends below): a timecode also reads as a picture's first unit
    // length, or as the first bytes of quiet sound.
    if (best.chance != 0 && !ownTimes.empty() &&
        OwnSampleSize(best.track, window->begin + offset, ownTimes) != int64_t(best.length)) {
      for (size_t t = 0; t < tracks_.size(); t++) {
        const int track = static_cast<int>(t);
        const int64_t own = OwnSampleSize(t, window->begin + offset, ownTimes);
        if (own <= 0 || track == best.track || LeftOut(track) || !tracks_[t]->codec) continue;
        MatchResult r;
        for (const MatchResult& c : candidates)
          if (c.track == track) r = c;
        if (r.chance <= 0) {
          r = tracks_[t]->codec->Match(window->GetFragment(offset, n), static_cast<int>(n));
          r.offset = offset;
          r.track = track;
        }
        if (r.chance > 0 && r.length > 0 && (claims[t] || int64_t(r.length) == own)) {
          best = r;
          break;
        }
      }
      p = window->GetFragment(offset, n);
    }
    // The timecode claims any small number: its one sample is followed by a sample, a box or the
    // data's end (or a picture that the end cut), never by bytes that are none (a cut picture's rest).
    if (best.chance != 0 && timecode[best.track] && best.length > 0) {
      const int64_t next = offset + best.length;
      if (next < length && !Recognisable(window, next, 1) && !CutPictureAt(window, next)) best.chance = 0;
      p = window->GetFragment(offset, n);
    }
    // Of sound alone, an MPEG audio frame's header tells nothing of the bytes behind it: a frame
    // whose end damage took (a hole) is followed by no frame, whole or cut by the data's end. One
    // whose last byte is not zero, with zeros behind it, is whole: the zeros begin behind it.
    if (best.chance != 0 && keptTracks == 1 && mpegAudio[best.track] && best.length > 0) {
      const int64_t next = offset + best.length;
      auto* frames = static_cast<MP4ACodec*>(tracks_[best.track]->codec.get());
      const bool zerosBehind = int64_t(best.length) < n && p[best.length - 1] != 0 &&
                               AllZero(p + best.length, std::min<int64_t>(n - best.length, 64));
      if (next < length && !zerosBehind && !Recognisable(window, next, 1)) {
        const int64_t m = std::min<int64_t>(length - next, 4);
        const int stated = frames->StatedLength(window->GetFragment(next, m), static_cast<int>(m));
        if (m == 4 && (stated == 0 || next + stated <= length)) best.chance = 0;
      }
      p = window->GetFragment(offset, n);
    }
    // A picture that a surviving fragment of the damaged file lists at this place ends where its
    // fragment says (MPEG-4 pictures tell no length of their own).
    const int64_t ownSize = best.chance != 0 && mpeg4Video[best.track]
                                ? OwnSampleSize(best.track, window->begin + offset, ownTimes)
                                : 0;
    if (ownSize > 0 && offset + ownSize <= length) {
      best.length = static_cast<uint32_t>(ownSize);
    } else if (best.chance != 0 && mpeg4Video[best.track]) {
      // The samples that the reference's order puts between this picture and the next.
      int64_t between = 0;
      int next = order.Expected() == best.track ? order.TrackAfter(best.track, best.length) : -1;
      const bool turn = next >= 0 && next != best.track && order.TurnAfter(&between) == next;
      // Behind the last picture (no start code follows) a muxer may put more frames than the
      // pattern, as behind the reference's last: the more of the two (where fewer lie there, the
      // first place whose frames reach the end wins).
      if (turn && best.length == 0 && !order.InBytes(next)) between = std::max(between, order.LastAmount(next));
      // Past the reference's end, in no pattern of amounts, or behind lost samples (where the pattern
      // may be out of step), the most frames a turn held: fewer than lie behind the picture end it
      // inside them, more leave it to the first place whose frames reach its end.
      if (turn && !order.InBytes(next) && order.AmountGuessed()) between = std::max(between, order.MostAmount(next));
      int expected = turn && !order.InBytes(next) ? static_cast<int>(between) : 0;
      int sound = turn && order.InBytes(next) && claimsBytes(next) && !LeftOut(next) ? next : -1;
      // Where the order lost its place (behind damage), the one track of uncompressed sound may
      // still lie behind the picture: its chunk sizes end the picture.
      if (sound < 0 && order.Expected() != best.track && loneSound >= 0) sound = loneSound;
      best.length = PictureEnd(window, offset, best.length, best.track, expected, sound, between);
      p = window->GetFragment(offset, n);
    }
    // Chunks of uncompressed audio that vary in size have no one size to claim (a size their
    // sizes share cuts the longer ones apart).
    if (best.chance != 0 && claimsBytes(best.track) &&
        (tracks_[best.track]->codec->stats.chunkSize == 0 || ChunkSizes(best.track).size() > 1)) {
      int64_t amount = 0;
      int next = order.Expected() == best.track ? order.TurnAfter(&amount) : -1;
      best.length = VaryingChunkLength(window, offset, best.track, found_[best.track].count, next);
      p = window->GetFragment(offset, n);
    }
    // A chunk of uncompressed sound that a surviving fragment of the damaged file lists at this
    // place ends with that fragment's run, where a box, a sample the fragments list or the data's
    // end follows it (not a sample that the data's end cut).
    int64_t ownRun = best.chance != 0 && claimsBytes(best.track)
                         ? OwnRunLength(best.track, window->begin + offset, ownTimes)
                         : 0;
    if (ownRun > 0 && offset + ownRun < length) {
      const int64_t next = offset + ownRun;
      const uint8_t* q = window->GetFragment(next, std::min<int64_t>(length - next, 8));
      const bool box = length - next >= 8 && (Is4(q + 4, "moof") || Is4(q + 4, "mdat") || Is4(q + 4, "mfra"));
      if (!box && !OwnSampleAt(window->begin + next, ownTimes)) ownRun = 0;
      p = window->GetFragment(offset, n);
    }
    if (ownRun > 0 && offset + ownRun <= length) best.length = static_cast<uint32_t>(ownRun);
    // Behind damage, a chunk found in front of the sample the scan went on at ends where that
    // search found its end (a shorter chunk, or the tail that the damage left).
    bool walkedTo = false, walkedOn = false;
    if (best.chance != 0 && claimsBytes(best.track))
      if (auto walked = walkedChunks.find(offset); walked != walkedChunks.end()) {
        best.length = static_cast<uint32_t>(walked->second - offset);
        walkedTo = true;
        // (The next chunk that search found begins behind it.)
        walkedOn = walkedChunks.count(walked->second) > 0;
      }
    // The fragments' index behind the last fragment ends its sound: a box whose last 16 bytes
    // (its offset box) repeat its size, as sound bytes reading "mfra" do not.
    if (best.chance != 0 && claimsBytes(best.track) && best.length > 8 && best.length <= n) {
      const uint8_t* index = std::search(p, p + best.length, "mfra", "mfra" + 4);
      const int64_t at = offset + (index - 4 - p), size = index - p >= 4 ? BE32(index - 4) : 0;
      if (index < p + best.length && size >= 32 && at + size <= length) {
        const uint8_t* last = window->GetFragment(at + size - 16, 16);
        if (BE32(last) == 16 && Is4(last + 4, "mfro") && BE32(last + 12) == size)
          best.length = static_cast<uint32_t>(at - offset);
        p = window->GetFragment(offset, n);
      }
    }
    // Nor does it run into free space or the next media data box (a sample behind tells a box from
    // sound that reads as one): it ends where the box begins.
    if (best.chance != 0 && claimsBytes(best.track) && best.length > 8 && best.length <= n) {
      int64_t behind = 0;
      const int64_t box = BoxInClaim(p, best.length, n, &behind);
      if (box > 0 && Recognisable(window, offset + behind, 1)) best.length = static_cast<uint32_t>(box);
      p = window->GetFragment(offset, n);
    }
    if (best.chance != 0 && claimsBytes(best.track)) {
      int64_t next = offset + best.length;
      bool confirmed = (ownRun > 0 && int64_t(best.length) == ownRun) || (walkedOn && best.length > 0) ||
                       (best.length > 0 && next < length &&
                        (Recognisable(window, next, 1) || CutPictureAt(window, next)));
      // A claim that no sample behind confirms ends where a picture that the data's end cut
      // begins: the head of a cut picture is no audio.
      if (!confirmed && best.length > 0) {
        const int64_t kept = BeforeCutPicture(window, offset, best.track, best.length);
        if (kept < best.length) {
          best.length = static_cast<uint32_t>(kept);
          next = offset + kept;
          confirmed = kept > 0;
        }
      }
      // Nor a whole one: the recording's last chunk, shorter, ends where its last pictures begin
      // (those of its end, or the many of a recording whose sound stopped first).
      if (!confirmed && best.length > 0) {
        const int64_t shorter = ShorterChunk(window, offset, best.track, best.length);
        if (shorter > 0 && OnlySamplesToTheEnd(window, offset + shorter)) {
          best.length = static_cast<uint32_t>(shorter);
          next = offset + shorter;
          confirmed = true;
        }
      }
      // Nor the chunk in front of the recording's last, short one (behind its last picture): the
      // bytes behind it up to the data's end, shorter than a chunk and in step with its frames, read
      // on as its sound, and no picture begins there.
      if (!confirmed && best.length > 0 && next < length) {
        const int64_t rest = length - next, frame = std::max<int64_t>(tracks_[best.track]->BytesPerFrame(), 1);
        confirmed = rest < LongestChunk(best.track) && rest % frame == 0 &&
                    SoundThroughout(window, offset, length, best.track) && !ProResFrameAt(window, next) &&
                    !CutPictureAt(window, next, true) && !KeptPictureMatches(window, next, rest);
      }
      // Nor, of several tracks of sound alone, one that runs on to the data's end over the last
      // frames of another track (a muxer's last, short, behind the last chunk): it ends where
      // frames begin that reach the end.
      if (!confirmed && best.length > 0 && severalSound) {
        const int64_t unit = std::max<int64_t>(tracks_[best.track]->BytesPerSample(), 1);
        if (offset + int64_t(best.length) + unit > length)
          for (int64_t size = best.length - unit; size > 0 && best.length - size <= kLastFramesBytes; size -= unit)
            if (FramesToTheEnd(window, offset + size)) {
              best.length = static_cast<uint32_t>(size);
              next = offset + size;
              confirmed = true;
              break;
            }
      }
      // A chunk of one of the reference's sizes that goes on from the track's chunk right in front
      // of it and whose sound ends with the claim is the track's, whatever the order guessed
      // (past the reference's end it repeats a pattern that the sound's turns drift out of), where it
      // reads as sound throughout: one that took in a frame behind a hole does not.
      if (!confirmed && best.length > 0 && next < length && !packets.empty() &&
          packets.back().track == best.track && packets.back().offset + packets.back().length == offset) {
        const std::vector<int64_t>& sizes = ChunkSizes(best.track);
        confirmed = std::find(sizes.begin(), sizes.end(), int64_t(best.length)) != sizes.end() &&
                    SoundGoesOn(window, offset, best.track) && !SoundGoesOn(window, next, best.track) &&
                    SoundThroughout(window, offset, next, best.track);
        // Chunks of one frame each never end the sound: the frame is the track's inside a run of
        // sound, or in front of the picture that ends the run.
        const int64_t frame = tracks_[best.track]->BytesPerFrame();
        if (!confirmed && sizes.size() == 1 && sizes[0] == frame && int64_t(best.length) == frame)
          confirmed = SoundGoesOn(window, offset, best.track) ||
                      SoundEndsBeforePicture(window, offset, next, best.track);
      }
      // Nor the recording's last chunk, longer than the claim (by a chunk at most), whose sound runs on
      // into unwritten space or erased flash that goes on to the end of the view: it ends where the
      // fill begins.
      if (!confirmed && best.length > 0) {
        p = window->GetFragment(offset, n);
        const int64_t fill = FillRunStart(p, n), unit = std::max<int64_t>(tracks_[best.track]->BytesPerSample(), 1);
        const std::vector<int64_t>& sizes = ChunkSizes(best.track);
        const int64_t largest = sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
        const int64_t end = (fill + unit - 1) / unit * unit;
        // (No picture, whole or cut by the fill, begins behind the claim.)
        const auto pictureAt = [&](int64_t at) {
          return CutOrZeroedPictureAt(window, at) || ProResFrameAt(window, at) ||
                 KeptPictureMatches(window, at, std::min(length - at, kMaxView));
        };
        bool picture = false;
        for (int64_t at = offset + best.length; fill > int64_t(best.length) && at < offset + fill && !picture; at++)
          picture = pictureAt(at);
        if (!picture && fill > int64_t(best.length) && end <= n && end - int64_t(best.length) <= largest &&
            SoundThroughout(window, offset, fill, best.track)) {
          best.length = static_cast<uint32_t>(end);
          next = offset + end;
          confirmed = true;
        }
        p = window->GetFragment(offset, n);
      }
      // Nor one whose claim runs into unwritten space or erased flash that goes on to the end of the
      // view: the data ends there, and the frames written in front of it are kept below (not the head
      // of a picture that the fill cut).
      if (!confirmed && best.length > 0) {
        p = window->GetFragment(offset, n);
        confirmed = (UnwrittenClaim(p, n, best.length) || UnwrittenClaim(p, n, best.length, 0xFF)) &&
                    !CutPictureAt(window, offset, true) && !KeptPictureMatches(window, offset, n);
        p = window->GetFragment(offset, n);
      }
      // Nor one that a hole cut bytes out of: its frames in front of the hole, then those behind it
      // up to the sample there, in step with it (the frames the hole's bytes put out of step left out).
      int64_t head = 0, tail = 0;
      const int64_t end =
          confirmed || best.length == 0 ? -1 : HoleInChunk(window, offset, best.track, best.length, &head, &tail);
      if (end > 0) {
        LOG(1) << "Chunk cut by a hole at: " << (offset + head) << ", " << head << " bytes in front and "
               << (end - tail) << " behind it kept";
        resumedAt.push_back(offset + head);
        damageRuns_.emplace_back(offset + head, tail);
        if (tail < end) walkedChunks[tail] = end;
        // The hole may have taken pictures.
        awaitKeyframeUnlessCountsFollow();
        if (head == 0) {
          offset = tail;
          continue;
        }
        best.length = static_cast<uint32_t>(head);
        next = offset + head;
        confirmed = true;
        holeTail = tail;
      }
      // Where another track's sample is due, a claim of uncompressed audio must be followed by a
      // sample it does not swallow (a cut picture too), or by the data's end.
      // A ProRes frame's head (damage went through the frame) is no sound.
      if (best.length == 0 || ProResFrameAt(window, offset) ||
          (best.track != order.Expected() && order.Expected() >= 0 &&
           (next > length || (!confirmed && next != length))))
        best.chance = 0;
      p = window->GetFragment(offset, n);
    }
    // A sample that runs on into erased flash (0xFF) lost its end: no sample. Quiet uncompressed
    // sound ends in such bytes too (samples of -1): its claim lost its end only where they go on, or
    // run on to the end of the view.
    auto erased = [](const uint8_t* q, int64_t k) {
      return std::all_of(q, q + k, [](uint8_t b) { return b == 0xFF; });
    };
    if (best.chance != 0 && best.length >= kErasedTail && best.length <= n &&
        erased(p + best.length - kErasedTail, kErasedTail) &&
        (!claimsBytes(best.track) ||
         (best.length < n && erased(p + best.length, std::min<int64_t>(kErasedTail, n - best.length))) ||
         UnwrittenClaim(p, n, best.length, 0xFF))) {
      // The frames of a chunk written before erased flash that runs on to the end are kept.
      const int64_t written = claimsBytes(best.track) && UnwrittenClaim(p, n, best.length, 0xFF)
                                  ? WrittenPart(p, best.length,
                                                std::max<int64_t>(tracks_[best.track]->BytesPerSample(), 1), 0xFF)
                                  : 0;
      if (written > 0) {
        LOG(1) << "Chunk cut by erased flash at: " << (offset + written) << ", its " << written
               << " written bytes kept";
        best.length = static_cast<uint32_t>(written);
      } else {
        best.chance = 0;
      }
    }
    // A ProRes frame whose size runs past the data while its pictures end within it lost its size
    // to damage: no sample (the scan goes on at the next frame).
    if (best.chance != 0 && window->begin + offset + int64_t(best.length) > window->end &&
        tracks_[best.track]->codec && IsProRes(tracks_[best.track]->codec->name)) {
      const int64_t pictures = ProResPicturesEnd(p, static_cast<int>(n));
      if (pictures > 0 && pictures < int64_t(best.length)) best.chance = 0;
    }
    // A unit length that damage raised: the picture's claim ends inside the sound frame behind it,
    // or inside a picture it took in with what lay before it. A picture that the data's end cut, or
    // whose end zeros wrote over (its units within a few of the claim's size), follows it too, and
    // so does uncompressed sound that opens there.
    if (best.chance != 0 && anchors[best.track] && IsAvcOrHevc(tracks_[best.track]->codec->name)) {
      const int64_t next = offset + int64_t(best.length);
      const bool unfollowed = next < length && !Recognisable(window, next, 1) &&
                              !CutOrZeroedPictureAt(window, next, best.length) && !SoundOpensAt(window, next);
      if (unfollowed && (SoundAcross(window, offset, next) || PictureAcross(window, offset, next))) {
        // The picture is left out where it lay: its time is kept where the pictures show in decode
        // order (otherwise their counts keep it).
        if (started[best.track] && decodeOrder[best.track])
          passOver(best.track, static_cast<int64_t>(found_[best.track].count) - 1);
        best = MatchResult();
      }
      // Nor do a picture's last bytes read on as the uncompressed sound behind its claim: the claim
      // took in sound behind a hole inside the picture (the picture is kept, the sound behind it too).
      intoSound = unfollowed && best.chance != 0 && InSound(window, next);
      p = window->GetFragment(offset, n);
    }
    if (best.chance != 0) {
      // A picture that the data's end cut: the pictures shown behind it went with it.
      const auto cutByTheEnd = [&] {
        if (n == length - offset && mpeg4Video[best.track]) pictureOrder[best.track]->EndsInsidePicture(p, n);
      };
      if (window->begin + offset + int64_t(best.length) > window->end) {
        cutByTheEnd();
        break;
      }
      if (best.length == 0) {
        best.length = static_cast<uint32_t>(std::max(0, SearchNext(window, offset, 8192)));
        LOG(1) << "Unknown length, search for next beginning, guessed as: " << best.length;
        if (best.length == 0) {
          LOG(1) << "Could not guess length of best match";
          cutByTheEnd();
          break;
        }
        if (window->begin + offset + int64_t(best.length) > window->end) {
          cutByTheEnd();
          break;
        }
        p = window->GetFragment(offset, n);
      }
      // Zeros are damage or unwritten space: the scan goes on behind them, or ends where they
      // run to the end.
      int after = claimsBytes(best.track) ? order.TrackAfter(best.track, best.length) : -1;
      const bool structureDue = after >= 0 && after != best.track && !claimsBytes(after);
      // Quiet sound whose zeros run on as another chunk of the track, the sample due behind that one
      // (a muxer that interleaves by time puts two chunks of sound together now and then), is sound.
      const bool lost = structureDue && LostClaim(p, n, best.length) &&
                        !SilentChunkAt(window, offset + best.length, best.track);
      p = window->GetFragment(offset, n);
      // The frames of a chunk written before the camera stopped are kept.
      int64_t written = 0;
      if (claimsBytes(best.track) && UnwrittenClaim(p, n, best.length)) {
        const int64_t frame = std::max<int64_t>(tracks_[best.track]->BytesPerSample(), 1);
        written = WrittenPart(p, best.length, frame);
        // The head of a picture whose end the zeros wrote over is no sound: the chunk ends where it begins.
        for (int64_t at = frame; at < written; at += frame)
          if (CutPictureAt(window, offset + at, true)) written = at;
        p = window->GetFragment(offset, n);
      }
      // A run of an MPEG-4 picture's skipped macroblocks (one bits) reads as erased flash: a picture
      // that reads whole holds none.
      const bool mpeg4Fill =
          mpeg4Video[best.track] && HoldsFill(p, best.length) &&
          WholePictureEnd(window, offset, offset + best.length, offset + best.length, best.track) < 0;
      p = window->GetFragment(offset, n);
      if (claimsBytes(best.track) && CutPictureAt(window, offset, true, longestPicture)) {
        // Nor does it open one where sound is due: the damage goes on from there.
        LOG(1) << "Picture cut by zeros where sound was due at: " << offset;
        best.chance = 0;
      } else if (written > 0) {
        LOG(1) << "Chunk cut by unwritten space at: " << (offset + written) << ", its " << written
               << " written bytes kept";
        best.length = static_cast<uint32_t>(written);
      } else if (claimsBytes(best.track)
                     ? UnwrittenClaim(p, n, best.length) || lost
                     : CutByZeros(p, n, best.length) || CutByErased(p, n, best.length) || mpeg4Fill) {
        LOG(1) << "Sample cut by zeros at: " << offset;
        // An MPEG-4 picture that damage wrote over is left out where it lay: its time is kept.
        if (mpeg4Video[best.track] && started[best.track])
          passOver(best.track, static_cast<int64_t>(found_[best.track].count) - 1);
        best.chance = 0;
      }
    }
    if (best.chance != 0) {
      if (timecode[best.track]) tracks_[best.track]->codec->done = true;
      // The samples behind a hole inside the picture go on behind damage.
      if (intoSound) {
        LOG(1) << "Picture cut by a hole, its claim runs into sound at: " << (offset + best.length);
        resumedAt.push_back(offset + int64_t(best.length));
        damageRuns_.emplace_back(offset, offset + int64_t(best.length));
      }
      // So do those behind a chunk of uncompressed audio, short of whole numbers of the size all the
      // reference's chunks are made of, that a sample follows: a hole in step with its frames took
      // the rest (not the tail that the search behind damage skipped in front of it found).
      const bool tailBehindDamage = walkedTo && !resumedAt.empty() && resumedAt.back() == offset;
      if (claimsBytes(best.track) && holeTail < 0 && !tailBehindDamage && offset + int64_t(best.length) < length) {
        const int64_t unit = chunkUnit[best.track];
        if (unit >= 256 && int64_t(best.length) % unit != 0) {
          LOG(1) << "Chunk short of whole packets, " << best.length << " bytes, at: " << offset;
          resumedAt.push_back(offset + int64_t(best.length));
          damageRuns_.emplace_back(offset, offset + int64_t(best.length));
          // As behind a chunk cut by a hole.
          awaitKeyframeUnlessCountsFollow();
        }
      }
      // Behind damage, a picture whose frame number (H.264) or count (HEVC) goes on from the pictures
      // before follows them: the damage held none that later ones refer to.
      const int readable = static_cast<int>(std::min<int64_t>(best.length, n));
      bool counted = false;
      // A sync sample that refreshes the picture gradually (intra refresh) refers to the pictures before
      // it and goes on from their frame numbers as any other picture does.
      const bool refresh = best.keyframe && h264[best.track] && h264[best.track]->refreshPointsSync &&
                           h264[best.track]->RefreshPoint(p, readable);
      if (awaitKeyframe[best.track] && (!best.keyframe || refresh) && countsMayFollow[best.track]) {
        countsMayFollow[best.track] = false;
        NalInfo first;
        if (h264[best.track])
          awaitKeyframe[best.track] = !h264[best.track]->FirstSlice(p, readable, &first) ||
                                      !h264[best.track]->Follows(lastSlice[best.track], first, syncDue(best.track));
        else
          awaitKeyframe[best.track] = !(counted = pictureOrder[best.track]->AddFollowing(p, readable, n));
      }
      // An HEVC picture that refers to one not kept (lost in damage, among bytes read as a left-out
      // track's frames too) waits for the next sync sample, with the pictures that refer to it; a
      // leading picture is left out alone.
      if (hevcRefs[best.track] && started[best.track] && !awaitKeyframe[best.track] && !best.keyframe &&
          !(best.leading && dropLeading[best.track]) && hevcRefs[best.track]->RefersToLost(p, readable)) {
        LOG(1) << "HEVC picture refers to one not kept at: " << offset;
        if (best.leading) {
          passOver(best.track, static_cast<int64_t>(found_[best.track].count) - 1);
          order.Took(best.track, best.length);
          offset += best.length;
          continue;
        }
        awaitKeyframe[best.track] = true;
      }
      // An MPEG-4 or HEVC track starts at a sync sample: the pictures in front of the first (a start that
      // damage took, which the sound may have claimed as its own) refer to lost ones.
      const bool beforeFirstSync =
          (mpeg4Video[best.track] || hevc[best.track]) && !started[best.track] && !best.keyframe;
      // Behind damage, a sync sample that lost the parameter sets in front of its slices, where they
      // change from one sync sample to the next, would be decoded with those of another.
      const bool setsLost = awaitKeyframe[best.track] && best.keyframe && setsChange[best.track] &&
                            InBandParameterSets(p, readable, true).empty();
      if ((awaitKeyframe[best.track] || beforeFirstSync) && (!best.keyframe || setsLost)) {
        // Behind damage, pictures before the next sync sample refer to lost ones: no player shows them.
        passOver(best.track, static_cast<int64_t>(found_[best.track].count) - 1);
        order.Took(best.track, best.length);
        offset += best.length;
        continue;
      }
      // The sync sample that the track resumes at (or starts with) opens a coded sequence of its
      // own; its leading pictures that refer to pictures before it are not shown by any player.
      bool resumes = awaitKeyframe[best.track] || !started[best.track];
      if (awaitKeyframe[best.track]) {
        // A decoder counts the pictures of a clean random access picture behind damage on from those
        // before it: where that count goes back it would show them before those, so the picture is
        // marked as the broken link that the tables take it for.
        if (started[best.track] && best.keyframe && hevc[best.track] &&
            pictureOrder[best.track]->CountGoesBack(p, readable, n))
          for (int64_t at : CleanRandomAccessSlices(p, readable))
            brokenLinks_.emplace_back(offset + at, BrokenLinkHeader(p[at]));
        pictureOrder[best.track]->Restart();
        if (hevcRefs[best.track]) hevcRefs[best.track]->Restart();
        const int64_t interval = sound ? 0 : tracks_[best.track]->syncInterval;
        const int64_t lost = interval > 0 ? std::max<int64_t>(syncDueIn(best.track), 0) : 0;
        // Each run of damage holds, besides the two pictures it cut, the pictures lost with it: fewer
        // bytes than an interval more of them take (in one run, their sync samples too, those due
        // among the pictures it holds whole, counted back from the pictures passed over behind it)
        // leave no doubt how many.
        const int64_t runs = damageRuns[best.track], whole = lost + interval - 2 * runs;
        if (lost > 0 && whole > 0) {
          const int64_t behind = passedBehindDamage[best.track];
          const int64_t keys = runs == 1 ? (behind + whole + 1) / interval - (behind + 1) / interval : 0;
          const int64_t more = keys * smallestKeyframe[best.track] +
                               (whole - keys) * static_cast<int64_t>(found_[best.track].shortest);
          if (damagedBytes[best.track] < more)
            PassOver(best.track, static_cast<int64_t>(found_[best.track].count) - 1, lost);
        }
        // A picture that zeros cut at their end shows beside the sound behind them, which keeps its
        // time: so do the pictures behind.
        if (sound && cutBehindDamage[best.track] > 0 && found_[best.track].count > 0)
          PassOver(best.track, static_cast<int64_t>(found_[best.track].count) - 1, cutBehindDamage[best.track]);
      }
      awaitKeyframe[best.track] = countsMayFollow[best.track] = false;
      started[best.track] = true;
      if (dropLeading[best.track] && best.leading) {
        // They show before the sync sample just taken.
        passOver(best.track, static_cast<int64_t>(found_[best.track].count) - 2);
        order.Took(best.track, best.length);
        offset += best.length;
        continue;
      }
      // A picture whose frame number does not go on from the one kept in front of it comes behind
      // pictures lost in damage that the scan read on through (a claim that took in the bytes behind a
      // cut): their time is lost, as the sound's beside them. Not so in a fragmented recording, whose
      // sound goes with its fragments' pictures, and the counts keep the time of the pictures beyond.
      if (!resumes && ownTimes.empty() && h264[best.track] && lastSliceKept[best.track] &&
          h264[best.track]->FrameNumbers() > 1 && h264[best.track]->FrameNumbers() <= (1 << 16)) {
        NalInfo slice;
        if (h264[best.track]->FirstSlice(p, readable, &slice) && !slice.idr && !slice.fieldPic &&
            !lastSlice[best.track].fieldPic && !h264[best.track]->Follows(lastSlice[best.track], slice, false))
          resumedAt.push_back(offset);
      }
      // Behind an IDR picture (H.264) no picture shows before it.
      NalInfo resumedAt;
      const bool sliceRead = h264[best.track] && h264[best.track]->FirstSlice(p, readable, &resumedAt);
      // Nor is one shown behind a sync sample whose frame number does not go on from the picture kept
      // in front of it: bytes cut out there took pictures that its leading ones refer to.
      const bool cutInFront = !resumes && best.keyframe && !refresh && sliceRead && !resumedAt.idr &&
                              lastSliceKept[best.track] && !lastSlice[best.track].fieldPic &&
                              !resumedAt.fieldPic && h264[best.track]->FrameNumbers() > 1 &&
                              h264[best.track]->FrameNumbers() <= (1 << 16) &&
                              !h264[best.track]->Follows(lastSlice[best.track], resumedAt, false);
      dropLeading[best.track] = (resumes || cutInFront) && best.keyframe && !(sliceRead && resumedAt.idr);
      packets.push_back(Packet{offset, best.length, best.duration, best.track, best.keyframe});
      cutBehindDamage[best.track] = 0;
      if (tracks_[best.track]->handlerType == "soun") longestSound = std::max<int64_t>(longestSound, best.length);
      if (anchors[best.track]) longestPicture = std::max<int64_t>(longestPicture, best.length);
      if (best.keyframe) {
        firstInterval[best.track] = found_[best.track].count == 0 && tracks_[best.track]->passedOver.empty();
        sinceKeyframe[best.track] = 1;
        damagedBytes[best.track] = damageRuns[best.track] = passedBehindDamage[best.track] = 0;
      } else if (sinceKeyframe[best.track] >= 0) {
        sinceKeyframe[best.track]++;
      }
      if (best.keyframe) StartKeyframeDecode(static_cast<size_t>(best.track), p, best.length);
      if (best.keyframe && hevc[best.track]) {
        std::vector<NalUnit> sets = InBandParameterSets(p, readable, true);
        if (!sets.empty()) {
          if (!inBandSets[best.track].empty() && sets != inBandSets[best.track]) setsChange[best.track] = true;
          inBandSets[best.track] = std::move(sets);
        }
      }
      if (mpeg4Video[best.track]) {
        const uint8_t* q = window->GetFragment(offset, best.length);
        const int type = VopCodingType(q, best.length);
        auto& references = mpeg4References_[best.track];
        if (type == 0 || type == 1) references.emplace_back(q, q + best.length);
        if (references.size() > 2) references.erase(references.begin());
        p = window->GetFragment(offset, n);
      }
      FoundSizes& sizes = found_[best.track];
      if (sizes.count++ == 0 || best.length < sizes.shortest) sizes.shortest = best.length;
      if (best.keyframe) smallestKeyframe[best.track] = std::min<int64_t>(smallestKeyframe[best.track], best.length);
      if (best.keyframe && !refresh)
        smallestOpening[best.track] = std::min<int64_t>(smallestOpening[best.track], best.length);
      if (!counted) pictureOrder[best.track]->Add(p, static_cast<int32_t>(best.length), n);
      if (h264[best.track])
        lastSliceKept[best.track] = h264[best.track]->FirstSlice(p, readable, &lastSlice[best.track]);
      if (hevcRefs[best.track]) hevcRefs[best.track]->Keep(p, readable);
      order.Took(best.track, best.length);
      covered += best.length;
      offset += best.length;
      // The frames a hole put out of step are passed over.
      if (holeTail > offset) offset = holeTail;
      continue;
    }

    if (offset == 0) {
      offset = 8;
    } else if (word == 0x82020) {
      offset += 10;
    } else {
      int32_t k = SearchNext(window, offset, 16);
      int64_t resumed = -1, after = 0;
      int anchor = -1, next = -1;
      // Where a left-out track's samples are due, a sample found a few bytes on may begin inside them:
      // the step over them comes first.
      const bool leftOutDue = LeftOut(order.Expected()) && (next = order.TurnAfter(&after), true) &&
                              (resumed = PastLeftOutSamples(window, offset, next, after)) > offset;
      if (k >= 1 && k <= 15 && !leftOutDue) {
        offset += k;
      } else if (leftOutDue) {
        // Samples of a track that is left out: no damage, so video goes on without a keyframe (unless
        // damage among them took pictures, which the frame number of the H.264 picture behind tells).
        LOG(1) << "Samples of a left-out track skipped: " << (resumed - offset) << " bytes at " << offset;
        awaitKeyframeWherePicturesGap(resumed);
        offset = resumed;
        order.Skip();
      } else if (!leftOut_.empty() && !LeftOut(order.Expected()) &&
                 (resumed = PastLeftOutSamples(window, offset, order.Expected(), 0, 1, LeftOutSampleSize() > 0)) >
                     offset) {
        // Samples of a left-out track where the reference's order has none (whole numbers of them where
        // they are of one size): the turn due is still due.
        LOG(1) << "Samples of a left-out track skipped out of turn: " << (resumed - offset) << " bytes at " << offset;
        awaitKeyframeWherePicturesGap(resumed);
        offset = resumed;
      } else if ((resumed = Resync(window, offset, &anchor)) > offset) {
        if (intactSamples_.empty()) {
          intactSamples_.assign(tracks_.size(), 0);
          for (const Packet& packet : packets) intactSamples_[packet.track]++;
        }
        // The samples of other tracks that the reference puts right before that sample lie
        // between the damage and it: the scan goes on with the first intact one.
        size_t turns = 0;
        // The track whose sample the damage cut at its front, as the reference's order has it.
        const int cutAtFront = order.Expected();
        walkedChunks.clear();
        int64_t walked = SamplesBefore(window, offset, resumed, anchor, order, &turns, &walkedChunks);
        // Audio frames that the reference's order does not put there may lie in front of those:
        // the first intact sample behind the damage (never inside its zeros) is where it goes on.
        // (Of several tracks of sound alone, whose they would be is not known: the frame found
        // is the first, and the order goes on at its track's turn.)
        const bool ownTrack = severalSound && !Anchors(anchor);
        int64_t before = ownTrack ? walked : AudioFramesBefore(window, ZerosEnd(window, offset, walked), walked);
        // Otherwise the order goes on at the first turn found there: a track of the same codec
        // whose samples were lost does not take them.
        if (before == walked && (turns > 0 || ownTrack))
          order.ResumeBefore(ownTrack ? std::vector<int>{anchor} : SameCodecTracks(anchor), turns);
        walked = before;
        // The scan failed at offset: it goes on behind it.
        if (walked > offset) resumed = walked;
        LOG(1) << "Damaged bytes skipped: " << (resumed - offset) << " at " << offset;
        damageRuns_.emplace_back(offset, resumed);
        resumedAt.push_back(resumed);
        for (size_t t = 0; t < tracks_.size(); t++)
          if (mpeg4Video[t]) pictureOrder[t]->Lost();
        order.Lost();
        if (misfit_.empty() && PicturesBetween(window, offset, resumed)) misfit_ = "it skips pictures as damage";
        if (misfit_.empty() && SoundOfAnotherLayout(window, offset, resumed))
          misfit_ = "the sound it skips as damage has another channel count than the reference's";
        if (misfit_.empty() && AacTheReferenceLacks(window, offset, resumed))
          misfit_ = "the sound it skips as damage is AAC, of which the reference keeps no track";
        // Damage does not come again and again at the same length: those are samples of a kind, or
        // of a track, that the reference does not have. Among many runs of damage a few share a
        // length by chance: the runs of one length must be half of them, or many. Runs that hold what
        // damage leaves are damage, whatever their length (holes of one size cut a regular
        // pattern of samples alike), as are runs as long as a block that lies twice in a row from the
        // claim in front of them on (a sector written twice: the claim ends that many bytes short).
        const int64_t run = resumed - offset;
        const int64_t claimed = !packets.empty() && packets.back().offset + packets.back().length == offset
                                    ? packets.back().offset
                                    : offset;
        const int64_t from = std::max<int64_t>(std::min(claimed, offset - run), 0);
        const int64_t around = std::min({resumed + run, length, from + kMaxView}) - from;
        const bool repeated = HoldsRepeatedBlock(window->GetFragment(from, around), around, run);
        const int64_t skipped = std::min(resumed - offset, kMaxView);
        const uint8_t* skippedBytes = window->GetFragment(offset, skipped);
        const bool filled = HoldsFill(skippedBytes, skipped);
        const int same = filled || repeated ? 0 : ++skippedLengths[run];
        skips++;
        if (misfit_.empty() && same >= kSameSkips && (2 * same >= skips || same >= kManySameSkips))
          misfit_ = "it skips " + std::to_string(same) + " runs of " + std::to_string(resumed - offset) +
                    " bytes as damage";
        // Damage behind a sound frame, which with that frame is shorter than every picture found so
        // far, holds no picture: the pictures behind it still have the ones they refer to. (Behind a
        // picture, the damage may have begun inside it, which took what followed for its own bytes.)
        const bool behind = !packets.empty() && packets.back().offset + packets.back().length == offset;
        const bool behindSound = behind && !MarksKeyframes(packets.back().track);
        const int64_t span = behind ? resumed - packets.back().offset : resumed - offset;
        // Damage inside the filler data behind a picture (the unit's header intact, its length
        // ending where the scan goes on) held no picture: the pictures behind it go on.
        const bool inFiller = behind && h264[packets.back().track] && skipped == resumed - offset &&
                              AVC1Codec::FillerUnit(skippedBytes, skipped);
        // Zeros that end inside a sample longer than any sound frame found cut the one picture track's
        // picture there (where they began in a picture too: a sound frame cut there lost its time). Not
        // so in a fragmented recording, whose fragments time their own samples.
        int pictureTracks = 0, pictureTrack = -1;
        for (size_t t = 0; t < tracks_.size(); t++)
          if (tracks_[t]->handlerType == "vide" && !LeftOut(static_cast<int>(t))) {
            pictureTracks++;
            pictureTrack = MarksKeyframes(static_cast<int>(t)) && started[t] ? static_cast<int>(t) : -1;
          }
        const int64_t zerosEnd = ZerosEnd(window, offset, resumed);
        if (sound && ownTimes.empty() && pictureTracks == 1 && pictureTrack >= 0 && cutAtFront == pictureTrack &&
            longestSound > 0 && zerosEnd > offset && resumed - zerosEnd > longestSound + 3)
          cutBehindDamage[pictureTrack]++;
        for (size_t t = 0; t < tracks_.size(); t++)
          if (!inFiller && MarksKeyframes(static_cast<int>(t)) &&
              (!behindSound || found_[t].count < 2 || span >= static_cast<int64_t>(found_[t].shortest))) {
            // Otherwise a picture lost there (or taken in by the picture in front) leaves a gap in the
            // frame numbers of those found, or in the pattern of their counts, where the damage could
            // hold no keyframe (but one of intra refresh, which the numbers go on across), nor as many
            // pictures as the numbers (or the fewest counts) take to come round, with the sound of their
            // time.
            const int64_t round = h264[t] ? h264[t]->FrameNumbers() : 16;
            const int64_t lost = behindSound ? resumed - offset : span;
            countsMayFollow[t] = !awaitKeyframe[t] && found_[t].count >= 2 && lost < smallestOpening[t] &&
                                 lost < round * static_cast<int64_t>(found_[t].shortest) +
                                            SoundAmong(static_cast<int>(t), round) &&
                                 (!h264[t] || lastSliceKept[t]);
            awaitKeyframe[t] = true;
            damagedBytes[t] += resumed - offset;
            lastDamage[t] = span;
            damageRuns[t]++;
            passedBehindDamage[t] = 0;
          }
        offset = resumed;
      } else if (stop_.load()) {
        // Stopped inside the search: the loop's top ends the scan.
        continue;
      } else {
        if (length - offset < 65000)
          LOG(1) << "We are at the end of the file: " << offset;
        else
          LOG(3) << "Search for the next sample gave up.";
        if (misfit_.empty() && PicturesBetween(window, offset, length))
          misfit_ = "its recognisers stop where pictures go on";
        break;
      }
    }
  }
  // What is read of the media data from here on is read once.
  window->readAhead = false;
  window->mapped = false;
  window->Flush();

  // Sound alone may lie in one chunk (muxers fill a chunk of uncompressed sound up to a megabyte).
  const bool oneChunk = packets.size() == 1 && packets[0].track == loneSound && !severalSound &&
                        std::none_of(tracks_.begin(), tracks_.end(), [](const std::shared_ptr<Track>& t) {
                          return t->handlerType == "vide";
                        });
  if (packets.size() < 2 && !oneChunk) return 5;

  for (auto& track : tracks_) track->packetSizes.clear();
  // The tables are made at their final size, and the scan's list is given back before they grow on.
  std::vector<size_t> perTrack(tracks_.size(), 0);
  // Durations the recognisers read from the samples, per track: each in its own track's timescale.
  std::vector<size_t> withDuration(tracks_.size(), 0);
  for (const Packet& packet : packets) {
    perTrack[packet.track]++;
    if (packet.duration != 0) withDuration[packet.track]++;
  }
  for (size_t i = 0; i < tracks_.size(); i++) {
    Track& t = *tracks_[i];
    t.packetOffsets.reserve(t.packetOffsets.size() + perTrack[i]);
    t.packetSizes.reserve(perTrack[i]);
    if (t.defaultSize == 0) t.sampleSizes.reserve(t.sampleSizes.size() + perTrack[i]);
  }
  std::vector<std::vector<int32_t>> durations(tracks_.size());
  for (size_t i = 0; i < tracks_.size(); i++) durations[i].reserve(withDuration[i]);
  for (const Packet& packet : packets) {
    Track& t = *tracks_[packet.track];
    if (packet.keyframe) t.keyframes.push_back(static_cast<int32_t>(t.packetOffsets.size()));
    t.packetOffsets.push_back(packet.offset);
    if (t.defaultSize == 0) {
      t.sampleCount += 1;
      t.sampleSizes.push_back(static_cast<int32_t>(packet.length));
    } else {
      // Counted in the same unit that the sample-to-chunk table is written in.
      t.sampleCount += static_cast<int32_t>(packet.length / static_cast<uint64_t>(std::max<int64_t>(t.BytesPerSample(), 1)));
    }
    t.packetSizes.push_back(static_cast<int32_t>(packet.length));
    if (packet.duration != 0) durations[packet.track].push_back(packet.duration);
  }
  const size_t found = packets.size();
  std::vector<Packet>().swap(packets);

  window->end = window->begin + std::min(offset, length);
  if (mediaCopy_) {
    mediaCopy_->Limit(window->end - window->begin);
  }
  LOG(1) << "Found " << found << " packets.\n";
  if (hintSamples > 0) LOG(1) << "Stepped over " << hintSamples << " hint track samples (" << hintBytes << " bytes).";
  // The share counts the whole media data of the damaged file, also what lies behind where the
  // scan ended.
  mediaBytes_ = std::max<int64_t>(length - boxBytes, covered);
  sampleBytes_ = covered;
  LOG(1) << "Samples cover " << covered * 100 / std::max<int64_t>(mediaBytes_, 1) << "% of the media data (" << covered
         << " of " << mediaBytes_ << " bytes).";
  for (auto& [id, list] : ownTimes)
    std::sort(list.begin(), list.end(),
              [](const FragmentTime& a, const FragmentTime& b) { return a.position < b.position; });
  for (size_t i = 0; i < tracks_.size(); i++) KeepListedPictureTimes(i, window, ownTimes);
  for (size_t i = 0; i < tracks_.size(); i++) {
    Track* track = tracks_[i].get();
    LOG(1) << "Found " << track->packetOffsets.size() << " chunks for " << (track->codec ? track->codec->name : "");
    if (!durations[i].empty() && durations[i].size() == track->packetOffsets.size()) {
      const int rate = track->codec && track->codec->context ? track->codec->context->sample_rate : 0;
      if (rate > 0 && track->timeScale > 0 && rate != track->timeScale)
        ToTrackTime(&durations[i], rate, track->timeScale);
      std::swap(durations[i], track->sampleDurations);
      track->scanDurations = true;
      track->KeepStartDelay(durations[i]);
    }
    TakeOwnFragmentTimes(i, window, ownTimes);
    TakeOwnIndexTimes(i, window);
    if (!track->scanDurations && !track->sampleDurations.empty()) LearnPictureDuration(i, window);
    if (!track->packetOffsets.empty()) track->FixTimes();
  }
  TimePicturesByTheirSound();
  RebuildPresentationOrder(pictureOrder, resumedAt);
  for (auto& track : tracks_) track->KeepPassedOverTime();

  auto mdat = root_ ? root_->AtomByName("mdat") : nullptr;
  if (!mdat) {
    LOG(3) << "Missing mdat box (media data).\n";
    return 5;
  }
  LOG(1) << "Replacing mdat box (media data).\n";
  window->largeSize = largeFile_;
  root_->Replace(mdat, window);
  return 0;
}

void Mp4::RebuildPresentationOrder(const std::vector<std::unique_ptr<PictureOrder>>& pictureOrder,
                                   const std::vector<int64_t>& resumed) {
  // Sound loses the time of its frames in the damage: so do the pictures beside it.
  const bool sound = std::any_of(tracks_.begin(), tracks_.end(), [&](const std::shared_ptr<Track>& track) {
    return track->handlerType == "soun" && !track->packetOffsets.empty();
  });
  for (size_t t = 0; t < tracks_.size(); t++) {
    Track* track = tracks_[t].get();
    size_t n = track->packetOffsets.size();
    if (n < 2 || !track->codec || track->packetSizes.size() != n) continue;
    std::vector<int32_t> pocs;
    if (!pictureOrder[t]->Counts(&pocs) || pocs.size() != n) continue;
    std::vector<bool> sync(n, false);
    for (int32_t k : track->keyframes) sync[k] = true;
    track->reorderDepth = ReorderDepth(pocs, sync, pictureOrder[t]->Restarts());
    std::vector<int32_t> durations = track->sampleDurations;
    if (track->constantDuration != 0) durations.assign(n, track->constantDuration);
    std::vector<size_t> lost;
    const auto& offsets = track->packetOffsets;
    for (size_t k = 0; sound && k < resumed.size(); k++) {
      const size_t behind = static_cast<size_t>(std::lower_bound(offsets.begin(), offsets.end(), resumed[k]) -
                                                offsets.begin());
      if (behind > 0 && behind < n && (lost.empty() || lost.back() != behind)) lost.push_back(behind);
    }
    if (track->bitstreamTiming) {
      // Pictures dropped by the camera leave gaps in the counts: the picture before shows longer. Not
      // so those lost in damage, whose time the sound lost too.
      const bool whole = track->constantDuration != 0;
      std::vector<int32_t> timed = PictureDurations(pocs, sync, whole ? track->constantDuration : track->pictureTicks,
                                                    pictureOrder[t]->Restarts(), whole ? 1 : track->picturePer, lost);
      if (!timed.empty() && timed != durations) {
        durations = timed;
        track->sampleDurations = timed;
        track->constantDuration = 0;
        track->duration = 0;
        for (int32_t d : timed) track->duration += d;
        LOG(1) << "Track " << t << " (" << track->codec->name << "): durations from its picture order counts";
      }
    }
    // The time of pictures passed over is kept behind the picture before them (KeepPassedOverTime):
    // the sequence that the scan restarted behind them shows that much later, not on the heels of
    // the one before (within a sequence, the counts place the pictures).
    std::vector<int64_t> held;
    const std::vector<size_t>& restarts = pictureOrder[t]->Restarts();
    for (const auto& [after, pictures] : track->passedOver)
      if (after >= 0 && static_cast<size_t>(after) + 1 < n && durations.size() == n &&
          std::binary_search(restarts.begin(), restarts.end(), static_cast<size_t>(after) + 1)) {
        held.resize(n, 0);
        held[static_cast<size_t>(after)] += int64_t(durations[static_cast<size_t>(after)]) * pictures;
      }
    track->compositionOffsets =
        CompositionOffsets(pocs, sync, durations, &track->compositionShift, restarts, held, lost);
    if (track->ownCompositionOffsets.size() == n && durations.size() == n) {
      // As the damaged file's own index shows them: from the first picture it shows on. Offsets
      // below zero (a signed table) are lifted by the lowest, as the rebuilt table is unsigned.
      const auto [lowest, highest] =
          std::minmax_element(track->ownCompositionOffsets.begin(), track->ownCompositionOffsets.end());
      const int64_t lift = std::max<int64_t>(0, -int64_t(*lowest));
      int64_t decode = 0, first = std::numeric_limits<int64_t>::max();
      for (size_t k = 0; k < n; k++) {
        first = std::min(first, decode + track->ownCompositionOffsets[k] + lift);
        decode += durations[k];
      }
      if (first >= 0 && first <= INT32_MAX && *highest + lift <= INT32_MAX) {
        track->compositionOffsets = track->ownCompositionOffsets;
        for (int32_t& offset : track->compositionOffsets) offset = static_cast<int32_t>(offset + lift);
        track->compositionShift = static_cast<int32_t>(first);
      }
    }
    // The pictures are decoded as far ahead of their showing as the reference's are: without edits
    // they then show from the shift on, as late as the reference's do; an edit starts at the shift.
    const int64_t later = track->referenceFirstShown - track->compositionShift;
    if (!track->compositionOffsets.empty() && later > 0 && later <= INT32_MAX - track->compositionShift &&
        track->trak) {
      for (int32_t& offset : track->compositionOffsets)
        offset = static_cast<int32_t>(std::min<int64_t>(int64_t(offset) + later, INT32_MAX));
      track->compositionShift += static_cast<int32_t>(later);
    }
    if (!track->compositionOffsets.empty())
      LOG(1) << "Rebuilt the presentation order of " << n << " pictures of " << track->codec->name;
  }
}

int64_t Mp4::SoundAmong(int track, int64_t pictures) const {
  const Track& video = *tracks_[track];
  if (video.timeScale <= 0 || video.UsualDuration() <= 0) return 0;
  // Only the reference's longest run of pictures alone may lie at either end without sound.
  const double seconds =
      double(pictures * video.UsualDuration() - 2 * video.longestChunk) / static_cast<double>(video.timeScale);
  int64_t most = 0;
  for (size_t s = 0; s < tracks_.size() && seconds > 0; s++) {
    const Track& sound = *tracks_[s];
    const int t = static_cast<int>(s);
    if (sound.handlerType != "soun" || LeftOut(t) || ClaimsAnyBytes(t) || found_[s].count < 2 ||
        sound.timeScale <= 0 || sound.UsualDuration() <= 0)
      continue;
    // Whole frames of that time; one more may be cut at either end.
    const int64_t frames =
        static_cast<int64_t>(seconds * sound.timeScale / static_cast<double>(sound.UsualDuration())) - 1;
    most = std::max(most, frames * static_cast<int64_t>(found_[s].shortest));
  }
  return most;
}

void Mp4::PassOver(int track, int64_t after, int64_t pictures) {
  auto& passedOver = tracks_[track]->passedOver;
  if (passedOver.empty() || passedOver.back().first != after) passedOver.push_back({after, 0});
  passedOver.back().second += pictures;
}

bool Mp4::ClaimsAnyBytes(int track) const {
  return track >= 0 && static_cast<size_t>(track) < tracks_.size() &&
         dynamic_cast<const PCMCodec*>(tracks_[track]->codec.get()) != nullptr;
}

bool Mp4::MarksKeyframes(int track) const {
  const Codec* codec = tracks_[track]->codec.get();
  return dynamic_cast<const AVC1Codec*>(codec) || dynamic_cast<const HEV1Codec*>(codec);
}

bool Mp4::Anchors(int track) const {
  // Audio decoders take many byte runs for frames; only samples with structure of their own
  // (video and marked samples) are trusted behind damaged bytes.
  const Codec* codec = tracks_[track]->codec.get();
  return !ClaimsAnyBytes(track) && !dynamic_cast<const MP4ACodec*>(codec) && !dynamic_cast<const ALACCodec*>(codec);
}

uint32_t Mp4::PictureEnd(const std::shared_ptr<BufferedAtom>& window, int64_t offset, uint32_t length, int track,
                         int expected, int sound, int64_t bytes) {
  const int64_t dataEnd = window->end - window->begin;
  int64_t bound = length > 0 ? offset + length : dataEnd;
  // A movie fragment's header (and its media data box's) in front of the next start code: the
  // picture and the samples behind it end there at the latest.
  if (length > 0) {
    const int64_t header = FragmentHeaderBefore(window, offset + 5, bound);
    if (header < bound) {
      bound = header;
      length = static_cast<uint32_t>(header - offset);
    }
  }
  // A claim cut by zeros where uncompressed sound is due behind: silence (or unwritten space) in
  // front of which the picture that reads whole there ends.
  if (sound >= 0 && length > 1) {
    const int64_t n = std::min<int64_t>(dataEnd - offset, int64_t(length) + 64);
    const uint8_t* q = window->GetFragment(offset, n);
    if (CutByZeros(q, n, length)) {
      int64_t zeros = length - 1;
      while (zeros > 5 && q[zeros - 1] == 0) zeros--;
      const int64_t whole = WholePictureEnd(window, offset, offset + zeros, offset + length, track);
      if (whole >= 0) return static_cast<uint32_t>(whole - offset);
    }
  }
  // Unwritten space or erased flash behind the last samples: the claim runs one byte into the zeros,
  // or to the end of the view over either. Sound frames behind a whole picture end where it begins.
  if (sound < 0) {
    const int64_t n = std::min(dataEnd - offset, kMaxView);
    const uint8_t* q = window->GetFragment(offset, n);
    const int64_t fill = length == 0                ? FillRunStart(q, n)
                         : CutByZeros(q, n, length) ? FillRunStart(q, std::min<int64_t>(n, length + 64))
                                                    : -1;
    if (fill > 5) bound = offset + fill;
  }
  // The last picture of the data is looked for in its last few megabytes only.
  constexpr int64_t kLongestLastPicture = 4 << 20;
  if (length == 0 && bound - offset > kLongestLastPicture) return 0;
  // A few samples at most lie between two pictures. Picture bytes may pass for one more sample
  // in front of them: of the places the reference's number of samples runs from, the last.
  constexpr int kMostSamples = 64;
  // Picture bytes in front of a sound frame also read as a data or fill element that opens it:
  // such a place counts only where the reference's frames open alike, or where no other does.
  std::vector<MP4ACodec*> aacTracks;
  for (size_t t = 0; t < tracks_.size(); t++)
    if (auto* aac = dynamic_cast<MP4ACodec*>(tracks_[t]->codec.get()); aac && !LeftOut(static_cast<int>(t)))
      aacTracks.push_back(aac);
  auto opensAsTheReference = [&](int64_t at) {
    const int64_t n = std::min<int64_t>(bound - at, 8);
    const uint8_t* q = window->GetFragment(at, n);
    return aacTracks.empty() || std::any_of(aacTracks.begin(), aacTracks.end(), [&](MP4ACodec* aac) {
             return aac->OpensLikeTheReference(q, static_cast<int>(n));
           });
  };
  // Sound frames hold start codes now and then: where no frames reach the next start code and no
  // sample opens there, frames that run from in front of it across it may reach one of the few
  // codes behind it.
  constexpr int kFalseStartCodes = 4;
  constexpr int64_t kLongestSound = 1 << 16;
  const int64_t codeAt = bound, soundEnd = std::min(dataEnd, bound + kLongestSound);
  // So may a VOP's code: past one, only the reference's number of frames, opening as its frames
  // do, that run from in front of it across it end the picture.
  bool pastAPicture = false;
  for (int falseCodes = 0; falseCodes <= kFalseStartCodes; falseCodes++) {
    int64_t first = -1, last = -1, strayFirst = -1, strayLast = -1, lastFrameEnd = -1;
    // Past the picture's own start code.
    for (int64_t at = offset + 5; at < codeAt; at++) {
      int64_t frameEnd = -1;
      int count = OthersReach(window, at, bound, track, kMostSamples, &frameEnd);
      if (count < 0) continue;
      if (!opensAsTheReference(at)) {
        if (strayFirst < 0) strayFirst = at;
        if (expected > 0 && count == expected) strayLast = at;
        continue;
      }
      if (first < 0) first = at;
      if (expected <= 0) break;
      // A frame's last bytes may read as a short frame of their own: the frame they end wins.
      if (count == expected && at >= lastFrameEnd) {
        last = at;
        lastFrameEnd = frameEnd;
      }
    }
    // MPEG audio frames state their length: where they run to the code from a header that the
    // reference's frames open with, they are the sound, whatever number of them the reference has.
    if (first >= 0 && !pastAPicture) {
      const uint8_t* q = window->GetFragment(first, std::min<int64_t>(bound - first, 4));
      for (MP4ACodec* aac : aacTracks)
        if (aac->OpensAsTheReferenceMpegAudio(q, std::min<int64_t>(bound - first, 4)))
          return static_cast<uint32_t>(first - offset);
    }
    if (pastAPicture) {
      if (last >= 0) return static_cast<uint32_t>(last - offset);
    } else {
      for (int64_t end : {last, first, strayLast, strayFirst})
        if (end >= 0) return static_cast<uint32_t>(end - offset);
    }
    // The last picture of media data that ends where its box's size says is whole, unless it
    // ends in zeros (space a camera set aside and never wrote).
    if (length == 0 && wholeMediaData_ && sound < 0 && *window->GetFragment(dataEnd - 1, 1) != 0)
      return static_cast<uint32_t>(dataEnd - offset);
    if (length == 0 || aacTracks.empty() || bound + 4 >= soundEnd) break;
    const uint8_t* p = window->GetFragment(bound, soundEnd - bound);
    const auto* video = dynamic_cast<const MP4VCodec*>(tracks_[track]->codec.get());
    if (!video) break;
    if (video->OpensSample(p, soundEnd - bound)) {
      if (expected <= 0) break;
      pastAPicture = true;
    }
    const int64_t code = Mpeg4StartCode(p + 4, soundEnd - bound - 4);
    if (code < 0) break;
    bound += 4 + code;
  }
  // The last picture of cut media data may have a frame of MPEG audio behind it that the cut went
  // through: the picture ends where that frame opens.
  for (int64_t at = offset + 5; length == 0 && !aacTracks.empty() && at + 4 <= dataEnd; at++) {
    // Frames behind it that the view holds up to the data's end.
    if (*window->GetFragment(at, 1) != 0xFF || dataEnd - at > kMaxView) continue;
    const uint8_t* q = window->GetFragment(at, dataEnd - at);
    for (MP4ACodec* aac : aacTracks)
      if (aac->CutMpegAudioFrame(q, dataEnd - at)) return static_cast<uint32_t>(at - offset);
  }
  // Or AAC frames, the last of which the cut went through: the picture ends at the first place that
  // such frames run from where it reads whole.
  for (int64_t at = offset + 5; length == 0 && sound < 0 && !aacTracks.empty() && at < bound &&
                                at - offset <= kLongestLastPicture;
       at++)
    if (opensAsTheReference(at) && FramesToTheEnd(window, at, true) &&
        WholePictureEnd(window, offset, at, at, track) == at)
      return static_cast<uint32_t>(at - offset);
  bound = codeAt;
  // The sample carries no length: a chunk of sound that ends at the next start code (or at the
  // data's end) is no part of it.
  if (sound < 0) return length;
  bool told = false;
  const int64_t chunk = ChunkEndingAt(window, offset + 5, bound, sound, bytes, &told);
  if (told) return static_cast<uint32_t>(bound - chunk - offset);
  const int64_t begin = ChunkBeginBefore(window, offset + 5, bound, sound);
  if (begin >= 0) {
    constexpr int64_t kFrames = 16;
    const int64_t reach = kFrames * std::max<int64_t>(tracks_[sound]->BytesPerFrame(), 1);
    // The picture's last bytes may read as sound too: it ends where it reads whole. Each end
    // looked at is a decode: after a run of pictures that read whole at none, none is looked at.
    constexpr int kMostMisses = 8;
    int64_t whole = -1;
    if (wholePictureMisses_ < kMostMisses) {
      whole = WholePictureEnd(window, offset, begin, std::min(bound, begin + reach), track);
      wholePictureMisses_ = whole >= 0 ? 0 : wholePictureMisses_ + 1;
    }
    // Loud sound tells little of where it begins: where the picture reads whole in front of whole
    // chunks of it, it ends there.
    if (whole < 0) whole = WholeBeforeChunks(window, offset, offset + 5, bound, track, sound);
    return static_cast<uint32_t>((whole >= 0 ? whole : begin) - offset);
  }
  // Quiet sound holds start codes now and then: a chunk of it that runs from in front of the code
  // across it may end at one of the few codes behind it.
  for (int64_t code = bound, falseCodes = 0; falseCodes < kFalseStartCodes; falseCodes++) {
    const int64_t end = std::min(dataEnd, code + kLongestSound);
    if (code + 4 >= end) break;
    const int64_t next = Mpeg4StartCode(window->GetFragment(code + 4, end - code - 4), end - code - 4);
    if (next < 0) break;
    code += 4 + next;
    const int64_t across = ChunkEndingAt(window, offset + 5, code, sound, bytes, &told);
    if (told && code - across < bound) return static_cast<uint32_t>(code - across - offset);
  }
  // The last picture of media data that ends where its box's size says, where the end cut the
  // sound behind it too soon to tell where that begins, is kept to the end as where none follows.
  if (length == 0 && wholeMediaData_ && *window->GetFragment(dataEnd - 1, 1) != 0)
    return static_cast<uint32_t>(dataEnd - offset);
  // Nor where none of it tells where it begins.
  if (length > 0) {
    const int64_t whole = WholeBeforeChunks(window, offset, offset + 5, bound, track, sound);
    if (whole >= 0) return static_cast<uint32_t>(whole - offset);
  }
  return length;
}

bool Mp4::SoundAcross(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at) {
  // Uncompressed audio claims any bytes and tells nothing here.
  const int64_t length = window->end - window->begin;
  // A frame running across `at` begins within a few of the reference's largest frames of it.
  const int64_t first = largestSoundFrame_ > 0 ? std::max(from, at - 4 * largestSoundFrame_) : from;
  for (int64_t begin = at - 1; begin > first; begin--) {
    const int64_t n = std::min(length - begin, kMaxView);
    for (size_t t = 0; t < tracks_.size(); t++) {
      const Codec* codec = tracks_[t]->codec.get();
      if (!codec || !codec->context || codec->context->codec_type != AVMEDIA_TYPE_AUDIO ||
          LeftOut(static_cast<int>(t)) || ClaimsAnyBytes(static_cast<int>(t)))
        continue;
      MatchResult r = tracks_[t]->codec->Match(window->GetFragment(begin, n), static_cast<int>(n));
      tracks_[t]->codec->ResetState();
      if (r.chance <= 0 || r.length == 0 || begin + r.length <= at || !Recognisable(window, begin + r.length, 1))
        continue;
      // A picture's last bytes also read as an AAC frame that ends where a real one does: a frame
      // counts here only where it opens as the reference's frames do.
      if (OpensLikeItsReference(tracks_[t]->codec.get(), window->GetFragment(begin, n), n)) return true;
    }
  }
  return false;
}

bool Mp4::PictureAcross(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at) {
  const int64_t length = window->end - window->begin;
  const int64_t first = largestPicture_ > 0 ? std::max(from, at - largestPicture_) : from;
  for (int64_t begin = at - 1; begin > first; begin--) {
    const int64_t n = std::min(length - begin, kMaxView);
    const uint8_t* q = window->GetFragment(begin, n);
    // Length-prefixed units of a picture begin with a zero byte.
    if (n < 5 || q[0] != 0) continue;
    for (size_t t = 0; t < tracks_.size(); t++) {
      const Codec* codec = tracks_[t]->codec.get();
      if (!codec || LeftOut(static_cast<int>(t)) || !MarksKeyframes(static_cast<int>(t))) continue;
      MatchResult r = tracks_[t]->codec->Match(q, static_cast<int>(n));
      tracks_[t]->codec->ResetState();
      // Unit lengths read in the picture's own bytes can claim one far beyond the reference's largest,
      // across whole samples behind `at`: no picture.
      const bool across = r.chance > 0 && r.length > 0 && begin + r.length > at;
      if (across && Recognisable(window, begin + r.length, 1) &&
          !(FarBeyondLargestPicture(static_cast<int>(t), r.length) && SampleWithin(window, at, begin + r.length)))
        return true;
      q = window->GetFragment(begin, n);
    }
  }
  return false;
}

int Mp4::OthersReach(const std::shared_ptr<BufferedAtom>& window, int64_t at, int64_t bound, int track, int most,
                      int64_t* firstEnd) {
  // Uncompressed audio and the one timecode sample claim any bytes and tell nothing here.
  const int64_t length = window->end - window->begin;
  int step = 0;
  for (; step < most && at < bound; step++) {
    const int64_t n = std::min(length - at, kMaxView);
    int64_t next = -1;
    for (size_t t = 0; t < tracks_.size() && next < 0; t++) {
      const Codec* codec = tracks_[t]->codec.get();
      if (static_cast<int>(t) == track || !codec || LeftOut(static_cast<int>(t)) || ClaimsAnyBytes(static_cast<int>(t)) ||
          dynamic_cast<const TMCDCodec*>(codec))
        continue;
      MatchResult r = tracks_[t]->codec->Match(window->GetFragment(at, n), static_cast<int>(n));
      tracks_[t]->codec->ResetState();
      if (r.chance > 0 && r.length > 0 && at + r.length <= bound) next = at + r.length;
    }
    if (next < 0) return -1;
    if (step == 0 && firstEnd) *firstEnd = next;
    at = next;
  }
  return at == bound && step < most ? step : -1;
}

bool Mp4::SoundOpensAt(const std::shared_ptr<BufferedAtom>& window, int64_t at) {
  constexpr int64_t kFrames = 64;
  for (size_t t = 0; t < tracks_.size(); t++) {
    const Track& track = *tracks_[t];
    if (!ClaimsAnyBytes(static_cast<int>(t)) || LeftOut(static_cast<int>(t)) || !track.codec->context) continue;
    const int64_t n = std::min(window->end - window->begin - at, kFrames * std::max<int64_t>(track.BytesPerFrame(), 1));
    if (n <= 0) continue;
    if (AudioBeginsAt(window->GetFragment(at, n), n, track.codec->context, kFrames) >= 0 &&
        !SoundGoesOn(window, at, static_cast<int>(t)))
      return true;
  }
  return false;
}

bool Mp4::Recognisable(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int depth) {
  int64_t length = window->end - window->begin;
  if (offset == length) return true;
  if (offset > length) return false;
  int64_t n = std::min(length - offset, kMaxView);
  const uint8_t* p = window->GetFragment(offset, n);
  // Box headers (those the scan skips, a movie fragment's too) and unwritten space are no damage of
  // the samples.
  if ((n >= 8 && Is4(p + 4, "mdat")) ||
      std::any_of(std::begin(kSteppedOver), std::end(kSteppedOver),
                  [&](const char* type) { return BoxHeaderAt(p, n, length - offset, type); }))
    return true;
  // Nor are the hint samples that the reference's hint tracks put between the samples.
  if (hinted_ && n >= 4 && BE32(p) != 0 && Codec::rtpMatch(p, static_cast<int>(n)).chance != 0) return true;
  // A ProRes frame that damage went through is no sample, yet it ends the sample in front of it.
  if (ProResFrameAt(window, offset)) return true;
  bool found = false;
  for (size_t i = 0; i < tracks_.size() && !found; i++) {
    if (ClaimsAnyBytes(static_cast<int>(i))) {
      if (depth > 0) {
        // Uncompressed audio's chunk: of a size its reference's chunks have (a chunk of two of its
        // samples is followed by no sample after one), or of its one size.
        const std::vector<int64_t>& sizes = ChunkSizes(static_cast<int>(i));
        const int64_t claim = tracks_[i]->codec->stats.chunkSize;
        auto ends = [&](int64_t size) {
          return !SoundGoesOn(window, offset + size, static_cast<int>(i)) &&
                 Recognisable(window, offset + size, depth - 1);
        };
        for (size_t k = 0; k < sizes.size() && !found; k++) found = ends(sizes[k]);
        if (!found && claim > 0 && std::find(sizes.begin(), sizes.end(), claim) == sizes.end()) found = ends(claim);
        p = window->GetFragment(offset, n);
      }
      continue;
    }
    MatchResult r = tracks_[i]->codec->Match(p, static_cast<int>(n));
    // An MPEG-4 picture that no start code follows runs on over what is left (sound behind the last).
    found = r.chance > 0 && (r.length > 0 || tracks_[i]->codec->name == "mp4v");
  }
  for (auto& track : tracks_) track->codec->ResetState();
  return found;
}

bool Mp4::ChunksToTheEnd(const std::shared_ptr<BufferedAtom>& window, int64_t at, int most) {
  const int64_t length = window->end - window->begin;
  for (size_t t = 0; t < tracks_.size(); t++) {
    if (!tracks_[t]->codec || !ClaimsAnyBytes(static_cast<int>(t)) || LeftOut(static_cast<int>(t))) continue;
    std::vector<int64_t> sizes = ChunkSizes(static_cast<int>(t));
    const int64_t claim = tracks_[t]->codec->stats.chunkSize;
    if (claim > 0 && std::find(sizes.begin(), sizes.end(), claim) == sizes.end()) sizes.push_back(claim);
    sizes.erase(std::remove_if(sizes.begin(), sizes.end(), [](int64_t size) { return size <= 0; }), sizes.end());
    if (sizes.empty()) continue;
    const int64_t frame = std::max<int64_t>(tracks_[t]->BytesPerFrame(), 1);
    const int64_t shortest = *std::min_element(sizes.begin(), sizes.end());
    std::function<bool(int64_t, int)> run = [&](int64_t x, int left) {
      const int64_t rest = length - x;
      if (rest == 0 || (rest < shortest && rest % frame == 0)) return true;
      if (left == 0) return false;
      for (int64_t size : sizes)
        if (size <= rest && run(x + size, left - 1)) return true;
      return false;
    };
    if (run(at, most)) return true;
  }
  return false;
}

int64_t Mp4::NextSampleEnd(const std::shared_ptr<BufferedAtom>& window, int64_t at, int64_t n) {
  for (size_t t = 0; t < tracks_.size(); t++) {
    if (!tracks_[t]->codec || ClaimsAnyBytes(static_cast<int>(t)) || LeftOut(static_cast<int>(t))) continue;
    const MatchResult r = tracks_[t]->codec->Match(window->GetFragment(at, n), static_cast<int>(n));
    tracks_[t]->codec->ResetState();
    if (r.chance > 0 && r.length > 0) return at + int64_t(r.length);
  }
  return -1;
}

bool Mp4::SamplesRunInside(const std::shared_ptr<BufferedAtom>& window, int64_t at, int64_t end) {
  constexpr int kMostSteps = 256;
  auto reaches = [&](int64_t from) {
    for (int step = 0; step < kMostSteps && from < end; step++) {
      const int64_t n = end - from;
      const int64_t next = NextSampleEnd(window, from, n);
      if (next < 0) return false;
      from = next;
    }
    return from == end;
  };
  for (int64_t q = at + 1; q + 5 <= end; q++) {
    const uint8_t* p = window->GetFragment(q, 5);
    const int64_t unit = (int64_t(p[1]) << 16) | (p[2] << 8) | p[3];
    if (p[0] != 0 || (p[4] & 0x80) || unit < 1 || q + 4 + unit > end) continue;
    if (reaches(q)) return true;
  }
  return false;
}

bool Mp4::EndsWithin(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int64_t samples) {
  const int64_t length = window->end - window->begin;
  for (int64_t step = 0; step < samples && offset < length; step++) {
    const int64_t n = std::min(length - offset, kMaxView);
    const int64_t next = NextSampleEnd(window, offset, n);
    if (next < 0) return false;
    offset = next;
  }
  // The data's end may cut the last sample.
  return offset >= length;
}

int Mp4::OtherCodecReader(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int track) {
  const int64_t length = window->end - window->begin;
  if (offset >= length) return -1;
  const int64_t n = std::min(length - offset, kMaxView);
  const uint8_t* p = window->GetFragment(offset, n);
  int reader = -1, readers = 0;
  for (size_t t = 0; t < tracks_.size(); t++) {
    const int other = static_cast<int>(t);
    if (!tracks_[t]->codec || ClaimsAnyBytes(other) || LeftOut(other) || SameCodec(other, track)) continue;
    const MatchResult r = tracks_[t]->codec->Match(p, static_cast<int>(n));
    if (r.chance > 0 && r.length > 0 && offset + int64_t(r.length) <= length) {
      reader = other;
      readers++;
    }
  }
  for (auto& t : tracks_)
    if (t->codec) t->codec->ResetState();
  return readers == 1 ? reader : -1;
}

MatchResult Mp4::UnseenText(const std::shared_ptr<BufferedAtom>& window, int64_t offset, const MatchResult& best,
                            const std::vector<MatchResult>& candidates) {
  const int64_t length = window->end - window->begin;
  // Length of the caption at `at`, known or not, that holds text and that a sample follows; 0 else.
  auto caption = [&](int track, int64_t at) -> int64_t {
    if (at >= length) return 0;
    const int64_t n = std::min(length - at, kMaxView);
    const uint8_t* p = window->GetFragment(at, n);
    const MatchResult r = tracks_[track]->codec->Match(p, static_cast<int>(n));
    const int64_t text = n >= 2 ? 2 + BE16(p) : 0;
    // Letters, digits and signs in any script; no control bytes but tabs and line ends.
    auto letter = [](uint8_t b) { return b >= 0x20 || b == '\t' || b == '\n' || b == '\r'; };
    if (r.length <= 2 || text <= 2 || text > std::min<int64_t>(r.length, n) || !std::all_of(p + 2, p + text, letter))
      return 0;
    return Recognisable(window, at + r.length, 1) ? r.length : 0;
  };
  for (const MatchResult& c : candidates) {
    if (c.chance != 0 || c.length < 2 || offset + int64_t(c.length) > length || LeftOut(c.track) ||
        !dynamic_cast<const TEXTCodec*>(tracks_[c.track]->codec.get()))
      continue;
    // An empty sample ends the caption before it: the next caption follows it at once.
    if (c.length == 2 ? caption(c.track, offset + 2) == 0 : caption(c.track, offset) != int64_t(c.length)) continue;
    MatchResult taken = c;
    taken.chance = 1;
    return taken;
  }
  return best;
}

bool Mp4::OnlySamplesToTheEnd(const std::shared_ptr<BufferedAtom>& window, int64_t offset) {
  constexpr int kMostSamples = 64, kRun = 64;
  const int64_t length = window->end - window->begin;
  int step = 0;
  for (; step < kMostSamples && offset < length; step++) {
    const int64_t n = std::min(length - offset, kMaxView);
    if (AllZero(window->GetFragment(offset, std::min(n, int64_t(kRun))), std::min(n, int64_t(kRun))) ||
        CutPictureAt(window, offset))
      return true;
    int64_t next = -1;
    for (size_t i = 0; i < tracks_.size() && next < 0; i++) {
      if (!Anchors(static_cast<int>(i)) || LeftOut(static_cast<int>(i))) continue;
      MatchResult r = tracks_[i]->codec->Match(window->GetFragment(offset, n), static_cast<int>(n));
      tracks_[i]->codec->ResetState();
      if (r.chance > 0 && r.length > 0 && offset + r.length <= length) next = offset + r.length;
    }
    if (next < 0) return false;
    offset = next;
  }
  // So many samples one behind the other are no bytes of the sound in front of them: it ended there.
  return offset == length || step == kMostSamples;
}

bool Mp4::StructuredSampleAt(const std::shared_ptr<BufferedAtom>& window, int64_t offset) {
  int64_t length = window->end - window->begin;
  if (offset >= length) return false;
  int64_t n = std::min(length - offset, kMaxView);
  for (size_t i = 0; i < tracks_.size(); i++) {
    if (!Anchors(static_cast<int>(i)) || LeftOut(static_cast<int>(i))) continue;
    MatchResult r = tracks_[i]->codec->Match(window->GetFragment(offset, n), static_cast<int>(n));
    tracks_[i]->codec->ResetState();
    if (r.chance > 0 && r.length > 0 && offset + r.length <= length && Recognisable(window, offset + r.length, 1))
      return true;
  }
  return false;
}

bool Mp4::KeptPictureMatches(const std::shared_ptr<BufferedAtom>& window, int64_t at, int64_t n) {
  for (size_t t = 0; t < tracks_.size(); t++) {
    if (tracks_[t]->handlerType != "vide" || !tracks_[t]->codec || LeftOut(static_cast<int>(t))) continue;
    const MatchResult r = tracks_[t]->codec->Match(window->GetFragment(at, n), static_cast<int>(n));
    tracks_[t]->codec->ResetState();
    if (r.chance > 0) return true;
  }
  return false;
}

void Mp4::ReportScanned(int64_t offset, int64_t length) {
  const int percent = static_cast<int>(offset * 100 / length);
  if (percent <= workingPercent_.load()) return;
  workingPercent_.store(percent);
  LOG(1) << "Processed: " << percent << "%\n";
  if (progress_) progress_(percent);
}

int64_t Mp4::Resync(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int* track) {
  // Where nothing is recognised, the next sample of a track with structure (not uncompressed
  // audio) that the sample behind it confirms is where the scan goes on, however far the damage
  // reaches. Zeros that run to the end are space the camera never wrote.
  int64_t length = window->end - window->begin;
  // One track of sound alone has no such track beside it: there the scan goes on at an AAC, MPEG
  // audio or ALAC frame that as many frames follow one behind the other (or fewer, up to the data's
  // end or a box). Of two such tracks nothing tells whose frames lie behind the damage.
  constexpr int64_t kFramesInARow = 8;
  Codec* frames = nullptr;
  int alone = -1;
  for (size_t i = 0; i < tracks_.size(); i++)
    if (!LeftOut(static_cast<int>(i))) alone = alone == -1 ? static_cast<int>(i) : -2;
  MP4ACodec* aac = alone >= 0 ? dynamic_cast<MP4ACodec*>(tracks_[alone]->codec.get()) : nullptr;
  ALACCodec* alac = alone >= 0 ? dynamic_cast<ALACCodec*>(tracks_[alone]->codec.get()) : nullptr;
  if (aac) frames = aac;
  if (alac) frames = alac;
  // Several tracks of sound alone: the scan goes on at a frame that one track alone reads to where
  // frames (or chunks of uncompressed sound between them) run on from, as many in a row.
  const bool severalSound = SeveralSoundTracksAlone();
  // Each frame opens as the reference's do: a data or fill element read in an AAC frame's bytes
  // swallows what it counts; an ALAC frame's header has bits that other bytes seldom clear.
  auto opens = [&](const uint8_t* q, int64_t k) {
    return aac ? aac->OpensLikeTheReference(q, static_cast<int>(k)) : alac->HeadFits(q, static_cast<int>(k));
  };
  // The tracks whose samples mark where the scan goes on, asked at every byte.
  std::vector<size_t> resyncAnchors;
  for (size_t i = 0; i < tracks_.size(); i++)
    if (ResyncAnchor(static_cast<int>(i))) resyncAnchors.push_back(i);
  // Damage may run for gigabytes: the progress moves and a stop is honoured inside it.
  constexpr int64_t kCheckEvery = 1 << 16;
  int64_t nextCheck = offset + kCheckEvery;
  for (int64_t at = offset + 1; at < length;) {
    if (at >= nextCheck) {
      if (stop_.load()) return -1;
      ReportScanned(at, length);
      nextCheck = at + kCheckEvery;
    }
    int64_t m = std::min(length - at, kMaxView);
    const uint8_t* p = window->GetFragment(at, m);
    // A mono ALAC frame opens with up to five zero bytes (its header and first predictor's type).
    const int64_t zeroHead = alac ? 5 : 3;
    if (m >= 8 && AllZero(p, std::max<int64_t>(5, zeroHead + 1))) {
      // A run of zeros: a sample can only begin in the length field before its first other byte.
      // (An HEVC picture of a trailing type begins with a zero and has a zero header byte.)
      const uint8_t* nonzero = std::find_if(p, p + m, [](uint8_t b) { return b != 0; });
      if (nonzero == p + m && at + m >= length) return -1;
      // Or in a box behind the zeros (free space, then the next media data box): its size's first
      // bytes are zeros too, and its header is no sample's.
      const int64_t box = BoxHeaderAround(p, m, nonzero - p);
      if (box >= 0) {
        at += box;
        continue;
      }
      at += std::max<int64_t>(1, (nonzero - p) - zeroHead);
      continue;
    }
    for (size_t i : resyncAnchors) {
      MatchResult r = tracks_[i]->codec->Match(p, static_cast<int>(m));
      tracks_[i]->codec->ResetState();
      if (r.chance <= 0 || r.length == 0 || at + r.length > length) continue;
      // Unit lengths read in the tail of a damaged picture can claim one far beyond the
      // reference's largest: the scan would step over the samples it swallows. Where uncompressed
      // sound opens behind it, it is a picture (a busier scene than the reference's).
      // So is one that a sample follows (behind a run of two chunks of sound at most), where no
      // samples run inside it up to its end.
      const bool far = FarBeyondLargestPicture(static_cast<int>(i), r.length);
      if (far && !SoundOpensAt(window, at + r.length) &&
          !(Recognisable(window, at + r.length, 2) && !SamplesRunInside(window, at, at + r.length)))
        continue;
      // Whole samples of a left-out track may lie behind it (AC-3 frames between the pictures), a
      // sample behind them.
      const int64_t end = at + r.length;
      const bool leftOutBehind = !far && !leftOut_.empty() && end < length && !Recognisable(window, end, 1) &&
                                 PastLeftOutSamples(window, end, -1, 0, 1, true) > end;
      // Uncompressed sound passes for a picture now and then, in step with its frames or not: none
      // begins inside it.
      if ((far || leftOutBehind || Recognisable(window, end, 1)) && !InSound(window, at, true)) {
        *track = static_cast<int>(i);
        return at;
      }
      p = window->GetFragment(at, m);
    }
    if (frames) {
      int64_t end = at, count = 0;
      for (; count < kFramesInARow && end < length; count++) {
        const int64_t k = std::min(length - end, kMaxView);
        const uint8_t* q = window->GetFragment(end, k);
        // The header first: an ALAC frame is decoded to be matched.
        if (alac && !opens(q, k)) break;
        MatchResult r = frames->Match(q, static_cast<int>(k));
        frames->ResetState();
        q = window->GetFragment(end, k);
        if (r.chance <= 0 || r.length == 0 || end + r.length > length || !opens(q, k)) break;
        end += r.length;
      }
      if (count == kFramesInARow || (count >= 2 && Recognisable(window, end, 0))) {
        *track = alone;
        return at;
      }
    }
    int first = -1;
    if (severalSound && SoundRunFrom(window, at, kFramesInARow, 0, true, &first)) {
      *track = first;
      return at;
    }
    at++;
  }
  return -1;
}

bool Mp4::FramesToTheEnd(const std::shared_ptr<BufferedAtom>& window, int64_t at, bool cut) {
  constexpr int kMostFrames = 4;
  const int64_t length = window->end - window->begin;
  for (int frames = 0; frames < kMostFrames && at < length; frames++) {
    if (cut && frames > 0 && length - at < largestSoundFrame_) return true;
    const int64_t n = std::min(length - at, kMaxView);
    int64_t next = -1;
    for (size_t i = 0; i < tracks_.size() && next < 0; i++) {
      auto* aac = dynamic_cast<MP4ACodec*>(tracks_[i]->codec.get());
      if (!aac || LeftOut(static_cast<int>(i))) continue;
      const MatchResult r = aac->Match(window->GetFragment(at, n), static_cast<int>(n));
      aac->ResetState();
      if (r.chance > 0 && r.length > 0 && at + r.length <= length &&
          aac->OpensLikeTheReference(window->GetFragment(at, n), static_cast<int>(n)))
        next = at + r.length;
    }
    if (next < 0) return false;
    at = next;
  }
  return at == length;
}

bool Mp4::SeveralSoundTracksAlone() const {
  int kept = 0;
  bool framed = false;
  for (size_t i = 0; i < tracks_.size(); i++) {
    if (LeftOut(static_cast<int>(i))) continue;
    const Codec* codec = tracks_[i]->codec.get();
    const bool frames = dynamic_cast<const MP4ACodec*>(codec) || dynamic_cast<const ALACCodec*>(codec);
    if (!frames && !ClaimsAnyBytes(static_cast<int>(i))) return false;
    framed = framed || frames;
    kept++;
  }
  return framed && kept >= 2;
}

bool Mp4::SoundRunFrom(const std::shared_ptr<BufferedAtom>& window, int64_t at, int left, int taken, bool afterChunk,
                       int* first) {
  const int64_t length = window->end - window->begin;
  if (left == 0) return true;
  if (at >= length) return at == length && taken >= 2;
  const int64_t n = std::min(length - at, kMaxView);
  // The frame each track that reads frames reads here, each opening as the reference's do.
  std::vector<std::pair<int, int64_t>> reads;
  for (size_t i = 0; i < tracks_.size(); i++) {
    if (LeftOut(static_cast<int>(i))) continue;
    Codec* codec = tracks_[i]->codec.get();
    auto* aac = dynamic_cast<MP4ACodec*>(codec);
    auto* alac = dynamic_cast<ALACCodec*>(codec);
    if (!aac && !alac) continue;
    const uint8_t* q = window->GetFragment(at, n);
    if (alac && !alac->HeadFits(q, static_cast<int>(n))) continue;
    MatchResult r = codec->Match(q, static_cast<int>(n));
    codec->ResetState();
    q = window->GetFragment(at, n);
    if (r.chance <= 0 || r.length == 0 || at + r.length > length) continue;
    if (aac && !aac->OpensLikeTheReference(q, static_cast<int>(n))) continue;
    reads.emplace_back(static_cast<int>(i), r.length);
  }
  int runs = 0;
  for (const auto& [track, bytes] : reads)
    if (SoundRunFrom(window, at + bytes, left - 1, taken + 1, false, nullptr)) {
      if (!first) return true;
      if (runs++ == 0) *first = track;
    }
  if (first) return runs == 1;
  if (runs > 0) return true;
  if (afterChunk) return false;
  for (size_t i = 0; i < tracks_.size(); i++) {
    if (LeftOut(static_cast<int>(i)) || !ClaimsAnyBytes(static_cast<int>(i))) continue;
    std::vector<int64_t> sizes = ChunkSizes(static_cast<int>(i));
    const int64_t claim = tracks_[i]->codec->stats.chunkSize;
    if (claim > 0 && std::find(sizes.begin(), sizes.end(), claim) == sizes.end()) sizes.push_back(claim);
    for (int64_t size : sizes)
      if (size > 0 && at + size < length && SoundRunFrom(window, at + size, left, taken, true, nullptr)) return true;
  }
  return false;
}

bool Mp4::PicturesBetween(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int64_t bound) {
  constexpr int64_t kSearched = 2 << 20;
  constexpr int kPictures = 8;
  const int64_t end = std::min({window->end - window->begin, bound, offset + kSearched});
  if (end <= offset) return false;
  const uint8_t* p = window->GetFragment(offset, end - offset);
  int pictures = 0;
  for (int64_t at = offset; at < end && pictures < kPictures;) {
    // No picture begins with four zero bytes (what a card's unwritten space holds).
    const uint8_t* q = p + (at - offset);
    if (end - at >= 4 && (q[0] | q[1] | q[2] | q[3]) == 0) {
      at++;
      continue;
    }
    int64_t taken = 0;
    for (size_t i = 0; i < tracks_.size() && taken == 0; i++) {
      const int t = static_cast<int>(i);
      // ProRes frames, all sync samples, are pictures too.
      if (LeftOut(t) || (!MarksKeyframes(t) && !IsProRes(tracks_[i]->codec->name))) continue;
      MatchResult r = tracks_[i]->codec->Match(p + (at - offset), static_cast<int>(end - at));
      tracks_[i]->codec->ResetState();
      // A unit length read in sound claims a picture that would step over the pictures behind it.
      if (r.chance > 0 && r.length > 0 && at + r.length <= end && !FarBeyondLargestPicture(t, r.length))
        taken = r.length;
    }
    if (taken > 0) pictures++;
    at += taken > 0 ? taken : 1;
  }
  window->Flush();
  return pictures >= kPictures;
}

bool Mp4::SoundOfAnotherLayout(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int64_t bound) {
  constexpr int kFrames = 3;
  const int64_t n = std::min<int64_t>(bound - offset, 1 << 20);
  if (n <= 0) return false;
  const uint8_t* p = window->GetFragment(offset, n);
  bool other = false;
  for (size_t i = 0; i < tracks_.size() && !other; i++) {
    auto* aac = dynamic_cast<MP4ACodec*>(tracks_[i]->codec.get());
    other = aac && !LeftOut(static_cast<int>(i)) && aac->FramesOfAnotherLayout(p, static_cast<int>(n)) >= kFrames;
  }
  window->Flush();
  return other;
}

bool Mp4::AacTheReferenceLacks(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int64_t bound) {
  constexpr int kFrames = 3;
  for (size_t i = 0; i < tracks_.size(); i++)
    if (!LeftOut(static_cast<int>(i)) && dynamic_cast<MP4ACodec*>(tracks_[i]->codec.get())) return false;
  const int64_t n = std::min<int64_t>(bound - offset, 1 << 20);
  if (n <= 0) return false;
  const uint8_t* p = window->GetFragment(offset, n);
  bool aac = false;
  for (int channels : {1, 2}) {
    for (int rate : {48000, 44100, 32000, 24000, 22050, 16000}) {
      if (aac) break;
      AacLayout layout;
      layout.channels = channels;
      layout.sampleRate = rate;
      layout.lowComplexity = true;
      int frames = 0;
      for (int64_t at = 0; at < n && frames < kFrames; frames++) {
        const int left = static_cast<int>(n - at);
        const AacBlockEnd end = AacRawBlockEnd(p + at, left, layout);
        // A block of a few bytes is what zeros and silence read as.
        if (end.kind != AacBlockKind::kFrame || end.length < 8 || !AacBlockHeadValid(p + at, left, layout)) break;
        at += end.length;
      }
      aac = aac || frames >= kFrames;
    }
  }
  window->Flush();
  return aac;
}

bool Mp4::ResyncAnchor(int track) const {
  // Packets with a small header only (motion, timecode) also pass inside other samples: where
  // there is video, the scan goes on at a picture, and the other tracks' samples in front of it
  // are found from there.
  if (!Anchors(track)) return false;
  if (tracks_[track]->handlerType == "vide") return true;
  for (size_t t = 0; t < tracks_.size(); t++)
    if (tracks_[t]->handlerType == "vide" && Anchors(static_cast<int>(t))) return false;
  return true;
}

int64_t Mp4::SampleEndingAt(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at, int track) {
  // No longer than twice the reference's longest sample of the track, nor than an AAC frame can be.
  constexpr int64_t kLongest = 768 * 8;
  const Track& t = *tracks_[track];
  int64_t longest = kLongest;
  if (!t.sampleSizes.empty())
    longest = std::min<int64_t>(kLongest, 2 * int64_t(*std::max_element(t.sampleSizes.begin(), t.sampleSizes.end())));
  // The tail of a sample may read as a shorter one (an audio frame's last bytes as a silent
  // frame): once the recording has shown enough samples of the track, lengths under half its
  // shortest are taken only when no other is.
  constexpr size_t kEnough = 16;
  int64_t shortest = 0;
  if (track < static_cast<int>(found_.size()) && found_[track].count >= kEnough) shortest = found_[track].shortest / 2;
  int64_t length = window->end - window->begin;
  int64_t found = -1, fallback = -1;
  for (int64_t bytes = 1; bytes < std::min(longest + 1, at - from) && found < 0; bytes++) {
    int64_t q = at - bytes;
    int64_t n = std::min(length - q, kMaxView);
    MatchResult r = t.codec->Match(window->GetFragment(q, n), static_cast<int>(n));
    t.codec->ResetState();
    if (r.chance <= 0 || r.length != static_cast<uint32_t>(bytes)) continue;
    if (bytes >= shortest)
      found = q;
    else if (fallback < 0)
      fallback = q;
  }
  return found >= 0 ? found : fallback;
}

int64_t Mp4::SamplesBefore(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at, int anchor,
                           const Interleaving& order, size_t* turns, std::map<int64_t, int64_t>* chunks) {
  // Tracks of the anchor's codec read its sample alike: the next turn of any of them is its turn.
  // Of several tracks of sound alone, one frame is found behind damage only where one track reads it.
  const std::vector<int> readers =
      !Anchors(anchor) && SeveralSoundTracksAlone() ? std::vector<int>{anchor} : SameCodecTracks(anchor);
  constexpr size_t kTurns = 8;
  int64_t start = at;
  *turns = 0;
  for (const auto& turn : order.TurnsBefore(readers, kTurns)) {
    int track = turn.first;
    // Pictures in front of the one found are not searched for: behind damage they are not shown.
    if (tracks_[track]->handlerType == "vide" || !tracks_[track]->codec) break;
    if (order.InBytes(track)) {
      if (!ClaimsAnyBytes(track)) break;
      // A fragment's header in front of the sample ends the chunk.
      const int64_t header = FragmentHeaderBefore(window, from, start);
      const bool fragmentEnds = header < start;
      start = header;
      // Behind damage the order may be a turn off: the chunk's size is the one its sound tells.
      bool told = false;
      int64_t amount = ChunkEndingAt(window, from, start, track, turn.second, &told);
      // A fragment's sound may be shorter than the chunk: it reaches back to the zeros at most.
      const int64_t zerosEnd = fragmentEnds && start - amount <= from ? ZerosEnd(window, from, start) : from;
      if (zerosEnd > from) amount = start - zerosEnd;
      constexpr int64_t kRun = 64, kPacketFrames = 1024;
      const int64_t chunk = fragmentEnds ? 0 : tracks_[track]->codec->stats.chunkSize;
      const int64_t packet = kPacketFrames * std::max<int64_t>(tracks_[track]->BytesPerFrame(), 1);
      const bool inPackets = chunk > 0 && chunk % packet == 0 && amount % packet == 0;
      // Zeros or erased flash that end inside the chunk are where the lost region ends: its tail
      // behind them is intact, in whole samples counted from its end (so in step with its frames).
      // Not so where the chunk lies behind the damage: erased flash that runs into it from in front
      // reads as quiet sound that keeps its time, and of a chunk whose sound tells where it begins,
      // silence inside it is sound. A reader takes a chunk in packets of 1024 frames from its
      // start: the frames in front of the first whole one behind the fill are a chunk of their
      // own, so that those behind read as they were written.
      const int64_t sample = std::max<int64_t>(tracks_[track]->BytesPerSample(), 1);
      const int64_t reach = std::max(from, start - amount - kRun);
      int64_t run = 0;
      int64_t filled =
          start - reach >= kRun
              ? FillRunEndAfter(window->GetFragment(reach, start - reach), start - reach, start - amount - reach, &run)
              : -1;
      if (filled >= 0 && start - amount > from &&
          (reach + run > start - amount ? told : *window->GetFragment(reach + run, 1) != 0))
        filled = -1;
      if (filled >= 0) {
        const int64_t tail = (start - reach - filled) / sample * sample;
        const int64_t behind =
            packet % sample == 0 ? start - amount + (amount - tail + packet - 1) / packet * packet : start;
        if (behind < start) (*chunks)[behind] = start;
        if (tail > 0 && start - tail < behind) (*chunks)[start - tail] = std::min(behind, start);
        start -= tail;
        break;
      }
      if (start - amount <= from) {
        // Damage that began in front of the chunk took its head: its tail begins where its sound
        // does behind the damage, kept in whole packets.
        const int64_t begin = inPackets ? ChunkBeginBefore(window, from, start, track) : -1;
        const int64_t tail = begin > from ? (start - begin) / packet * packet : 0;
        if (tail > 0) (*chunks)[start - tail] = start;
        start -= tail;
        break;
      }
      // Uncompressed audio that begins with a run of zeros is where the lost region ends: its
      // chunk's tail behind the zeros is intact, in whole packets of 1024 frames (as a chunk is
      // read) where its chunks are made of them, else in whole units of its chunks' sizes (a
      // picture's sound, lost with it), of its samples where a fragment's header ends it.
      const uint8_t* q = window->GetFragment(start - amount, amount);
      if (zerosEnd > from || AllZero(q, std::min<int64_t>(kRun, amount))) {
        const int64_t zeros = std::find_if(q, q + amount, [](uint8_t b) { return b != 0; }) - q;
        int64_t unit = chunk > 0 ? chunk : std::max<int64_t>(tracks_[track]->BytesPerSample(), 1);
        if (inPackets) unit = packet;
        const int64_t tail = (amount - zeros) / unit * unit;
        if (tail > 0) (*chunks)[start - tail] = start;
        start -= tail;
        break;
      }
      (*chunks)[start - amount] = start;
      start -= amount;
      ++*turns;
      continue;
    }
    start = FragmentHeaderBefore(window, from, start);
    int64_t taken = 0;
    for (int64_t q; taken < turn.second && (q = SampleEndingAt(window, from, start, track)) >= 0; taken++) start = q;
    // Behind damage the order may be a turn off: a chunk of uncompressed sound that its sound tells
    // ends there, the frame in front of it.
    const int64_t chunk = taken == 0 ? SoundChunkEndingAt(window, from, start) : 0;
    if (chunk > 0) {
      (*chunks)[start - chunk] = start;
      start -= chunk;
      ++*turns;
      for (int64_t q; taken < turn.second && (q = SampleEndingAt(window, from, start, track)) >= 0; taken++)
        start = q;
    }
    if (taken < turn.second) break;
    ++*turns;
  }
  return start;
}

int64_t Mp4::SoundChunkEndingAt(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at) {
  constexpr int64_t kFrames = 64;
  for (size_t t = 0; t < tracks_.size(); t++) {
    const int track = static_cast<int>(t);
    if (LeftOut(track) || !ClaimsAnyBytes(track)) continue;
    const int64_t span = kFrames * std::max<int64_t>(tracks_[t]->BytesPerFrame(), 1);
    if (at - span <= from ||
        AudioBeginsAt(window->GetFragment(at - span, span), span, tracks_[t]->codec->context, kFrames) < 0)
      continue;
    bool told = false;
    const int64_t amount = ChunkEndingAt(window, from, at, track, tracks_[t]->codec->stats.chunkSize, &told);
    if (told && at - amount > from) return amount;
  }
  return 0;
}

int64_t Mp4::FragmentHeaderBefore(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at) {
  constexpr int64_t kLongestHeader = 64 << 10;
  if (at - 16 < from) return at;
  const int64_t begin = std::max(from, at - 16 - kLongestHeader);
  const uint8_t* p = window->GetFragment(begin, at - begin);
  // The media data box's header: 8 bytes, or 16 with a 64-bit size.
  int64_t mdat = at - 8 - begin;
  if (!Is4(p + mdat + 4, "mdat") || BE32(p + mdat) < 8) {
    mdat = at - 16 - begin;
    if (!Is4(p + mdat + 4, "mdat") || BE32(p + mdat) != 1) return at;
  }
  for (int64_t q = mdat - 16; q >= 0; q--)
    if (Is4(p + q + 4, "moof") && BE32(p + q) == static_cast<uint32_t>(mdat - q)) return begin + q;
  return at;
}

int64_t Mp4::ZerosEnd(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at) {
  // The last run of zeros before at; a sample may begin in the length field in front of its first
  // other byte.
  constexpr int64_t kRun = 64;
  int64_t begin = std::max(from, at - kMaxView);
  if (at - begin < kRun) return from;
  const uint8_t* p = window->GetFragment(begin, at - begin);
  int64_t zeros = 0;
  for (int64_t i = at - begin; i-- > 0;) {
    zeros = p[i] == 0 ? zeros + 1 : 0;
    if (zeros >= kRun) {
      int64_t end = i + kRun;
      while (end < at - begin && p[end] == 0) end++;
      return std::max(from, begin + end - 3);
    }
  }
  return from;
}

int64_t Mp4::AudioFramesBefore(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at) {
  // Decoded audio frames that end exactly where the sample found behind the damage begins are
  // intact: they are found backwards, frame by frame, from that sample.
  constexpr int kFrames = 64;
  for (size_t t = 0; t < tracks_.size(); t++) {
    if (!dynamic_cast<MP4ACodec*>(tracks_[t]->codec.get())) continue;
    // Those of a fragment end where its successor's header begins.
    int64_t start = FragmentHeaderBefore(window, from, at), q;
    for (int frames = 0; frames < kFrames && (q = SampleEndingAt(window, from, start, int(t))) >= 0; frames++)
      start = q;
    if (start < at) return start;
  }
  return at;
}

int64_t Mp4::MediaDataEnd(const std::shared_ptr<BufferedAtom>& window, int64_t start, int64_t fileSize) {
  const int64_t end = StatedMediaDataEnd(window, start, fileSize);
  // Only where a movie box begins there (a camera that stopped while writing its index), the camera's
  // marker box, or boxes without media data that reach the end (the marker box in front of its
  // trailer): sizes left unwritten or wrong say nothing.
  if (end <= start || end + 8 > fileSize) return fileSize;
  uint8_t box[8];
  window->file.Seek(end);
  window->file.ReadChar(reinterpret_cast<char*>(box), 8);
  if (Is4(box + 4, "moov")) {
    LOG(1) << "The media data ends at " << end << ", where a movie box begins";
    return end;
  }
  // The camera's marker box (44 bytes of payload at least): its trailer follows, whole or cut short.
  if (Is4(box + 4, "zort") && BE32(box) >= 52 && BE32(box) <= fileSize - end) {
    LOG(1) << "The media data ends at " << end << ", where the camera's marker box begins";
    return end;
  }
  int64_t at = end;
  for (int boxes = 0; boxes < 16 && at + 8 <= fileSize; boxes++) {
    window->file.Seek(at);
    window->file.ReadChar(reinterpret_cast<char*>(box), 8);
    const int64_t size = BE32(box);
    if (size < 8 || size > fileSize - at || Is4(box + 4, "mdat") || Is4(box + 4, "moof")) break;
    at += size;
  }
  if (at != fileSize) return fileSize;
  LOG(1) << "The media data ends at " << end << ", where boxes without samples begin";
  return end;
}

int64_t Mp4::CutTrailerStart(const std::string& damaged, int64_t start, int64_t fileSize) {
  // The camera's marker box: "zort", 44 bytes of payload at least, within the last bytes of the file,
  // read a block at a time from the end (each block holds the head of a box that begins in it).
  constexpr int64_t kLooked = 8 << 20, kBlock = 1 << 20;
  constexpr int64_t kMarker = 52, kLargestMarker = 4096;
  const int64_t from = std::max(start, fileSize - kLooked);
  if (fileSize - from < kMarker) return fileSize;
  File file;
  if (!file.Open(damaged)) return fileSize;
  std::vector<uint8_t> block;
  for (int64_t end = fileSize; end > from;) {
    const int64_t begin = std::max(from, end - kBlock);
    const int64_t bytes = std::min(end + kMarker - 1, fileSize) - begin;
    block.resize(static_cast<size_t>(bytes));
    file.ReadAt(begin, reinterpret_cast<char*>(block.data()), bytes);
    // Box starts i below `limit`, last first, found by their type's first letter.
    for (int64_t limit = std::min(end, fileSize - kMarker + 1) - begin; limit > 0;) {
      const void* z = memrchr(block.data() + 4, 'z', static_cast<size_t>(limit));
      if (!z) break;
      const int64_t i = static_cast<const uint8_t*>(z) - block.data() - 4;
      const uint8_t* q = block.data() + i;
      const int64_t size = BE32(q);
      if (Is4(q + 4, "zort") && size >= kMarker && size <= kLargestMarker && size <= fileSize - begin - i) {
        LOG(1) << "The damaged file ends with the camera's marker box at " << begin + i << " and a trailer cut short";
        return begin + i;
      }
      limit = i;
    }
    end = begin;
  }
  return fileSize;
}

int64_t Mp4::OwnTrailerStart(const std::string& damaged, int64_t start, int64_t fileSize) {
  extra_info::FileSource source(damaged);
  extra_info::IOTool tool(&source);
  if (tool.ReadHeader() != 0) {
    // Only a camera whose files carry the marker box (the reference's does) leaves one in front of a
    // trailer cut short.
    bool marked = false;
    if (root_)
      for (const auto& box : root_->children) marked = marked || box->Is("zort");
    return marked ? CutTrailerStart(damaged, start, fileSize) : fileSize;
  }
  int64_t at = tool.ExtraInfoStartPos();
  if (at <= start || at >= fileSize) return fileSize;
  LOG(1) << "The damaged file ends with a metadata trailer of " << (fileSize - at) << " bytes at " << at;
  // The small boxes right in front of it (the camera's marker box), whose sizes reach it exactly,
  // hold no samples either: a media data box that runs to the end (size 0) says nothing of them.
  constexpr int64_t kSmallBox = 4096;
  constexpr int kBoxes = 4;
  const int64_t from = std::max(start, at - kBoxes * kSmallBox);
  if (at - from < 8) return at;
  std::vector<uint8_t> head(static_cast<size_t>(at - from));
  File file;
  if (!file.Open(damaged)) return at;
  file.ReadAt(from, reinterpret_cast<char*>(head.data()), at - from);
  for (int boxes = 0; boxes < kBoxes; boxes++) {
    int64_t box = -1;
    for (int64_t size = 8; size <= std::min(kSmallBox, at - from) && box < 0; size++) {
      const uint8_t* q = head.data() + (at - size - from);
      if (BE32(q) == size && std::all_of(q + 4, q + 8, [](uint8_t c) { return c >= 'a' && c <= 'z'; }) &&
          !Is4(q + 4, "mdat") && !Is4(q + 4, "moof"))
        box = at - size;
    }
    if (box < 0) break;
    at = box;
  }
  return at;
}

int64_t Mp4::StatedMediaDataEnd(const std::shared_ptr<BufferedAtom>& window, int64_t start, int64_t fileSize) {
  // The media data box's header right before its data: its 32-bit size, or 1 and a 64-bit one.
  if (start < 8 || start + 8 > fileSize) return -1;
  uint8_t head[16] = {};
  const int64_t from = std::max<int64_t>(0, start - 16);
  window->file.Seek(from);
  window->file.ReadChar(reinterpret_cast<char*>(head), start - from);
  const uint8_t* at = head + (start - from);
  int64_t end = -1;
  if (Is4(at - 4, "mdat") && BE32(at - 8) >= 8) {
    end = start - 8 + BE32(at - 8);
  } else if (start >= 16 && Is4(at - 12, "mdat") && BE32(at - 16) == 1) {
    const uint64_t size = (uint64_t(BE32(at - 8)) << 32) | BE32(at - 4);
    if (size >= 16 && size <= uint64_t(fileSize)) end = start - 16 + static_cast<int64_t>(size);
  }
  return end;
}

int64_t Mp4::FindMdat(const std::shared_ptr<BufferedAtom>& window, int strategy) {
  int64_t result = SearchMdat(window, strategy);
  if (result < 0) LOG(1) << "Mdat not found!";
  return result;
}

int64_t Mp4::SearchMdat(const std::shared_ptr<BufferedAtom>& window, int strategy) {
  int64_t result = -1;
  if (strategy == kReferenceOffset) {
    // Media data with no header in front (the file starts inside it) may begin right at the
    // file's first byte.
    result = StartsWithSample(window) ? 0 : ContentStart();
    // A file whose first bytes were wiped goes on behind the zeros, which may end before the
    // reference's media data begins (a reference that writes its movie box first).
    const int64_t behind = result > 0 ? BehindLeadingZeros(window, result) : -1;
    if (behind >= 0) result = behind;
  } else if (strategy == kFirstMdat || strategy == kLastMdat || strategy == kLearnedBeginning) {
    // The first bytes of the file are read once, in blocks that overlap by the bytes one test reads
    // (the size word in front of a type among them).
    int64_t n = std::min<int64_t>(window->file.Size(), kMaxView);
    // Small blocks: the media data begins within the first bytes of nearly every file, and a
    // block's memory is touched afresh at every attempt.
    constexpr int64_t kBlock = 1 << 16;
    std::vector<uint8_t> block;
    bool found = false;
    // The file type box that the file begins with holds no samples, though its minor version may
    // read as a sample's beginning (a motion packet's).
    int64_t from = 4;
    if (strategy == kLearnedBeginning && n >= 8) {
      uint8_t head[8];
      window->file.Seek(0);
      window->file.ReadChar(reinterpret_cast<char*>(head), 8);
      if (Is4(head + 4, "ftyp") && BE32(head) >= 8 && BE32(head) <= n) from = std::max<int64_t>(from, BE32(head));
    }
    for (int64_t blockStart = 0; !found && n >= 9 && blockStart + 8 < n; blockStart += kBlock) {
      const int64_t readFrom = std::max<int64_t>(blockStart - 4, 0);
      int64_t blockEnd = std::min(n, blockStart + kBlock + 8);
      block.resize(static_cast<size_t>(blockEnd - readFrom));
      window->file.Seek(readFrom);
      window->file.ReadChar(reinterpret_cast<char*>(block.data()), blockEnd - readFrom);
      const uint8_t* p = block.data() - readFrom;  // indexed by file position
      int64_t first = std::max(from, blockStart);
      int64_t last = std::min(n - 5, blockStart + kBlock - 1);
      for (int64_t pos = first; pos <= last; pos++) {
        if (strategy == kLearnedBeginning) {
          int32_t word = static_cast<int32_t>(BE32(p + pos));
          if (word == 0) continue;
          bool known = false;
          for (auto& track : tracks_)
            if (track->codec && track->codec->stats.beginnings4.count(word)) known = true;
          if (known) {
            result = pos;
            found = true;
            break;
          }
          continue;
        }
        if (!Is4(p + pos, "mdat")) continue;
        // The recording's media data lies behind a preview's.
        const int64_t preview = strategy == kFirstMdat ? PreviewEnd(window->file, pos - 4) : -1;
        if (preview > pos) {
          LOG(1) << "A picture preview lies in front of the media data: " << (pos - 4) << " to " << preview;
          from = preview;
          pos = std::min(preview, last + 1) - 1;
          continue;
        }
        result = pos + 4;
        if (BE32(p + pos - 4) == 1) result += 8;
        if (strategy == kFirstMdat) {
          found = true;
          break;
        }
      }
    }
  }
  window->Flush();
  return result;
}

bool Mp4::StartsWithSample(const std::shared_ptr<BufferedAtom>& window) {
  window->begin = 0;
  window->end = window->file.Size();
  int64_t n = std::min(window->end, kMaxView);
  if (n < 8) return false;
  for (size_t i = 0; i < tracks_.size(); i++) {
    if (ClaimsAnyBytes(static_cast<int>(i)) || !tracks_[i]->codec) continue;
    MatchResult r = tracks_[i]->codec->Match(window->GetFragment(0, n), static_cast<int>(n));
    tracks_[i]->codec->ResetState();
    if (r.chance > 0 && r.length > 0 && Recognisable(window, r.length, 1)) {
      LOG(1) << "The media data starts at the first byte of the file.";
      return true;
    }
  }
  return false;
}

int64_t Mp4::BehindLeadingZeros(const std::shared_ptr<BufferedAtom>& window, int64_t before) {
  const int64_t n = std::min({window->file.Size(), before, kMaxView});
  if (n < 8) return -1;
  std::vector<uint8_t> head(static_cast<size_t>(n));
  window->file.Seek(0);
  window->file.ReadChar(reinterpret_cast<char*>(head.data()), n);
  // A run from the first byte on: a file type box's size begins with a few zeros only.
  const int64_t zeros = std::find_if(head.begin(), head.end(), [](uint8_t b) { return b != 0; }) - head.begin();
  if (zeros < 8 || zeros >= n) return -1;
  // The scan meets the last of the zeros as damage: the pictures behind them wait for a keyframe, and
  // the samples in front of the first it goes on at are found back.
  constexpr int64_t kRun = 64;
  return std::max<int64_t>(0, zeros - kRun);
}

int64_t Mp4::ContentStart() const {
  int64_t best = -1;
  for (auto& track : tracks_) {
    if (track->chunks.empty()) continue;
    int64_t o = track->chunks.front().offset;
    if (best < 0 || o < best) best = o;
  }
  return best;
}

void Mp4::Match(int64_t offset, const std::shared_ptr<BufferedAtom>& window, int due,
                std::vector<MatchResult>* answers) {
  int64_t length = window->end - window->begin;
  int64_t n = std::min(length - offset, kMaxView);
  const uint8_t* p = window->GetFragment(offset, n);
  std::vector<MatchResult>& candidates = *answers;
  candidates.clear();
  candidates.reserve(tracks_.size());
  for (size_t i = 0; i < tracks_.size(); i++) {
    MatchResult r;
    // Once the first track is sure, only tracks of its codec are asked too: they may read the
    // same sample (two lenses), and the reference's order decides whose it is; and the track whose
    // turn it is (a motion packet can pass for a picture).
    if (i > 0 && candidates[0].chance > 100.0f && !SameCodec(0, static_cast<int>(i)) && static_cast<int>(i) != due) {
      tracks_[i]->codec->ResetState();
    } else {
      r = tracks_[i]->codec->Match(p, static_cast<int>(n));
      if (r.onlyInTurn && static_cast<int>(i) != due) r.chance = 0;
    }
    r.offset = offset;
    r.track = static_cast<int32_t>(i);
    candidates.push_back(r);
  }
  // In order of chance, equal chances in track order: an insertion sort, stable and without the
  // buffer a stable sort takes for the few candidates there are.
  for (size_t i = 1; i < candidates.size(); i++) {
    MatchResult c = candidates[i];
    size_t j = i;
    for (; j > 0 && c.chance < candidates[j - 1].chance; j--) candidates[j] = candidates[j - 1];
    candidates[j] = c;
  }
}

std::vector<int> Mp4::SameCodecTracks(int track) const {
  std::vector<int> tracks;
  for (size_t t = 0; t < tracks_.size(); t++)
    if (SameCodec(track, static_cast<int>(t))) tracks.push_back(static_cast<int>(t));
  return tracks;
}

bool Mp4::SameCodec(int a, int b) const {
  const Codec* x = tracks_[a]->codec.get();
  const Codec* y = tracks_[b]->codec.get();
  return x && y && x->name == y->name;
}

MatchResult Mp4::OwnerOf(const MatchResult& best, const std::vector<MatchResult>& candidates,
                         const Interleaving& order, int64_t position,
                         const std::map<uint32_t, std::vector<FragmentTime>>& times) const {
  if (best.chance == 0 || best.length == 0) return best;
  // Tracks of one codec read the same bytes as the same sample: it is the sample of the track
  // that the damaged file's own fragment lists there, else of the one whose turn the reference's
  // order puts first (a fragment's runs of one track need not follow the reference's turns). Sound
  // of other rates reads the same frame to other lengths, each as its own rate's tables say: there
  // too the order tells whose it is.
  std::vector<int> readers, sound;
  for (const MatchResult& c : candidates) {
    if (c.chance <= 0 || c.length == 0 || !SameCodec(c.track, best.track)) continue;
    if (c.length == best.length && c.keyframe == best.keyframe) readers.push_back(c.track);
    if (!Anchors(c.track) && !ClaimsAnyBytes(c.track)) sound.push_back(c.track);
  }
  if (readers.size() < 2 && sound.size() >= 2 && !Anchors(best.track) && !ClaimsAnyBytes(best.track)) {
    const int owner = order.FirstOf(sound);
    for (const MatchResult& c : candidates)
      if (owner >= 0 && owner != best.track && c.track == owner) return c;
  }
  if (readers.size() < 2) return best;
  int owner = -1;
  for (int t : readers)
    if (OwnSampleSize(static_cast<size_t>(t), position, times) == int64_t(best.length)) owner = t;
  if (owner < 0) owner = order.FirstOf(readers);
  if (owner < 0 && intactSamples_.empty()) {
    // Where the order does not tell (tracks of other rates run out of the reference's step), the
    // track whose next sample is shown earliest is due, while no damage hides how many were lost.
    double earliest = 0;
    for (int t : readers) {
      const Track& track = *tracks_[t];
      const double each = static_cast<double>(track.UsualDuration());
      if (each <= 0 || track.timeScale <= 0) continue;
      const double next = (double(found_[t].count) * each - double(track.editMediaTime)) / track.timeScale;
      if (owner < 0 || next < earliest) {
        owner = t;
        earliest = next;
      }
    }
  }
  if (owner < 0 || owner == best.track) return best;
  for (const MatchResult& c : candidates)
    if (c.track == owner) return c;
  return best;
}

MatchResult Mp4::PictureOrPacket(const std::shared_ptr<BufferedAtom>& window, int64_t offset,
                                 const MatchResult& best, const std::vector<MatchResult>& candidates, int due) {
  // Motion packets and a timecode begin with zeros and a small number, as a picture's first unit
  // length does; their turn may be lost (behind damage, or a track longer or shorter than the
  // reference's). A track that was not asked here is asked now.
  const bool picture = MarksKeyframes(best.track);
  if (!picture && !PacketTrack(best.track, true)) return best;
  const int64_t length = window->end - window->begin;
  const int64_t n = std::min(length - offset, kMaxView);
  bool checked = false, bestConfirmed = false;
  for (size_t t = 0; t < tracks_.size(); t++) {
    const int track = static_cast<int>(t);
    const Codec* codec = tracks_[t]->codec.get();
    if (track == best.track || !codec || LeftOut(track) || SameCodec(track, best.track) ||
        (picture ? !PacketTrack(track, false) : !MarksKeyframes(track)))
      continue;
    MatchResult r;
    for (const MatchResult& c : candidates)
      if (c.track == track) r = c;
    if (r.chance <= 0 || r.length == 0) {
      r = tracks_[t]->codec->Match(window->GetFragment(offset, n), static_cast<int>(n));
      r.offset = offset;
      r.track = track;
    }
    if (r.chance <= 0 || r.length == 0 || offset + int64_t(r.length) > length) continue;
    // The packet is the shorter claim.
    if (picture ? r.length >= best.length : r.length <= best.length) continue;
    if (!checked) {
      checked = true;
      bestConfirmed = Recognisable(window, offset + best.length, 1);
    }
    // Where both are followed by a sample, the reference's order tells.
    if (bestConfirmed && (track != due || best.track == due)) continue;
    if (Recognisable(window, offset + r.length, 1)) {
      LOG(1) << (picture ? "Packet" : "Picture") << " of track " << track << " (" << codec->name << ") at " << offset
             << ", not a " << (picture ? "picture" : "packet");
      return r;
    }
  }
  return best;
}

bool Mp4::PacketTrack(int track, bool timecode) const {
  // The text recogniser learns from what it is asked; the timecode's claims any small number.
  const Codec* codec = tracks_[track]->codec.get();
  return tracks_[track]->handlerType != "vide" && Anchors(track) && !dynamic_cast<const TEXTCodec*>(codec) &&
         (timecode || !dynamic_cast<const TMCDCodec*>(codec));
}

int32_t Mp4::SearchNext(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int width) {
  int64_t length = window->end - window->begin;
  int64_t n = std::min(length - offset, kMaxView);
  const uint8_t* p = window->GetFragment(offset, n);
  int64_t bestDistance = 0;
  float bestChance = 0;
  for (auto& track : tracks_) {
    MatchResult r = track->codec->Search(p, static_cast<int>(n), width);
    if (r.chance == 0) continue;
    if (r.offset < bestDistance || r.chance > bestChance || bestChance == 0) {
      bestDistance = r.offset;
      bestChance = r.chance;
    }
  }
  return static_cast<int32_t>(bestDistance);
}

}  // namespace mp4repair
}  // namespace zor
