/*
 * Builds a test MP4 from a source MP4 by regrouping the samples of its first three tracks into
 * short interleaved chunks and adding a fourth track of synthetic camera motion packets.
 * DualLensFile is the entry point and returns an existing result if there is one; otherwise
 * Rewrite does the work. ReadTrack flattens the source sample tables, Rewrite lays out the media
 * data and records chunk counts and offsets, and CopyTrak and CammTrak turn those records into
 * track boxes. Offsets are fixed while the media data is being built, so the order of boxes in the
 * output must match what Rewrite assumes.
 */
#include "lens_layout.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "fixture.h"
#include "fixtures.h"

namespace mp4repair_test {
namespace {

using fftest::Box;
using fftest::ReadBe32;
using fftest::ReadBe64;

struct Sample {
  int64_t offset;
  uint32_t size;
  double time;  // decode time in seconds
};

struct SourceTrack {
  Box trak;
  std::vector<Sample> samples;
};

// A missing box throws, so callers use the result without a check.
Box Find(const std::vector<uint8_t>& data, const std::string& path) {
  Box box;
  if (!fftest::FindBox(data, path, &box)) throw std::runtime_error("no box " + path);
  return box;
}

// The pointer reaches into data, just past the box header, and holds only while that vector is
// neither resized nor destroyed.
const uint8_t* Content(const std::vector<uint8_t>& data, const Box& box) { return data.data() + box.offset + box.header; }

// Resolves the compact sample tables into one entry per sample, in decode order, with absolute
// file offset, size and time. The index is zero-based among the trak boxes.
SourceTrack ReadTrack(const std::vector<uint8_t>& data, int index) {
  SourceTrack t;
  std::string trak = "moov/trak#" + std::to_string(index);
  t.trak = Find(data, trak);
  std::string stbl = trak + "/mdia/minf/stbl/";
  const uint8_t* mdhd = Content(data, Find(data, trak + "/mdia/mdhd"));
  // Version 1 stores two 64-bit dates before the timescale, version 0 two 32-bit ones, hence 20
  // against 12 bytes.
  double scale = ReadBe32(mdhd + (mdhd[0] == 1 ? 20 : 12));
  const uint8_t* stsz = Content(data, Find(data, stbl + "stsz"));
  // A nonzero fixed size applies to every sample, and the per-sample size table is then not read.
  uint32_t fixed = ReadBe32(stsz + 4), count = ReadBe32(stsz + 8);
  std::vector<int64_t> chunks;
  Box co;
  if (fftest::FindBox(data, stbl + "stco", &co)) {
    const uint8_t* p = Content(data, co);
    for (uint32_t i = 0; i < ReadBe32(p + 4); i++) chunks.push_back(ReadBe32(p + 8 + 4 * i));
  } else {
    const uint8_t* p = Content(data, Find(data, stbl + "co64"));
    for (uint32_t i = 0; i < ReadBe32(p + 4); i++) chunks.push_back(static_cast<int64_t>(ReadBe64(p + 8 + 8 * i)));
  }
  const uint8_t* stsc = Content(data, Find(data, stbl + "stsc"));
  const uint8_t* stts = Content(data, Find(data, stbl + "stts"));
  std::vector<double> times;
  int64_t now = 0;
  for (uint32_t e = 0; e < ReadBe32(stts + 4); e++)
    for (uint32_t k = 0; k < ReadBe32(stts + 8 + 8 * e); k++) {
      times.push_back(static_cast<double>(now) / scale);
      now += ReadBe32(stts + 12 + 8 * e);
    }
  uint32_t entries = ReadBe32(stsc + 4), sample = 0;
  for (uint32_t e = 0; e < entries; e++) {
    // Each entry holds from its first chunk, numbered from 1, up to the first chunk of the next
    // entry; the last one runs to the final chunk. Entries starting at chunks 1 and 4 make the
    // first cover indexes 0 to 2.
    uint32_t first = ReadBe32(stsc + 8 + 12 * e) - 1, per = ReadBe32(stsc + 12 + 12 * e);
    uint32_t last = e + 1 < entries ? ReadBe32(stsc + 8 + 12 * (e + 1)) - 1 : static_cast<uint32_t>(chunks.size());
    for (uint32_t c = first; c < last; c++) {
      int64_t at = chunks[c];
      for (uint32_t k = 0; k < per && sample < count; k++, sample++) {
        uint32_t size = fixed ? fixed : ReadBe32(stsz + 12 + 4 * sample);
        // Samples beyond those the time table covers all get the time at which the table ends.
        t.samples.push_back(Sample{at, size, sample < times.size() ? times[sample] : now / scale});
        at += size;
      }
    }
  }
  return t;
}

// Byte buffer for box contents. The u16 and u32 writers are big-endian as MP4 boxes need, while
// le32, f32 and f64 are little-endian for the motion packets. str takes exactly four characters,
// so it suits box and handler codes only.
struct Out {
  std::vector<uint8_t> v;
  void u8(uint32_t x) { v.push_back(uint8_t(x)); }
  void u16(uint32_t x) { u8(x >> 8); u8(x); }
  void u32(uint32_t x) { u16(x >> 16); u16(x & 0xFFFF); }
  void str(const char* s) { v.insert(v.end(), s, s + 4); }
  void add(const std::vector<uint8_t>& b) { v.insert(v.end(), b.begin(), b.end()); }
  void le32(uint32_t x) { for (int i = 0; i < 4; i++) u8(x >> (8 * i)); }
  void f32(float f) { uint32_t x; memcpy(&x, &f, 4); le32(x); }
  void f64(double d) { uint64_t x; memcpy(&x, &d, 8); le32(uint32_t(x)); le32(uint32_t(x >> 32)); }
};

std::vector<uint8_t> MakeBox(const char* type, const std::vector<uint8_t>& payload) {
  return fftest::MakeBox(type, payload);
}

// Chunk tables of one track: one chunk a turn, with its sample count and offset.
struct Chunks {
  // Both vectors grow together: entry i of each describes the same chunk.
  std::vector<uint32_t> counts;
  std::vector<uint32_t> offsets;
  std::vector<uint8_t> Stsc() const {
    Out o;
    o.u32(0);
    o.u32(static_cast<uint32_t>(counts.size()));
    for (size_t i = 0; i < counts.size(); i++) {
      // Every chunk gets its own entry, numbered from 1, even when neighbours hold equal counts.
      o.u32(static_cast<uint32_t>(i + 1));
      o.u32(counts[i]);
      o.u32(1);
    }
    return MakeBox("stsc", o.v);
  }
  std::vector<uint8_t> Stco() const {
    Out o;
    o.u32(0);
    o.u32(static_cast<uint32_t>(offsets.size()));
    for (uint32_t at : offsets) o.u32(at);
    return MakeBox("stco", o.v);
  }
};

// The box copied with the sample-to-chunk and chunk offset tables of its sample table replaced.
std::vector<uint8_t> CopyTrak(const std::vector<uint8_t>& data, const Box& box, const Chunks& chunks) {
  // Only the containers on the way down to the sample table are rebuilt; any other box is copied
  // byte for byte. Sizes, times and sync tables stay valid because regrouping keeps the samples of
  // a track in order.
  if (box.type != "trak" && box.type != "mdia" && box.type != "minf" && box.type != "stbl")
    return std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(box.offset),
                                data.begin() + static_cast<std::ptrdiff_t>(box.offset + box.size));
  std::vector<uint8_t> payload;
  for (const Box& child : fftest::ListBoxes(data, box.offset + box.header, box.offset + box.size)) {
    // Both offset forms are dropped, since the replacement is always a 32-bit stco.
    if (child.type == "stsc" || child.type == "stco" || child.type == "co64") continue;
    std::vector<uint8_t> c = CopyTrak(data, child, chunks);
    payload.insert(payload.end(), c.begin(), c.end());
  }
  if (box.type == "stbl") {
    std::vector<uint8_t> stsc = chunks.Stsc(), stco = chunks.Stco();
    payload.insert(payload.end(), stsc.begin(), stsc.end());
    payload.insert(payload.end(), stco.begin(), stco.end());
  }
  return MakeBox(box.type.c_str(), payload);
}

// One motion packet: gyroscope and accelerometer in turn, a GPS fix every tenth.
std::vector<uint8_t> CammPacket(int k) {
  Out o;
  // Signal time assumes 120 packets a second, whatever rate the track itself is given.
  double t = k / 120.0;
  // Reserved 16 bits, then the type as a 16-bit little-endian field.
  auto type = [&o](uint32_t x) {
    o.u16(0);
    o.u8(x);
    o.u8(0);
  };
  // Tested first, because 9, 19 and so on are odd and would otherwise become accelerometer
  // packets. Ten packets thus hold five of type 2, four of type 3 and one of type 6. They differ
  // in length, 16 bytes against 60, so the track needs a size per sample.
  if (k % 10 == 9) {
    type(6);
    o.f64(1.3e9 + t);
    o.le32(3);
    o.f64(48.1 + 1e-6 * k);
    o.f64(11.5 + 2e-6 * k);
    for (float f : {520.0f, 3.0f, 5.0f, 1.5f, 0.5f, 0.01f, 0.2f}) o.f32(f);
  } else if (k % 2 == 0) {
    type(2);
    for (int axis = 0; axis < 3; axis++) o.f32(static_cast<float>(0.02 + 0.3 * std::sin(t * (axis + 1) * 2.1)));
  } else {
    type(3);
    for (int axis = 0; axis < 3; axis++)
      o.f32(static_cast<float>((axis == 1 ? 9.81 : 0.15) + 0.2 * std::cos(t * (axis + 2) * 1.7)));
  }
  return o.v;
}

std::vector<uint8_t> FullBox(const char* type, uint32_t versionFlags, const std::vector<uint8_t>& body) {
  Out o;
  o.u32(versionFlags);
  o.add(body);
  return MakeBox(type, o.v);
}

std::vector<uint8_t> CammTrak(uint32_t id, uint32_t scale, uint32_t delta, const std::vector<uint32_t>& sizes,
                              const Chunks& chunks, uint32_t movieDuration) {
  // One constant delta covers all samples, so a single time entry is enough. This duration is in
  // units of scale, whereas movieDuration is in those of the movie header.
  uint32_t duration = delta * static_cast<uint32_t>(sizes.size());
  Out tkhd;
  tkhd.u32(0);
  tkhd.u32(0);
  tkhd.u32(id);
  tkhd.u32(0);
  tkhd.u32(movieDuration);
  for (int i = 0; i < 4; i++) tkhd.u32(0);
  for (uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) tkhd.u32(m);
  tkhd.u32(0);
  tkhd.u32(0);
  Out mdhd;
  mdhd.u32(0);
  mdhd.u32(0);
  mdhd.u32(scale);
  mdhd.u32(duration);
  mdhd.u32(0x55C40000);
  Out hdlr;
  hdlr.u32(0);
  hdlr.str("meta");
  for (int i = 0; i < 3; i++) hdlr.u32(0);
  hdlr.add({'C', 'a', 'm', 'e', 'r', 'a', 'M', 'o', 't', 'i', 'o', 'n', 0});
  Out entry;
  for (int i = 0; i < 6; i++) entry.u8(0);
  entry.u16(1);
  Out stsd;
  stsd.u32(1);
  stsd.add(MakeBox("camm", entry.v));
  Out stts;
  stts.u32(1);
  stts.u32(static_cast<uint32_t>(sizes.size()));
  stts.u32(delta);
  Out stsz;
  // Zero as the common size announces that a table of individual sizes follows.
  stsz.u32(0);
  stsz.u32(static_cast<uint32_t>(sizes.size()));
  for (uint32_t s : sizes) stsz.u32(s);
  Out stbl;
  stbl.add(FullBox("stsd", 0, stsd.v));
  stbl.add(FullBox("stts", 0, stts.v));
  stbl.add(FullBox("stsz", 0, stsz.v));
  stbl.add(chunks.Stsc());
  stbl.add(chunks.Stco());
  Out dref;
  dref.u32(1);
  dref.add(FullBox("url ", 1, {}));
  Out minf;
  minf.add(FullBox("nmhd", 0, {}));
  minf.add(MakeBox("dinf", FullBox("dref", 0, dref.v)));
  minf.add(MakeBox("stbl", stbl.v));
  Out mdia;
  mdia.add(FullBox("mdhd", 0, mdhd.v));
  mdia.add(FullBox("hdlr", 0, hdlr.v));
  mdia.add(MakeBox("minf", minf.v));
  Out trak;
  trak.add(FullBox("tkhd", 3, tkhd.v));
  trak.add(MakeBox("mdia", mdia.v));
  return MakeBox("trak", trak.v);
}

// Expects at least three tracks, with the first one setting the frame length. Throws if a box is
// missing or the target can't be written.
void Rewrite(const std::string& source, const std::string& target, int motionRate, double motionSeconds) {
  std::vector<uint8_t> data = fftest::ReadAll(source);
  Box ftyp = Find(data, "ftyp"), moov = Find(data, "moov"), mvhdBox = Find(data, "moov/mvhd");
  std::vector<SourceTrack> tracks;
  for (int i = 0; i < 3; i++) tracks.push_back(ReadTrack(data, i));
  const double frame = tracks[0].samples.size() > 1 ? tracks[0].samples[1].time - tracks[0].samples[0].time : 1 / 30.0;
  const double span = 5 * frame;
  // At 30 frames a second a group lasts 1/6 s, so a motionRate of 200 gives 33 packets per chunk.
  // Without a rate, each chunk has 20.
  const int perChunk = motionRate > 0 ? std::max(1, static_cast<int>(std::lround(motionRate * span))) : 20;

  std::vector<uint8_t> mdat;
  // The output starts with ftyp and the 8-byte mdat header, so the first sample lands right after
  // them. Placing moov behind mdat keeps these offsets independent of the size of moov.
  const uint32_t mdatStart = static_cast<uint32_t>(ftyp.size + 8);
  std::vector<Chunks> chunks(4);
  std::vector<size_t> next(3, 0);
  std::vector<uint32_t> cammSizes;
  auto put = [&](const std::vector<uint8_t>& bytes) { mdat.insert(mdat.end(), bytes.begin(), bytes.end()); };
  for (int group = 0;; group++) {
    // The limit sits half a frame before the group boundary, so rounding in the times can't move a
    // frame across it. At 30 frames a second the first group ends at 0.15 s: frame 4 at 0.133 s is
    // in, frame 5 at 0.167 s waits.
    double end = (group + 1) * span - frame / 2;
    bool any = false;
    for (int t = 0; t < 3; t++) {
      uint32_t count = 0;
      // Taken before any sample is appended, as the chunk starts here.
      uint32_t at = mdatStart + static_cast<uint32_t>(mdat.size());
      while (next[t] < tracks[t].samples.size() && tracks[t].samples[next[t]].time < end) {
        const Sample& s = tracks[t].samples[next[t]++];
        put(std::vector<uint8_t>(data.begin() + s.offset, data.begin() + s.offset + s.size));
        count++;
      }
      // A track with nothing in this group gets no chunk, since an empty one must not enter its
      // tables.
      if (count == 0) continue;
      chunks[t].counts.push_back(count);
      chunks[t].offsets.push_back(at);
      any = true;
    }
    if (!any) break;
    // Continues instead of leaving the loop, so the other tracks are still written to their end.
    // With groups of 1/6 s and a limit of 0.4, groups 0 to 2 carry motion and group 3, starting at
    // 0.5 s, does not.
    if (motionSeconds > 0 && group * span >= motionSeconds) continue;
    chunks[3].counts.push_back(static_cast<uint32_t>(perChunk));
    chunks[3].offsets.push_back(mdatStart + static_cast<uint32_t>(mdat.size()));
    for (int k = 0; k < perChunk; k++) {
      // The index runs on across groups, which keeps the signal and the pattern of packet types
      // continuous over chunk borders.
      std::vector<uint8_t> packet = CammPacket(group * perChunk + k);
      cammSizes.push_back(static_cast<uint32_t>(packet.size()));
      put(packet);
    }
  }

  std::vector<uint8_t> mvhd(data.begin() + static_cast<std::ptrdiff_t>(mvhdBox.offset),
                            data.begin() + static_cast<std::ptrdiff_t>(mvhdBox.offset + mvhdBox.size));
  // The next track id, the header's last field.
  fftest::WriteBe32(mvhd.data() + mvhd.size() - 4, 5);
  const uint8_t* m = mvhd.data() + 8;
  uint32_t movieScale = ReadBe32(m + 12);
  const uint8_t* vmdhd = Content(data, Find(data, "moov/trak#0/mdia/mdhd"));
  uint32_t videoScale = ReadBe32(vmdhd + 12);
  // Length of a five-frame group in video timescale units, which the motion track shares: 1000
  // units a frame give 5000.
  uint32_t delta = static_cast<uint32_t>(std::lround(frame * videoScale)) * 5;
  // Division rounds down, so 5000 units over 33 packets give 151 each. The lower bound keeps the
  // delta from becoming zero when packets outnumber units.
  const uint32_t cammDelta = std::max<uint32_t>(1, delta / static_cast<uint32_t>(perChunk));
  uint32_t cammDuration = cammDelta * static_cast<uint32_t>(cammSizes.size());
  uint32_t movieDuration = static_cast<uint32_t>(static_cast<double>(cammDuration) / videoScale * movieScale);

  std::vector<uint8_t> moovPayload = mvhd;
  for (int t = 0; t < 3; t++) {
    std::vector<uint8_t> trak = CopyTrak(data, tracks[t].trak, chunks[t]);
    moovPayload.insert(moovPayload.end(), trak.begin(), trak.end());
  }
  std::vector<uint8_t> camm = CammTrak(4, videoScale, cammDelta, cammSizes, chunks[3], movieDuration);
  moovPayload.insert(moovPayload.end(), camm.begin(), camm.end());

  // Box order here must agree with mdatStart: ftyp, then mdat, and moov only after it. Whatever
  // followed moov in the source is appended unchanged.
  std::vector<uint8_t> out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(ftyp.size));
  fftest::PutBe32(&out, static_cast<uint32_t>(mdat.size() + 8));
  out.insert(out.end(), {'m', 'd', 'a', 't'});
  out.insert(out.end(), mdat.begin(), mdat.end());
  std::vector<uint8_t> newMoov = MakeBox("moov", moovPayload);
  out.insert(out.end(), newMoov.begin(), newMoov.end());
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(moov.offset + moov.size), data.end());
  if (!fftest::WriteAll(target, out)) throw std::runtime_error("write failed: " + target);
}

}  // namespace

std::string DualLensFile(const std::string& source, int motionRate, double motionSeconds) {
  // Raise the number when the layout changes, so that no old file is reused.
  std::string rate = motionRate > 0 ? "_camm" + std::to_string(motionRate) : "";
  if (motionSeconds > 0) rate += "_for" + std::to_string(static_cast<int>(motionSeconds * 1000)) + "ms";
  std::string path = source.substr(0, source.rfind('.')) + "_lens1" + rate + source.substr(source.rfind('.'));
  if (Exists(path)) return path;
  // Written under a name unique to the process and then renamed within the same directory, so a
  // parallel test run never finds a half-written file at the final path.
  std::string part = path + ".part" + std::to_string(getpid());
  Rewrite(source, part, motionRate, motionSeconds);
  if (rename(part.c_str(), path.c_str()) != 0) throw std::runtime_error("rename failed");
  return path;
}

}  // namespace mp4repair_test
