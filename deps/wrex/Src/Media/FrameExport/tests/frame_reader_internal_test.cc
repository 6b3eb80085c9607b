/*
 * Checks the reader of one file: requests for key frames, the handling of intra-refresh
 * recordings, the positions carried on a frame and the calls refused before Init. Tests open a
 * recording through Opened, which turns hardware decoding off, and then mix NextVideoKeyFrame,
 * NextVideoFrame and Seek on the same reader. Success is a null error, and expected times come
 * from kFrameMs.
 */
#include <gtest/gtest.h>

#include "frame_export_fixtures.h"
#include "frame_reader_internal.h"

namespace wrex {
namespace {

using test::Fixtures;
using test::kFrameMs;
using K = zor::OutputSettingKey;

// The extra callback runs after hardware decoding is switched off, so a test can add settings or
// override that one. It is captured by value, because the reader keeps using it after this call
// returns.
std::unique_ptr<FrameReaderInternal> Opened(const std::string& url, const DecodeSettingCallback& extra = nullptr) {
  auto reader = std::make_unique<FrameReaderInternal>(url, 0);
  reader->SetConfigurationVideoDecodeSettingCallBack([extra](zor::OutputSettings& s) {
    s[K::kEnableVideoHwaccel] = false;
    if (extra) extra(s);
  });
  auto r = reader->Init();
  EXPECT_EQ(r, nullptr) << (r ? r->description : "");
  return reader;
}

// Key frames of main lie at 0, 30 and 60. After frame 60 the request runs to the end of the file
// and returns -4002, leaving the sample untouched.
TEST(FrameReaderInternal, KeyFramesOnly) {
  auto reader = Opened(Fixtures().main);
  EXPECT_FALSE(reader->IsIntraRefresh());
  for (int n : {0, 30, 60}) {
    std::shared_ptr<zor::MediaSample> frame;
    ASSERT_EQ(reader->NextVideoKeyFrame(frame), nullptr) << "key frame " << n;
    EXPECT_NEAR(frame->meta->srcTimeMs, n * kFrameMs, 1e-6);
    EXPECT_EQ(frame->frame->key_frame, 1);
  }
  std::shared_ptr<zor::MediaSample> frame;
  auto r = reader->NextVideoKeyFrame(frame);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->code, -4002);
  EXPECT_EQ(frame, nullptr);

  // An accurate seek onto a non-key frame: the key-frame request skips it.
  ASSERT_EQ(reader->Seek(1100, true), nullptr);
  // 1100 / 33.3667 is about 32.97, so the accurate seek stops at frame 33. That is no key frame,
  // so the request moves on to frame 60.
  ASSERT_EQ(reader->NextVideoKeyFrame(frame), nullptr);
  EXPECT_NEAR(frame->meta->srcTimeMs, 60 * kFrameMs, 1e-6);
  // After a seek, key and plain requests mix.
  ASSERT_EQ(reader->Seek(0, false), nullptr);
  ASSERT_EQ(reader->NextVideoFrame(frame), nullptr);
  EXPECT_DOUBLE_EQ(frame->meta->srcTimeMs, 0);
  ASSERT_EQ(reader->NextVideoKeyFrame(frame), nullptr);
  EXPECT_NEAR(frame->meta->srcTimeMs, 30 * kFrameMs, 1e-6);
  // A plain request after a key-frame request must give the very next frame, 31. It would fail if
  // the reader stayed in a state that skips ordinary frames.
  ASSERT_EQ(reader->NextVideoFrame(frame), nullptr);
  EXPECT_NEAR(frame->meta->srcTimeMs, 31 * kFrameMs, 1e-6);
}

// The cycle reaches the decoder settings as an int taken from the recording, unless the callback
// has set one: 5 wins over the file's 30. With "30x" the recording still counts as intra refresh,
// but the key is left out rather than set to 30 or 0.
TEST(FrameReaderInternal, IntraRefreshCycle) {
  const auto& f = Fixtures();
  struct Case {
    const char* name;
    std::string url;
    DecodeSettingCallback extra;
    bool intraRefresh, hasKey;
    int value;
  } cases[] = {
      {"cycle 30", f.intraRefresh, nullptr, true, true, 30},
      {"set by the callback", f.intraRefresh, [](zor::OutputSettings& s) { s[K::kIntraRefreshCount] = 5; }, true, true,
       5},
      {"not a decimal int", f.intraRefreshOdd, nullptr, true, false, 0},
      {"no intra refresh", f.main, nullptr, false, false, 0},
  };
  for (const auto& c : cases) {
    auto reader = Opened(c.url, c.extra);
    EXPECT_EQ(reader->IsIntraRefresh(), c.intraRefresh) << c.name;
    const auto settings = reader->DecoderSettings();
    auto it = settings.find(K::kIntraRefreshCount);
    ASSERT_EQ(it != settings.end(), c.hasKey) << c.name;
    // The cast names the exact stored type, so this also pins that the value is an int.
    if (c.hasKey) EXPECT_EQ(zor::any_cast<int>(it->second), c.value) << c.name;
  }
}

// Intra refresh renews the picture bit by bit instead of by regular key frames, so skipping to the
// next key frame could pass over much of the file. Requests for key frames therefore give
// successive frames here.
TEST(FrameReaderInternal, IntraRefreshKeyFrameRequestsReturnEveryFrame) {
  auto reader = Opened(Fixtures().intraRefresh);
  ASSERT_TRUE(reader->IsIntraRefresh());
  // Starts below zero so that a first frame at 0 passes the strict comparison.
  double previous = -1;
  for (int n = 0; n < 40; ++n) {
    std::shared_ptr<zor::MediaSample> frame;
    ASSERT_EQ(reader->NextVideoKeyFrame(frame), nullptr) << n;
    EXPECT_GT(frame->meta->srcTimeMs, previous);
    // The gap must stay under two frame lengths, about 66.73 ms. Neighbours are 33.37 ms apart,
    // and one skipped frame would already reach the limit.
    EXPECT_LT(frame->meta->srcTimeMs - previous, 2 * kFrameMs) << "frame " << n << " skipped ahead";
    previous = frame->meta->srcTimeMs;
  }
}

TEST(FrameReaderInternal, SourcePositionsAndDefaults) {
  auto reader = Opened(Fixtures().main);
  std::shared_ptr<zor::MediaSample> frame;
  ASSERT_EQ(reader->NextVideoFrame(frame), nullptr);
  EXPECT_DOUBLE_EQ(frame->meta->srcProgressTimeMs, frame->meta->srcTimeMs);
  EXPECT_EQ(frame->meta->srcIdxTimed.segmentIndex, 0);  // carried over from the packet
}

// An empty url aborts in the constructor; Seek and NextVideoFrame abort when Init has not run.
TEST(FrameReaderInternalDeathTest, RequestsBeforeInit) {
  const std::string main = Fixtures().main;
  EXPECT_DEATH(FrameReaderInternal("", 0), "url.empty");
  EXPECT_DEATH(FrameReaderInternal(main, 0).Seek(0, false), "seek but not init");
  EXPECT_DEATH(
      {
        FrameReaderInternal reader(main, 0);
        std::shared_ptr<zor::MediaSample> frame;
        reader.NextVideoFrame(frame);
      },
      "NextVideoFrame but not init");
}

}  // namespace
}  // namespace wrex
