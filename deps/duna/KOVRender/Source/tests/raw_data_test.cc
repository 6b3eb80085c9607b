/*
 * Checks the buffers that hold fixed-size sensor records, then the lookups built on such records.
 * The first tests drive memory, file and typed file buffers through counting, indexed reads and
 * batched consumption, including a read interrupted from another thread. The later ones query
 * exposure, timelapse, ISO and gyro values by time. Most stamps follow simple ramps, so an
 * expected value can be worked out from the item's index.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "circular_queue.h"
#include "exposure_raw_data.h"
#include "fixture.h"
#include "gyro_raw_data.h"
#include "mem_cached_file_buffer.h"
#include "raw_data_buffer.h"
#include "raw_items.h"
#include "three_a_raw_data.h"
#include "timelapse_raw_data.h"
#include "trailer_builder.h"

namespace kovrender {
namespace {

std::shared_ptr<RawDataMemBuffer> Mem(const std::vector<uint8_t>& bytes, size_t size) {
  return std::make_shared<RawDataMemBuffer>(brenk::WritableBufferRef(bytes.data(), int(bytes.size())), size);
}

TEST(RawDataBufferTest, MemoryBufferCountsWholeItemsAndHandsOutBatches) {
  std::vector<uint8_t> bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
  auto buffer = Mem(bytes, 16);
  // 100 bytes hold 6 whole items of 16, and the 4 left over are not counted. The last item, index
  // 5, starts at byte 80.
  EXPECT_EQ(buffer->Count(), 6u);
  uint8_t item[16];
  EXPECT_FALSE(buffer->Read(item, 6));
  ASSERT_TRUE(buffer->Read(item, 5));
  EXPECT_EQ(item[0], 80);
  EXPECT_FALSE(buffer->ReadBatch(4, 3, item));
  // Batch size 0 hands over everything in one call, 4 splits the 6 items into 4 and 2, and 10 is
  // cut down to the 6 there are. Setting stop ends the walk after the current call.
  struct Case {
    size_t batch;
    bool stopFirst;
    std::vector<size_t> calls;
  } cases[] = {{0, false, {6}}, {4, false, {4, 2}}, {1, true, {1}}, {10, false, {6}}};
  for (const Case& c : cases) {
    auto b = Mem(bytes, 16);
    std::vector<size_t> calls;
    // Stopping early still counts as success. With false as the last argument the items stay,
    // whereas Consume below leaves the buffer empty.
    EXPECT_TRUE(b->ConsumeClear(c.batch, [&](const uint8_t*, size_t n, bool& stop) {
      calls.push_back(n);
      stop = c.stopFirst;
    }, false));
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(b->Count(), 6u);
    b->Consume(c.batch, [](const uint8_t*, size_t, bool&) {});
    EXPECT_EQ(b->Count(), 0u);
    EXPECT_FALSE(b->LastItem(item));
  }
}

TEST(RawDataBufferTest, FileBuffersReadTheirRangeAndRefuseOutside) {
  fftest::TempDir dir;
  std::string path = dir.Path("items.bin");
  auto items = test::Items(16, test::Ramp(0, 10, 10));
  std::vector<uint8_t> file(7, 0xaa);
  file.insert(file.end(), items.begin(), items.end());
  file.insert(file.end(), 5, 0xbb);  // not a whole item
  ASSERT_TRUE(test::WriteFile(path, file));

  // The range runs from byte 7 to the file's end at 172. Those 165 bytes are 10 items and 5 bytes
  // of filler, which neither Count nor LastItem takes for an item.
  RawDataFileBuffer buffer(path, 7, file.size(), 16, "");
  EXPECT_EQ(buffer.Count(), 10u);
  uint8_t item[16];
  ASSERT_TRUE(buffer.Read(item, 3));
  EXPECT_EQ(ItemI64(item), 30);
  ASSERT_TRUE(buffer.LastItem(item));
  EXPECT_EQ(ItemI64(item), 90);
  EXPECT_FALSE(buffer.Read(item, 10));
  std::vector<size_t> calls;
  EXPECT_TRUE(buffer.ConsumeClear(4, [&](const uint8_t* p, size_t n, bool&) {
    calls.push_back(n);
    EXPECT_EQ(ItemI64(p), int64_t(10 * 4 * (calls.size() - 1)));
  }, false));
  EXPECT_EQ(calls, (std::vector<size_t>{4, 4, 2}));
  EXPECT_EQ(buffer.CurrentIndex(), 0u);
  // The offset counts bytes from the start of the range, not of the file: 128 skips 8 items, so
  // index 0 now means the former item 8.
  ASSERT_TRUE(buffer.SetStartOffset(16 * 8));
  EXPECT_EQ(buffer.Count(), 2u);
  ASSERT_TRUE(buffer.Read(item, 0));
  EXPECT_EQ(ItemI64(item), 80);
  EXPECT_FALSE(buffer.SetStartOffset(1000));

  // Count comes from the range alone, 64 / 16 = 4, even past the end of the file; it is the read
  // that fails.
  RawDataFileBuffer beyond(path, file.size() + 100, file.size() + 164, 16, "");
  EXPECT_EQ(beyond.Count(), 4u);
  EXPECT_FALSE(beyond.Read(item, 0));
  RawDataFileBuffer missing(dir.Path("none"), 0, 64, 16, "");
  EXPECT_FALSE(missing.Read(item, 0));

  MemCachedFileBuffer<RawExposureItem> typed(path, 7, file.size(), "");
  EXPECT_EQ(typed.Count(), 10u);
  EXPECT_FALSE(typed.SeekToIndex(10));
  RawExposureItem e;
  ASSERT_TRUE(typed.Read(&e, 9));
  EXPECT_EQ(e.timestamp, 90);
  std::vector<RawExposureItem> batch;
  ASSERT_TRUE(typed.ReadBatch(2, 3, batch));
  EXPECT_EQ(batch[2].timestamp, 40);
  size_t seen = 0;
  EXPECT_TRUE(typed.ConsumeClear(0, [&](const RawExposureItem*, size_t n, bool&) { seen += n; }, false));
  EXPECT_EQ(seen, 10u);
  EXPECT_EQ(typed.CurrentIndex(), 0u);
  EXPECT_EQ(typed.Count(), 10u);
  EXPECT_TRUE(typed.Consume(3, [](const RawExposureItem*, size_t, bool&) {}));
  EXPECT_EQ(typed.Count(), 0u);
  EXPECT_FALSE(typed.Read(&e, 0));
  MemCachedFileBuffer<RawTimelapseItem> bad(dir.Path("none"), 8, 64, "");
  RawTimelapseItem t;
  EXPECT_FALSE(bad.Read(&t, 0));
  EXPECT_EQ(bad.Count(), 7u);
}

// InterruptIO from another thread while the first access opens the source:
// the interrupts that come after the opening reach the source, so a later read
// beyond what was buffered fails instead of blocking.
TEST(RawDataBufferTest, InterruptFromAnotherThreadWhileTheSourceOpens) {
  fftest::TempDir dir;
  const std::string path = dir.Path("items.bin");
  const int count = 3 * 65536;  // 3 MiB, beyond the source's 1 MiB buffer
  ASSERT_TRUE(test::WriteFile(path, test::Items(16, test::Ramp(0, 1, count))));
  for (int round = 0; round < 20; ++round) {
    RawDataFileBuffer buffer(path, 0, uint64_t(count) * 16, 16, "");
    std::atomic<bool> opened{false};
    std::thread interrupter([&] {
      do {
        buffer.InterruptIO();
      } while (!opened.load());
      // Sent once opened is set, so it comes after the first Read has returned, however the calls
      // in the loop were timed.
      buffer.InterruptIO();
    });
    uint8_t item[16];
    // This read may succeed or fail, depending on when an interrupt lands, so only the data of a
    // successful one is checked.
    const bool first = buffer.Read(item, 0);
    if (first) EXPECT_EQ(ItemI64(item), 0);
    opened = true;
    interrupter.join();
    EXPECT_FALSE(buffer.Read(item, size_t(count) - 1)) << round;
  }
}

TEST(SensorRecordTest, ExposureLookups) {
  auto buffer = Mem(test::ExposureItems(test::Ramp(1000, 100, 10), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 16);
  FixedExposureRawData exposure(std::vector<double>{1240, 1500}, buffer, 1.0);
  // The items are stamped 1000 to 1900 in steps of 100, so 1240 maps to index 2 (stamp 1200) and
  // 1500 to index 5.
  EXPECT_EQ(exposure.FirstFrameIndexOffsets(), (std::vector<int32_t>{2, 5}));
  EXPECT_DOUBLE_EQ(exposure.SystemTimestampMsFromVideoPts(zor::IdxTimed(0, 0)), -1.0);  // no frame rate yet
  exposure.SetFrameRate(10);
  // At 10 fps a frame lasts 100 ms. Pts 100 in entry 0 is index 2 + 1, stamp 1300; pts 150 in
  // entry 1 is index 5 + 1.5, halfway between 1600 and 1700. A pts past the items gets the last
  // stamp, and an entry that does not exist gets -1.
  EXPECT_DOUBLE_EQ(exposure.SystemTimestampMsFromVideoPts(zor::IdxTimed(0, 100)), 1300.0);
  EXPECT_DOUBLE_EQ(exposure.SystemTimestampMsFromVideoPts(zor::IdxTimed(1, 150)), 1650.0);
  EXPECT_DOUBLE_EQ(exposure.SystemTimestampMsFromVideoPts(zor::IdxTimed(1, 60000)), 1900.0);
  EXPECT_DOUBLE_EQ(exposure.SystemTimestampMsFromVideoPts(zor::IdxTimed(2, 0)), -1.0);
  EXPECT_DOUBLE_EQ(exposure.SystemTimestampMsFromVideoPts(zor::IdxTimed(-1, 0)), -1.0);
  EXPECT_DOUBLE_EQ(exposure.SystemTimestampMsFromVideoPts(zor::IdxTimed(0, NAN)), -1.0);  // e.g. from a time map
  // 1150 lies midway between the items with values 2 and 3; the later one is returned unblended.
  EXPECT_DOUBLE_EQ(exposure.GetShutterSpeed(1150), 3.0);
  EXPECT_DOUBLE_EQ(exposure.GetShutterSpeed(99999), 10.0);
  FixedExposureRawData empty(0.0, Mem({}, 16), 1.0);
  empty.SetFrameRate(30);
  EXPECT_DOUBLE_EQ(empty.GetShutterSpeed(0), 0.0);
  EXPECT_DOUBLE_EQ(empty.SystemTimestampMsFromVideoPts(zor::IdxTimed(0, 0)), -1.0);
  FixedExposureRawData one(0.0, Mem(test::ExposureItems({5}, {1}), 16), 1.0);
  EXPECT_EQ(one.FirstFrameIndexOffsets(), std::vector<int32_t>{0});
}

TEST(SensorRecordTest, TimelapseConversions) {
  auto make = [](double rate) {
    return FixedTimelapseRawData(rate, Mem(test::Items(8, test::Ramp(0, 1000, 20)), 8));
  };
  auto at30 = make(30);
  EXPECT_DOUBLE_EQ(at30.SystemTimestampFromVideoPts(33.3), 1000.0);  // 33.3 / 33.3667 + 0.1 = 1.098
  EXPECT_DOUBLE_EQ(at30.SystemTimestampFromVideoPts(-50), 0.0);
  EXPECT_DOUBLE_EQ(at30.SystemTimestampFromVideoPts(1e9), 19000.0);
  // Rate 1 gives the same answer as 30 because frames are still spaced at 29.97 fps. A spacing of
  // 1000 ms would give 0.033 + 0.1, which is index 0.
  auto at1 = make(1.0);
  EXPECT_DOUBLE_EQ(at1.SystemTimestampFromVideoPts(33.3), 1000.0);
  auto at15 = make(15);
  EXPECT_DOUBLE_EQ(at15.SystemTimestampToVideoPts(2000), 2 * 1000 / 29.97002997002997);
  EXPECT_DOUBLE_EQ(at15.SystemTimestampToVideoPts(2400), 2 * 1000 / 29.97002997002997);
  EXPECT_DOUBLE_EQ(at15.SystemTimestampToVideoPts(2500), 3 * 1000 / 29.97002997002997);  // a tie takes the later
  auto at24 = make(24);
  EXPECT_DOUBLE_EQ(at24.SystemTimestampToVideoPts(3000), 3 * 1000 / 24.0);
  EXPECT_DOUBLE_EQ(at24.SystemTimestampFromVideoPts(125), 3000.0);
  FixedTimelapseRawData none(30, Mem({}, 8));
  EXPECT_DOUBLE_EQ(none.SystemTimestampFromVideoPts(42), 42.0);
  EXPECT_DOUBLE_EQ(none.SystemTimestampToVideoPts(42), 0.0);
  EXPECT_DOUBLE_EQ(none.Interval(), 1.0);
}

TEST(SensorRecordTest, IsoInterpolation) {
  FixedThreeARawData threeA(0, Mem(test::ThreeAItems({100, 200, 300, 300}, {100, 200, 400, 800}), 48));
  // Times outside the stamps take the nearest end. At 250 the value is blended from 200 and 400,
  // the first of the two items stamped 300; blending with 800 would give 500.
  struct Case {
    double t;
    int iso;
  } cases[] = {{50, 100}, {100, 100}, {150, 150}, {200, 200}, {250, 300}, {1000, 800}};  // equal last stamps: the later item
  for (const Case& c : cases) EXPECT_EQ(threeA.GetISOValue(c.t), c.iso) << c.t;
  FixedThreeARawData empty(0, Mem({}, 48));
  EXPECT_EQ(empty.GetISOValue(10), 0);
  RawThreeAItem item;
  EXPECT_FALSE(empty.GetItem(10, item));
}

TEST(SensorRecordTest, GyroRingByTime) {
  CircularQueue ring("ring", 4);
  EXPECT_EQ(ring.GetGyroData(5).timestampMs, 0);  // empty
  auto entry = [](int64_t t, float z) {
    GyroEntry e;
    e.timestampMs = t;
    // A quaternion in x, y, z, w order for a turn of z radians about the z axis.
    e.first = {0, 0, std::sin(z / 2), std::cos(z / 2)};
    e.second = e.first;
    return e;
  };
  // Six pushes into four slots drop stamps 0 and 10, leaving 20 to 50.
  for (int i = 0; i < 6; ++i) ring.Push(entry(10 * i, 0.1f * float(i)));
  EXPECT_EQ(ring.Size(), 4u);
  EXPECT_EQ(ring.GetGyroData(50).timestampMs, 50);
  EXPECT_EQ(ring.GetGyroData(20).timestampMs, 20);
  // Halfway between the turns 0.3 and 0.4; twice the arcsine of the z component gives the angle
  // back.
  GyroEntry mid = ring.GetGyroData(35);
  EXPECT_EQ(mid.timestampMs, 35);
  EXPECT_NEAR(2 * std::asin(mid.first[2]), 0.35, 1e-5);
  // A miss repeats the previous answer, so these checks depend on the query for 35 being the last
  // hit. A lookup of another stamp placed in between would change what they expect.
  EXPECT_EQ(ring.GetGyroData(5).timestampMs, 35);   // before the ring: the last answer
  EXPECT_EQ(ring.GetGyroData(90).timestampMs, 35);  // after it
  for (double t : {double(NAN), 1e300, -1e300}) EXPECT_EQ(ring.GetGyroData(t).timestampMs, 35) << t;
}

}  // namespace
}  // namespace kovrender
