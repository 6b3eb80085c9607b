/*
 * Builds small recordings in a temporary directory and checks what ExtraInfoAsset copies out of
 * their trailers, both whole and cut to a time range. The time stamps follow straight ramps, so an
 * expected first item and count can be worked out by hand. A test writes a plain file, appends a
 * trailer, parses the result into an asset and only then asks for copies. Ranges are a start and a
 * length in seconds of media time, while items carry camera time, and the first-frame stamp links
 * the two.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "exposure_raw_data.h"
#include "extra_info_asset.h"
#include "fixture.h"
#include "gyro_raw_data.h"
#include "metadata/metadata_keys.h"
#include "raw_items.h"
#include "three_a_raw_data.h"
#include "time_map_raw_data.h"
#include "timelapse_raw_data.h"
#include "trailer_builder.h"

namespace kovrender {
namespace {

namespace mk = extra_info::metadata;
using test::Of;

// Drains the copy through Consume and joins the batches into one run of bytes to compare with the
// record. A null pointer or another gyro type fails the cast and gives an empty vector, so a
// caller that needs items has to check for that.
std::vector<uint8_t> GyroBytes(const std::shared_ptr<GyroRawData>& data) {
  auto fix = std::dynamic_pointer_cast<FixGyroData>(data);
  std::vector<uint8_t> out;
  if (!fix) return out;
  const size_t size = fix->GetRawBuffer()[0]->ElementSize();
  // n counts items and not bytes, hence the multiplication by the element size.
  fix->Consume(7, [&](const uint8_t* items, size_t n, int, bool&) { out.insert(out.end(), items, items + n * size); });
  return out;
}

// Lays out a time map record: a 24-byte header, rangeCount zeroed ranges of 32 bytes, then two
// doubles per map point. The header words are range bytes, range count, map bytes and map count.
// Two ranges and three points give 64, 2, 48, 3 and a record of 24 + 64 + 48 = 136 bytes.
std::vector<uint8_t> TimeMap(uint32_t rangeCount, const std::vector<std::pair<double, double>>& map) {
  std::vector<uint8_t> out(24 + rangeCount * 32, 0);
  uint32_t header[4] = {rangeCount * 32, rangeCount, uint32_t(map.size() * 16), uint32_t(map.size())};
  std::memcpy(out.data(), header, sizeof header);
  for (auto& m : map) {
    double v[2] = {m.first, m.second};
    out.insert(out.end(), reinterpret_cast<uint8_t*>(v), reinterpret_cast<uint8_t*>(v) + 16);
  }
  return out;
}

// A version-3 recording: camera time of media 0 is 1000 ms, 200 Hz gyro for
// 2 s, 30 fps exposure and timelapse items, 100 Hz 3A, a time map.
class SensorCopyTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp is fatal and keeps the test body from running, so the tests can use
  // asset_ without a null check.
  void SetUp() override {
    extra_info::MetadataMap m;
    m[mk::kCameraType] = test::Text("Zorvalen TARN");
    m[mk::kFirstFrameTimestamp] = Of<int64_t>(1000);
    m[mk::kGyro] = test::Text(std::string(56, 'g'));
    m[mk::kFrameRate] = Of<int32_t>(30);
    // Gyro stamps run from 1000 to 2995, exposure stamps from 1000 to 2947 and timelapse stamps
    // from 1000 to 5900. The expected indexes in the tests depend on these numbers.
    gyro_ = test::Items(56, test::Ramp(1000, 5, 400));
    exposure_ = test::ExposureItems(test::Ramp(1000, 33, 60), std::vector<double>(60, 0.004));
    timelapse_ = test::Items(8, test::Ramp(1000, 100, 50));
    std::vector<uint32_t> ts, iso;
    // Item i has the stamp 1000 + 10 * i and the ISO 100 + i, so an ISO value tells which item it
    // came from.
    for (int i = 0; i < 200; ++i) {
      ts.push_back(1000 + 10 * i);
      iso.push_back(100 + i);
    }
    threeA_ = test::ThreeAItems(ts, iso);
    path_ = dir_.Path("rec.mp4");
    ASSERT_TRUE(test::WriteFile(path_, std::vector<uint8_t>(5000, 7)));
    // The first number of a record is its type: 1 metadata, 3 gyro, 4 exposure, 6 timelapse, 9 3A
    // and 128 the time map.
    ASSERT_TRUE(test::AppendTrailer(path_, 3,
                                    {{1, 1, test::PbMetadata(m)},
                                     {3, 1, gyro_},
                                     {4, 1, exposure_},
                                     {6, 1, timelapse_},
                                     {9, 1, threeA_},
                                     {128, 1, TimeMap(2, {{0, 0}, {1000, 4000}, {2000, 5000}})}}));
    asset_ = std::make_unique<ExtraInfoAsset>(path_, "");
    ASSERT_TRUE(asset_->Parse(ExtraInfo));
  }

  // Members are destroyed in reverse order, so asset_ goes before the directory that holds its
  // file.
  fftest::TempDir dir_;
  std::string path_;
  std::vector<uint8_t> gyro_, exposure_, timelapse_, threeA_;
  std::unique_ptr<ExtraInfoAsset> asset_;
};

TEST_F(SensorCopyTest, GyroRanges) {
  // Item i has the stamp 1000 + 5 * i. {0.5, 0.5} covers 1500 up to but not including 2000, which
  // is items 100 to 199. {0.0025, 0.01} covers 1002.5 to 1012.5 and holds just 1005 and 1010. {0,
  // 0} asks for the whole record, and {1.999, 10} starts at 2999, after the last stamp.
  struct Case {
    double start, length;
    size_t first, count;  // items; count 0 means no record
  } cases[] = {
      {0, 0, 0, 400}, {0.5, 0.5, 100, 100}, {0, 2, 0, 400}, {1.999, 10, 400, 0},
      {-10, 1, 0, 0}, {5, 1, 0, 0},         {0.0025, 0.01, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.length));
    auto data = asset_->CopyGyroRawDataInTimestampRange({c.start, c.length});
    if (c.count == 0) {
      EXPECT_EQ(data, nullptr);
      continue;
    }
    ASSERT_NE(data, nullptr);
    // The offset is the first-frame time and not the start of the window, so it is the same for
    // each range.
    EXPECT_EQ(data->TimeOffsets(), std::vector<double>{1000.0});
    std::vector<uint8_t> expected(gyro_.begin() + c.first * 56, gyro_.begin() + (c.first + c.count) * 56);
    EXPECT_EQ(GyroBytes(data), expected);
  }
  auto whole = asset_->CopyGryoData();
  EXPECT_EQ(std::vector<uint8_t>(whole.Data(), whole.Data() + whole.Size()), gyro_);
  auto streamed = asset_->CopyGyroRawData(true);
  ASSERT_NE(streamed, nullptr);
  auto fix = std::dynamic_pointer_cast<FixGyroData>(streamed);
  // A streamed copy hands its items out once, so the size has to be checked before GyroBytes
  // drains it.
  EXPECT_TRUE(fix->IsStream());
  EXPECT_EQ(fix->Size(), 400u);
  EXPECT_EQ(GyroBytes(streamed), gyro_);
  EXPECT_EQ(fix->Size(), 0u);  // consumed
  // The arguments are record type, byte count and byte offset. The record has 400 * 56 = 22400
  // bytes, so 22401 bytes from 0 and 56 bytes from 22345 both end one byte too far. They give an
  // empty buffer, not a shortened one.
  EXPECT_EQ(asset_->CopyGyroData(3, gyro_.size() + 1, 0).Size(), 0);
  EXPECT_EQ(asset_->CopyGyroData(3, 56, gyro_.size() - 55).Size(), 0);
  EXPECT_EQ(asset_->CopyGyroData(3, 56, 56).Size(), 56);
  EXPECT_EQ(asset_->CopySecondaryGyroRawData(false), nullptr);
}

TEST_F(SensorCopyTest, ExposureRangesKeepARecordWithoutItems) {
  // Stamps are 1000 + 33 * i. {0, 1} ends at 2000, so its last item is number 30 at 1990 and the
  // count is 31. {0.5, 0.5} starts between item 15 at 1495 and item 16 at 1528, so it holds items
  // 16 to 30.
  struct Case {
    double start, length;
    size_t first, count;
  } cases[] = {{0, 0, 0, 60}, {0, 1, 0, 31}, {-5, 1, 0, 0}, {10, 1, 60, 0}, {0.5, 0.5, 16, 15}};
  for (const Case& c : cases) {
    auto data = std::dynamic_pointer_cast<FixedExposureRawData>(
        asset_->CopyExposureRawDataInTimestampRange({c.start, c.length}));
    // Unlike gyro, a range without items still gives an object, here of size 0, and its frame rate
    // stays readable.
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->Size(), c.count) << c.start;
    if (c.count) EXPECT_EQ(ItemI64(data->GetRawBuffer()->Data()), 1000 + 33 * int64_t(c.first));
    EXPECT_NEAR(*data->FrameRate(), 30 * 1000.0 / 1001.0, 1e-9);
  }
  auto whole = std::dynamic_pointer_cast<FixedExposureRawData>(asset_->CopyExposureRawData());
  EXPECT_DOUBLE_EQ(whole->GetShutterSpeed(1500), 0.004);
  EXPECT_EQ(whole->FirstFrameIndexOffsets(), std::vector<int32_t>{0});
  EXPECT_DOUBLE_EQ(whole->SystemTimestampMsFromVideoPts(zor::IdxTimed(0, 0.0)), 1000.0);
  // At 30000 / 1001 fps, 1001 ms is exactly 30 frames, so the answer is the stamp of item 30. The
  // recording has no media index 3, which gives -1.
  EXPECT_DOUBLE_EQ(whole->SystemTimestampMsFromVideoPts(zor::IdxTimed(0, 1001.0)), 1000.0 + 33 * 30);
  EXPECT_DOUBLE_EQ(whole->SystemTimestampMsFromVideoPts(zor::IdxTimed(3, 0.0)), -1.0);
  EXPECT_EQ(asset_->CopySecondaryExposureRawData(), nullptr);
}

TEST_F(SensorCopyTest, TimelapseThreeAAndTimeMap) {
  auto tl = std::dynamic_pointer_cast<FixedTimelapseRawData>(asset_->CopyTimelapseRawData());
  ASSERT_NE(tl, nullptr);
  EXPECT_EQ(tl->Size(), 50u);
  EXPECT_DOUBLE_EQ(tl->FirstTimestamp(), 1000.0);
  // The interval is in seconds although the stamps are in milliseconds.
  EXPECT_DOUBLE_EQ(tl->Interval(), 0.1);
  // The window runs from 2000 up to but not including 3000, which leaves the ten items from 2000
  // to 2900.
  auto part = std::dynamic_pointer_cast<FixedTimelapseRawData>(asset_->CopyTimelapseRawDataInTimestampRange({1, 1}));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->Size(), 10u);
  EXPECT_DOUBLE_EQ(part->FirstTimestamp(), 2000.0);

  // Ranges take seconds, but the lookups take milliseconds from the first frame, so 15 below means
  // camera time 1015.
  auto threeA = asset_->CopyThreeARawDataInTimestampRange({0, 0});
  ASSERT_NE(threeA, nullptr);
  EXPECT_EQ(threeA->GetISOValue(0), 100);     // camera 1000 ms
  EXPECT_EQ(threeA->GetISOValue(15), 101);    // halfway between 101 and 102 truncates
  EXPECT_EQ(threeA->GetISOValue(5000), 299);  // past the end: the last item
  // Lookup times in a window still count from the first frame and not from the window start: 500
  // finds the item stamped 1500.
  auto window = asset_->CopyThreeARawDataInTimestampRange({0.5, 0.1});
  RawThreeAItem item;
  ASSERT_TRUE(window->GetItem(500, item));
  EXPECT_EQ(item.timestamp, 1500u);
  EXPECT_EQ(item.Iso(), 150u);

  auto map = asset_->CopyTimeMapRawData();
  ASSERT_NE(map, nullptr);
  // Times between two points are interpolated: 500 is halfway from 0 to 1000 and gives half of
  // 4000. Before the first point the result stays at 0. After the last point the final slope goes
  // on: 5000 + (3000 - 2000) = 6000.
  EXPECT_DOUBLE_EQ(map->MapToOriginSrcTimeMs(500), 2000.0);
  EXPECT_DOUBLE_EQ(map->MapToOriginSrcTimeMs(1500), 4500.0);
  EXPECT_DOUBLE_EQ(map->MapToOriginSrcTimeMs(-1), 0.0);
  EXPECT_DOUBLE_EQ(map->MapToOriginSrcTimeMs(3000), 6000.0);
  EXPECT_EQ(asset_->CopyTimeMapData().Size(), 24 + 64 + 48);
}

// A photo loaded into memory has its trailer view made from the bytes: its
// copies are those of the same trailer read from the file.
TEST_F(SensorCopyTest, TrailerFromBytesCopiesAsFromTheFile) {
  ExtraInfoAsset bytes(test::ReadFile(path_), true);
  ASSERT_TRUE(bytes.Parse(ExtraInfo));
  // Each range has to hold gyro and exposure items, since two empty copies would compare equal and
  // prove nothing. The short {0.04, 0.1} still holds the exposure items at 1066, 1099 and 1132.
  const Range<double, double> ranges[] = {{0.5, 0.5}, {0, 1}, {0.04, 0.1}, {1.5, 10}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(std::to_string(r.first) + "+" + std::to_string(r.second));
    std::vector<uint8_t> gyro = GyroBytes(asset_->CopyGyroRawDataInTimestampRange(r));
    ASSERT_FALSE(gyro.empty());
    EXPECT_EQ(GyroBytes(bytes.CopyGyroRawDataInTimestampRange(r)), gyro);
    auto exposure = std::dynamic_pointer_cast<FixedExposureRawData>(bytes.CopyExposureRawDataInTimestampRange(r));
    ASSERT_NE(exposure, nullptr);
    EXPECT_EQ(exposure->Size(),
              std::dynamic_pointer_cast<FixedExposureRawData>(asset_->CopyExposureRawDataInTimestampRange(r))->Size());
    EXPECT_GT(exposure->Size(), 0u);
    auto timelapse = std::dynamic_pointer_cast<FixedTimelapseRawData>(bytes.CopyTimelapseRawDataInTimestampRange(r));
    ASSERT_NE(timelapse, nullptr);
    EXPECT_EQ(timelapse->TimeList(), std::dynamic_pointer_cast<FixedTimelapseRawData>(
                                         asset_->CopyTimelapseRawDataInTimestampRange(r))->TimeList());
    auto threeA = bytes.CopyThreeARawDataInTimestampRange(r);
    ASSERT_NE(threeA, nullptr);
    const double at = r.first * 1000;
    EXPECT_EQ(threeA->GetISOValue(at), asset_->CopyThreeARawDataInTimestampRange(r)->GetISOValue(at));
  }
  // A stream copy has no file to read from: the items come from memory.
  auto streamed = bytes.CopyGyroRawData(true);
  ASSERT_NE(streamed, nullptr);
  EXPECT_EQ(GyroBytes(streamed), gyro_);
}

TEST(TimeMapTest, BrokenRecordsAreRefused) {
  // A valid record of one range and two points, 24 + 32 + 32 = 88 bytes, which the later cases cut
  // or patch.
  auto bytes = TimeMap(1, {{0, 0}, {10, 10}});
  auto make = [](std::vector<uint8_t> b) {
    return FixedTimeMapRawData::Create(brenk::ReadOnlyBufferRef(b.data(), int(b.size())));
  };
  EXPECT_NE(make(bytes), nullptr);
  EXPECT_EQ(make({}), nullptr);
  EXPECT_EQ(make(TimeMap(0, {})), nullptr);
  EXPECT_EQ(make(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)), nullptr);
  auto wrong = bytes;
  wrong[0] = 31;  // range size not 32 x count
  EXPECT_EQ(make(wrong), nullptr);
  auto huge = bytes;
  // 0x10000000 * 16 is 2 to the power of 32 and wraps to 0 in 32 bits. The size and count words
  // then agree in 32-bit arithmetic, so the check needs a wider product or the number of bytes
  // really there.
  uint32_t count = 0x10000000;
  uint32_t size = count * 16;
  std::memcpy(huge.data() + 8, &size, 4);
  std::memcpy(huge.data() + 12, &count, 4);
  EXPECT_EQ(make(huge), nullptr);
  // A record without ranges is accepted as long as it has points. Two points share the source time
  // 10, where a slope between them would divide by zero.
  auto equal = make(TimeMap(0, {{0, 0}, {10, 5}, {10, 7}}));
  ASSERT_NE(equal, nullptr);
  EXPECT_TRUE(std::isfinite(equal->MapToOriginSrcTimeMs(10)));
}

// A frame rate of 0 or below tells nothing: the records take 30 fps, as without one.
TEST(SensorCopyFrameRateTest, UnusableTrailerRatesAreTakenAsThirty) {
  fftest::TempDir dir;
  // 30 is the control: the other two rates must give the same results.
  for (int32_t rate : {0, -30, 30}) {
    SCOPED_TRACE(rate);
    extra_info::MetadataMap m;
    m[mk::kCameraType] = test::Text("Zorvalen TARN");
    m[mk::kFirstFrameTimestamp] = Of<int64_t>(1000);
    m[mk::kFrameRate] = Of<int32_t>(rate);
    std::string path = dir.Path("rate" + std::to_string(rate) + ".mp4");
    ASSERT_TRUE(test::WriteFile(path, std::vector<uint8_t>(100, 1)));
    ASSERT_TRUE(test::AppendTrailer(
        path, 3,
        {{1, 1, test::PbMetadata(m)},
         {4, 1, test::ExposureItems(test::Ramp(1000, 33, 60), std::vector<double>(60, 0.004))},
         {6, 1, test::Items(8, test::Ramp(1000, 100, 50))}}));
    ExtraInfoAsset asset(path, "");
    ASSERT_TRUE(asset.Parse(ExtraInfo));
    auto tl = std::dynamic_pointer_cast<FixedTimelapseRawData>(asset.CopyTimelapseRawData());
    ASSERT_NE(tl, nullptr);
    EXPECT_DOUBLE_EQ(tl->FrameRate(), 30.0);
    // 1500 is five items of 100 ms after the first stamp, so it is frame 5, about 166.8 ms at
    // 29.97 fps. The other way, 500 ms is frame 14.985, which is taken as frame 15 and its stamp
    // 2500.
    EXPECT_NEAR(tl->SystemTimestampToVideoPts(1500), 5 * 1000 / 29.97002997002997, 1e-9);
    EXPECT_DOUBLE_EQ(tl->SystemTimestampFromVideoPts(500), 1000.0 + 100 * 15);
    auto exposure = std::dynamic_pointer_cast<FixedExposureRawData>(asset.CopyExposureRawData());
    ASSERT_NE(exposure, nullptr);
    EXPECT_NEAR(*exposure->FrameRate(), 30 * 1000.0 / 1001.0, 1e-9);
  }
}

// A first-frame stamp at the end of the 64-bit range puts every range past the items.
TEST(SensorCopyRangeTest, FarFirstFrameStampFindsNoItems) {
  fftest::TempDir dir;
  // Both gyro kinds are tried because their time units differ: 56-byte items in milliseconds and
  // 20-byte raw items in microseconds.
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw);
    extra_info::MetadataMap m;
    m[mk::kCameraType] = test::Text("Zorvalen TARN");
    // As a double this stamp rounds up to 2 to the power of 63, one more than int64_t holds, so a
    // target worked out in doubles no longer fits the type of the item stamps.
    m[mk::kFirstFrameTimestamp] = Of<int64_t>(std::numeric_limits<int64_t>::max());
    m[mk::kGyro] = test::Text(std::string(raw ? 20 : 56, 'g'));
    if (raw) m[mk::kIsRawGyro] = Of<bool>(true);
    std::string path = dir.Path(raw ? "far-raw.mp4" : "far.mp4");
    ASSERT_TRUE(test::WriteFile(path, std::vector<uint8_t>(100, 1)));
    ASSERT_TRUE(test::AppendTrailer(
        path, 3,
        {{1, 1, test::PbMetadata(m)},
         {3, 1, test::Items(raw ? 20 : 56, test::Ramp(1000, 5, 40))},
         {4, 1, test::ExposureItems(test::Ramp(1000, 33, 6), std::vector<double>(6, 0.004))},
         {9, 1, test::ThreeAItems({1000, 1010}, {100, 200})}}));
    ExtraInfoAsset asset(path, "");
    ASSERT_TRUE(asset.Parse(ExtraInfo));
    // The copies report the lack of items in different ways: gyro gives null, exposure an object
    // of size 0, and 3A an object whose GetItem fails.
    EXPECT_EQ(asset.CopyGyroRawDataInTimestampRange({1, 1}), nullptr);
    auto exposure = std::dynamic_pointer_cast<FixedExposureRawData>(asset.CopyExposureRawDataInTimestampRange({1, 1}));
    ASSERT_NE(exposure, nullptr);
    EXPECT_EQ(exposure->Size(), 0u);
    auto threeA = asset.CopyThreeARawDataInTimestampRange({1, 1});
    ASSERT_NE(threeA, nullptr);
    RawThreeAItem item;
    EXPECT_FALSE(threeA->GetItem(0, item));
  }
}

// Raw-gyro cameras stamp in microseconds: the offset and the targets scale by 1000.
TEST(SensorCopyRawTest, MicrosecondStampsAndVersionTwo) {
  fftest::TempDir dir;
  extra_info::MetadataMap m;
  m[mk::kCameraType] = test::Text("Zorvalen TARN");
  m[mk::kFirstFrameTimestamp] = Of<int64_t>(5000000);
  m[mk::kIsRawGyro] = Of<bool>(true);
  m[mk::kGyro] = test::Text(std::string(20, 'r'));
  // The items are one millisecond apart, so half a second holds 500 of them, the first at 5000000
  // + 1000000.
  auto gyro = test::Items(20, test::Ramp(5000000, 1000, 3000));
  std::string path = dir.Path("raw.mp4");
  ASSERT_TRUE(test::WriteFile(path, std::vector<uint8_t>(100, 1)));
  ASSERT_TRUE(test::AppendTrailer(path, 3, {{1, 1, test::PbMetadata(m)}, {3, 1, gyro}}));
  ExtraInfoAsset asset(path, "");
  ASSERT_TRUE(asset.Parse(ExtraInfo));
  EXPECT_DOUBLE_EQ(asset.GetFirstFrameTimeOffsetMs(), 5000.0);
  auto data = asset.CopyGyroRawDataInTimestampRange({1, 0.5});
  auto bytes = GyroBytes(data);
  ASSERT_EQ(bytes.size(), 500u * 20);
  EXPECT_EQ(ItemI64(bytes.data()), 6000000);

  std::string v2 = dir.Path("v2.mp4");
  ASSERT_TRUE(test::WriteFile(v2, std::vector<uint8_t>(100, 1)));
  auto items = test::Items(56, test::Ramp(100, 5, 30));
  // The map is used again for 56-byte items in milliseconds, so the raw flag has to go.
  m.erase(mk::kIsRawGyro);
  ASSERT_TRUE(test::AppendTrailer(v2, 2, {{1, 1, test::JsonMetadata(m)}, {3, 1, test::PbGyro(items, false, 100)}}));
  ExtraInfoAsset old(v2, "");
  ASSERT_TRUE(old.Parse(ExtraInfo));
  // The range asks for 10 ms, yet all 30 items from 100 to 245 come back: this version 2 gyro
  // record is not cut to the range.
  EXPECT_EQ(GyroBytes(old.CopyGyroRawDataInTimestampRange({0, 0.01})), items);
  auto stream = std::dynamic_pointer_cast<FixGyroData>(old.CopyGyroRawData(true));
  ASSERT_NE(stream, nullptr);
  // Asking for a stream does not give one for the protobuf record, so callers have to look at
  // IsStream() and not at what they requested.
  EXPECT_FALSE(stream->IsStream());
  EXPECT_EQ(old.CopyExposureRawData(), nullptr);
  EXPECT_EQ(old.CopyTimelapseRawData(), nullptr);
  EXPECT_EQ(old.CopyThreeARawDataInTimestampRange({0, 0}), nullptr);
}

}  // namespace
}  // namespace kovrender
