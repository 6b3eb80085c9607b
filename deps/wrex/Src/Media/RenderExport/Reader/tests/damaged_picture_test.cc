// Recordings whose media data holds a damaged stretch (a bad block of the card): the reader goes on past the
// pictures the decoder refuses, as players do, keeping every later picture and the sound at their own times.
#include <gtest/gtest.h>

#include "damaged_fixtures.h"
#include "media_frame_reader.h"
#include "reader_test_util.h"

namespace wrex {
namespace {

using test::DamagedRecordings;

TEST(MediaFrameReaderDamagedTest, KeepsEveryPictureFfprobeDecodesAndTheSound) {
  ASSERT_FALSE(DamagedRecordings().empty());
  for (const auto& r : DamagedRecordings()) {
    for (const bool async : {false, true}) {
      SCOPED_TRACE(r.codec + " damaged at the " + r.where + (async ? ", decode thread" : ""));
      MediaFrameReader reader({r.path}, 0);
      ASSERT_EQ(reader.Prepare(false, async, false), kWrexNoError);
      reader.StartAsync();
      std::shared_ptr<FError> error;
      const auto calls = test::ReadAll(reader, &error);
      EXPECT_EQ(error, kWrexNoError) << error->description;
      // The pictures ffprobe shows, in the order it shows them (after a lost key frame the decoder hands out
      // what it can, not always in time order), each at its time.
      const auto video = test::Kind(calls, true);
      ASSERT_FALSE(r.videoMs.empty());
      ASSERT_EQ(video.size(), r.videoMs.size());
      for (size_t i = 0; i < video.size(); ++i) {
        EXPECT_NEAR(video[i].ms, r.videoMs[i], 0.001) << "#" << i;
        EXPECT_EQ(video[i].key == 1, r.videoKey[i]) << "#" << i;
      }
      const auto audio = test::Kind(calls, false);
      ASSERT_EQ(audio.size(), r.audioMs.size());
      for (size_t i = 0; i < audio.size(); ++i) EXPECT_NEAR(audio[i].ms, r.audioMs[i], 0.001) << "#" << i;
    }
  }
}

}  // namespace
}  // namespace wrex
