/*
 * Rewrites an MP4 file so that the same samples lie in it in another arrangement, chosen by the
 * fields of the layout. The moov becomes a tree of boxes, and each track's tables become a flat
 * list of samples with place, size and time. The samples are then grouped into new chunks and
 * appended to the output as media data. The tables in the tree are rebuilt from the offsets and
 * sizes noted on the way, and the tree is written behind the media data. Placing it there means
 * the chunk offsets are final when noted, whatever size the moov ends up with.
 */
#include "camera_layout.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "fixture.h"

namespace mp4repair_test {
namespace {

using fftest::ReadBe32;

struct Box {
  std::string type;
  std::vector<uint8_t> content;  // leaves only
  std::vector<std::shared_ptr<Box>> children;
};

// The boxes that are opened into children. Any other type, stsd included, stays raw bytes, so a
// box this code knows nothing about is written out again unchanged.
bool IsContainer(const std::string& type) {
  return type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl" || type == "edts" ||
         type == "dinf";
}

std::shared_ptr<Box> ParseBox(const std::vector<uint8_t>& data, const fftest::Box& at) {
  auto box = std::make_shared<Box>();
  box->type = at.type;
  uint64_t begin = at.offset + at.header, end = at.offset + at.size;
  if (IsContainer(at.type)) {
    for (const fftest::Box& child : fftest::ListBoxes(data, begin, end)) box->children.push_back(ParseBox(data, child));
  } else {
    box->content.assign(data.begin() + static_cast<std::ptrdiff_t>(begin), data.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return box;
}

// Appends the box with its children. The size is known only once the children are written, so 8
// bytes are reserved and the size is filled in last: a leaf of 12 content bytes gets 20. The start
// is kept as an index because a pointer would not survive the vector growing.
void Serialise(const Box& box, std::vector<uint8_t>* out) {
  size_t start = out->size();
  out->resize(start + 8);
  memcpy(out->data() + start + 4, box.type.data(), 4);
  out->insert(out->end(), box.content.begin(), box.content.end());
  for (auto& child : box.children) Serialise(*child, out);
  fftest::WriteBe32(out->data() + start, static_cast<uint32_t>(out->size() - start));
}

// Searches depth first and returns the first match, or null when there is none. The box it starts
// from is not itself compared.
std::shared_ptr<Box> Find(const std::shared_ptr<Box>& box, const std::string& type) {
  for (auto& child : box->children) {
    if (child->type == type) return child;
    if (auto found = Find(child, type)) return found;
  }
  return nullptr;
}

void Put32(std::vector<uint8_t>* v, uint32_t x) { fftest::PutBe32(v, x); }

struct Sample {
  uint64_t offset, size;
  double time;  // seconds
};

struct TrackTables {
  // Shared with the moov tree, so changes made through it appear when the tree is written out.
  std::shared_ptr<Box> trak;
  // Zero means that the stsz lists a size for each sample.
  uint32_t fixedSize = 0;  // stsz default size
  std::vector<Sample> samples;
};

// Every sample's place, size and decode time, from the track's tables.
bool ReadTables(const std::shared_ptr<Box>& trak, TrackTables* t, std::string* error) {
  auto stsz = Find(trak, "stsz"), stsc = Find(trak, "stsc"), stts = Find(trak, "stts"), mdhd = Find(trak, "mdhd");
  auto stco = Find(trak, "stco"), co64 = Find(trak, "co64");
  // Either form of chunk offsets will do: stco with 32 bits or co64 with 64. When both are there,
  // stco is read.
  if (!stsz || !stsc || !stts || !mdhd || (!stco && !co64)) {
    *error = "missing sample tables";
    return false;
  }
  t->trak = trak;
  const uint8_t* z = stsz->content.data();
  t->fixedSize = ReadBe32(z + 4);
  uint32_t count = ReadBe32(z + 8);
  // Version 1 of mdhd has 64-bit creation and modification times, which puts the time scale at 4 +
  // 8 + 8 = 20. With the 32-bit times of version 0 it is at 4 + 4 + 4 = 12.
  uint32_t timeScale = ReadBe32(mdhd->content.data() + (mdhd->content[0] == 1 ? 20 : 12));
  std::vector<uint64_t> chunks;
  if (stco)
    for (uint32_t i = 0, n = ReadBe32(stco->content.data() + 4); i < n; i++)
      chunks.push_back(ReadBe32(stco->content.data() + 8 + 4 * i));
  else
    for (uint32_t i = 0, n = ReadBe32(co64->content.data() + 4); i < n; i++)
      chunks.push_back(fftest::ReadBe64(co64->content.data() + 8 + 8 * i));
  std::vector<double> times;
  uint64_t clock = 0;
  // Each entry is a run of samples with one duration. At a time scale of 1024, the runs (2, 512)
  // and (1, 1024) give the times 0, 0.5 and 1.
  for (uint32_t e = 0, n = ReadBe32(stts->content.data() + 4); e < n; e++) {
    uint32_t samples = ReadBe32(stts->content.data() + 8 + 8 * e), delta = ReadBe32(stts->content.data() + 12 + 8 * e);
    for (uint32_t k = 0; k < samples; k++, clock += delta) times.push_back(double(clock) / timeScale);
  }
  uint32_t entries = ReadBe32(stsc->content.data() + 4);
  uint32_t s = 0;
  for (uint32_t e = 0; e < entries; e++) {
    const uint8_t* p = stsc->content.data() + 8 + 12 * e;
    // Chunk numbers in stsc count from 1, the indexes here from 0.
    uint32_t first = ReadBe32(p) - 1, perChunk = ReadBe32(p + 4);
    // An entry holds up to the first chunk of the next entry, which is 12 bytes on; the last entry
    // holds to the end of the chunk list.
    uint32_t last = e + 1 < entries ? ReadBe32(p + 12) - 1 : static_cast<uint32_t>(chunks.size());
    for (uint32_t c = first; c < last && c < chunks.size(); c++) {
      uint64_t at = chunks[c];
      for (uint32_t k = 0; k < perChunk && s < count; k++, s++) {
        uint64_t size = t->fixedSize ? t->fixedSize : ReadBe32(z + 12 + 4 * s);
        // A sample past the end of the stts runs takes the last known time, or 0 when there are no
        // runs.
        t->samples.push_back(Sample{at, size, s < times.size() ? times[s] : times.empty() ? 0 : times.back()});
        at += size;
      }
    }
  }
  // Fewer samples than stsz counts means that the chunks ran out before the samples did.
  if (t->samples.size() != count) {
    *error = "sample tables disagree";
    return false;
  }
  return true;
}

// The units of a sample with 4-byte lengths, their lengths written in `size` bytes; false when one
// does not fit.
bool WithUnitLengths(const uint8_t* sample, uint64_t n, int size, std::vector<uint8_t>* out) {
  for (uint64_t at = 0; at + 4 <= n;) {
    const uint64_t length = ReadBe32(sample + at);
    // A length of 300 does not fit one byte, as 300 >> 8 is 1, but fits two and is written as 01
    // 2C.
    if (at + 4 + length > n || (size < 4 && length >> (8 * size) != 0)) return false;
    for (int i = size - 1; i >= 0; i--) out->push_back(static_cast<uint8_t>(length >> (8 * i)));
    out->insert(out->end(), sample + at + 4, sample + at + 4 + length);
    at += 4 + length;
  }
  return true;
}

// A run of consecutive samples of one track that is written in one piece; its time is that of its
// first sample.
struct Chunk {
  size_t track;
  size_t first, count;  // samples
  double time;
};

}  // namespace

// The output is written in one go at the end, so a failure before that leaves the output path
// untouched and sets the error text.
bool WriteCameraLayout(const std::string& input, const std::string& output, const CameraLayout& layout,
                       std::string* error) {
  std::vector<uint8_t> data = fftest::ReadAll(input);
  std::vector<fftest::Box> top = fftest::ListBoxes(data, 0, data.size());
  const fftest::Box* ftyp = nullptr;
  const fftest::Box* moovAt = nullptr;
  for (const fftest::Box& b : top) {
    if (b.type == "ftyp" && !ftyp) ftyp = &b;
    if (b.type == "moov" && !moovAt) moovAt = &b;
  }
  if (!moovAt) {
    *error = "no moov";
    return false;
  }
  std::shared_ptr<Box> moov = ParseBox(data, *moovAt);
  std::vector<TrackTables> tracks;
  for (auto& child : moov->children) {
    if (child->type != "trak") continue;
    TrackTables t;
    if (!ReadTables(child, &t, error)) return false;
    tracks.push_back(std::move(t));
  }

  // The new chunks, in time order (track order between equal times).
  std::vector<Chunk> chunks;
  for (size_t i = 0; i < tracks.size(); i++) {
    const TrackTables& t = tracks[i];
    for (size_t s = 0, k = 0; s < t.samples.size(); k++) {
      size_t n = static_cast<size_t>(layout.samplesPerChunk);
      // The pattern of chunk lengths repeats by chunk number and applies only to tracks with a
      // fixed sample size. With {3, 2}, seven samples become chunks of 3, 2 and 2, the last cut to
      // what remains.
      if (t.fixedSize && !layout.fixedSizeChunkFrames.empty())
        n = static_cast<size_t>(layout.fixedSizeChunkFrames[k % layout.fixedSizeChunkFrames.size()]);
      // At least one sample is taken, or the loop would not move on when the layout asks for 0.
      n = std::min(std::max<size_t>(n, 1), t.samples.size() - s);
      chunks.push_back(Chunk{i, s, n, t.samples[s].time});
      s += n;
    }
  }
  // Times do not fall within a track and the sort is stable, so a track's chunks keep their sample
  // order. The rebuilt offset and size tables rely on that.
  std::stable_sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) {
    return a.time < b.time || (a.time == b.time && a.track < b.track);
  });

  std::vector<uint8_t> out;
  if (ftyp) out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(ftyp->offset),
                       data.begin() + static_cast<std::ptrdiff_t>(ftyp->offset + ftyp->size));
  for (const std::string& type : layout.boxesBeforeMediaData) {
    // A uuid box starts with a 16-byte identifier, filled with A0 to AF below, followed here by 40
    // bytes of payload.
    std::vector<uint8_t> payload(type == "uuid" ? 16 + 40 : 64, 0x5A);
    for (size_t i = 0; i < 16 && type == "uuid"; i++) payload[i] = uint8_t(0xA0 + i);
    std::vector<uint8_t> box = fftest::MakeBox(type, payload);
    out.insert(out.end(), box.begin(), box.end());
  }
  // The H.264 and HEVC tracks whose unit lengths are rewritten, with their record's type and new sizes.
  std::vector<std::string> record(tracks.size());
  std::vector<std::vector<uint32_t>> sizes(tracks.size());
  // An empty record means that the track's samples are copied as they are. stsd is kept as raw
  // bytes, so the codec record is found by searching for its type.
  for (size_t i = 0; i < tracks.size() && (layout.unitLengthSize != 4 || layout.rewriteSample); i++) {
    auto stsd = Find(tracks[i].trak, "stsd");
    for (const char* type : {"avcC", "hvcC"})
      if (stsd && std::search(stsd->content.begin(), stsd->content.end(), type, type + 4) != stsd->content.end())
        record[i] = type;
  }
  std::vector<std::vector<uint64_t>> offsets(tracks.size());
  std::vector<std::vector<uint32_t>> perChunk(tracks.size());
  size_t boxes = layout.twoMediaDataBoxes ? 2 : 1;
  for (size_t b = 0; b < boxes; b++) {
    // Splits the chunks by number, not by bytes: five chunks over two boxes go as 0 to 1 and 2 to
    // 4.
    size_t from = chunks.size() * b / boxes, to = chunks.size() * (b + 1) / boxes;
    size_t header = out.size();
    out.resize(header + 8);
    memcpy(out.data() + header + 4, "mdat", 4);
    for (size_t c = from; c < to; c++) {
      const Chunk& chunk = chunks[c];
      // The output vector starts at the first byte of the file, so its size is the chunk's
      // absolute offset.
      offsets[chunk.track].push_back(out.size());
      perChunk[chunk.track].push_back(static_cast<uint32_t>(chunk.count));
      for (size_t s = chunk.first; s < chunk.first + chunk.count; s++) {
        const Sample& sample = tracks[chunk.track].samples[s];
        if (!record[chunk.track].empty()) {
          const size_t before = out.size();
          std::vector<uint8_t> rewritten(data.begin() + static_cast<std::ptrdiff_t>(sample.offset),
                                         data.begin() + static_cast<std::ptrdiff_t>(sample.offset + sample.size));
          // The callback gets the sample with its lengths still in 4 bytes; they are shortened
          // only afterwards, since WithUnitLengths reads 4-byte lengths.
          if (layout.rewriteSample) {
            std::vector<uint8_t> in;
            in.swap(rewritten);
            if (!layout.rewriteSample(in, &rewritten)) {
              *error = "a sample was not rewritten";
              return false;
            }
          }
          if (!WithUnitLengths(rewritten.data(), rewritten.size(), layout.unitLengthSize, &out)) {
            *error = "a unit does not fit lengths of " + std::to_string(layout.unitLengthSize) + " bytes";
            return false;
          }
          sizes[chunk.track].push_back(static_cast<uint32_t>(out.size() - before));
          continue;
        }
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(sample.offset),
                   data.begin() + static_cast<std::ptrdiff_t>(sample.offset + sample.size));
      }
    }
    fftest::WriteBe32(out.data() + header, static_cast<uint32_t>(out.size() - header));
  }

  for (size_t i = 0; i < tracks.size(); i++) {
    auto hdlr = Find(tracks[i].trak, "hdlr");
    bool video = hdlr && hdlr->content.size() >= 12 && memcmp(hdlr->content.data() + 8, "vide", 4) == 0;
    auto stbl = Find(tracks[i].trak, "stbl");
    for (auto& child : stbl->children) {
      // Renaming comes first so that the next test catches the box too and refills it with 32-bit
      // offsets.
      if (child->type == "co64") child->type = "stco";
      if (child->type == "stco") {
        child->content.assign(4, 0);
        Put32(&child->content, static_cast<uint32_t>(offsets[i].size()));
        for (uint64_t o : offsets[i]) Put32(&child->content, static_cast<uint32_t>(o));
      } else if (child->type == "stsc") {
        child->content.assign(4, 0);
        // Neighbouring chunks with equal counts share an entry: counts of 3, 3, 2 become (1, 3)
        // and (3, 2).
        std::vector<std::pair<uint32_t, uint32_t>> runs;
        for (size_t c = 0; c < perChunk[i].size(); c++)
          if (runs.empty() || runs.back().second != perChunk[i][c]) runs.push_back({uint32_t(c + 1), perChunk[i][c]});
        Put32(&child->content, static_cast<uint32_t>(runs.size()));
        for (auto& run : runs) {
          Put32(&child->content, run.first);
          Put32(&child->content, run.second);
          Put32(&child->content, 1);
        }
      } else if (child->type == "stts" && video && layout.lastPictureWithoutDuration) {
        std::vector<std::pair<uint32_t, uint32_t>> runs;
        for (uint32_t e = 0, n = ReadBe32(child->content.data() + 4); e < n; e++)
          runs.push_back({ReadBe32(child->content.data() + 8 + 8 * e), ReadBe32(child->content.data() + 12 + 8 * e)});
        // Takes one sample off the last run and gives it a run of its own with duration 0, so (10,
        // 512) becomes (9, 512) and (1, 0) and the sample total stays the same. A last run that
        // already has duration 0 is left alone.
        if (!runs.empty() && runs.back().first > 0 && runs.back().second != 0) {
          runs.back().first--;
          runs.push_back({1, 0});
        }
        child->content.assign(4, 0);
        Put32(&child->content, static_cast<uint32_t>(runs.size()));
        for (auto& run : runs) {
          Put32(&child->content, run.first);
          Put32(&child->content, run.second);
        }
      } else if (child->type == "stsz" && tracks[i].fixedSize && layout.sizeOneCountsFrames) {
        // Only the table changes: the sample count, the chunks and the media bytes stay as they
        // were laid out from the real size.
        fftest::WriteBe32(child->content.data() + 4, 1);
      } else if (child->type == "stsz" && !record[i].empty()) {
        // The samples were written in chunk order, which is each track's sample order.
        child->content.assign(8, 0);
        Put32(&child->content, static_cast<uint32_t>(sizes[i].size()));
        for (uint32_t size : sizes[i]) Put32(&child->content, size);
      } else if (child->type == "stsd" && !record[i].empty()) {
        // lengthSizeMinusOne: the low bits of avcC's byte 4, of hvcC's byte 21.
        auto at = std::search(child->content.begin(), child->content.end(), record[i].begin(), record[i].end());
        // The match is at the type, so 4 more bytes lead to the record's content. The upper six
        // bits of the byte are kept; a length size of 2 stores 1.
        uint8_t& field = at[4 + (record[i] == "avcC" ? 4 : 21)];
        field = static_cast<uint8_t>((field & 0xFC) | (layout.unitLengthSize - 1));
      }
    }
  }
  Serialise(*moov, &out);
  // The camera's marker box and metadata trailer behind the moov, byte for byte.
  uint64_t tail = moovAt->offset + moovAt->size;
  for (const fftest::Box& b : top)
    if (b.type == "mdat" && b.offset >= tail) tail = b.offset + b.size;
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(tail), data.end());
  if (!fftest::WriteAll(output, out)) {
    *error = "cannot write " + output;
    return false;
  }
  return true;
}

}  // namespace mp4repair_test
