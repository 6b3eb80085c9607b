// Chunks of uncompressed audio whose sizes vary (frame-aligned audio: 1601 and 1602 frames at
// 29.97 pictures a second): each chunk's length comes from the reference's chunk sizes.
#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <vector>

#include "box_header.h"
#include "codec_mp4a.h"
#include "codec_mp4v.h"
#include "codec_pcm.h"
#include "keyframe_decode.h"
#include "llog.h"
#include "log_level.h"
#include "mp4.h"
#include "parameter_sets.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace zor {
namespace mp4repair {

const std::vector<int64_t>& Mp4::ChunkSizes(int track) {
  if (chunkSizes_.size() != tracks_.size()) chunkSizes_.assign(tracks_.size(), {});
  std::vector<int64_t>& sizes = chunkSizes_[track];
  const Track& t = *tracks_[track];
  if (!sizes.empty() || t.chunks.size() < 2) return sizes;
  // The reference's sizes, the most frequent first; its last chunk (the end of its recording) aside.
  std::map<int64_t, int> counts;
  for (size_t i = 0; i + 1 < t.chunks.size(); i++)
    if (t.chunks[i].size > 0) counts[t.chunks[i].size]++;
  std::vector<std::pair<int, int64_t>> bySize;
  for (auto& [size, n] : counts) bySize.push_back({-n, size});
  std::sort(bySize.begin(), bySize.end());
  for (auto& entry : bySize) sizes.push_back(entry.second);
  return sizes;
}

int64_t Mp4::ChunkUnit(int track) {
  if (chunkUnits_.size() != tracks_.size()) chunkUnits_.assign(tracks_.size(), -1);
  int64_t& unit = chunkUnits_[track];
  if (unit < 0) {
    unit = 0;
    for (const ChunkEntry& chunk : tracks_[track]->chunks) unit = std::gcd(unit, int64_t(chunk.size));
  }
  return unit;
}

int64_t Mp4::LongestChunk(int track) {
  if (longestChunks_.size() != tracks_.size()) longestChunks_.assign(tracks_.size(), -1);
  int64_t& longest = longestChunks_[track];
  if (longest < 0) {
    longest = 0;
    for (const ChunkEntry& chunk : tracks_[track]->chunks) longest = std::max(longest, int64_t(chunk.size));
  }
  return longest;
}

bool Mp4::SoundGoesOn(const std::shared_ptr<BufferedAtom>& window, int64_t at, int track) {
  // A few frames before `at` and those behind it read as one run of sound: other bytes (a picture
  // that passes its recogniser by chance inside quiet sound) do not begin there.
  constexpr int64_t kBefore = 8, kFrames = 64;
  const Codec& codec = *tracks_[track]->codec;
  const int64_t frame = std::max<int64_t>(tracks_[track]->BytesPerFrame(), 1);
  const int64_t from = at - kBefore * frame;
  const int64_t n = std::min(window->end - window->begin - from, kFrames * frame);
  if (from < 0 || n < kFrames * frame) return false;
  return AudioBeginsAt(window->GetFragment(from, n), n, codec.context, kFrames) >= 0;
}

bool Mp4::SoundEndsBeforePicture(const std::shared_ptr<BufferedAtom>& window, int64_t at, int64_t end,
                                 int track) {
  constexpr int64_t kFrames = 64;
  const int64_t frame = std::max<int64_t>(tracks_[track]->BytesPerFrame(), 1);
  const int64_t length = window->end - window->begin;
  for (int64_t picture = at + frame; picture < at + kFrames * frame && picture < length; picture += frame) {
    if (picture < end) continue;
    const int64_t n = std::min(length - picture, kMaxView);
    const uint8_t* q = window->GetFragment(picture, n);
    // Length-prefixed units of a picture begin with a zero byte.
    if (n < 5 || q[0] != 0) continue;
    for (size_t t = 0; t < tracks_.size(); t++) {
      const Codec* codec = tracks_[t]->codec.get();
      if (!codec || LeftOut(static_cast<int>(t)) || !MarksKeyframes(static_cast<int>(t))) continue;
      const MatchResult r = tracks_[t]->codec->Match(q, static_cast<int>(n));
      tracks_[t]->codec->ResetState();
      // The picture's claim may run on into the sound behind it: the sound stops where it begins,
      // the frames in front of it, up to it, read as one run of sound.
      const int64_t from = picture - kFrames * frame;
      if (r.chance > 0 && r.length > 0 && from >= 0 && !SoundGoesOn(window, picture, track) &&
          AudioBeginsAt(window->GetFragment(from, kFrames * frame), kFrames * frame, tracks_[track]->codec->context,
                        kFrames) >= 0)
        return true;
      q = window->GetFragment(picture, n);
    }
  }
  return false;
}

bool Mp4::SoundFrameAt(const std::shared_ptr<BufferedAtom>& window, int64_t at) {
  const int64_t length = window->end - window->begin;
  if (at >= length) return false;
  const int64_t n = std::min(length - at, kMaxView);
  for (size_t i = 0; i < tracks_.size(); i++) {
    auto* aac = dynamic_cast<MP4ACodec*>(tracks_[i]->codec.get());
    if (!aac || LeftOut(static_cast<int>(i))) continue;
    const MatchResult r = aac->Match(window->GetFragment(at, n), static_cast<int>(n));
    aac->ResetState();
    if (r.chance > 0 && r.length > 0 && at + r.length <= length &&
        aac->OpensLikeTheReference(window->GetFragment(at, n), static_cast<int>(n)) &&
        Recognisable(window, at + r.length, 1))
      return true;
  }
  return false;
}

bool Mp4::SoundThroughout(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t to, int track) {
  constexpr int64_t kFrames = 64;
  const int64_t frame = std::max<int64_t>(tracks_[track]->BytesPerFrame(), 1);
  const int64_t span = kFrames * frame;
  if (to > window->end - window->begin) return false;
  if (to - from < span) return true;  // too short to tell
  const int64_t last = from + (to - span - from) / frame * frame;
  for (int64_t at = from;; at = std::min(at + span, last)) {
    if (AudioBeginsAt(window->GetFragment(at, span), span, tracks_[track]->codec->context, kFrames) < 0) return false;
    if (at == last) return true;
  }
}

bool Mp4::SilentChunkAt(const std::shared_ptr<BufferedAtom>& window, int64_t at, int track) {
  const int64_t length = window->end - window->begin;
  for (int64_t size : ChunkSizes(track)) {
    if (size <= 0 || size > kMaxView || at + size >= length) continue;
    const uint8_t* q = window->GetFragment(at, size);
    if (std::all_of(q, q + size, [](uint8_t b) { return b == 0; }) && StructuredSampleAt(window, at + size))
      return true;
  }
  return false;
}

int64_t Mp4::ChunkEndingAt(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at, int track,
                           int64_t amount, bool* told) {
  if (told) *told = false;
  constexpr int64_t kFrames = 64;
  const int64_t frame = std::max<int64_t>(tracks_[track]->BytesPerSample(), 1);
  std::vector<int64_t> sizes{amount};
  for (int64_t size : ChunkSizes(track))
    if (size != amount) sizes.push_back(size);
  // An MPEG-4 picture whose last macroblocks were skipped ends in their one bits (0xFF bytes) and
  // its stuffing (a 0, then ones): read as samples near -1, it goes on into the sound behind it.
  auto skippedTail = [&](int64_t begin) {
    constexpr int64_t kOnes = 4;
    if (begin - kOnes - 1 < from) return false;
    const uint8_t* q = window->GetFragment(begin - kOnes - 1, kOnes + 1);
    const uint8_t stuffing = static_cast<uint8_t>(~q[kOnes]);
    return stuffing != 0 && (stuffing & (stuffing - 1)) == 0 &&
           std::all_of(q, q + kOnes, [](uint8_t b) { return b == 0xFF; });
  };
  for (int64_t size : sizes) {
    const int64_t begin = at - size;
    if (size <= 0 || begin <= from) continue;
    const int64_t n = std::min(size, kFrames * frame);
    if (AudioBeginsAt(window->GetFragment(begin, n), n, tracks_[track]->codec->context, kFrames) >= 0 &&
        (skippedTail(begin) || !SoundGoesOn(window, begin, track))) {
      if (told) *told = true;
      return size;
    }
  }
  return amount;
}

int64_t Mp4::ChunkBeginBefore(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at, int track) {
  constexpr int64_t kBefore = 8, kFrames = 64;
  const Track& t = *tracks_[track];
  const int64_t frame = std::max<int64_t>(t.BytesPerSample(), 1);
  int64_t longest = LongestChunk(track);
  // The recording's last chunk, at the data's end, may be longer than any of the reference's.
  if (at == window->end - window->begin) longest = at - from;
  // Nearest first (inside the chunk its sound goes on across every place), each place's frames
  // before `at`. Places a few frames into the chunk read out of step with its frames, and the
  // picture's last bytes may pass as its first frames: of those a few frames apart, the one whose
  // first steps stand out least, the first of such.
  int64_t nearest = -1, found = -1, least = 0;
  for (int64_t begin = at - (kFrames - kBefore) * frame;
       begin > from && begin >= at - longest && (nearest < 0 || begin >= nearest - kBefore * frame); begin--) {
    const int64_t n = std::min(at - begin, kFrames * frame);
    const int64_t stands = AudioBeginsAt(window->GetFragment(begin, n), n, t.codec->context, kFrames);
    if (stands < 0 || (found >= 0 && stands > least) || SoundGoesOn(window, begin, track)) continue;
    if (nearest < 0) nearest = begin;
    found = begin;
    least = stands;
  }
  return found;
}

int64_t Mp4::WholePictureEnd(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int64_t from, int64_t to,
                             int track) {
  to = std::min({to, window->end - window->begin, offset + kMaxView});
  if (!format_ || track < 0 || static_cast<unsigned>(track) >= format_->nb_streams || from <= offset || from > to)
    return -1;
  const int type = VopCodingType(window->GetFragment(offset, from - offset), from - offset);
  const bool bPicture = type == 2 && static_cast<size_t>(track) < mpeg4References_.size() &&
                        !mpeg4References_[track].empty();
  if (type != 0 && type != 1 && !bPicture) return -1;
  // A picture cut short fails in its last macroblocks; one read into other bytes, in its stuffing.
  const AVCodecParameters* parameters = format_->streams[track]->codecpar;
  ScopedAvLogLevel quiet(AV_LOG_QUIET);
  for (int64_t end = from; end <= to; end++) {
    const uint8_t* p = window->GetFragment(offset, end - offset);
    const std::vector<uint8_t> sample(p, p + (end - offset));
    if (bPicture ? BPictureDecodes(parameters, mpeg4References_[track], sample)
                 : DecodeOne(parameters, {}, sample).decoded)
      return end;
  }
  return -1;
}

int64_t Mp4::WholeBeforeChunks(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int64_t from,
                               int64_t at, int track, int sound) {
  // A picture cut short does not read whole: of the places, the nearest that reads whole is its end.
  constexpr int64_t kMostChunks = 8;
  std::vector<int64_t> ends;
  for (int64_t size : ChunkSizes(sound))
    for (int64_t k = 1; size > 0 && k <= kMostChunks && at - k * size > from; k++) ends.push_back(at - k * size);
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  for (int64_t end : ends)
    if (WholePictureEnd(window, offset, end, end, track) == end) return end;
  return -1;
}

bool Mp4::FarBeyondLargestPicture(int track, int64_t length) const {
  return largestPicture_ > 0 && length > 4 * largestPicture_ && IsAvcOrHevc(tracks_[track]->codec->name);
}

bool Mp4::CutPictureAt(const std::shared_ptr<BufferedAtom>& window, int64_t at, bool zeroed, int64_t picture) {
  return PictureCutAt(window, at, !zeroed, zeroed, picture);
}

bool Mp4::CutOrZeroedPictureAt(const std::shared_ptr<BufferedAtom>& window, int64_t at, int64_t picture) {
  return PictureCutAt(window, at, true, true, picture);
}

bool Mp4::PictureCutAt(const std::shared_ptr<BufferedAtom>& window, int64_t at, bool byEnd, bool byZeros,
                       int64_t picture) {
  const int64_t length = window->end - window->begin;
  bool avc = false, hevc = false;
  for (size_t t = 0; t < tracks_.size(); t++) {
    const Codec* codec = tracks_[t]->codec.get();
    if (LeftOut(static_cast<int>(t)) || !codec) continue;
    avc = avc || IsAvc(codec->name);
    hevc = hevc || codec->name == "hev1" || codec->name == "hvc1";
  }
  // Whole delimiters, parameter sets, SEI and slices of the picture may come first.
  constexpr int kMostLeadingUnits = 32;
  for (int leading = 0; leading <= kMostLeadingUnits; leading++) {
    if (at < 0 || at + 6 > length) return false;
    const uint8_t* p = window->GetFragment(at, 6);
    const int64_t unit = (int64_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    // A unit length past the data's end, though within a few of the reference's largest pictures,
    // and a unit header that the track's codec writes.
    if (p[0] != 0 || unit < 2 || unit > 4 * std::max(largestPicture_, picture)) return false;
    const bool avcUnit = avc && AvcUnit(p + 4), hevcUnit = hevc && HevcUnit(p + 4);
    if (!avcUnit && !hevcUnit) return false;
    if (at + 4 + unit > length) return byEnd;
    const int avcType = p[4] & 31, hevcType = (p[4] >> 1) & 63;
    // A slice ends in a non-zero byte (its stop bit).
    if (byZeros && ((avcUnit && (avcType == 1 || avcType == 5)) || (hevcUnit && HevcSlice(hevcType)))) {
      if (*window->GetFragment(at + 3 + unit, 1) == 0) return true;
      if (!byEnd) return false;
      byZeros = false;
    }
    const bool opens = (avcUnit && (avcType == 1 || avcType == 5 || (avcType >= 6 && avcType <= 9))) ||
                       (hevcUnit && (HevcSlice(hevcType) || HevcOpensAccessUnit(hevcType)));
    if (!opens) return false;
    at += 4 + unit;
  }
  return false;
}

bool Mp4::ProResFrameAt(const std::shared_ptr<BufferedAtom>& window, int64_t at) {
  if (at < 0 || at + 8 > window->end - window->begin) return false;
  const uint8_t* p = window->GetFragment(at, 8);
  const int64_t size = (int64_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  if (size <= 8 || memcmp(p + 4, "icpf", 4) != 0) return false;
  for (size_t t = 0; t < tracks_.size(); t++)
    if (!LeftOut(static_cast<int>(t)) && tracks_[t]->codec && IsProRes(tracks_[t]->codec->name)) return true;
  return false;
}

int64_t Mp4::BeforeCutPicture(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int track, int64_t claim) {
  std::vector<int64_t> ends{0};
  for (int64_t size : ChunkSizes(track))
    if (size > 0 && size < claim) ends.push_back(size);
  // And whole numbers of the size all the reference's chunks are made of (a muxer's packets).
  const int64_t unit = ChunkUnit(track);
  if (unit >= 256)
    for (int64_t end = unit; end < claim; end += unit) ends.push_back(end);
  std::sort(ends.begin(), ends.end());
  // Sound that goes on across a place (as a tone's does) begins no picture there.
  for (int64_t end : ends)
    if (!SoundGoesOn(window, offset + end, track) && CutPictureAt(window, offset + end)) return end;
  return claim;
}

bool Mp4::InSound(const std::shared_ptr<BufferedAtom>& window, int64_t at, bool anyStep) {
  for (int t = 0; t < static_cast<int>(tracks_.size()); t++) {
    if (!ClaimsAnyBytes(t) || LeftOut(t)) continue;
    const int64_t steps = anyStep ? std::max<int64_t>(tracks_[t]->BytesPerFrame(), 1) : 1;
    for (int64_t k = 0; k < steps; k++)
      if (SoundGoesOn(window, at + k, t)) return true;
  }
  return false;
}

int64_t Mp4::ShorterChunk(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int track, int64_t longest) {
  const int64_t frame = std::max<int64_t>(tracks_[track]->BytesPerSample(), 1);
  for (int64_t size = frame; size < longest; size += frame)
    if (!SoundGoesOn(window, offset + size, track) && StructuredSampleAt(window, offset + size)) return size;
  return 0;
}

int64_t Mp4::HoleInChunk(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int track, int64_t claim,
                         int64_t* head, int64_t* tailBegin) {
  constexpr int64_t kFrames = 64, kStep = 8;
  const AVCodecContext* context = tracks_[track]->codec->context;
  const int64_t frame = std::max<int64_t>(tracks_[track]->BytesPerFrame(), 1);
  const int64_t length = window->end - window->begin;
  if (frame < 2 || offset + claim > length) return -1;
  auto sound = [&](int64_t at) {
    return at >= 0 && at + kFrames * frame <= length &&
           AudioBeginsAt(window->GetFragment(at, kFrames * frame), kFrames * frame, context, kFrames) >= 0;
  };
  // A claim that begins out of step with its frames begins inside its chunk: the sample in front
  // (a picture that the hole cut) took the chunk's first bytes.
  const bool inStep = sound(offset);
  // A claim in step of one of the reference's chunk sizes that ends inside sound out of step with
  // its frames took in the chunk that the hole's end left: its sound ends at the sample behind it.
  // (Quiet or zeros read in step at any byte: of chunks of several sizes, a claim that begins with
  // zeros, damage, tells nothing.)
  const uint8_t* q = window->GetFragment(offset, std::min(claim, kFrames * frame));
  const bool zeros = std::all_of(q, q + std::min(claim, kFrames * frame), [](uint8_t b) { return b == 0; });
  const bool tells = inStep && (ChunkSizes(track).size() == 1 || !zeros);
  bool goesOn = false;
  for (int64_t k = 1; k < frame && !goesOn; k++) goesOn = SoundGoesOn(window, offset + claim - k, track);
  goesOn = goesOn && tells && !SoundGoesOn(window, offset + claim, track);
  // Out of step by whole samples, it reads as sound with its channels turned: there its channels
  // pair clearly closer read those samples off than in step with the claim.
  const int channels = context ? context->ch_layout.nb_channels : 0;
  const int64_t sampleBytes = channels > 1 && frame % channels == 0 ? frame / channels : frame;
  auto spread = [&](int64_t from) {
    const int64_t n = kFrames * frame;
    const std::vector<int64_t> spreads = ChannelSpreads(window->GetFragment(from, n), n, context);
    return std::accumulate(spreads.begin(), spreads.end(), int64_t(0));
  };
  const int64_t lastRun = offset + claim - kFrames * frame;
  if (tells)
    for (int64_t k = sampleBytes; k < frame && !goesOn && lastRun - k >= offset; k += sampleBytes)
      goesOn = 2 * spread(lastRun - k) < spread(lastRun);
  const int64_t reach = goesOn ? std::min(length, offset + 2 * claim) : offset + claim;
  if (channels < 1 || frame % channels != 0) return -1;
  const int64_t span = kFrames * frame, step = kStep * frame;
  // Where the frames in step with the claim's start stop reading as sound in front of `at`: the
  // start of their first run that fails, or `at`.
  auto soundTo = [&](int64_t at) {
    int64_t h = offset;
    while (h + step + span <= at && sound(h + step)) h += step;
    return h + step + span <= at ? h + step : at;
  };
  // Bytes in front of `at` that read as sound in none of the frames' steps (a picture's tail; sound
  // out of step with a sample that passes by chance inside it reads in step with its own frames).
  auto noSoundBefore = [&](int64_t at) {
    for (int64_t k = 0; k < frame; k++)
      if (sound(at - span - k)) return false;
    return true;
  };
  int64_t end = -1;
  for (int64_t at = offset + kFrames * frame; at < reach; at++) {
    // A sample in step with the claim's start ends it only inside the claim.
    const bool whole = (at - offset) % frame == 0;
    if (whole && at >= offset + claim) continue;
    // (Or a frame of AAC: beside sound alone, or behind the chunk the hole's end cut.)
    if (SoundGoesOn(window, at, track) || (!StructuredSampleAt(window, at) && !SoundFrameAt(window, at))) continue;
    if (!whole) {
      end = at;
      break;
    }
    // Where the bytes up to a sample in step with the claim's start make whole frames with those in
    // front of the hole (the tail of the chunk that the hole's end cut, in step with them), the
    // frames read as sound up to the sample, or up to the hole, where a run of them fails, in
    // front of the tail of a picture that the hole cut (no sound in front of the sample); where the
    // sound in front of the sample reads on, that tail is found behind the run as below.
    if (!inStep) continue;
    const int64_t headEnd = soundTo(at);
    if (headEnd == at || noSoundBefore(at)) {
      *head = headEnd - offset;
      *tailBegin = at;
      return at;
    }
    if (sound(at - span)) {
      end = at;
      break;
    }
  }
  if (end < 0) return -1;
  const int64_t shift = (end - offset) % frame;
  // So, in front of a sample out of step with them: the frames read as sound up to the hole.
  if (inStep && noSoundBefore(end)) {
    const int64_t headEnd = soundTo(end);
    if (headEnd == end) return -1;
    *head = headEnd - offset;
    *tailBegin = end;
    return end;
  }
  // Frames out of step by whole samples read as sound with their channels turned, yet the channels
  // of one instant lie closer together than those read across two: the hole lies where the frames
  // in step with the claim's start stop pairing closer than those in step with the sample behind.
  if (shift != 0 && shift % (frame / channels) == 0) {
    const int64_t frames = (end - shift - offset) / frame;
    if (!inStep || frames < kFrames) return -1;
    const std::vector<int64_t> front =
        ChannelSpreads(window->GetFragment(offset, frames * frame), frames * frame, context);
    const std::vector<int64_t> back =
        ChannelSpreads(window->GetFragment(offset + shift, frames * frame), frames * frame, context);
    if (front.size() != static_cast<size_t>(frames) || back.size() != front.size()) return -1;
    // The split whose frames in front pair in step with the start and those behind in step with the
    // sample: the least spread (no split, all in step with the sample: the claim began out of step).
    int64_t cost = std::accumulate(back.begin(), back.end(), int64_t(0));
    const int64_t allBack = cost;
    int64_t least = cost, split = 0;
    for (int64_t j = 1; j <= frames; j++) {
      cost += front[j - 1] - back[j - 1];
      if (cost < least) {
        least = cost;
        split = j;
      }
    }
    // Only a split that pairs the channels clearly closer than either reading throughout; the frame
    // on each side of it is left out.
    if (split >= frames - 1 || 2 * least >= cost || (split > 0 && 2 * least >= allBack)) return -1;
    const int64_t tailAt = offset + shift + (split > 0 ? split + 1 : 0) * frame;
    if (tailAt + span > end || !sound(tailAt)) return -1;
    *head = std::max<int64_t>(split - 1, 0) * frame;
    *tailBegin = tailAt;
    return end;
  }
  if (!inStep) {
    // Its frames in step with the sample behind read as sound from the first whole one on, or from
    // the first of the runs that read so back from the sample: the frames in front of those (the
    // chunk's head in front of the hole, too short to read in step) are left out.
    const int64_t first = end - (end - offset) / frame * frame;
    int64_t t = end - span;
    if (t < first || !sound(t)) return -1;
    while (t - step > first && sound(t - step)) t -= step;
    *head = 0;
    *tailBegin = t - step <= first && sound(first) ? first : t;
    return end;
  }
  // Frames in step with the claim's start read as sound up to the hole, those in step with the
  // sample behind back to it; read out of step, the frames of the other run mostly do not (those of
  // 16 bits widened to 24 may). A run of frames that fails lies across the hole.
  int64_t h = offset;
  while (h + step + span <= end && sound(h + step)) h += step;
  const bool headFails = h + step + span <= end;
  int64_t t = end - span;
  if (t < offset || !sound(t)) return -1;  // sound behind the hole too short to tell
  while (t - step >= offset && sound(t - step)) t -= step;
  const bool tailFails = t - step >= offset;
  if (!headFails && !tailFails) return -1;
  // The hole lies in front of the end of the first run in step with the start that fails, and
  // behind the start of the last run in step with the sample that fails.
  const int64_t before = tailFails ? t - step : end, behind = headFails ? h + step + span : offset;
  int64_t headEnd = headFails ? h + step : before;
  int64_t tailAt = tailFails ? t : behind;
  headEnd = std::min(headEnd, before);
  tailAt = std::max(tailAt, behind);
  headEnd = offset + (headEnd - offset) / frame * frame;
  tailAt = end - (end - tailAt) / frame * frame;
  if (tailAt >= end || headEnd > tailAt) return -1;
  *head = headEnd - offset;
  *tailBegin = tailAt;
  return end;
}

uint32_t Mp4::VaryingChunkLength(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int track,
                                 size_t index, int next) {
  const Track& t = *tracks_[track];
  // The chunk of the same place in the reference first (a camera repeats its pattern from the
  // start of every recording), then the reference's sizes.
  std::vector<int64_t> sizes;
  if (index < t.chunks.size() && t.chunks[index].size > 0) sizes.push_back(t.chunks[index].size);
  for (int64_t size : ChunkSizes(track)) sizes.push_back(size);
  int64_t length = window->end - window->begin;
  int64_t left = length - offset;
  if (sizes.empty() || left <= 0) return 0;
  int64_t frame = std::max<int64_t>(t.BytesPerSample(), 1);
  // The next movie fragment's header ends the chunk at the latest: no size runs over it.
  const int64_t reach = std::min({left, *std::max_element(sizes.begin(), sizes.end()) + 8, kMaxView});
  const uint8_t* p = window->GetFragment(offset, reach);
  bool fragmentEnds = false;
  for (int64_t at = frame; at + 8 <= reach; at += frame)
    if (BoxHeaderAt(p + at, reach - at, left - at, "moof") && BE32(p + at) >= 16) {
      left = at;
      fragmentEnds = true;
      break;
    }
  // The size at whose end the data ends, or a sample with structure begins that the sample behind
  // it confirms in turn (other bytes pass one recogniser by chance, above all quiet sound); else
  // the size whose end another sample confirms.
  for (bool strict : {true, false})
    for (int64_t size : sizes) {
      if (size > left) continue;
      if (size == left) return static_cast<uint32_t>(size);
      if (SoundGoesOn(window, offset + size, track)) continue;
      if (strict ? StructuredSampleAt(window, offset + size) : Recognisable(window, offset + size, 1))
        return static_cast<uint32_t>(size);
    }
  if (next >= 0 && next != track && !ClaimsAnyBytes(next)) {
    // A sample with structure is due behind the chunk, and none of the sizes ends at one: a
    // shorter chunk ends at the first that is confirmed.
    const int64_t longest = std::min(left, *std::max_element(sizes.begin(), sizes.end()));
    const int64_t shorter = ShorterChunk(window, offset, track, longest);
    if (shorter > 0) return static_cast<uint32_t>(shorter);
  }
  // Sound that runs on to the next fragment's header, longer than the reference's chunks that fit
  // in front of it (the recording's fragments hold more of it), ends there.
  if (fragmentEnds) return static_cast<uint32_t>(left);
  // The data ends within the longest size, or within the reference's last chunk (a muxer's last
  // is often longer): the chunk, the recording's last or one the end cut, runs to the end; a size
  // in front of it leaves a rest that no sample confirms.
  const int64_t last = std::max(*std::max_element(sizes.begin(), sizes.end()), int64_t(t.chunks.back().size));
  if (left == length - offset && left < last) return static_cast<uint32_t>(left - left % frame);
  // Uncompressed audio follows (no sample to confirm): the predicted size.
  for (int64_t size : sizes)
    if (size <= left) return static_cast<uint32_t>(size);
  // Cut by the end of the data: what is left, in whole frames.
  return static_cast<uint32_t>(left - left % frame);
}

}  // namespace mp4repair
}  // namespace zor
