#include "fragments.h"

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

#include "atom.h"
#include "llog.h"
#include "track.h"

namespace zor {
namespace mp4repair {
namespace {

using Defaults = FragmentDefaults;

struct FragmentSample {
  uint32_t duration, size;
  bool sync;
  int32_t composition = 0;  // composition offset (signed in a version 1 run)
};

struct FragmentChunk {
  int64_t offset;
  std::vector<FragmentSample> samples;
  int64_t decode = -1;  // decode time of the first sample, -1 without the fragment's base decode time
};

// Bounded reads of a box's content: 0 past its end.
struct Reader {
  Atom& box;
  int64_t at = 0;
  bool ok = true;
  uint32_t U32() {
    if (at + 4 > box.ContentSize()) {
      ok = false;
      return 0;
    }
    uint32_t v = box.ReadUInt(at);
    at += 4;
    return v;
  }
  uint64_t U64() {
    uint64_t high = U32();
    return (high << 32) | U32();
  }
};

bool NonSync(uint32_t flags) { return (flags & 0x10000) != 0; }

void Put32(std::vector<uint8_t>* v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v->push_back(uint8_t(x >> s));
}

void SetTable(Atom& stbl, const char* type, std::vector<uint8_t> content) {
  for (auto& child : stbl.children)
    if (child->Is(type)) {
      child->content = std::move(content);
      return;
    }
  stbl.children.push_back(NewAtom(type, std::move(content)));
}

void WriteTables(Atom& stbl, const std::vector<FragmentChunk>& chunks) {
  std::vector<std::pair<uint32_t, uint32_t>> times;  // count, delta
  std::vector<uint8_t> sizes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, sync = {0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::pair<uint32_t, uint32_t>> perChunk;  // first chunk, samples
  uint32_t count = 0, syncCount = 0;
  bool allSync = true;
  bool wide = false;
  std::vector<std::pair<uint32_t, int32_t>> offsets;  // count, composition offset
  bool reordered = false, negative = false;
  for (size_t c = 0; c < chunks.size(); c++) {
    uint32_t n = static_cast<uint32_t>(chunks[c].samples.size());
    if (perChunk.empty() || perChunk.back().second != n) perChunk.push_back({uint32_t(c + 1), n});
    wide = wide || chunks[c].offset > 0xFFFFFFFFLL;
    for (const FragmentSample& s : chunks[c].samples) {
      count++;
      if (!times.empty() && times.back().second == s.duration)
        times.back().first++;
      else
        times.push_back({1, s.duration});
      Put32(&sizes, s.size);
      if (!offsets.empty() && offsets.back().second == s.composition)
        offsets.back().first++;
      else
        offsets.push_back({1, s.composition});
      reordered = reordered || s.composition != 0;
      negative = negative || s.composition < 0;
      if (s.sync) {
        Put32(&sync, count);
        syncCount++;
      } else {
        allSync = false;
      }
    }
  }
  std::vector<uint8_t> stts = {0, 0, 0, 0};
  Put32(&stts, static_cast<uint32_t>(times.size()));
  for (auto& t : times) {
    Put32(&stts, t.first);
    Put32(&stts, t.second);
  }
  for (int i = 0; i < 4; i++) sizes[8 + i] = uint8_t(count >> (24 - 8 * i));
  std::vector<uint8_t> stsc = {0, 0, 0, 0};
  Put32(&stsc, static_cast<uint32_t>(perChunk.size()));
  for (auto& e : perChunk) {
    Put32(&stsc, e.first);
    Put32(&stsc, e.second);
    Put32(&stsc, 1);
  }
  std::vector<uint8_t> chunkOffsets = {0, 0, 0, 0};
  Put32(&chunkOffsets, static_cast<uint32_t>(chunks.size()));
  for (const FragmentChunk& c : chunks) {
    if (wide) Put32(&chunkOffsets, static_cast<uint32_t>(c.offset >> 32));
    Put32(&chunkOffsets, static_cast<uint32_t>(c.offset));
  }
  // The runs' composition offsets: when the pictures show (reordered ones later than decoded).
  if (reordered) {
    std::vector<uint8_t> ctts = {uint8_t(negative ? 1 : 0), 0, 0, 0};
    Put32(&ctts, static_cast<uint32_t>(offsets.size()));
    for (auto& o : offsets) {
      Put32(&ctts, o.first);
      Put32(&ctts, static_cast<uint32_t>(o.second));
    }
    SetTable(stbl, "ctts", std::move(ctts));
  }
  SetTable(stbl, "stts", std::move(stts));
  SetTable(stbl, "stsz", std::move(sizes));
  SetTable(stbl, "stsc", std::move(stsc));
  stbl.Prune(wide ? "stco" : "co64");
  SetTable(stbl, wide ? "co64" : "stco", std::move(chunkOffsets));
  if (allSync) {
    stbl.Prune("stss");
  } else {
    for (int i = 0; i < 4; i++) sync[4 + i] = uint8_t(syncCount >> (24 - 8 * i));
    SetTable(stbl, "stss", std::move(sync));
  }
}

// Samples taken so far, by track ID.
using SampleCounts = std::map<uint32_t, int64_t>;

// The chunks (one per track run) of one movie fragment, appended per track ID. A run's samples
// hold bytes and end inside the file: a run's count alone can name billions of them. A track
// takes no more than one sample past the bound on a track's samples (`taken` counts them across
// fragments), however many the runs of each fragment claim.
// `shift` moves the base data offsets the fragment states; `firstBase` (optional) takes the first of them,
// -1 without one.
void ReadFragment(Atom& moof, const TrackDefaults& trex, int64_t fileSize,
                  std::map<uint32_t, std::vector<FragmentChunk>>* chunks, SampleCounts* taken, int64_t shift = 0,
                  int64_t* firstBase = nullptr) {
  if (firstBase) *firstBase = -1;
  int64_t dataEnd = moof.start;  // where the previous track fragment's data ended
  for (auto& traf : moof.children) {
    if (!traf->Is("traf")) continue;
    auto tfhd = traf->AtomByName("tfhd");
    if (!tfhd) continue;
    Reader h{*tfhd};
    uint32_t flags = h.U32() & 0xFFFFFF;
    uint32_t id = h.U32();
    auto known = trex.find(id);
    Defaults d = known != trex.end() ? known->second : Defaults();
    int64_t base = (flags & 0x20000) ? moof.start : dataEnd;
    if (flags & 0x1) {
      base = static_cast<int64_t>(h.U64());
      if (firstBase && *firstBase < 0 && h.ok) *firstBase = base;
      base += shift;
    }
    if (flags & 0x2) h.U32();
    if (flags & 0x8) d.duration = h.U32();
    if (flags & 0x10) d.size = h.U32();
    if (flags & 0x20) d.flags = h.U32();
    if (!h.ok) continue;
    int64_t decode = -1;
    if (auto tfdt = traf->AtomByName("tfdt")) {
      Reader r{*tfdt};
      const bool wide = (r.U32() >> 24) == 1;
      const uint64_t stated = wide ? r.U64() : r.U32();
      if (r.ok && stated <= uint64_t(INT64_MAX / 2)) decode = static_cast<int64_t>(stated);
    }
    // A run without its own data offset goes on where the run before it ended.
    int64_t runEnd = base;
    int64_t& held = (*taken)[id];
    for (auto& trun : traf->children) {
      if (!trun->Is("trun")) continue;
      Reader t{*trun};
      uint32_t tflags = t.U32() & 0xFFFFFF;
      uint32_t count = t.U32();
      int64_t offset = (tflags & 0x1) ? base + static_cast<int32_t>(t.U32()) : runEnd;
      uint32_t firstFlags = (tflags & 0x4) ? t.U32() : d.flags;
      FragmentChunk chunk{offset, {}, decode};
      int64_t at = offset;
      for (uint32_t i = 0; i < count && t.ok && held <= kMaxTrackSamples; i++) {
        FragmentSample s{d.duration, d.size, false};
        uint32_t sflags = i == 0 ? firstFlags : d.flags;
        if (tflags & 0x100) s.duration = t.U32();
        if (tflags & 0x200) s.size = t.U32();
        if (tflags & 0x400) sflags = t.U32();
        if (tflags & 0x800) s.composition = static_cast<int32_t>(t.U32());
        if (!t.ok || s.size == 0 || at + s.size > fileSize) break;
        s.sync = !NonSync(sflags);
        chunk.samples.push_back(s);
        held++;
        at += s.size;
        if (decode >= 0) decode += s.duration;
      }
      runEnd = dataEnd = at;
      // Samples the run lists but that were not read leave the later runs' decode times unknown.
      if (chunk.samples.size() < count) decode = -1;
      if (!chunk.samples.empty()) (*chunks)[id].push_back(std::move(chunk));
    }
  }
}

}  // namespace

uint32_t TrackIdOf(Atom& trak) {
  auto tkhd = trak.AtomByName("tkhd");
  if (!tkhd || tkhd->ContentSize() < 24) return 0;
  return tkhd->ReadUInt(tkhd->ReadUInt8(0) == 1 ? 20 : 12);
}

TrackDefaults DefaultsOf(Atom& moov) {
  TrackDefaults trex;
  auto mvex = moov.AtomByName("mvex");
  if (!mvex) return trex;
  for (auto& box : mvex->AtomsByName("trex")) {
    Reader r{*box};
    r.U32();
    uint32_t id = r.U32();
    r.U32();  // sample description index
    Defaults d;
    d.duration = r.U32();
    d.size = r.U32();
    d.flags = r.U32();
    if (r.ok) trex[id] = d;
  }
  return trex;
}

namespace {

std::map<uint32_t, std::vector<FragmentChunk>> FragmentChunks(Atom& moof, const TrackDefaults& defaults,
                                                               int64_t fileSize, int64_t dataBegin, int64_t dataEnd) {
  std::map<uint32_t, std::vector<FragmentChunk>> chunks;
  int64_t firstBase = -1;
  SampleCounts taken;
  ReadFragment(moof, defaults, fileSize, &chunks, &taken, 0, &firstBase);
  if (dataBegin < 0 || firstBase < 0 || firstBase == moof.start) return chunks;
  // The data in front of the box lost bytes (or gained some): a base stated as the box's own
  // position, once moved to where the box is, puts the samples where they lie, from the start of
  // the media data box behind it to no further than its end.
  auto extent = [](const std::map<uint32_t, std::vector<FragmentChunk>>& all, int64_t* begin, int64_t* end) {
    size_t count = 0;
    *begin = INT64_MAX;
    *end = 0;
    for (const auto& track : all)
      for (const FragmentChunk& c : track.second) {
        int64_t at = c.offset;
        for (const FragmentSample& s : c.samples) at += s.size;
        *begin = std::min(*begin, c.offset);
        *end = std::max(*end, at);
        count += c.samples.size();
      }
    return count;
  };
  int64_t begin, end;
  const size_t stated = extent(chunks, &begin, &end);
  if (stated > 0 && begin == dataBegin && end <= dataEnd) return chunks;
  std::map<uint32_t, std::vector<FragmentChunk>> moved;
  SampleCounts movedTaken;
  ReadFragment(moof, defaults, fileSize, &moved, &movedTaken, moof.start - firstBase);
  const size_t kept = extent(moved, &begin, &end);
  if (kept >= stated && kept > 0 && begin == dataBegin && end <= dataEnd) return moved;
  return chunks;
}

}  // namespace

std::map<uint32_t, std::vector<FragmentTime>> FragmentTimes(Atom& moof, const TrackDefaults& defaults,
                                                             int64_t fileSize, int64_t dataBegin, int64_t dataEnd) {
  std::map<uint32_t, std::vector<FragmentChunk>> chunks = FragmentChunks(moof, defaults, fileSize, dataBegin, dataEnd);
  std::map<uint32_t, std::vector<FragmentTime>> times;
  for (auto& track : chunks)
    for (const FragmentChunk& chunk : track.second) {
      int64_t at = chunk.offset, decode = chunk.decode;
      for (const FragmentSample& s : chunk.samples) {
        times[track.first].push_back({at, s.duration, s.size, decode});
        at += s.size;
        if (decode >= 0) decode += s.duration;
      }
    }
  return times;
}

int64_t TablesFromFragments(Atom& root, int64_t fileSize) {
  auto moov = root.AtomByName("moov");
  auto mvex = moov ? moov->AtomByName("mvex") : nullptr;
  if (!mvex) return 0;
  TrackDefaults trex = DefaultsOf(*moov);
  std::map<uint32_t, std::vector<FragmentChunk>> chunks;
  SampleCounts taken;
  for (auto& moof : root.children)
    if (moof->Is("moof")) ReadFragment(*moof, trex, fileSize, &chunks, &taken);
  int64_t samples = 0;
  for (auto& trak : moov->AtomsByName("trak")) {
    auto stbl = trak->AtomByName("stbl");
    uint32_t id = TrackIdOf(*trak);
    if (!stbl || id == 0) continue;
    auto found = chunks.find(id);
    if (found == chunks.end()) continue;
    WriteTables(*stbl, found->second);
    for (auto& c : found->second) samples += static_cast<int64_t>(c.samples.size());
  }
  moov->Prune("mvex");
  LOG(1) << "Fragmented reference: " << samples << " samples taken from its movie fragments";
  return samples;
}

}  // namespace mp4repair
}  // namespace zor
