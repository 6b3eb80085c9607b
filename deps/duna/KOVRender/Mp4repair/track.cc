/*
 * Holds one track's sample tables in vectors between reading a reference trak box and writing the
 * rebuilt track into it. Parse reads times, sizes, chunks, edits and sync samples from the box;
 * Clear drops the per-sample results but leaves the reference's durations, default size and edit.
 * Once the new samples are filled in, FixTimes settles their durations, KeepPassedOverTime adds
 * the time of pictures left out, and WriteToAtoms stores everything, so that order matters.
 * Throughout, a nonzero constantDuration or defaultSize stands for the whole table, and 0 means
 * that sampleDurations or sampleSizes holds the values.
 */
#include "track.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "codec_text.h"
#include "composition.h"
#include "llog.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zor {
namespace mp4repair {
namespace {

// Throws unless count entries of entrySize bytes, starting at content offset first, fit in the
// box. Three stsz sizes behind a 12-byte head need 12 + 3 * 4 = 24 bytes. Callers run it before
// they size a vector or read by the count.
void CheckEntries(Atom& box, int64_t first, int64_t count, int64_t entrySize, const char* what) {
  if (count < 0 || first + count * entrySize > box.ContentSize())
    throw std::string("Entry count beyond the box: ") + what;
}

// The version is the first content byte, ahead of three bytes of flags; an empty box counts as
// version 0.
bool IsVersion1(Atom& box) { return box.ContentSize() > 0 && box.ReadUInt8(0) == 1; }

// A version 0 mvhd, mdhd or tkhd becomes version 1, its times and duration kept: the duration follows
// the time scale (mvhd, mdhd) or the track ID and a reserved word (tkhd). False where it is too short.
bool Widen(Atom& header) {
  if (IsVersion1(header)) return true;
  // Content offset of the 32-bit duration: version and flags, creation, modification and time
  // scale take 16 bytes, and tkhd has a track ID and a reserved word in place of the time scale,
  // so 20.
  const int64_t durationAt = header.Is("tkhd") ? 20 : 16;
  if (header.ContentSize() < durationAt + 4) return false;
  std::vector<uint8_t>& c = header.content;
  std::vector<uint8_t> wide(c.begin(), c.begin() + 4);
  wide[0] = 1;
  // Four zero bytes go in front of creation time, modification time and duration. The values are
  // big-endian, so the old 32 bits become the low half of a 64-bit field. The header grows by 12
  // bytes: creation is then at 4, modification at 12, the time scale at 20 and the duration at 24,
  // or 28 in a tkhd.
  wide.insert(wide.end(), 4, 0);
  wide.insert(wide.end(), c.begin() + 4, c.begin() + 8);
  wide.insert(wide.end(), 4, 0);
  wide.insert(wide.end(), c.begin() + 8, c.begin() + durationAt);
  wide.insert(wide.end(), 4, 0);
  wide.insert(wide.end(), c.begin() + durationAt, c.end());
  c = std::move(wide);
  return true;
}

// A version 0 edit list becomes version 1: 64-bit segment durations and media times.
void WidenEdits(Atom& elst) {
  // The count comes from the content's length, not from the stored entry count, so no read passes
  // the end and a partial last entry is dropped. The content must hold at least the 8-byte head,
  // which the caller checks.
  const int64_t count = (elst.ContentSize() - 8) / 12;
  std::vector<uint8_t> wide(elst.content.begin(), elst.content.begin() + 8);
  wide[0] = 1;
  wide.resize(static_cast<size_t>(8 + 20 * count));
  // After the swap the box owns the new zero-filled buffer and wide holds the old 12-byte entries,
  // so reading and writing do not overlap.
  elst.content.swap(wide);
  for (int64_t i = count - 1; i >= 0; i--) {
    const uint8_t* e = wide.data() + 8 + 12 * i;
    const uint32_t segment = uint32_t(e[0]) << 24 | uint32_t(e[1]) << 16 | uint32_t(e[2]) << 8 | e[3];
    const uint32_t media = uint32_t(e[4]) << 24 | uint32_t(e[5]) << 16 | uint32_t(e[6]) << 8 | e[7];
    const uint32_t rate = uint32_t(e[8]) << 24 | uint32_t(e[9]) << 16 | uint32_t(e[10]) << 8 | e[11];
    elst.WriteInt64(segment, 8 + 20 * i);
    // The media time is sign-extended, so the -1 that marks an empty edit stays -1 in 64 bits
    // instead of becoming 4294967295. The segment duration above is unsigned and is zero-extended.
    elst.WriteInt64(static_cast<int32_t>(media), 16 + 20 * i);
    elst.WriteInt(static_cast<int32_t>(rate), 24 + 20 * i);
  }
}

// Negative values become 0 rather than the smallest int32: the results are used as counts, sizes
// and durations.
int32_t ClampTo32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < 0) return 0;
  return static_cast<int32_t>(v);
}

}  // namespace

// Expands the runs of a ctts box to one offset per sample in decoding order, so runs (2, 1000) and
// (1, 0) give 1000, 1000, 0. The result stops at limit or at kMaxTrackSamples and may be shorter
// than the track, so callers go by its size.
std::vector<int64_t> CompositionOffsetsOf(Atom& ctts, int64_t limit) {
  std::vector<int64_t> offsets;
  limit = std::min(limit, kMaxTrackSamples);
  if (ctts.ContentSize() < 8) return offsets;
  // Version 1 stores signed offsets and version 0 unsigned ones; reading one as the other would
  // turn a small negative offset into a huge one.
  const bool negative = IsVersion1(ctts);
  const int64_t entries = std::min<int64_t>(ctts.ReadUInt(4), (ctts.ContentSize() - 8) / 8);
  for (int64_t e = 0; e < entries && static_cast<int64_t>(offsets.size()) < limit; e++) {
    const int64_t offset = negative ? int64_t(ctts.ReadInt(12 + 8 * e)) : int64_t(ctts.ReadUInt(12 + 8 * e));
    // A run is cut to the room left, so a huge count in the box cannot grow the vector past the
    // limit.
    const int64_t count = std::min<int64_t>(ctts.ReadUInt(8 + 8 * e), limit - static_cast<int64_t>(offsets.size()));
    offsets.insert(offsets.end(), static_cast<size_t>(count), offset);
  }
  return offsets;
}

// For mvhd and mdhd only: at this place a tkhd holds its track ID.
int32_t HeaderTimeScale(Atom& header) { return header.ReadInt(IsVersion1(header) ? 20 : 12); }

// The 32-bit form is read unsigned, so durations from 2^31 up stay positive.
int64_t HeaderDuration(Atom& header) {
  if (IsVersion1(header)) return header.ReadInt64(24);
  return header.ReadUInt(16);
}

// A version 0 header is widened only when the duration needs it, and a version 1 header stays
// 64-bit for short durations too. Where widening fails, the value is capped at the largest 32-bit
// one.
void SetHeaderDuration(Atom& header, int64_t duration) {
  if (duration > 0xFFFFFFFFLL) Widen(header);
  if (IsVersion1(header)) {
    header.WriteInt64(duration, 24);
  } else {
    // The cast through uint32_t keeps the bit pattern of values from 2^31 up, which WriteInt takes
    // as a signed number.
    header.WriteInt(static_cast<int32_t>(static_cast<uint32_t>(std::min<int64_t>(duration, 0xFFFFFFFFLL))), 16);
  }
}

// The duration lies four bytes further on than in mvhd and mdhd, behind the track ID and a
// reserved word. It counts in the movie's time scale, not the media's.
int64_t TrackHeaderDuration(Atom& tkhd) {
  if (IsVersion1(tkhd)) return tkhd.ReadInt64(28);
  return tkhd.ReadUInt(20);
}

void SetTrackHeaderDuration(Atom& tkhd, int64_t duration) {
  if (duration > 0xFFFFFFFFLL) Widen(tkhd);
  if (IsVersion1(tkhd)) {
    tkhd.WriteInt64(duration, 28);
  } else {
    tkhd.WriteInt(static_cast<int32_t>(static_cast<uint32_t>(std::min<int64_t>(duration, 0xFFFFFFFFLL))), 20);
  }
}

// Where the header is too short it returns false and leaves times as it was.
bool ReadHeaderTimes(Atom& header, HeaderTimes* times) {
  if (IsVersion1(header)) {
    if (header.ContentSize() < 20) return false;
    times->creation = static_cast<uint64_t>(header.ReadInt64(4));
    times->modification = static_cast<uint64_t>(header.ReadInt64(12));
  } else {
    if (header.ContentSize() < 12) return false;
    times->creation = header.ReadUInt(4);
    times->modification = header.ReadUInt(8);
  }
  return true;
}

// Writes both times or neither. If just one of them needs more than 32 bits, the whole header is
// widened, since the version applies to all its fields; a header that cannot be widened keeps its
// old times.
void WriteHeaderTimes(Atom& header, const HeaderTimes& times) {
  if (header.ContentSize() < 12) return;
  const bool narrow = times.creation <= 0xFFFFFFFFu && times.modification <= 0xFFFFFFFFu;
  if (!narrow && !Widen(header)) return;
  if (IsVersion1(header)) {
    if (header.ContentSize() < 20) return;
    header.WriteInt64(static_cast<int64_t>(times.creation), 4);
    header.WriteInt64(static_cast<int64_t>(times.modification), 12);
  } else {
    header.WriteInt(static_cast<int32_t>(times.creation), 4);
    header.WriteInt(static_cast<int32_t>(times.modification), 8);
  }
}

// Converts a duration between time scales and rounds up, so that the result does not cut off the
// end: 1001 ticks at 30000 are 33.37 at 1000 and give 34. A zero source scale counts as 600, and a
// duration of zero or less gives 0.
int64_t RescaleUp(int64_t duration, int64_t from, int64_t to) {
  if (from == 0) from = 600;
  if (duration <= 0) return 0;
  // The product of two 64-bit values can pass 64 bits, so it is formed in 128 and capped after the
  // division.
  __int128 v = static_cast<__int128>(duration) * to + (from - 1);
  v /= from;
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(v);
}

// Returns false where the trak or hdlr box is missing, and throws a std::string where a needed
// table is missing or its entries do not fit. The codec must be set, with its context, before the
// call; it is used for the size rules as well as opened at the end. State of an earlier parse is
// reset first.
bool Track::Parse(const std::shared_ptr<Atom>& trak_box) {
  trak.reset();
  timeScale = 0;
  duration = 0;
  constantDuration = 0;
  sampleCount = 0;
  samplesPerChunk = 0;
  defaultSize = 0;
  sampleDurations.clear();
  varyingMean = 0;
  sampleSizes.clear();
  packetSizes.clear();
  packetOffsets.clear();
  keyframes.clear();
  chunks.clear();
  longestChunk = 0;
  longestSyncGap = 0;
  syncInterval = firstSyncInterval = 0;
  referenceDuration = 0;
  if (codec) codec->Clear();

  if (!trak_box) {
    LOG(3) << "Missing trak box (track).\n";
    return false;
  }
  trak = trak_box;
  auto mdhd = trak->AtomByName("mdhd");
  if (!mdhd) throw std::string("Missing mdhd box (media header): duration and timescale unknown");
  timeScale = HeaderTimeScale(*mdhd);
  duration = HeaderDuration(*mdhd);
  // FixTimes and KeepPassedOverTime overwrite duration; this copy keeps the reference's value.
  referenceDuration = duration;

  GetEdit(trak);
  // The order of these calls matters: GetFirstShown adds up the durations that GetSampleTimes
  // reads, and GetSampleToChunk needs the sizes as well as the chunks that GetChunkOffsets
  // creates.
  GetSampleTimes(trak);
  GetFirstShown(trak);
  GetSampleSizes(trak);
  if (defaultSize != 0 && codec && HasRecogniser(codec->name) && !IsUncompressedAudio(codec->name)) {
    // Samples that a recogniser measures one by one are a table of that size: the rebuilt samples
    // keep their own sizes, whatever the reference's one size says.
    LOG(1) << "One size for every sample (" << defaultSize << ") read as a table of that size";
    if (sampleCount > kMaxTrackSamples) throw std::string("Too many samples in track");
    sampleSizes.assign(static_cast<size_t>(std::max(sampleCount, 0)), defaultSize);
    defaultSize = 0;
  }
  // The last size is tested apart from the others: 4, 4, 4, 2 becomes the one size 4, while 4, 2,
  // 4 stays a table.
  if (defaultSize == 0 && codec && IsUncompressedAudio(codec->name) && !sampleSizes.empty() && sampleSizes[0] > 0 &&
      std::all_of(sampleSizes.begin(), sampleSizes.end() - 1, [&](int32_t size) { return size == sampleSizes[0]; }) &&
      sampleSizes.back() > 0 && sampleSizes.back() <= sampleSizes[0]) {
    // Uncompressed sound listed sample by sample: its chunks are measured in that one size (the
    // recording's last sample may be shorter).
    defaultSize = sampleSizes[0];
    // The number of samples remains in sampleCount once the table is gone.
    sampleSizes.clear();
  }
  if (defaultSize != 0) LOG(1) << "Default size: " << defaultSize;
  GetChunkOffsets(trak);
  GetSampleToChunk(trak);
  longestChunk = LongestChunk();
  longestSyncGap = LongestSyncGap(*trak, duration);
  syncInterval = SyncInterval(*trak, &firstSyncInterval);

  // A mismatch is only logged; later code tests an index against sampleDurations.size() and takes
  // 0 for a sample without a duration.
  if (constantDuration == 0 && defaultSize == 0 && sampleDurations.size() != sampleSizes.size()) {
    LOG(1) << "Mismatch between time offsets and size offsets.\n";
    LOG(1) << "Time offsets: " << sampleDurations.size() << " Size offsets: " << sampleSizes.size() << "\n";
  }

  auto hdlr = trak->AtomByName("hdlr");
  if (!hdlr) {
    LOG(3) << "Missing hdlr box (handler).\n";
    return false;
  }
  // Four characters and the terminator that the string assignment below needs. The handler type
  // follows the version word and one more 32-bit field, hence offset 8.
  char type[5];
  hdlr->ReadChar(type, 8, 4);
  handlerType = type;
  LOG(1) << "Track type: " << handlerType << "\n";
  if (handlerType != "soun" && handlerType != "vide")
    LOG(1) << "Found '" << handlerType << "' track. Might be not supported.\n";
  if (handlerType == "hint") {
    auto hint = trak->AtomByName("hint");
    int32_t ref = (hint && hint->ContentSize() >= 4) ? hint->ReadInt(0) : 0;
    LOG(1) << "Found a hint track for track: " << ref;
  }

  if (!codec || !codec->context) throw std::string("No codec context.");
  codec->decoder = avcodec_find_decoder(codec->context->codec_id);
  // A codec without a decoder does not fail the parse: the result is true with codec->decoder
  // null, which a caller has to allow for. A decoder that exists but does not open throws.
  if (!codec->decoder) {
    LOG(1) << "No codec found for track of type: " << handlerType << "\n";
    return true;
  }
  if (avcodec_open2(codec->context, codec->decoder, nullptr) < 0) {
    const AVCodecDescriptor* desc = avcodec_descriptor_get(codec->context->codec_id);
    throw std::string("Could not open codec: ") + (desc ? desc->name : "???");
  }
  return true;
}

// Finds the first edit that shows media and adds up the empty edits ahead of it. Entries (500, -1)
// and (9000, 1024) give editEntry 1, editDelay 500 and editMediaTime 1024. The delay is in the
// movie's time scale and the media time in the track's. A list of empty edits alone leaves all
// three at 0.
void Track::GetEdit(const std::shared_ptr<Atom>& trak_box) {
  editEntry = 0;
  editMediaTime = 0;
  editDelay = 0;
  auto elst = trak_box->AtomByName("elst");
  if (!elst || elst->ContentSize() < 8) return;
  const bool wide = elst->ReadUInt8(0) == 1;
  const int64_t size = wide ? 20 : 12;
  const int64_t count = std::min<int64_t>(elst->ReadUInt(4), (elst->ContentSize() - 8) / size);
  int64_t delay = 0;
  for (int64_t i = 0; i < count; i++) {
    const int64_t at = 8 + i * size;
    const int64_t media = wide ? elst->ReadInt64(at + 8) : elst->ReadInt(at + 4);
    if (media == -1) {
      delay += wide ? elst->ReadInt64(at) : elst->ReadUInt(at);
      continue;
    }
    editEntry = static_cast<int32_t>(i);
    // Negative media times other than the -1 of an empty edit count as 0.
    editMediaTime = std::max<int64_t>(0, media);
    editDelay = delay;
    return;
  }
}

// Takes the smallest composition time, which is a sample's decode time plus its offset. With
// samples of 1000 ticks and offsets 2000, 4000, 1000 the times are 2000, 5000, 3000, so the first
// picture shows at 2000. A smallest time of 0 or less leaves the result at 0.
void Track::GetFirstShown(const std::shared_ptr<Atom>& trak_box) {
  referenceFirstShown = 0;
  auto ctts = trak_box->AtomByName("ctts");
  if (!ctts || ctts->ContentSize() < 8) return;
  // The first picture shown is one of the first few decoded.
  constexpr int64_t kSamplesLooked = 4096;
  const std::vector<int64_t> offsets = CompositionOffsetsOf(*ctts, kSamplesLooked);
  int64_t decode = 0, first = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < offsets.size(); i++) {
    first = std::min(first, decode + offsets[i]);
    decode += constantDuration != 0 ? constantDuration : i < sampleDurations.size() ? sampleDurations[i] : 0;
  }
  if (!offsets.empty() && first > 0) referenceFirstShown = first;
}

// Leaves either a constantDuration or a list with one duration per sample. It needs both to be
// reset beforehand, as Parse does, because the list is appended to.
void Track::GetSampleTimes(const std::shared_ptr<Atom>& trak_box) {
  auto stts = trak_box->AtomByName("stts");
  if (!stts) throw std::string("Missing stts box (sample times)");
  int64_t entries = stts->ReadUInt(4);
  CheckEntries(*stts, 8, entries, 8, "stts");
  // A single run is one duration for the track; its sample count is not used, since sampleCount
  // comes from stsz. If that duration is 0, both forms stay empty and FixTimes gives a total of 0.
  if (entries == 1) {
    constantDuration = stts->ReadInt(12);
    return;
  }
  for (int64_t k = 0; k < entries; k++) {
    int64_t count = stts->ReadUInt(8 + 8 * k);
    int32_t delta = stts->ReadInt(12 + 8 * k);
    // Tested before the insertion, because a single 8-byte entry can ask for up to four billion
    // samples.
    if (static_cast<int64_t>(sampleDurations.size()) + count > kMaxTrackSamples)
      throw std::string("Too many samples in track");
    sampleDurations.insert(sampleDurations.end(), static_cast<size_t>(count), delta);
  }
  // Equal runs may be split over several entries: (10, 512) and (20, 512) are still constant. All
  // zeros stay a list, since a constantDuration of 0 means that there is none.
  if (!sampleDurations.empty() && sampleDurations.front() != 0 &&
      std::all_of(sampleDurations.begin(), sampleDurations.end(),
                  [&](int32_t d) { return d == sampleDurations.front(); })) {
    constantDuration = sampleDurations.front();
    sampleDurations.clear();
  }
}

void Track::GetSampleSizes(const std::shared_ptr<Atom>& trak_box) {
  auto stsz = trak_box->AtomByName("stsz");
  if (!stsz) throw std::string("Missing stsz box (sample sizes)");
  defaultSize = stsz->ReadInt(4);
  sampleCount = stsz->ReadInt(8);
  // The box has a table only if its common size is 0. The entry check comes before the resize, so
  // a count that the box cannot hold throws instead of allocating.
  if (defaultSize == 0 && sampleCount > 0) {
    CheckEntries(*stsz, 12, sampleCount, 4, "stsz");
    sampleSizes.resize(static_cast<size_t>(sampleCount));
    for (int32_t i = 0; i < sampleCount; i++) sampleSizes[i] = stsz->ReadInt(12 + 4 * int64_t(i));
  }
}

void Track::GetChunkOffsets(const std::shared_ptr<Atom>& trak_box) {
  auto stco = trak_box->AtomByName("stco");
  auto co64 = trak_box->AtomByName("co64");
  int64_t count = 0;
  if (stco) count = stco->ReadUInt(4);
  if (co64) count = co64->ReadUInt(4);
  // A track without chunks is logged and parsed on, with an empty chunk list.
  if (count == 0) LOG(1) << "Missing chunk offsets (neither stco nor co64) or no chunks";
  // Only offsets that lie inside the table are used.
  if (stco) {
    count = std::min<int64_t>(count, (stco->ContentSize() - 8) / 4);
  } else if (co64) {
    count = std::min<int64_t>(count, (co64->ContentSize() - 8) / 8);
  }
  // A box too short for its 8-byte head gives a negative count above, which becomes none here.
  count = std::max<int64_t>(count, 0);
  chunks.assign(static_cast<size_t>(count), ChunkEntry());
  for (int64_t i = 0; i < count; i++)
    chunks[i].offset = stco ? int64_t(stco->ReadUInt(8 + 4 * i)) : co64->ReadInt64(8 + 8 * i);
}

// An stsc entry holds from its first chunk up to the next entry's, and the last one to the end of
// the chunks. With five chunks, entries (1, 3) and (4, 2) give 3, 3, 3, 2, 2 samples and first
// samples 0, 3, 6, 9, 11. samplesPerChunk ends as the common number, as 0 where chunks differ, or
// as -1 where no chunk was covered.
void Track::GetSampleToChunk(const std::shared_ptr<Atom>& trak_box) {
  auto stsc = trak_box->AtomByName("stsc");
  if (!stsc) throw std::string("Missing stsc box (sample to chunk)");
  int64_t entries = stsc->ReadUInt(4);
  CheckEntries(*stsc, 8, entries, 12, "stsc");
  samplesPerChunk = -1;
  if (entries < 1) return;
  int64_t chunkCount = static_cast<int64_t>(chunks.size());
  int64_t s = 0;
  for (int64_t k = 0; k < entries; k++) {
    // The box numbers chunks from 1. A first chunk of 0 becomes -1 here and is raised to 0 in the
    // loop below.
    int64_t first = int64_t(stsc->ReadUInt(8 + 12 * k)) - 1;
    int64_t n = stsc->ReadInt(12 + 12 * k);
    int64_t next = k + 1 < entries ? int64_t(stsc->ReadUInt(8 + 12 * (k + 1))) - 1 : chunkCount;
    next = std::min(next, chunkCount);
    for (int64_t j = std::max<int64_t>(first, 0); j < next; j++) {
      ChunkEntry& chunk = chunks[j];
      chunk.firstSample = ClampTo32(s);
      chunk.sampleCount = ClampTo32(n);
      if (samplesPerChunk == -1)
        samplesPerChunk = static_cast<int32_t>(n);
      else if (samplesPerChunk != n)
        samplesPerChunk = 0;
      // With one size for all samples, a chunk's length is a product and no packets are listed.
      // Otherwise the samples lie back to back from the chunk's offset, and each gets its own
      // position and size.
      if (defaultSize != 0) {
        chunk.size = ClampTo32(n * BytesPerSample());
        s += std::max<int64_t>(n, 0);
      } else if (n > 0) {
        int64_t position = chunk.offset;
        int64_t size = 0;
        // Samples beyond the size table are left out, yet s still advances by n, so the sample
        // numbers of later chunks keep to the stsc box.
        for (int64_t i = 0; i < n && s + i < static_cast<int64_t>(sampleSizes.size()); i++) {
          int32_t sz = sampleSizes[s + i];
          size += sz;
          packetOffsets.push_back(position);
          packetSizes.push_back(sz);
          position += sz;
        }
        chunk.size = ClampTo32(size);
        s += n;
      }
    }
  }
}

// With a size of 1 and a pcmFrameSize of 4 a sample takes 4 bytes. The result is 0 where the
// samples have a size table, so callers that divide by it raise it to at least 1.
int64_t Track::BytesPerSample() const {
  // A size of 1 counts audio frames (the old sound description form); otherwise it is the byte size.
  if (defaultSize == 1 && codec && codec->pcmFrameSize > 1) return codec->pcmFrameSize;
  return defaultSize;
}

// Gives the frame size only where a sample holds several whole frames: 8-byte samples with 4-byte
// frames give 4, while 6-byte samples do not divide evenly and give 6.
int64_t Track::BytesPerFrame() const {
  const int64_t sample = BytesPerSample(), frame = codec ? codec->pcmFrameSize : 0;
  return frame > 0 && sample > frame && sample % frame == 0 ? frame : sample;
}

// The reference's durations, default size, chunks, edit and boxes stay, because FixTimes and
// WriteToAtoms still work from them.
void Track::Clear() {
  scanDurations = false;
  ownCompositionOffsets.clear();
  bitstreamTiming = false;
  varyingMean = 0;
  compositionOffsets.clear();
  compositionShift = 0;
  reorderDepth = 0;
  sampleCount = 0;
  sampleSizes.clear();
  packetOffsets.clear();
  keyframes.clear();
  passedOver.clear();
  passedOverDelay = 0;
}

// Each entry of passedOver pairs the index of the kept sample before a gap, negative ahead of the
// first, with the number of pictures left out there. Their time goes to that sample, which is
// shown longer. With four samples of 40 ticks, an entry (1, 2) gives 40, 120, 40, 40 and a total
// of 240. It needs settled durations, one per sample or constant, and otherwise does nothing.
void Track::KeepPassedOverTime() {
  const int64_t n = sampleCount;
  if (passedOver.empty() || n <= 0 || (constantDuration == 0 && static_cast<int64_t>(sampleDurations.size()) != n))
    return;
  auto durationOf = [&](int64_t i) { return constantDuration != 0 ? constantDuration : sampleDurations[i]; };
  bool between = false;
  for (const auto& [after, pictures] : passedOver) {
    // Those behind the last picture kept are followed by nothing shown.
    if (after + 1 >= n) continue;
    // No sample precedes these pictures, so their time is collected here and WriteToAtoms turns it
    // into an empty edit.
    if (after < 0) {
      passedOverDelay += durationOf(0) * pictures;
    } else {
      between = true;
    }
  }
  if (!between) return;
  // One constant cannot hold a longer sample, so it is spread into a table first and then set to
  // 0, which makes the other methods read the table.
  if (constantDuration != 0) sampleDurations.assign(static_cast<size_t>(n), constantDuration);
  constantDuration = 0;
  for (const auto& [after, pictures] : passedOver)
    if (after >= 0 && after + 1 < n)
      sampleDurations[after] = ClampTo32(int64_t(sampleDurations[after]) * (pictures + 1));
  duration = 0;
  for (int32_t d : sampleDurations) duration += d;
}

// Turns the reference's durations, or those already taken from the recording, into durations for
// sampleCount samples and sets duration to their sum. Run it once the samples are counted and
// before KeepPassedOverTime, whose lengthened samples it would take for a varying rate.
void Track::FixTimes() {
  pictureTicks = 0;
  picturePer = 1;
  // AMR narrowband frames last 20 ms, which is 160 ticks at 8000 per second, whatever the
  // reference's table says.
  if (codec && codec->name == "samr") {
    sampleDurations.clear();
    constantDuration = 160;
  }
  if (constantDuration != 0) {
    duration = int64_t(constantDuration) * sampleCount;
    return;
  }
  if (sampleDurations.empty()) {
    duration = 0;
    return;
  }
  // With scanDurations set, the table already belongs to this recording and is only added up at
  // the end.
  if (!scanDurations) {
    // The reference's own durations. A rate that only the last sample breaks (an end sample of
    // duration 0) is constant. Varying pictures (dropped ones) and sound are a pattern of another
    // recording, which is not laid over this one: the bitstream's rate (and picture order counts),
    // else the mean. Text and data samples have no time but their table's: they take the
    // reference's durations in turn, repeated past its end without its end sample.
    bool constantButLast = sampleDurations.size() >= 3 && sampleDurations.front() != 0 &&
                           std::all_of(sampleDurations.begin(), sampleDurations.end() - 1,
                                       [&](int32_t d) { return d == sampleDurations.front(); });
    if (!constantButLast && handlerType != "vide" && handlerType != "soun") {
      std::vector<int32_t> pattern = std::move(sampleDurations);
      const size_t samples = static_cast<size_t>(std::max(sampleCount, 0));
      // Its end sample ends its recording only: also a caption in its place (the recording's
      // end sample was never written) lasts as the pattern says.
      const bool caption = codec && dynamic_cast<const TEXTCodec*>(codec.get()) && !packetSizes.empty() &&
                           packetSizes.back() > 2;
      // Six samples and a reference of 2000, 500, 2000, 500, 0: the final 0 goes, the shortest
      // repeating run is 2000, 500, and the samples take it three times, for a total of 7500. With
      // five samples that are not captions the 0 stays, as the pattern then fits without
      // repeating.
      if ((samples > pattern.size() || (samples == pattern.size() && caption)) && pattern.size() > 1 &&
          pattern.back() == 0)
        pattern.pop_back();
      // What repeats is the reference's shortest run that its durations repeat (a caption and the
      // empty sample behind it), not a run that its end cut short.
      size_t period = 1;
      // The table shifted by period must equal its own beginning, so a run cut short at the end
      // still counts as a repeat. If nothing repeats, period reaches the full length. The pattern
      // keeps at least one value, which the modulo below relies on.
      while (period < pattern.size() &&
             !std::equal(pattern.begin() + static_cast<std::ptrdiff_t>(period), pattern.end(), pattern.begin()))
        period++;
      pattern.resize(period);
      sampleDurations.assign(samples, 0);
      duration = 0;
      for (size_t i = 0; i < samples; i++) duration += sampleDurations[i] = pattern[i % pattern.size()];
      return;
    }
    // A reference of 3000, 1024, 1024, 500 has a frame of 1024. Five rebuilt samples then get 3000
    // and four times 1024, in total 7096; the short last sample is not carried over.
    const int32_t frame = sampleDurations.size() >= 3 ? sampleDurations[1] : 0;
    if (handlerType == "soun" && frame > 0 && sampleDurations[0] > frame &&
        std::all_of(sampleDurations.begin() + 1, sampleDurations.end() - 1, [&](int32_t d) { return d == frame; })) {
      // Sound of one frame's duration but for a longer first sample (a fragmented recording's
      // first sound fragment that starts later than its first frame) and any last one: that
      // frame, the first sample keeping the delay.
      const std::vector<int32_t> reference = std::move(sampleDurations);
      constantDuration = 0;
      sampleDurations.assign(static_cast<size_t>(std::max(sampleCount, 0)), frame);
      KeepStartDelay(reference);
      duration = 0;
      for (int32_t d : sampleDurations) duration += d;
      return;
    }
    int64_t sum = 0;
    for (int32_t d : sampleDurations) sum += d;
    // Adding half the divisor rounds to the nearest tick: 41, 42, 42 sum to 125, and (125 + 1) / 3
    // gives 42.
    int64_t mean = (sum + static_cast<int64_t>(sampleDurations.size()) / 2) / static_cast<int64_t>(sampleDurations.size());
    bitstreamTiming = !constantButLast && bitstreamDuration > 0;
    varyingMean = bitstreamTiming && handlerType == "vide"
                      ? static_cast<double>(sum) / static_cast<double>(sampleDurations.size())
                      : 0;
    // The order of preference is the reference's constant rate, then the bitstream's, then the
    // mean. The mean is raised to at least 1, because 0 would mean that a table follows.
    constantDuration = constantButLast       ? sampleDurations.front()
                       : bitstreamDuration > 0 ? bitstreamDuration
                                               : ClampTo32(std::max<int64_t>(mean, 1));
    // A rate that does not divide the time scale (the reference's durations take turns, as 41
    // and 42 at 23.976 per second in 1/1000 units): each sample is rounded in turn, as the
    // reference's are, so the pictures do not drift from their sound.
    int64_t ticks = 0, per = 1;
    if (!constantButLast && bitstreamDuration > 0 && bitstreamTicks > 0 && bitstreamPer > 0) {
      ticks = bitstreamTicks;
      per = bitstreamPer;
    } else if (!constantButLast && bitstreamDuration <= 0 && sum >= static_cast<int64_t>(sampleDurations.size())) {
      ticks = sum;
      per = static_cast<int64_t>(sampleDurations.size());
    }
    const int64_t common = std::gcd(ticks, per);
    sampleDurations.clear();
    // Only a real fraction needs a table. 3000 ticks for 3 samples reduce to 1000 for one and stay
    // constant, while 125 for 3 do not reduce and go to TimeEvenly.
    if (common > 0 && per / common > 1 && ticks / per < INT32_MAX) {
      TimeEvenly(ticks, per);
      return;
    }
    duration = int64_t(constantDuration) * sampleCount;
    return;
  }
  duration = 0;
  for (int32_t d : sampleDurations) duration += d;
}

// Spreads a rate of ticks for per samples over whole-tick durations. A duration is the difference
// between two neighbouring slot times, so the rounding of single samples does not add up along the
// track. The reduced fraction stays in pictureTicks and picturePer.
void Track::TimeEvenly(int64_t ticks, int64_t per) {
  const int64_t common = std::gcd(ticks, per);
  // The common divisor is 0 only if both numbers are, and then the durations stay as they were.
  if (common <= 0) return;
  pictureTicks = ticks / common;
  picturePer = per / common;
  sampleDurations.clear();
  const int64_t n = std::max(sampleCount, 0);
  // A whole number of ticks is stored as constantDuration, and pictureTicks goes back to 0 to show
  // that no fraction is in use.
  if (picturePer == 1) {
    constantDuration = ClampTo32(pictureTicks);
    pictureTicks = 0;
    duration = int64_t(constantDuration) * n;
    return;
  }
  constantDuration = 0;
  sampleDurations.resize(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; i++)
    sampleDurations[i] =
        static_cast<int32_t>(SlotTime(i + 1, pictureTicks, picturePer) - SlotTime(i, pictureTicks, picturePer));
  duration = SlotTime(n, pictureTicks, picturePer);
}

// Copies the longer first duration of the reference: 3000, 1024, 1024, 1024 turns a rebuilt first
// sample of 1024 into 3000. It changes nothing unless that first sample lasts exactly one frame.
// The total is not updated here, so the caller adds up the durations afterwards.
void Track::KeepStartDelay(const std::vector<int32_t>& reference) {
  if (handlerType != "soun" || reference.size() < 3 || sampleDurations.empty()) return;
  // One frame's duration throughout but for a longer first sample (and any last one).
  const int32_t frame = reference[1];
  if (frame <= 0 || reference[0] <= frame || sampleDurations[0] != frame ||
      !std::all_of(reference.begin() + 1, reference.end() - 1, [&](int32_t d) { return d == frame; }))
    return;
  sampleDurations[0] = reference[0];
}

// Finds where the last picture shown ends, counted from the composition shift. Three samples of
// 100 with offsets 100, 200, 0 end at 200, 400 and 300; with a shift of 100 that makes 400 - 100 =
// 300. The result is at least the media duration.
int64_t Track::PresentedDuration() const {
  int64_t decode = 0, end = 0;
  for (size_t i = 0; i < compositionOffsets.size(); i++) {
    const int64_t d = constantDuration != 0 ? constantDuration : i < sampleDurations.size() ? sampleDurations[i] : 0;
    end = std::max(end, decode + compositionOffsets[i] + d);
    decode += d;
  }
  return std::max(duration, end - compositionShift);
}

// Lengthens the empty edit ahead of the media's edit by delay, which is in the movie's time scale,
// and creates one if there is none. A created one moves the media's edit to entry 1 without its
// segment and media time, so WriteToAtoms has to write both afterwards.
void Track::HoldBack(Atom& elst, bool wide, int64_t delay) {
  const int64_t size = wide ? 20 : 12;
  if (editEntry == 0) {
    // An empty edit goes before the media's; the edits after that one are dropped anyway.
    const int32_t rate = elst.ReadInt(8 + size - 4);
    elst.ContentResize(8 + 2 * size);
    elst.WriteInt(2, 4);
    elst.WriteInt(rate, 8 + 2 * size - 4);
    if (wide) {
      elst.WriteInt64(0, 8);
      elst.WriteInt64(-1, 16);
    } else {
      elst.WriteInt(0, 8);
      elst.WriteInt(-1, 12);
    }
    // A rate of 1.0 as a fixed-point number with 16 fraction bits.
    elst.WriteInt(1 << 16, 8 + size - 4);
    editEntry = 1;
  }
  // GetEdit puts editEntry on the first edit that shows media, so the entry just before it is an
  // empty one and can take the extra time.
  const int64_t at = 8 + int64_t(editEntry - 1) * size;
  if (wide)
    elst.WriteInt64(elst.ReadInt64(at) + delay, at);
  else
    elst.WriteInt(static_cast<int32_t>(std::min<int64_t>(elst.ReadUInt(at) + delay, 0xFFFFFFFFLL)), at);
  editDelay += delay;
}

// The media time at which showing starts: the composition shift for rebuilt pictures, and for
// sound the reference's start less editTrim, held between 0 and the duration so that ShownDuration
// cannot become negative.
int64_t Track::EditStart() const {
  return !compositionOffsets.empty() ? compositionShift
         : handlerType == "soun"     ? std::min<int64_t>(std::max<int64_t>(0, editMediaTime - editTrim), duration)
                                     : 0;
}

// Sound loses what lies before its edit start: 10240 ticks that start at 1024 show 9216.
int64_t Track::ShownDuration() const {
  return handlerType == "soun" ? duration - EditStart() : PresentedDuration();
}

// Measures the peak over windows laid end to end, each opening at a sample, not over a sliding
// second. At a time scale of 1000, four samples of 500 ticks with 1000, 3000, 1000 and 1000 bytes
// fill windows of 32000 and 16000 bits: the peak is 32000, the average 24000 and the largest
// sample 3000.
BitRates Track::SampleBitRates() const {
  BitRates rates;
  const int64_t n = defaultSize != 0 ? std::max(sampleCount, 0) : static_cast<int64_t>(sampleSizes.size());
  if (n == 0 || duration <= 0 || timeScale <= 0) return rates;
  // Bits of the samples that start within one second of the first of them.
  int64_t start = 0, decode = 0, bits = 0, peak = 0, total = 0, largest = 0;
  for (int64_t i = 0; i < n; i++) {
    if (decode - start >= timeScale) {
      peak = std::max(peak, bits);
      bits = 0;
      start = decode;
    }
    const int64_t size = defaultSize != 0 ? BytesPerSample() : std::max(sampleSizes[static_cast<size_t>(i)], 0);
    bits += 8 * size;
    total += size;
    largest = std::max(largest, size);
    const size_t at = static_cast<size_t>(i);
    decode += constantDuration != 0 ? constantDuration : at < sampleDurations.size() ? sampleDurations[at] : 0;
  }
  const int64_t average = static_cast<int64_t>(static_cast<__int128>(total) * 8 * timeScale / duration);
  // The last window is still open here and has to be counted too. Including the average keeps the
  // peak from falling below it in a track shorter than a second, where 1000 bytes in half a second
  // are 8000 bits but an average of 16000.
  peak = std::max({peak, bits, average});
  rates.average = static_cast<uint32_t>(std::min<int64_t>(average, 0xFFFFFFFFLL));
  rates.peak = static_cast<uint32_t>(std::min<int64_t>(peak, 0xFFFFFFFFLL));
  rates.largest = static_cast<uint32_t>(std::min<int64_t>(largest, 0xFFFFFFFFLL));
  return rates;
}

// Stores the rebuilt tables, the edit list and the media duration in the trak box, and does
// nothing without one. The track header's duration is not set here. movieTimeScale is the unit of
// the edit list's segment durations, while its media times stay in the track's own scale.
void Track::WriteToAtoms(int32_t movieTimeScale) {
  if (!trak) return;
  // Without an stss box every sample counts as a sync sample, so a table left from the reference
  // would describe samples that are gone.
  if (keyframes.empty()) trak->Prune("stss");
  SaveSampleTimes();
  SaveKeyframes();
  SaveSampleSizes();
  SaveSampleGroups();
  SaveSampleToChunk();
  SaveChunkOffsets();
  SaveCompositionOffsets();

  auto elst = trak->AtomByName("elst");
  if (!elst && passedOverDelay > 0) {
    // No edits show the media from its start; the empty edit needs a list whose one media edit
    // shows the same (the first picture still after its composition offset).
    elst = NewAtom("elst", {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0});
    auto edts = NewAtom("edts");
    edts->children.push_back(elst);
    auto at = trak->children.begin();
    while (at != trak->children.end() && !(*at)->Is("tkhd")) ++at;
    // The new edts box goes right behind tkhd, or first where there is no tkhd.
    trak->children.insert(at == trak->children.end() ? trak->children.begin() : at + 1, edts);
    editEntry = 0;
    // The new edit starts at EditStart and so cuts away time that was waited out before. Adding it
    // to the delay keeps the first picture in its place: a shift of 1000 and 2000 ticks passed
    // over make an empty edit of 3000.
    passedOverDelay += EditStart();
  }
  if (elst && elst->ContentSize() >= 8) {
    // Edits that the box counts but does not hold are none.
    const int64_t held = (elst->ContentSize() - 8) / (elst->ReadUInt8(0) == 1 ? 20 : 12);
    if (elst->ReadUInt(4) > held) elst->WriteInt(static_cast<int32_t>(held), 4);
  }
  // A list without entries is left alone: it has no media edit to correct.
  if (elst && elst->ContentSize() >= 8 && elst->ReadUInt(4) > 0) {
    // The fraction of the last second is kept: the edit spans the whole media, to the end of the
    // last picture shown. Rebuilt pictures start at their composition shift; sound keeps the
    // reference's priming, which players skip.
    int64_t start = EditStart();
    int64_t segment = RescaleUp(ShownDuration(), timeScale, movieTimeScale);
    // The media's edit spans the rebuilt media; empty edits before it keep their delay, and the
    // edits after it, which would show the media again, go. Times past 32 bits widen the list.
    const int64_t delay = passedOverDelay > 0 ? RescaleUp(passedOverDelay, timeScale, movieTimeScale) : 0;
    // Widening has to come before HoldBack and the writes below, which all work with one entry
    // size; the version is read again after it.
    if (elst->ReadUInt8(0) != 1 && (segment > 0xFFFFFFFFLL || editDelay + delay > 0xFFFFFFFFLL)) WidenEdits(*elst);
    const bool wide = elst->ReadUInt8(0) == 1;
    if (passedOverDelay > 0) {
      HoldBack(*elst, wide, delay);
      // Reset once it is in the list, so that writing the track again does not add the delay
      // twice.
      passedOverDelay = 0;
    }
    // Computed after HoldBack, which may have moved the media's edit from entry 0 to entry 1, in a
    // narrow list from offset 8 to 20.
    const int64_t at = 8 + int64_t(editEntry) * (wide ? 20 : 12);
    if (wide) {
      elst->WriteInt64(segment, at);
      elst->WriteInt64(start, at + 8);
    } else {
      elst->WriteInt(static_cast<int32_t>(std::min<int64_t>(segment, 0xFFFFFFFFLL)), at);
      elst->WriteInt(static_cast<int32_t>(start), at + 4);
    }
    // Cuts the list behind the media's edit: with that edit first in a narrow list of three, the
    // count becomes 1 and the content 20 bytes.
    if (elst->ReadUInt(4) > uint32_t(editEntry) + 1) {
      elst->WriteInt(editEntry + 1, 4);
      elst->ContentResize(at + (wide ? 20 : 12));
    }
  }
  auto mdhd = trak->AtomByName("mdhd");
  if (mdhd)
    SetHeaderDuration(*mdhd, duration);
  else
    LOG(3) << "Missing mdhd box (media header).\n";
}

namespace {
// Returns null where the track has no such box; the callers then leave that table out.
std::shared_ptr<Atom> Resized(const std::shared_ptr<Atom>& trak, const char* type, int64_t length) {
  auto box = trak->AtomByName(type);
  if (!box) return nullptr;
  box->ContentResize(length);
  return box;
}

// Runs of equal values, each (count, value): one table entry a run.
using Runs = std::vector<std::pair<int32_t, int32_t>>;
// Values 512, 512, 256 become the runs (2, 512) and (1, 256); no values give no runs.
Runs RunsOf(const std::vector<int32_t>& values) {
  Runs runs;
  for (int32_t v : values) {
    if (runs.empty() || runs.back().second != v) runs.push_back({0, v});
    runs.back().first++;
  }
  return runs;
}

// Writes the runs as the box's table behind its version, flags and entry count.
void WriteRuns(Atom& box, const Runs& runs) {
  // Eight bytes of head and eight per run, a layout that stts and ctts share, so three runs take
  // 32 bytes. The version word is not written here.
  const int64_t e = static_cast<int64_t>(runs.size());
  box.ContentResize(8 + 8 * e);
  box.WriteInt(static_cast<int32_t>(e), 4);
  for (int64_t i = 0; i < e; i++) {
    box.WriteInt(runs[i].first, 8 + 8 * i);
    box.WriteInt(runs[i].second, 12 + 8 * i);
  }
}
}  // namespace

void Track::SaveSampleTimes() {
  auto stts = trak->AtomByName("stts");
  if (!stts) return;
  WriteRuns(*stts, constantDuration != 0 ? Runs{{sampleCount, constantDuration}} : RunsOf(sampleDurations));
}

void Track::SaveKeyframes() {
  if (keyframes.empty()) return;
  int64_t k = static_cast<int64_t>(keyframes.size());
  auto stbl = trak->AtomByName("stbl");
  // The table is added only if some sample is not a sync sample. Where all of them are, its
  // absence already says so.
  if (!trak->AtomByName("stss") && stbl && keyframes.size() < packetOffsets.size()) {
    // A reference whose samples are all sync samples has no table of them; these are not.
    auto at = stbl->children.begin();
    while (at != stbl->children.end() && !(*at)->Is("stsc") && !(*at)->Is("stsz")) ++at;
    stbl->children.insert(at, NewAtom("stss"));
  }
  auto stss = Resized(trak, "stss", 8 + 4 * k);
  if (!stss) return;
  stss->WriteInt(static_cast<int32_t>(k), 4);
  // keyframes counts samples from 0 and the box counts from 1.
  for (int64_t i = 0; i < k; i++) stss->WriteInt(keyframes[i] + 1, 8 + 4 * i);
}

void Track::SaveSampleSizes() {
  int64_t n = static_cast<int64_t>(sampleSizes.size());
  auto stsz = Resized(trak, "stsz", 12 + 4 * n);
  if (!stsz) return;
  stsz->WriteInt(defaultSize, 4);
  // With one size for all, the count is sampleCount; otherwise the size field is 0 and the count
  // is the length of the table that follows.
  if (defaultSize != 0) {
    stsz->WriteInt(sampleCount, 8);
    return;
  }
  stsz->WriteInt(static_cast<int32_t>(n), 8);
  for (int64_t i = 0; i < n; i++) stsz->WriteInt(sampleSizes[i], 12 + 4 * i);
}

void Track::SaveSampleGroups() {
  // The reference's sample groups map its own samples: a group of every sample (the sound's
  // priming roll) maps every rebuilt one, and groupings of single samples go.
  const int64_t n = defaultSize != 0 ? sampleCount : static_cast<int64_t>(sampleSizes.size());
  const auto groups = trak->AtomsByName("sbgp");
  // Offset of the entry count: version 1 of the box has a grouping parameter of four more bytes
  // ahead of it.
  auto runsAt = [](Atom& sbgp) -> int64_t { return sbgp.ReadUInt8(0) == 1 ? 12 : 8; };
  // A box qualifies if its content ends after exactly one run: four bytes of count and eight of
  // run. One box that does not qualify removes all of them.
  bool whole = n > 0;
  for (const auto& g : groups)
    whole = whole && g->ContentSize() == runsAt(*g) + 12 && g->ReadUInt(runsAt(*g)) == 1;
  if (!whole) {
    trak->Prune("sbgp");
    return;
  }
  // Only the run's sample count changes; the group number behind it stays.
  for (const auto& g : groups) g->WriteInt(static_cast<int32_t>(n), runsAt(*g) + 4);
}

void Track::SaveSampleToChunk() {
  struct Entry {
    int32_t firstChunk, samples;
  };
  std::vector<Entry> entries;
  if (defaultSize == 0) {
    // Samples with their own sizes are written as one chunk each, so a single entry covers them
    // all. SaveChunkOffsets matches this with one offset per packet.
    entries.push_back({1, 1});
  } else {
    // Samples per chunk from each packet's bytes, with the same unit the scan counted in.
    int64_t unit = std::max<int64_t>(BytesPerSample(), 1);
    int32_t chunk = 0;
    for (size_t i = 0; i < packetSizes.size(); i++) {
      // SaveChunkOffsets skips the same chunks. The two have to agree, or the chunk numbers here
      // would point at the wrong offsets.
      if (HoldsNoSample(i)) continue;
      chunk++;
      // Packets of 4096, 4096 and 2048 bytes with a unit of 4 hold 1024, 1024 and 512 samples and
      // give the entries (1, 1024) and (3, 512). Bytes short of a whole sample are not counted.
      int32_t samples = static_cast<int32_t>(static_cast<uint32_t>(packetSizes[i]) / unit);
      if (entries.empty() || entries.back().samples != samples) entries.push_back({chunk, samples});
    }
    if (entries.empty()) entries.push_back({1, samplesPerChunk > 0 ? samplesPerChunk : 1});
  }
  if (packetOffsets.empty() && packetSizes.empty()) entries.clear();
  auto stsc = Resized(trak, "stsc", 8 + 12 * int64_t(entries.size()));
  if (!stsc) return;
  stsc->WriteInt(static_cast<int32_t>(entries.size()), 4);
  for (size_t i = 0; i < entries.size(); i++) {
    stsc->WriteInt(entries[i].firstChunk, 8 + 12 * int64_t(i));
    stsc->WriteInt(entries[i].samples, 12 + 12 * int64_t(i));
    // All chunks refer to the first sample description.
    stsc->WriteInt(1, 16 + 12 * int64_t(i));
  }
}

void Track::SaveCompositionOffsets() {
  if (compositionOffsets.empty()) return;
  auto stbl = trak->AtomByName("stbl");
  if (!stbl) return;
  auto ctts = trak->AtomByName("ctts");
  if (!ctts) {
    ctts = NewAtom("ctts");
    // Beside the decode times, where readers expect it.
    auto at = stbl->children.begin();
    while (at != stbl->children.end() && !(*at)->Is("stts")) ++at;
    stbl->children.insert(at == stbl->children.end() ? at : at + 1, ctts);
  }
  WriteRuns(*ctts, RunsOf(compositionOffsets));
  // Version 0 makes readers take the offsets as unsigned, so compositionOffsets must not hold
  // negative values here.
  ctts->WriteInt(0, 0);
}

// Offsets are written in 64 bits whatever the reference used, so that positions from 4 GiB up fit;
// a 32-bit table is removed and replaced.
void Track::SaveChunkOffsets() {
  auto stco = trak->AtomByName("stco");
  // A reference without chunk offsets gets them too: the rebuilt samples cannot be found without.
  if (stco || !trak->AtomByName("co64")) {
    auto stbl = trak->AtomByName("stbl");
    if (stco) trak->Prune("stco");
    if (stbl) {
      // The eight zero bytes are the version word and an entry count of 0; the box is sized and
      // filled below.
      stbl->children.push_back(NewAtom("co64", std::vector<uint8_t>(8, 0)));
    }
  }
  std::vector<int64_t> offsets;
  offsets.reserve(packetOffsets.size());
  for (size_t i = 0; i < packetOffsets.size(); i++)
    if (!HoldsNoSample(i)) offsets.push_back(packetOffsets[i]);
  int64_t m = static_cast<int64_t>(offsets.size());
  auto co64 = Resized(trak, "co64", 8 + 8 * m);
  if (!co64) return;
  co64->WriteInt(static_cast<int32_t>(m), 4);
  for (int64_t i = 0; i < m; i++) co64->WriteInt64(offsets[static_cast<size_t>(i)], 8 + 8 * i);
}

// True for a chunk shorter than one sample, such as 3 bytes where a sample takes 4. With a size
// table it is false, so samples of size 0 keep their chunks.
bool Track::HoldsNoSample(size_t chunk) const {
  return defaultSize != 0 && chunk < packetSizes.size() &&
         int64_t(static_cast<uint32_t>(packetSizes[chunk])) < std::max<int64_t>(BytesPerSample(), 1);
}

// The longest chunk in media ticks: eight samples of 1024 last 8192. The inner loop runs only for
// varying durations and stops where the table ends. It needs the sample ranges that
// GetSampleToChunk sets.
int64_t Track::LongestChunk() const {
  int64_t longest = 0;
  for (const ChunkEntry& chunk : chunks) {
    int64_t length = int64_t(constantDuration) * std::max(chunk.sampleCount, 0);
    for (int32_t i = 0; constantDuration == 0 && i < chunk.sampleCount; i++) {
      const int64_t s = int64_t(chunk.firstSample) + i;
      if (s < 0 || s >= static_cast<int64_t>(sampleDurations.size())) break;
      length += sampleDurations[static_cast<size_t>(s)];
    }
    longest = std::max(longest, length);
  }
  return longest;
}

// Estimates the longest time between sync samples from the average sample duration. Sync samples
// 1, 31 and 61 of 100 leave gaps of 30, 30 and 40, so a duration of 100000 gives 40000. Without an
// stss box the result is 0.
int64_t Track::LongestSyncGap(const Atom& trak, int64_t duration) {
  auto stss = trak.AtomByName("stss");
  auto stsz = trak.AtomByName("stsz");
  const int64_t samples = stsz && stsz->ContentSize() >= 12 ? stsz->ReadUInt(8) : 0;
  if (!stss || stss->ContentSize() < 8 || samples <= 0) return 0;
  const int64_t count = std::min<int64_t>(stss->ReadUInt(4), (stss->ContentSize() - 8) / 4);
  int64_t previous = 1, gap = 0;
  for (int64_t i = 0; i < count; i++) {
    const int64_t sync = stss->ReadUInt(8 + 4 * i);
    gap = std::max(gap, sync - previous);
    previous = sync;
  }
  // The stretch from the last sync sample to the end counts as a gap too; samples + 1 stands for
  // the sample behind the last.
  gap = std::max(gap, samples + 1 - previous);
  return static_cast<int64_t>(static_cast<double>(duration) * static_cast<double>(gap) / samples);
}

// Counts the samples directly behind sample that are shown before it, looking no further than end.
// If sample shows at 5000 and the next ones at 3000, 4000 and 8000, the result is 2. Both indexes
// count from 0.
int64_t Track::LeadingPictures(const Atom& trak, int64_t sample, int64_t end) const {
  auto ctts = trak.AtomByName("ctts");
  if (!ctts || ctts->ContentSize() < 8 || sample < 0 || end <= sample) return 0;
  // Composition times of the samples from `sample` on.
  const std::vector<int64_t> offsets = CompositionOffsetsOf(*ctts, end);
  std::vector<int64_t> shown;
  int64_t decode = 0;
  for (size_t i = 0; i < offsets.size(); i++) {
    if (static_cast<int64_t>(i) >= sample) shown.push_back(decode + offsets[i]);
    // Decode times add up from the track's first sample, so the samples ahead of the wanted one
    // are walked too.
    decode += constantDuration != 0 ? constantDuration : i < sampleDurations.size() ? sampleDurations[i] : 0;
  }
  size_t leading = 0;
  while (leading + 1 < shown.size() && shown[leading + 1] < shown.front()) leading++;
  return static_cast<int64_t>(leading);
}

// Returns the number of samples from one sync sample to the next where it is regular, else 0. The
// first interval may be shorter and is then stored in first: sync samples 1, 29, 59, 89 return 30
// with first 28. If all intervals are equal, first stays 0.
int64_t Track::SyncInterval(const Atom& trak, int64_t* first) const {
  *first = 0;
  auto stss = trak.AtomByName("stss");
  if (!stss || stss->ContentSize() < 8) return 0;
  const int64_t count = std::min<int64_t>(stss->ReadUInt(4), (stss->ContentSize() - 8) / 4);
  if (count < 3) return 0;
  const int64_t lead = int64_t(stss->ReadUInt(12)) - int64_t(stss->ReadUInt(8));
  const int64_t interval = int64_t(stss->ReadUInt(16)) - int64_t(stss->ReadUInt(12));
  // Starts at the fourth sync sample, since the second and third set the interval; a single
  // deviation ends in 0.
  for (int64_t i = 3; i < count; i++)
    if (int64_t(stss->ReadUInt(8 + 4 * i)) - int64_t(stss->ReadUInt(4 + 4 * i)) != interval) return 0;
  // An interval of 1 means that neighbouring samples are all sync samples, which gives no pattern
  // to use.
  if (interval < 2) return 0;
  if (lead == interval) return interval;
  if (lead < 1 || lead > interval) return 0;
  // Of three, the first interval is the other's but for the second sync sample's leading pictures.
  const int64_t second = int64_t(stss->ReadUInt(12)) - 1, third = int64_t(stss->ReadUInt(16)) - 1;
  // Three sync samples leave one interval with nothing to confirm it, so a shorter first one has
  // to be explained: with 1, 29 and 59 the difference of 30 - 28 is accepted only if two leading
  // pictures follow the second sync sample.
  if (count < 4 && lead + LeadingPictures(trak, second, third) != interval) return 0;
  *first = lead;
  return interval;
}

}  // namespace mp4repair
}  // namespace zor
