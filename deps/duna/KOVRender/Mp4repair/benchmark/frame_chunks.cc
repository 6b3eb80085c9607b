/*
 * Rewrites the sample tables of a movie's sound tracks so that each sample has its own chunk
 * entry. The file is read whole, its top-level boxes are stepped over to find the movie box, and
 * that box is parsed into a tree, changed and serialized again behind the untouched bytes in front
 * of it. Since the movie box is last, its growth moves no media data and the chunk offsets stay
 * true.
 */
#include "frame_chunks.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace mp4repair_benchmark {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t BE32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

uint64_t BE64(const uint8_t* p) { return (uint64_t(BE32(p)) << 32) | BE32(p + 4); }

void Put32(Bytes* b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b->push_back(uint8_t(v >> s));
}

void Put64(Bytes* b, uint64_t v) {
  Put32(b, uint32_t(v >> 32));
  Put32(b, uint32_t(v));
}

// The header is not kept: Write() derives the size anew from the payload or the children.
struct Box {
  std::string type;
  Bytes payload;              // boxes with no children
  std::vector<Box> children;  // containers
  bool container = false;
};

// Boxes of other types are carried as opaque payload and copied byte for byte, even if they have
// children.
bool IsContainer(const std::string& type) {
  return type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl";
}

// The boxes in [from, to); false where a size runs past `to`.
bool Parse(const Bytes& data, size_t from, size_t to, std::vector<Box>* boxes) {
  while (from + 8 <= to) {
    uint64_t size = BE32(&data[from]);
    size_t header = 8;
    if (size == 1 && from + 16 <= to) {
      size = BE64(&data[from + 8]);
      header = 16;
    } else if (size == 0) {
      size = to - from;
    }
    // Comparing with the bytes left, rather than adding size to from, cannot overflow on a huge
    // 64-bit size. The lower bound makes each turn move forward.
    if (size < header || size > to - from) return false;
    Box box;
    box.type.assign(reinterpret_cast<const char*>(&data[from + 4]), 4);
    box.container = IsContainer(box.type);
    if (box.container) {
      if (!Parse(data, from + header, from + size, &box.children)) return false;
    } else {
      box.payload.assign(data.begin() + from + header, data.begin() + from + size);
    }
    boxes->push_back(std::move(box));
    from += size;
  }
  // One to seven bytes left over end the loop and fail here.
  return from == to;
}

// Children are serialized first because their total size goes in front of them. Each box gets an
// 8-byte header, also one that was read with 16.
void Write(const std::vector<Box>& boxes, Bytes* out) {
  for (const Box& box : boxes) {
    Bytes body;
    if (box.container) Write(box.children, &body);
    const Bytes& payload = box.container ? body : box.payload;
    Put32(out, uint32_t(payload.size() + 8));
    out->insert(out->end(), box.type.begin(), box.type.end());
    out->insert(out->end(), payload.begin(), payload.end());
  }
}

// The pointer leads into the vector, so it holds only until that vector changes.
Box* Child(std::vector<Box>& boxes, const char* type) {
  for (Box& box : boxes)
    if (box.type == type) return &box;
  return nullptr;
}

// Each sample of the table a chunk of its own.
bool OneSamplePerChunk(Box* stbl) {
  Box* stsz = Child(stbl->children, "stsz");
  Box* stsc = Child(stbl->children, "stsc");
  Box* stco = Child(stbl->children, "stco");
  Box* co64 = Child(stbl->children, "co64");
  Box* offsets = stco ? stco : co64;
  if (!stsz || !stsc || !offsets || stsz->payload.size() < 12 || stsc->payload.size() < 8 ||
      offsets->payload.size() < 8)
    return false;
  const Bytes& z = stsz->payload;
  const uint32_t fixed = BE32(&z[4]), samples = BE32(&z[8]);
  // The table of single sizes is present only when the common size is 0.
  if (!fixed && z.size() < 12 + 4 * size_t(samples)) return false;
  const Bytes& c = offsets->payload;
  const uint32_t chunks = BE32(&c[4]), width = stco ? 4 : 8;
  const Bytes& s = stsc->payload;
  const uint32_t entries = BE32(&s[4]);
  // Zero entries are refused because the first entry is read below without a further check.
  if (c.size() < 8 + width * size_t(chunks) || s.size() < 8 + 12 * size_t(entries) || entries == 0) return false;
  std::vector<uint64_t> positions;
  uint32_t entry = 0, sample = 0;
  // Chunks count from 1, and an entry holds from its first chunk up to that of the next entry.
  // With entries starting at chunk 1 (3 samples) and chunk 4 (2 samples), chunks 1 to 3 have three
  // samples each and later ones two.
  for (uint32_t chunk = 1; chunk <= chunks; chunk++) {
    while (entry + 1 < entries && BE32(&s[8 + 12 * (entry + 1)]) <= chunk) entry++;
    uint64_t at = width == 4 ? BE32(&c[8 + 4 * (chunk - 1)]) : BE64(&c[8 + 8 * (chunk - 1)]);
    for (uint32_t k = BE32(&s[8 + 12 * entry + 4]); k > 0 && sample < samples; k--, sample++) {
      positions.push_back(at);
      // Samples lie back to back in a chunk: one at 1000 with sizes 10, 20 and 30 gives the
      // positions 1000, 1010 and 1030.
      at += fixed ? fixed : BE32(&z[12 + 4 * size_t(sample)]);
    }
  }
  // Must be read before the payload is replaced, as s refers to that same payload. The first
  // entry's description then applies to all samples.
  const uint32_t description = BE32(&s[8 + 8]);
  stsc->payload.assign(4, 0);
  // A single entry from chunk 1 with one sample per chunk covers every chunk after it too.
  for (uint32_t v : {1u, 1u, 1u, description}) Put32(&stsc->payload, v);
  offsets->payload.assign(4, 0);
  Put32(&offsets->payload, uint32_t(positions.size()));
  for (uint64_t at : positions) width == 4 ? Put32(&offsets->payload, uint32_t(at)) : Put64(&offsets->payload, at);
  return true;
}

}  // namespace

bool WriteFramePerChunk(const std::string& in, const std::string& out) {
  std::ifstream file(in, std::ios::binary);
  const Bytes data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The bytes in front of the movie box stay as they are, and so do the offsets into them.
  size_t at = 0, moov = 0;
  while (at + 8 <= data.size()) {
    uint64_t size = BE32(&data[at]);
    if (size == 1 && at + 16 <= data.size()) size = BE64(&data[at + 8]);
    // Unlike in Parse(), size 0 is refused here. An input that could not be opened leaves data
    // empty and fails below with moov still 0.
    if (size < 8 || size > data.size() - at) return false;
    if (memcmp(&data[at + 4], "moov", 4) == 0) moov = at;
    at += size;
  }
  std::vector<Box> top;
  if (at != data.size() || moov == 0 || !Parse(data, moov, data.size(), &top) || top.size() != 1) return false;
  bool rewritten = false;
  for (Box& trak : top[0].children) {
    Box* mdia = trak.type == "trak" ? Child(trak.children, "mdia") : nullptr;
    Box* hdlr = mdia ? Child(mdia->children, "hdlr") : nullptr;
    Box* minf = mdia ? Child(mdia->children, "minf") : nullptr;
    Box* stbl = minf ? Child(minf->children, "stbl") : nullptr;
    // The handler type is at byte 8, behind version, flags and a reserved field. Tracks other than
    // sound keep their tables.
    if (!stbl || !hdlr || hdlr->payload.size() < 12 || memcmp(&hdlr->payload[8], "soun", 4) != 0) continue;
    if (!OneSamplePerChunk(stbl)) return false;
    rewritten = true;
  }
  Bytes result(data.begin(), data.begin() + moov);
  Write(top, &result);
  std::ofstream written(out, std::ios::binary | std::ios::trunc);
  written.write(reinterpret_cast<const char*>(result.data()), std::streamsize(result.size()));
  // Without a sound track the output is still written, but the result is false.
  return rewritten && written.good();
}

}  // namespace mp4repair_benchmark
