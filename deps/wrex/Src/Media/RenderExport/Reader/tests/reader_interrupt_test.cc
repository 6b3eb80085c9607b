// Interrupt from another thread while a remote read or open stalls (a local HTTP
// server that sends headers and then nothing).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "fixture.h"
#include "media_frame_reader.h"
#include "reader_fixtures.h"
#include "reader_test_util.h"
#include "test_sources.h"

namespace wrex {
namespace {

using std::chrono::seconds;

// Waits (bounded) until the server has answered more than `requests` requests, then for its stall.
bool WaitForNewStall(zor::test::LocalHttpServer& server, int requests) {
  for (int i = 0; i < 3000 && server.Requests() <= requests; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (server.Requests() <= requests) return false;
  server.WaitForStall();  // the stalled answer's headers go out right after it is accepted
  return true;
}

TEST(ReaderInterruptTest, AStalledReadReturnsPromptlyAfterInterrupt) {
  const auto body = fftest::ReadAll(test::Fixtures().remote);
  ASSERT_FALSE(body.empty());
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "async" : "sync");
    zor::test::LocalHttpServer server(body, 0);
    auto reader = std::make_unique<MediaFrameReader>(std::vector<std::string>{server.Url("/remote.mp4")}, 0);
    ASSERT_EQ(reader->Prepare(false, async, false), kWrexNoError);
    reader->StartAsync();
    std::vector<std::shared_ptr<zor::MediaSample>> samples;
    ASSERT_EQ(reader->NextSample(samples), kWrexNoError);
    ASSERT_EQ(samples.size(), 1u);

    // A jump far ahead needs a new request, and that one stalls.
    const int before = server.Requests();
    server.StallFrom(before + 1);
    auto reading = std::async(std::launch::async, [&] {
      auto error = reader->SeekToAdjustTime(2500, true);
      for (int i = 0; !error && i < 1000; ++i) {
        std::vector<std::shared_ptr<zor::MediaSample>> more;
        error = reader->NextSample(more);
        if (!error && more.empty()) break;
      }
      return error;
    });
    ASSERT_TRUE(WaitForNewStall(server, before));
    EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    reader->Interrupt();
    ASSERT_EQ(reading.wait_for(seconds(10)), std::future_status::ready);
    auto error = reading.get();
    ASSERT_TRUE(error);
    EXPECT_NE(error->code, AVERROR_EOF);
    // The decode thread has stopped: destruction joins at once.
    auto destroyed = std::async(std::launch::async, [&] { reader.reset(); });
    ASSERT_EQ(destroyed.wait_for(seconds(10)), std::future_status::ready);
  }
}

TEST(ReaderInterruptTest, AStalledOpenReturnsPromptlyAfterInterrupt) {
  const auto body = fftest::ReadAll(test::Fixtures().remote);
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "async" : "sync");
    zor::test::LocalHttpServer server(body, 1);
    MediaFrameReader reader({server.Url("/remote.mp4")}, 0);
    auto opening = std::async(std::launch::async, [&] {
      auto error = reader.Prepare(false, async, false);
      if (error || !async) return error;
      reader.StartAsync();
      std::vector<std::shared_ptr<zor::MediaSample>> samples;
      return reader.NextSample(samples);
    });
    ASSERT_TRUE(WaitForNewStall(server, 0));
    reader.Interrupt();
    ASSERT_EQ(opening.wait_for(seconds(10)), std::future_status::ready);
    EXPECT_TRUE(opening.get());
    if (async) {
      auto track = std::async(std::launch::async, [&] { return reader.GetVideoTrack(); });
      ASSERT_EQ(track.wait_for(seconds(10)), std::future_status::ready);
      EXPECT_FALSE(track.get());
    }
  }
}

}  // namespace
}  // namespace wrex
