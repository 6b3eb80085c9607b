// The pictures an HEVC picture refers to, read from x265 streams of several settings, judged by
// what ffmpeg decodes of the pictures kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.h"
#include "hevc_references.h"
#include "parameter_sets.h"

namespace mp4repair_test {
namespace {

using fftest::ReadAll;
using fftest::TempDir;
using fftest::WriteAll;
using zor::mp4repair::HevcReferences;
using zor::mp4repair::NalUnit;
using zor::mp4repair::RecordParameterSets;

// The units of the samples as an Annex B stream behind the record's parameter sets.
std::vector<uint8_t> AnnexB(const std::vector<NalUnit>& sets, const std::vector<uint8_t>& data,
                            const std::vector<PacketAt>& pictures) {
  std::vector<uint8_t> out;
  const uint8_t start[] = {0, 0, 0, 1};
  for (const NalUnit& unit : sets) {
    out.insert(out.end(), start, start + 4);
    out.insert(out.end(), unit.begin(), unit.end());
  }
  for (const PacketAt& p : pictures)
    for (int64_t at = p.pos; at + 4 <= p.pos + p.size;) {
      const int64_t length = fftest::ReadBe32(&data[at]);
      out.insert(out.end(), start, start + 4);
      out.insert(out.end(), data.begin() + at + 4, data.begin() + at + 4 + length);
      at += 4 + length;
    }
  return out;
}

// In decode order every picture's references are kept. With a picture that others refer to left
// out (the first after the second sync sample that is a reference), the pictures but sync samples
// told to refer to a lost one are left out as well, none of them behind the next IRAP picture but its
// leading ones, and every picture kept decodes as in the original.
TEST(Mp4RepairHevcReferencesTest, PicturesReferringToALeftOutOneAreTold) {
  const std::string video = "-f lavfi -i testsrc2=size=128x96:rate=30:duration=3,noise=alls=12:allf=t:all_seed=%V";
  struct Case {
    const char* name;
    std::string params;
    std::string preset;
  };
  const Case cases[] = {
      {"B-frames", "bframes=3:keyint=30", "ultrafast"},
      {"no B-frames", "bframes=0:keyint=30", "ultrafast"},
      {"open GOP", "bframes=4:keyint=30:open-gop=1", "medium"},
      {"closed GOP", "bframes=4:keyint=30:open-gop=0", "medium"},
      {"hierarchical B", "bframes=7:b-pyramid=1:b-adapt=0:keyint=40", "medium"},
      {"several references, parameter sets in band", "bframes=2:ref=4:keyint=40:repeat-headers=1", "fast"},
      {"several references, no B-frames", "bframes=0:ref=5:keyint=40", "fast"},
      {"two slices a picture", "bframes=3:keyint=30:slices=2", "ultrafast"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string key = c.params;
    std::replace(key.begin(), key.end(), ':', '_');
    std::replace(key.begin(), key.end(), '=', '-');
    const Recording recording{"hevc_refs_" + key, "mp4",
                              "-an -c:v libx265 -preset " + c.preset + " -pix_fmt yuv420p -tag:v hvc1 -x265-params " +
                                  c.params + ":log-level=error",
                              video};
    const std::string file = CameraFile(recording, 1);
    const std::vector<uint8_t> data = ReadAll(file);
    const int64_t tag = fftest::FindTag(data, "hvcC");
    ASSERT_GT(tag, 4);
    const int64_t boxSize = fftest::ReadBe32(&data[tag - 4]);
    const uint8_t* record = &data[tag + 4];
    const int64_t recordSize = boxSize - 8;
    std::vector<PacketAt> pictures;
    for (const PacketAt& p : ProbedPackets(file))
      if (p.stream == 0) pictures.push_back(p);
    ASSERT_GT(pictures.size(), 80u);
    const auto refersToLost = [&](HevcReferences& refs, const PacketAt& p) {
      return refs.RefersToLost(&data[p.pos], p.size);
    };

    HevcReferences whole(record, recordSize);
    for (size_t i = 0; i < pictures.size(); i++) {
      EXPECT_FALSE(refersToLost(whole, pictures[i])) << "picture " << i << " of the whole stream";
      whole.Keep(&data[pictures[i].pos], pictures[i].size);
    }

    std::vector<size_t> keys;
    for (size_t i = 0; i < pictures.size(); i++)
      if (pictures[i].key) keys.push_back(i);
    ASSERT_GE(keys.size(), 3u);
    size_t dropped = keys[1] + 1;
    while (dropped < keys[2] && HevcPictureType(data, pictures[dropped].pos, pictures[dropped].size) % 2 == 0)
      dropped++;
    ASSERT_LT(dropped, keys[2]);
    HevcReferences refs(record, recordSize);
    std::vector<PacketAt> kept;
    std::vector<size_t> told;
    for (size_t i = 0; i < pictures.size(); i++) {
      if (i == dropped) continue;
      if (i > dropped && !pictures[i].key && refersToLost(refs, pictures[i])) {
        told.push_back(i);
        continue;
      }
      refs.Keep(&data[pictures[i].pos], pictures[i].size);
      kept.push_back(pictures[i]);
    }
    EXPECT_FALSE(told.empty()) << "picture " << dropped << " left out, none told to refer to it";
    for (size_t i : told) {
      const int type = HevcPictureType(data, pictures[i].pos, pictures[i].size);
      EXPECT_TRUE(i < keys[2] || (type >= 6 && type <= 9)) << "picture " << i << " of type " << type << " told";
    }

    TempDir dir;
    const std::string stream = dir.Path("kept.hevc");
    ASSERT_TRUE(WriteAll(stream, AnnexB(RecordParameterSets(record, recordSize, true), data, kept)));
    const std::vector<std::string> want = FrameMd5(file, true)[0];
    std::string out;
    const std::string decode = "ffmpeg -nostdin -v error -f hevc -i " + stream + " -map 0:v -f framemd5 -";
    ASSERT_EQ(mp4repair_test::Run(decode, &out), 0);
    size_t frames = 0, same = 0;
    for (size_t at = 0, end; at < out.size(); at = end + 1) {
      end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      const std::string line = out.substr(at, end - at);
      if (line.empty() || line[0] == '#') continue;
      std::string md5 = line.substr(line.rfind(',') + 1);
      md5 = md5.substr(md5.find_first_not_of(' '));
      frames++;
      same += std::any_of(want.begin(), want.end(), [&](const std::string& w) { return w.find(md5) != w.npos; });
    }
    EXPECT_EQ(frames, kept.size());
    EXPECT_EQ(same, frames) << "pictures kept that decode as none of the original's";
  }
}

// Bits of a unit's payload, written as the syntax gives them, with the stop bit and emulation
// prevention bytes, behind a two-byte unit header of `type`.
class UnitWriter {
 public:
  explicit UnitWriter(int type) : type_(type) {}
  UnitWriter& U(int bits, uint32_t value) {
    for (int i = bits - 1; i >= 0; i--) bits_.push_back((value >> i) & 1);
    return *this;
  }
  UnitWriter& Ue(uint32_t value) {
    int n = 0;
    while ((value + 1) >> (n + 1)) n++;
    return U(n, 0).U(n + 1, value + 1);
  }
  // A 4-byte length-prefixed unit.
  std::vector<uint8_t> Sample() const {
    std::vector<bool> bits = bits_;
    bits.push_back(true);
    while (bits.size() % 8) bits.push_back(false);
    std::vector<uint8_t> unit = {uint8_t(type_ << 1), 1};
    int zeros = 0;
    for (size_t i = 0; i < bits.size(); i += 8) {
      uint8_t byte = 0;
      for (size_t k = 0; k < 8; k++) byte = uint8_t(byte << 1 | bits[i + k]);
      if (zeros >= 2 && byte <= 3) {
        unit.push_back(3);
        zeros = 0;
      }
      zeros = byte == 0 ? zeros + 1 : 0;
      unit.push_back(byte);
    }
    // Slice data behind the header.
    unit.insert(unit.end(), {0x5A, 0xA5, 0x5A});
    std::vector<uint8_t> sample;
    fftest::PutBe32(&sample, static_cast<uint32_t>(unit.size()));
    sample.insert(sample.end(), unit.begin(), unit.end());
    return sample;
  }

 private:
  int type_;
  std::vector<bool> bits_;
};

// An SPS of two short-term sets: {-1}, and {-1, -2} predicted from it; counts of 8 bits; long-term
// pictures that slices name, where `longTerm`.
std::vector<uint8_t> TwoSetSps(bool longTerm) {
  UnitWriter w(33);
  w.U(4, 0).U(3, 0).U(1, 1).U(32, 0).U(32, 0).U(32, 0);  // VPS id, sub-layers, profile, tier, level
  w.Ue(0).Ue(1).Ue(64).Ue(64).U(1, 0).Ue(0).Ue(0).Ue(4);  // ids, chroma, size, depths, count bits
  w.U(1, 1).Ue(4).Ue(0).Ue(0);                            // picture buffering
  w.Ue(0).Ue(1).Ue(0).Ue(1).Ue(0).Ue(0);                  // block sizes
  w.U(1, 0).U(1, 0).U(1, 1).U(1, 0);                      // no scaling lists, AMP; sample offsets; no PCM
  w.Ue(2).Ue(1).Ue(0).Ue(0).U(1, 1);                      // two sets; the first {-1}
  w.U(1, 1).U(1, 1).Ue(0).U(1, 1).U(1, 1);                // the second from it by -1: {-1, -2}
  w.U(1, longTerm ? 1 : 0);
  if (longTerm) w.Ue(0);
  w.U(1, 1).U(1, 0).U(1, 0).U(1, 0);  // temporal MVP
  return w.Sample();
}

std::vector<uint8_t> Pps(bool listsModified) {
  UnitWriter w(34);
  w.Ue(0).Ue(0).U(1, 0).U(1, 0).U(3, 0).U(1, 0).U(1, 0).Ue(0).Ue(0);  // one picture in each list
  w.Ue(0).U(1, 0).U(1, 0).U(1, 0).Ue(0).Ue(0).U(4, 0).U(1, 0).U(1, 0);
  w.U(1, 0).U(1, 0).U(1, 0).U(1, listsModified ? 1 : 0).U(1, 0).U(1, 0);
  return w.Sample();
}

// Reference sets and lists read from the parameter sets and slice headers, told by hand: the SPS's
// short-term sets by index (one predicted from another), a slice's own set predicted from the SPS's,
// long-term pictures by the low bits of their counts or whole, lists longer than the PPS's and lists
// that name their entries.
TEST(Mp4RepairHevcReferencesTest, SetsAndListsOfTheSliceHeaderAreRead) {
  struct Slice {
    int32_t poc;
    int set;                 // the SPS's set, or -1 for its own {-1, -2, -3 kept only} from the second
    int listSize;            // 0: the PPS's
    std::vector<int> names;  // entries of the first list named, in the set's order
    std::vector<int32_t> longTerm = {};  // counts of long-term pictures it refers to
    bool wholeCounts = false;            // given whole, not by their low bits alone
  };
  struct Case {
    const char* name;
    bool listsModified;
    std::vector<Slice> kept;
    int32_t lost;
    Slice judged;
    bool refersToLost;
    bool longTerm = false;
  };
  const Case cases[] = {
      {"all kept", false, {{1, 0, 0, {}}, {2, 1, 0, {}}}, -1, {3, 1, 2, {}}, false},
      {"the set's first lost", false, {{1, 0, 0, {}}}, 1, {2, 1, 0, {}}, true},
      {"the first lost, the list names the second", true, {{1, 0, 0, {}}}, 1, {2, 1, 0, {1}}, false},
      {"the first lost, the list names it", true, {{1, 0, 0, {}}}, 1, {2, 1, 0, {0}}, true},
      {"its second lost, one in the list", true, {{1, 0, 0, {}}, {2, 1, 0, {1}}}, 1, {3, 1, 0, {}}, false},
      {"its second lost, two in the list", true, {{1, 0, 0, {}}, {2, 1, 0, {1}}}, 1, {3, 1, 2, {}}, true},
      {"own set, one it keeps only lost", true, {{1, 0, 0, {}}, {2, 1, 0, {1}}, {3, 1, 0, {}}}, 1, {4, -1, 2, {}},
       false},
      {"own set, its second lost", true, {{1, 0, 0, {}}, {2, 1, 0, {}}, {3, 1, 0, {1}}}, 2, {4, -1, 2, {}}, true},
      {"long-term picture kept", false, {{1, 0, 0, {}}, {2, 0, 0, {}, {0}}}, -1, {3, 0, 2, {}, {0}}, false, true},
      {"long-term picture lost", true, {{1, 0, 0, {}}, {2, 1, 0, {1}}}, 1, {3, 0, 2, {}, {1}}, true, true},
      {"long-term picture lost, its whole count", true, {{1, 0, 0, {}}, {2, 1, 0, {1}}}, 1, {3, 0, 2, {}, {1}, true},
       true, true},
      {"long-term picture lost, not in the list", true, {{1, 0, 0, {}}, {2, 1, 0, {1}}}, 1, {3, 0, 0, {}, {1}}, false,
       true},
  };
  const auto slice = [](const Slice& s, bool listsModified, bool longTerm) {
    UnitWriter w(1);
    w.U(1, 1).Ue(0).Ue(1).U(8, static_cast<uint32_t>(s.poc));  // first slice, PPS, P slice, count
    if (s.set >= 0)
      w.U(1, 1).U(1, static_cast<uint32_t>(s.set));
    else
      w.U(1, 0).U(1, 1).Ue(0).U(1, 1).Ue(0).U(1, 1).U(1, 0).U(1, 1).U(1, 1);
    if (longTerm) {
      w.Ue(static_cast<uint32_t>(s.longTerm.size()));
      for (int32_t poc : s.longTerm) {
        w.U(8, static_cast<uint32_t>(poc)).U(1, 1).U(1, s.wholeCounts ? 1 : 0);
        if (s.wholeCounts) w.Ue(0);
      }
    }
    w.U(1, 1).U(1, 0).U(1, 0);  // temporal MVP; no sample offsets
    w.U(1, s.listSize > 0 ? 1 : 0);
    if (s.listSize > 0) w.Ue(static_cast<uint32_t>(s.listSize - 1));
    if (listsModified && (s.set == 0 ? 1 : 2) + s.longTerm.size() > 1) {
      w.U(1, s.names.empty() ? 0 : 1);
      for (int name : s.names) w.U(1, static_cast<uint32_t>(name));
    }
    return w.Sample();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> idr = TwoSetSps(c.longTerm);
    const std::vector<uint8_t> pps = Pps(c.listsModified);
    idr.insert(idr.end(), pps.begin(), pps.end());
    const std::vector<uint8_t> idrSlice = UnitWriter(19).U(1, 1).U(1, 0).Ue(0).Ue(2).Sample();
    idr.insert(idr.end(), idrSlice.begin(), idrSlice.end());
    HevcReferences refs(nullptr, 0);
    refs.Keep(idr.data(), static_cast<int64_t>(idr.size()));
    for (const Slice& s : c.kept) {
      if (s.poc == c.lost) continue;
      const std::vector<uint8_t> sample = slice(s, c.listsModified, c.longTerm);
      EXPECT_FALSE(refs.RefersToLost(sample.data(), static_cast<int64_t>(sample.size()))) << "picture " << s.poc;
      refs.Keep(sample.data(), static_cast<int64_t>(sample.size()));
    }
    const std::vector<uint8_t> judged = slice(c.judged, c.listsModified, c.longTerm);
    EXPECT_EQ(refs.RefersToLost(judged.data(), static_cast<int64_t>(judged.size())), c.refersToLost);
  }
}

}  // namespace
}  // namespace mp4repair_test
