/*
 * Checks small codec helpers one by one: extradata detection on empty buffers, the failure
 * collector under several threads, the preview error codes, and the restart of the frame rate
 * counter.
 */
#include <gtest/gtest.h>

#include <thread>

#include "av_toolbox/codec_utils.h"
#include "codec/fps_logger.h"

namespace zor {
namespace {

TEST(CodecUtilsTest, BufferContainsExtradata) {
  const uint8_t byte = 1;
  // Any byte counts as extradata here, even with no codec given; the cases below have no bytes or
  // no buffer.
  EXPECT_TRUE(codecutils::BufferContainsExtradata(&byte, 1, AV_CODEC_ID_NONE));
  EXPECT_FALSE(codecutils::BufferContainsExtradata(&byte, 0, AV_CODEC_ID_H264));
  EXPECT_FALSE(codecutils::BufferContainsExtradata(&byte, -1, AV_CODEC_ID_H264));
  EXPECT_FALSE(codecutils::BufferContainsExtradata(nullptr, 4, AV_CODEC_ID_H264));
}

TEST(CodecUtilsTest, CollectorKeepsEveryRecordFromEveryThread) {
  auto& c = codecutils::SystemAACodecStatisticsCollector::Inst();
  // The collector is shared by the whole process and may already hold records, so the test
  // measures growth.
  const size_t dec = c.DecoderFailures().size(), enc = c.EncoderFailures().size();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&c, i] {
      for (int k = 0; k < 50; ++k) {
        codecutils::AACodecInfo info;
        info.channels = i;
        // Odd k go to the encoder list: 25 of 50 in each of 4 threads, hence 100 more in either
        // list.
        info.isEncoder = k % 2;
        if (info.isEncoder)
          c.AddSystemEncoderFailureStatistics(info);
        else
          c.AddSystemDecoderFailureStatistics(info);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(c.DecoderFailures().size(), dec + 100);
  EXPECT_EQ(c.EncoderFailures().size(), enc + 100);
}

TEST(CodecUtilsTest, PreviewErrors) {
  EXPECT_EQ(kPrvwErrorAgain->code, -57030004);
  EXPECT_EQ(kPrvwErrorCancelled->code, -57030005);
  EXPECT_EQ(kPrvwErrorInterrupted->code, -57030003);
  EXPECT_STREQ(kPrvwErrorAgain->domain, kPrvwDomain);
}

TEST(FPSLoggerTest, CountsAndRestartsAfterTheInterval) {
  FPSCounter counter;
  counter.name = "test";
  // An hour keeps all five calls inside the interval, where Inc returns a negative value.
  counter.intervalSeconds = 3600;
  for (int i = 0; i < 5; ++i) EXPECT_LT(FPSLogger::Inc(&counter), 0);
  EXPECT_EQ(counter.count, 5);
  // Moving the start back two hours stands in for waiting; the next call ends the interval and
  // resets the count.
  counter.start -= std::chrono::seconds(7200);
  EXPECT_GT(FPSLogger::Inc(&counter), 0);
  EXPECT_EQ(counter.count, 0);
}

}  // namespace
}  // namespace zor
