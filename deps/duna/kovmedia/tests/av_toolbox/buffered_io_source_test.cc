#include "av_toolbox/buffered_io_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
}

#include "av_toolbox/circle_buffer.h"
#include "av_toolbox/iosource/io_source_param.h"
#include "test_sources.h"

namespace zor {
namespace {

constexpr int32_t kKiB = 1024;

TEST(CircleBufferTest, WrapsKeepsHistoryAndStepsBack) {
  CircleBuffer ring(8, 2);
  const uint8_t in[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(ring.Append(in, 9), 5);  // 7 free minus 2 kept
  uint8_t out[8] = {0};
  EXPECT_EQ(ring.Read(out, 3), 3);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(ring.BackReadableBytes(), 3);
  ring.ReadPosBack(2);
  EXPECT_EQ(ring.Readable(), 4);
  EXPECT_EQ(ring.Read(out, 1), 1);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(ring.Read(nullptr, 10), 3);
  EXPECT_EQ(ring.Append(in + 5, 4), 4);  // wraps past the end of the array
  EXPECT_EQ(ring.Read(out, 8), 4);
  EXPECT_EQ(out[0], 6);
  EXPECT_EQ(out[3], 9);
  EXPECT_EQ(ring.BackReadableBytes(), ring.Free());  // filled once it wrapped
  ring.Reset();
  EXPECT_EQ(ring.Readable(), 0);
  EXPECT_EQ(ring.BackReadableBytes(), 0);
}

TEST(CircleBufferDeathTest, HistoryMustBeSmallerThanTheRing) {
  EXPECT_DEATH(CircleBuffer(1024, 1024), "read_back_size_");
}

class BufferedIOSourceTest : public testing::Test {
 protected:
  std::shared_ptr<test::MemorySource> MakeInner(size_t size) {
    data_ = test::Pattern(size);
    return std::make_shared<test::MemorySource>(data_);
  }
  // Reads exactly n bytes and checks them against the pattern at `from`.
  void ReadAndCheck(IOSource& source, int64_t from, int32_t n) {
    std::vector<uint8_t> buf(static_cast<size_t>(n));
    int32_t got = 0;
    while (got < n) {
      int32_t r = source.Read(buf.data() + got, n - got);
      ASSERT_GT(r, 0) << "at " << from + got;
      got += r;
    }
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(buf[size_t(i)], data_[size_t(from + i)]) << "at " << from + i;
  }
  // Reads the first 4 KiB, then has the inner source refuse a seek to 1 MiB.
  void ReadThenFailASeek(BufferedIOSource& source, test::MemorySource& inner) {
    ReadAndCheck(source, 0, 4 * kKiB);
    inner.fail_next_seeks_ = 1;
    EXPECT_EQ(source.Seek(1024 * kKiB, SEEK_SET), AVERROR(EIO));
  }
  // Waits (by condition, not time) until the ring holds at least n unread bytes.
  static void WaitBuffered(BufferedIOSource& source, int64_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (source.GetIOSourceState().bufferedSize < n) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the ring never held " << n << " bytes";
        return;
      }
      std::this_thread::yield();
    }
  }
  std::vector<uint8_t> data_;
};

TEST_F(BufferedIOSourceTest, ShortSeeksAreServedFromTheRing) {
  auto inner = MakeInner(4 * 1024 * kKiB);
  BufferedIOSource source(inner, 1024 * kKiB, 256 * kKiB, true);
  EXPECT_EQ(source.GetFileSize(), 4 * 1024 * kKiB);
  EXPECT_TRUE(source.Seekable());
  ReadAndCheck(source, 0, 300 * kKiB);
  const int seeks = inner->seek_calls_;
  EXPECT_EQ(source.Seek(100 * kKiB, SEEK_SET), 100 * kKiB);
  ReadAndCheck(source, 100 * kKiB, 10 * kKiB);
  EXPECT_EQ(inner->seek_calls_, seeks);

  WaitBuffered(source, 200 * kKiB);
  EXPECT_EQ(source.Seek(150 * kKiB, SEEK_CUR), 260 * kKiB);  // forward, still buffered
  ReadAndCheck(source, 260 * kKiB, 10 * kKiB);
  EXPECT_EQ(inner->seek_calls_, seeks);

  ReadAndCheck(source, 270 * kKiB, 730 * kKiB);
  // Once the reader has filled the ring, exactly the kept history lies behind the position.
  WaitBuffered(source, 768 * kKiB - 1);
  EXPECT_EQ(source.Seek(-900 * kKiB, SEEK_CUR), 100 * kKiB);  // beyond the kept history
  ReadAndCheck(source, 100 * kKiB, 10 * kKiB);
  EXPECT_EQ(inner->seek_calls_, seeks + 1);
  EXPECT_EQ(source.Seek(0, AVSEEK_SIZE), 4 * 1024 * kKiB);
  EXPECT_EQ(source.Seek(0, 7), -1);
  EXPECT_EQ(source.Write(nullptr, 0), AVERROR(EINVAL));
}

TEST_F(BufferedIOSourceTest, SeekToTheEndAndFillingReads) {
  auto inner = MakeInner(1000);
  BufferedIOSource filling(inner, 64 * kKiB, 0, false);
  EXPECT_EQ(filling.Seek(0, SEEK_END), 1000);
  EXPECT_EQ(inner->seek_calls_, 0);  // the inner source is not moved to its end
  uint8_t buf[100];
  EXPECT_EQ(filling.Read(buf, 100), 0);
  EXPECT_EQ(filling.Seek(960, SEEK_SET), 960);
  EXPECT_EQ(filling.Read(buf, 100), 40);
  EXPECT_EQ(buf[0], data_[960]);
  EXPECT_EQ(filling.Read(buf, 100), 0);
  IOSourceState state = filling.GetIOSourceState();
  EXPECT_EQ(state.bufferedSize, 64 * kKiB);
  EXPECT_EQ(state.bufferSize, 64 * kKiB);
  EXPECT_DOUBLE_EQ(state.bufferedPercent, 100.0);

  BufferedIOSource partial(MakeInner(1000), 64 * kKiB, 0, true);
  EXPECT_EQ(partial.Seek(1000, SEEK_SET), 1000);
  EXPECT_EQ(partial.Read(buf, 100), AVERROR_EOF);
}

TEST_F(BufferedIOSourceTest, FillPercentIsOfTheRoomAheadOfTheHistory) {
  struct Case {
    int32_t size, back;
    int64_t filled;  // what the reader can put ahead: size - 1 - back
  } cases[] = {{1000, 500, 499}, {1000, 0, 999}, {4096, 1024, 3071}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << "/" << c.back);
    BufferedIOSource source(MakeInner(100 * kKiB), c.size, c.back, true);
    WaitBuffered(source, c.filled);
    IOSourceState state = source.GetIOSourceState();
    EXPECT_EQ(state.bufferedSize, c.filled);
    EXPECT_EQ(state.bufferSize, c.size);
    EXPECT_DOUBLE_EQ(state.bufferedPercent, 100.0 * double(c.filled) / double(c.size - c.back));
  }
}

// Every setting the parameter record accepts reads a whole source; refused ones never reach a ring.
TEST_F(BufferedIOSourceTest, EveryAcceptedSettingReadsToTheEnd) {
  struct Case {
    int32_t size, back;
    bool accepted;
  } cases[] = {{2, 0, true},       {3, 1, true},          {65536, 65534, true}, {1, 0, false},
               {2, 1, false},      {65536, 65535, false}, {65536, 65536, false}, {1024, 2048, false},
               {2147483647, 2147483646, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << "/" << c.back);
    IOSourceParam param;
    param.EnableBuffering(c.size, c.back);
    EXPECT_EQ(param.enableBuffering, c.accepted);
    if (!param.enableBuffering) continue;
    auto source = std::make_shared<BufferedIOSource>(MakeInner(3000), param.bufferSize, param.backReadSize, false);
    auto done = std::async(std::launch::async, [source] {
      std::vector<uint8_t> buf(3000);
      return source->Read(buf.data(), 3000);
    });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      source->Interrupt();  // unblock the reader so the test ends
      ADD_FAILURE() << "read did not finish";
    }
    EXPECT_EQ(done.get(), 3000);
  }
}

TEST_F(BufferedIOSourceTest, InnerErrorComesAfterTheBufferedBytes) {
  auto inner = MakeInner(200 * kKiB);
  inner->fail_at_ = 50 * kKiB;
  BufferedIOSource source(inner, 1024 * kKiB, 16 * kKiB, true);
  ReadAndCheck(source, 0, 50 * kKiB);
  uint8_t buf[16];
  EXPECT_EQ(source.Read(buf, 16), AVERROR(EIO));
  EXPECT_EQ(source.GetError(), AVERROR(EIO));
  EXPECT_EQ(source.Seek(10 * kKiB, SEEK_CUR), AVERROR(EIO));     // outside the ring
  EXPECT_EQ(source.Seek(40 * kKiB, SEEK_SET), 40 * kKiB);        // inside the ring
  ReadAndCheck(source, 40 * kKiB, 10 * kKiB);
  EXPECT_EQ(source.GetIOSourceState().bufferedSize, -1);
}

TEST_F(BufferedIOSourceTest, SeekToWhereTheReaderStandsNeedsNoReader) {
  // The reader fails before it has buffered anything: a seek to the current position (or to the
  // end of what is held) is answered at once, and the error comes with the next read.
  auto inner = MakeInner(200 * kKiB);
  inner->fail_at_ = 0;
  BufferedIOSource source(inner, 1024 * kKiB, 16 * kKiB, true);
  uint8_t buf[16];
  EXPECT_EQ(source.Read(buf, 16), AVERROR(EIO));
  EXPECT_EQ(source.Seek(0, SEEK_SET), 0);
  EXPECT_EQ(source.Read(buf, 16), AVERROR(EIO));
}

TEST_F(BufferedIOSourceTest, AFailedSeekDoesNotSpoilTheNextOne) {
  auto inner = MakeInner(2 * 1024 * kKiB);
  BufferedIOSource source(inner, 256 * kKiB, 16 * kKiB, true);
  test::LogCapture capture;
  ReadThenFailASeek(source, *inner);
  // The next seek is answered by the reader after it has dropped the old error.
  EXPECT_EQ(source.Seek(1536 * kKiB, SEEK_SET), 1536 * kKiB);
  const std::string log = capture.Stop();
  EXPECT_NE(log.find("seek fail, pos: 1048576"), std::string::npos) << log;
  EXPECT_NE(log.find("recover source last error: "), std::string::npos) << log;
  ReadAndCheck(source, 1536 * kKiB, 8 * kKiB);
  EXPECT_EQ(source.GetError(), 0);
}

TEST_F(BufferedIOSourceTest, AfterAFailedSeekReadsGiveTheErrorNotBytesFromElsewhere) {
  // The inner source still stands where the reader left it, not at the reader's position:
  // bytes read from there would be handed out as the bytes at the position.
  auto inner = MakeInner(2 * 1024 * kKiB);
  BufferedIOSource source(inner, 256 * kKiB, 16 * kKiB, true);
  test::LogCapture capture;
  ReadThenFailASeek(source, *inner);
  capture.Stop();
  const int readsAfterSeek = inner->reads_started_;
  uint8_t buf[64];
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(source.Read(buf, sizeof(buf)), AVERROR(EIO)) << "read " << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(inner->reads_started_, readsAfterSeek);
  // A later seek recovers.
  EXPECT_EQ(source.Seek(4 * kKiB, SEEK_SET), 4 * kKiB);
  ReadAndCheck(source, 4 * kKiB, 8 * kKiB);
}

TEST_F(BufferedIOSourceTest, InterruptReleasesABlockedConsumerForGood) {
  auto inner = MakeInner(1000);
  inner->block_reads_ = true;
  BufferedIOSource source(inner, 64 * kKiB, 0, true);
  int result = 0;
  std::thread consumer([&] {
    uint8_t buf[16];
    result = source.Read(buf, sizeof(buf));
  });
  inner->WaitForReadStarted();
  source.Interrupt();
  consumer.join();
  EXPECT_EQ(result, AVERROR_EXIT);
  uint8_t buf[16];
  EXPECT_EQ(source.Read(buf, 16), AVERROR_EXIT);
  EXPECT_EQ(source.Seek(0, SEEK_SET), AVERROR_EXIT);
  EXPECT_FALSE(source.Seekable());
  EXPECT_EQ(source.GetIOSourceState().bufferedSize, -1);
}

}  // namespace
}  // namespace zor
