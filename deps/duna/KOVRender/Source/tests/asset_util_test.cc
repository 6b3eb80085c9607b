/*
 * Checks how AssetUtil joins the trailer records of several recording segments into one run of
 * items. The fixture writes small segment files with trailers and lists them in a playlist, in
 * memory or as JSON, and the tests read the records back through AssetUtil or through an
 * ExtraInfoAsset opened on the playlist. Expected results come from the order keys: items of a
 * later segment that are not newer than the last one kept are dropped. The tests also cover
 * missing records, missing files and a null playlist, and both the joined and the streamed form of
 * gyro data.
 */
#include "asset_util.h"

#include <gtest/gtest.h>

#include <cstring>

#include "asset/emu_json.h"
#include "extra_info_asset.h"
#include "fixture.h"
#include "metadata/metadata_keys.h"
#include "raw_items.h"
#include "trailer_builder.h"

namespace kovrender {
namespace {

namespace mk = extra_info::metadata;
using test::Of;

std::vector<uint8_t> Concat(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint8_t> out(a);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Copies the buffer into a vector so that EXPECT_EQ can compare contents and print a difference.
std::vector<uint8_t> Bytes(const brenk::WritableBufferRef& b) { return {b.Data(), b.Data() + b.Size()}; }

// Owns the temporary directory and the counter that names the files in it. Paths returned by the
// helpers are good only while the fixture lives.
class JoinTest : public ::testing::Test {
 protected:
  // A segment file whose trailer holds the records; its first frame is at `first` ms.
  std::string Segment(const std::vector<test::Record>& records, int64_t first, bool raw = false) {
    extra_info::MetadataMap m;
    m[mk::kCameraType] = test::Text("Zorvalen TARN");
    m[mk::kFirstFrameTimestamp] = Of<int64_t>(first);
    // The stored first gyro item has the size of the matching record item, 20 bytes raw or 56
    // otherwise. With it and the time stamp present, parsing has no gap to fill from the gyro
    // record, so `first` stays independent of the records' own stamps.
    m[mk::kGyro] = test::Text(std::string(raw ? 20 : 56, 'g'));
    if (raw) m[mk::kIsRawGyro] = Of<bool>(true);
    // The counter gives each segment its own file; with a fixed name the second segment would
    // overwrite the first and a playlist would list one file twice.
    std::string path = dir_.Path("seg" + std::to_string(n_++) + ".mp4");
    EXPECT_TRUE(test::WriteFile(path, std::vector<uint8_t>(500, 9)));
    // The metadata record goes in ahead of the caller's records, so a call with an empty list
    // still gives a segment with a readable trailer.
    std::vector<test::Record> all{{1, 1, test::PbMetadata(m)}};
    all.insert(all.end(), records.begin(), records.end());
    EXPECT_TRUE(test::AppendTrailer(path, 3, all));
    return path;
  }

  std::shared_ptr<zor::EmPlaylist> Playlist(const std::vector<std::string>& segments) {
    std::vector<zor::EmSegment> list;
    for (const auto& s : segments) list.emplace_back(s, 1000.0, true);
    return std::make_shared<zor::EmPlaylist>(list);
  }

  // Writes the playlist as JSON for tests that open it by path. Segment paths are pasted in
  // without escaping, so they must hold no quote or backslash.
  std::string PlaylistFile(const std::vector<std::string>& segments) {
    std::string text = "{\"EmuVersion\":1,\"playlist\":[";
    for (size_t i = 0; i < segments.size(); ++i) {
      text += (i ? "," : "") + std::string("{\"url\":\"") + segments[i] + "\",\"totalSrcDurationMs\":1000}";
    }
    text += "]}";
    std::string path = dir_.Path("list" + std::to_string(n_++) + ".json");
    EXPECT_TRUE(test::WriteFile(path, std::vector<uint8_t>(text.begin(), text.end())));
    return path;
  }

  fftest::TempDir dir_;
  int n_ = 0;
};

// Ramp takes start, step and count. In "three overlap" the first segment ends at 50 and the second
// runs 30 to 80, so 30, 40 and 50 go and nine items stay. In "equal stamps" both items at 20 of
// the second segment go, because a stamp must be greater than the last kept one. In "all older"
// the second segment adds nothing.
TEST_F(JoinTest, OverlapsAreDroppedOnce) {
  struct Case {
    const char* name;
    size_t size;
    std::vector<int64_t> a, b;
    std::vector<int64_t> joined;
  } cases[] = {
      {"one segment", 56, test::Ramp(0, 10, 5), {}, test::Ramp(0, 10, 5)},
      {"three overlap", 56, test::Ramp(0, 10, 6), test::Ramp(30, 10, 6), test::Ramp(0, 10, 9)},
      {"equal stamps", 16, {0, 10, 20}, {20, 20, 30}, {0, 10, 20, 30}},
      {"all older", 20, test::Ramp(0, 10, 6), {10, 20, 50}, test::Ramp(0, 10, 6)},
      {"gap", 56, {0, 1}, {100, 101}, {0, 1, 100, 101}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Items of 16 bytes are exposure items in record type 4; the 56-byte and raw 20-byte gyro
    // items both use type 3.
    uint8_t type = c.size == 16 ? 4 : 3;
    std::vector<std::string> segs{Segment({{type, 1, test::Items(c.size, c.a)}}, 1)};
    if (!c.b.empty()) segs.push_back(Segment({{type, 1, test::Items(c.size, c.b)}}, 2));
    auto playlist = Playlist(segs);
    brenk::WritableBufferRef out = c.size == 16 ? AssetUtil::ReadRawExposureData(playlist, "")
                                                : AssetUtil::ReadRawGyroData(playlist, c.size == 20, "");
    // Must be an assertion that stops the test: the loop below reads joined.size() items and would
    // run past a shorter buffer.
    ASSERT_EQ(size_t(out.Size()), c.joined.size() * c.size);
    for (size_t i = 0; i < c.joined.size(); ++i) EXPECT_EQ(ItemI64(out.Data() + i * c.size), c.joined[i]) << i;
    // With one segment there is nothing to trim, so the whole bytes must match and not just the
    // stamps.
    if (c.b.empty()) EXPECT_EQ(Bytes(out), test::Items(c.size, c.a));
  }
}

TEST_F(JoinTest, OrderKeysOfGpsAndThreeA) {
  // Builds 53-byte items with a 64-bit key at offset 0 and a 16-bit key at offset 8. The other
  // bytes are filler. The size is not a multiple of 8, so the keys are copied with memcpy and not
  // through a cast pointer.
  auto gps = [](std::vector<std::pair<int64_t, uint16_t>> keys) {
    std::vector<uint8_t> out;
    for (auto& k : keys) {
      std::vector<uint8_t> item(53, 0xee);
      std::memcpy(item.data(), &k.first, 8);
      std::memcpy(item.data() + 8, &k.second, 2);
      out.insert(out.end(), item.begin(), item.end());
    }
    return out;
  };
  // The second segment repeats (2, 5) and goes on with (2, 6). Comparing the first key alone would
  // drop both; the pair drops only the repeat, which leaves (1,0), (2,5), (2,6), (3,0).
  auto playlist = Playlist({Segment({{7, 1, gps({{1, 0}, {2, 5}})}}, 1), Segment({{7, 1, gps({{2, 5}, {2, 6}, {3, 0}})}}, 1)});
  auto joined = AssetUtil::ReadRawGpsData(playlist, "");
  ASSERT_EQ(joined.Size(), 4 * 53);
  EXPECT_EQ(ItemU16(joined.Data() + 2 * 53 + 8), 6);

  const uint32_t big = 0x90000000u;  // above the signed range
  // The item at big + 10 is in both segments and must appear once, so four items become three. The
  // keys have the top bit set and would turn negative if read as signed 32-bit numbers.
  auto threeA = Playlist({Segment({{9, 1, test::ThreeAItems({big, big + 10}, {1, 2})}}, 1),
                          Segment({{9, 1, test::ThreeAItems({big + 10, big + 20}, {2, 3})}}, 1)});
  auto a = AssetUtil::ReadRawThreeAData(threeA, "");
  ASSERT_EQ(a.Size(), 3 * 48);
  EXPECT_EQ(ItemU32(a.Data() + 2 * 48), big + 20);
}

// A trailing partial item of one segment must not shift the next one's items.
TEST_F(JoinTest, PartialTrailingItemIsCut) {
  // Three items and 10 stray bytes make 178 bytes. Were the tail kept, the second segment would
  // start at 178 instead of 168 and its stamps would be read from the wrong offsets.
  auto first = test::Items(56, test::Ramp(0, 10, 3));
  first.resize(first.size() + 10, 0x77);
  auto second = test::Items(56, test::Ramp(100, 10, 3));
  auto out = AssetUtil::ReadRawGyroData(Playlist({Segment({{3, 1, first}}, 1), Segment({{3, 1, second}}, 1)}), false, "");
  ASSERT_EQ(out.Size(), 6 * 56);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ItemI64(out.Data() + i * 56), i < 3 ? 10 * i : 100 + 10 * (i - 3));
}

// The middle segment has metadata but no gyro record. The join gives nothing at all, not the two
// outer parts, in both the joined and the streamed form.
TEST_F(JoinTest, MissingRecordFailsTheWholeJoin) {
  auto gyro = test::Items(56, test::Ramp(0, 10, 5));
  auto playlist = Playlist({Segment({{3, 1, gyro}}, 1000), Segment({}, 2000), Segment({{3, 1, gyro}}, 3000)});
  EXPECT_EQ(AssetUtil::ReadRawGyroData(playlist, false, "").Size(), 0);
  EXPECT_EQ(AssetUtil::ReadGyroData(playlist, zor::Stabilizer::GYROTYPE(0), false, false, extra_info::FrameTypeGyro, ""),
            nullptr);
  EXPECT_EQ(AssetUtil::ReadGyroData(playlist, zor::Stabilizer::GYROTYPE(0), false, true, extra_info::FrameTypeGyro, ""),
            nullptr);
  // The time stamps come from the metadata, which all three segments have, so this read succeeds
  // where the gyro join fails.
  EXPECT_EQ(AssetUtil::ReadFirstFrameTimestampOffset(playlist, ""), (std::vector<double>{1000, 2000, 3000}));
  // A file that does not exist contributes 0, which keeps the result's indexes in step with the
  // segments.
  auto missingFile = Playlist({dir_.Path("none.mp4"), Segment({{3, 1, gyro}}, 5)});
  EXPECT_EQ(AssetUtil::ReadFirstFrameTimestampOffset(missingFile, ""), (std::vector<double>{0, 5}));
  EXPECT_EQ(AssetUtil::ReadRawGyroData(missingFile, false, "").Size(), 0);
  EXPECT_EQ(AssetUtil::ReadRawGyroData(nullptr, false, "").Size(), 0);
}

// Streamed segments are trimmed like joined ones, for both item sizes.
TEST_F(JoinTest, StreamedSegmentsAreTrimmed) {
  for (size_t size : {size_t(56), size_t(20)}) {
    SCOPED_TRACE(size);
    // The first segment ends at 990 and the second covers 500 to 1490. Its 50 items up to 990 are
    // dropped and 1000 to 1490 stay, so 150 items remain in total.
    auto a = test::Items(size, test::Ramp(0, 10, 100));    // 0 .. 990
    auto b = test::Items(size, test::Ramp(500, 10, 100));  // repeats the last 0.5 s
    auto playlist = Playlist({Segment({{3, 1, a}}, 1, size == 20), Segment({{3, 1, b}}, 2, size == 20)});
    auto data = AssetUtil::ReadGyroData(playlist, zor::Stabilizer::GYROTYPE(7), size == 20, true,
                                        extra_info::FrameTypeGyro, "");
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->IsStream());
    EXPECT_EQ(data->GyroType(), 7);
    EXPECT_EQ(data->Size(), 150u);
    std::vector<int64_t> stamps;
    std::vector<int> calls;
    // A batch ends at the end of a segment even when it is not full, while the call number runs on
    // across segments.
    EXPECT_TRUE(data->Consume(64, [&](const uint8_t* items, size_t n, int call, bool&) {
      calls.push_back(call);
      for (size_t i = 0; i < n; ++i) stamps.push_back(ItemI64(items + i * size));
    }));
    EXPECT_EQ(stamps, test::Ramp(0, 10, 150));
    EXPECT_EQ(calls, (std::vector<int>{0, 1, 2}));  // 64 + 36, then the 50 left of the second
  }
}

// Opens the playlist by path, so the joining is reached through the asset's own copy methods. Gyro
// stamps run 0 to 90 and 80 to 170; two repeats go and 18 items stay. Exposure stamps share 99, so
// eight become seven.
TEST_F(JoinTest, LoopRecordingAssetReadsAllSegments) {
  auto a = test::Items(56, test::Ramp(0, 10, 10));
  auto b = test::Items(56, test::Ramp(80, 10, 10));
  auto ea = test::ExposureItems(test::Ramp(0, 33, 4), {1, 2, 3, 4});
  auto eb = test::ExposureItems(test::Ramp(99, 33, 4), {4, 5, 6, 7});
  std::string list = PlaylistFile({Segment({{3, 1, a}, {4, 1, ea}, {6, 1, test::Items(8, {0})}}, 0),
                                   Segment({{3, 1, b}, {4, 1, eb}}, 80)});
  ExtraInfoAsset asset(list, "");
  ASSERT_TRUE(asset.IsLoopVideo());
  ASSERT_NE(asset.GetEmPlayList(), nullptr);
  ASSERT_TRUE(asset.Parse(ExtraInfo));
  auto gyro = std::dynamic_pointer_cast<FixGyroData>(asset.CopyGyroRawData(false));
  ASSERT_NE(gyro, nullptr);
  EXPECT_EQ(gyro->Size(), 18u);
  EXPECT_EQ(gyro->TimeOffsets(), (std::vector<double>{0, 80}));
  auto exposure = std::dynamic_pointer_cast<FixedExposureRawData>(asset.CopyExposureRawData());
  ASSERT_NE(exposure, nullptr);
  EXPECT_EQ(exposure->Size(), 7u);
  // The second segment's first frame is at 80, between the exposure stamps 66 at index 2 and 99 at
  // index 3; the lower index is expected.
  EXPECT_EQ(exposure->FirstFrameIndexOffsets(), (std::vector<int32_t>{0, 2}));
  // The second segment has no timelapse record, so the joined form is null although the raw copy
  // below still returns the first segment's 8 bytes.
  EXPECT_EQ(asset.CopyTimelapseRawData(), nullptr);
  EXPECT_EQ(asset.CopyTimelapseData().Size(), 8);  // first segment's record
  EXPECT_EQ(asset.CopyGryoData().Size(), 18 * 56);
}

}  // namespace
}  // namespace kovrender
