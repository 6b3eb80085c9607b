// The reference's order of turns, as the scan follows it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "interleaving.h"
#include "track.h"

namespace mp4repair_test {
namespace {

using zor::mp4repair::ChunkEntry;
using zor::mp4repair::Interleaving;
using zor::mp4repair::Track;

// A camera's pattern: two lenses of 5 pictures, 8 audio frames, 20 motion packets a span;
// `spans` spans, the last one's audio shorter.
std::vector<std::shared_ptr<Track>> Camera(int spans) {
  std::vector<std::shared_ptr<Track>> tracks;
  for (int t = 0; t < 4; t++) tracks.push_back(std::make_shared<Track>());
  const int32_t counts[4] = {5, 5, 8, 20};
  int64_t at = 0;
  for (int s = 0; s < spans; s++)
    for (int t = 0; t < 4; t++) {
      ChunkEntry chunk;
      chunk.offset = at++;
      chunk.sampleCount = t == 2 && s == spans - 1 ? 3 : counts[t];
      tracks[t]->chunks.push_back(chunk);
    }
  return tracks;
}

TEST(Mp4RepairInterleavingTest, SameCodecSamplesGoToTheTrackWhoseTurnItIs) {
  auto tracks = Camera(3);
  Interleaving order(tracks);
  EXPECT_EQ(order.FirstOf({0, 1}), 0);
  for (int i = 0; i < 5; i++) order.Took(0, 1000);
  EXPECT_EQ(order.FirstOf({0, 1}), 1);
  EXPECT_EQ(order.FirstOf({2}), 2);
  // The lost rest of a turn: the next track's sample finds its place again.
  for (int i = 0; i < 2; i++) order.Took(1, 1000);
  order.Took(2, 300);
  EXPECT_EQ(order.Expected(), 2);
  EXPECT_EQ(order.FirstOf({0, 1}), 0);
  // Behind damage: the turns in front of the next picture are motion, then audio, then the second lens.
  std::vector<std::pair<int, int64_t>> before = order.TurnsBefore({0, 1}, 3);
  std::vector<std::pair<int, int64_t>> want = {{3, 20}, {2, 8}, {1, 5}};
  EXPECT_EQ(before, want);
  // All three found whole: the order goes on at the second lens (not the first, whose picture was
  // lost), then audio, motion, and the next span.
  order.ResumeBefore({0, 1}, 3);
  EXPECT_EQ(order.Expected(), 1);
  EXPECT_EQ(order.FirstOf({0, 1}), 1);
  for (int i = 0; i < 5; i++) order.Took(1, 1000);
  EXPECT_EQ(order.Expected(), 2);
  for (int i = 0; i < 8; i++) order.Took(2, 300);
  EXPECT_EQ(order.Expected(), 3);
  for (int i = 0; i < 20; i++) order.Took(3, 50);
  EXPECT_EQ(order.FirstOf({0, 1}), 0);
  EXPECT_EQ(order.Expected(), 0);
}

TEST(Mp4RepairInterleavingTest, ALongerRecordingGoesOnInTheReferencesPattern) {
  auto tracks = Camera(4);
  Interleaving order(tracks);
  const int32_t counts[4] = {5, 5, 8, 20};
  // Three times the reference's spans, whose last audio turn was cut short: every picture goes to
  // its lens.
  for (int s = 0; s < 12; s++)
    for (int t = 0; t < 4; t++)
      for (int i = 0; i < counts[t]; i++) {
        if (t < 2) ASSERT_EQ(order.FirstOf({0, 1}), t) << "span " << s << " lens " << t << " picture " << i;
        order.Took(t, 100);
      }
  EXPECT_EQ(order.Expected(), 0);
}

// Two lenses and their sound as a muxer interleaves them by time: a picture of each lens, then two
// audio frames; with B-frames the first `primed` pairs of pictures come before any sound.
std::vector<std::shared_ptr<Track>> Muxed(int spans, int primed) {
  std::vector<std::shared_ptr<Track>> tracks;
  for (int t = 0; t < 3; t++) tracks.push_back(std::make_shared<Track>());
  int64_t at = 0;
  auto turn = [&](int track, int32_t samples) {
    ChunkEntry chunk;
    chunk.offset = at++;
    chunk.sampleCount = samples;
    tracks[track]->chunks.push_back(chunk);
  };
  for (int s = 0; s < primed; s++) {
    turn(0, 1);
    turn(1, 1);
  }
  for (int s = 0; s < spans; s++) {
    turn(0, 1);
    turn(1, 1);
    turn(2, 2);
  }
  return tracks;
}

TEST(Mp4RepairInterleavingTest, PicturesAheadOfTheSoundKeepTheLensesApartPastTheReference) {
  for (int primed : {0, 1, 3}) {
    SCOPED_TRACE("primed pairs " + std::to_string(primed));
    Interleaving order(Muxed(20, primed));
    // The recording as the reference began, three times as long.
    for (int s = 0; s < primed + 60; s++) {
      for (int t = 0; t < 2; t++) {
        ASSERT_EQ(order.FirstOf({0, 1}), t) << "span " << s << " lens " << t;
        order.Took(t, 1000);
      }
      if (s < primed) continue;
      for (int i = 0; i < 2; i++) order.Took(2, 300);
    }
  }
}

// Pictures at 30 a second and AAC frames at 48 kHz as a muxer interleaves them by time: behind
// each picture the frames that begin before the next one, one or two (a pattern of 16 pictures).
int FramesBefore(int picture) { return static_cast<int>((int64_t(picture) * 48000 + 30 * 1024 - 1) / (30 * 1024)); }

TEST(Mp4RepairInterleavingTest, SoundTurnsOfOneAndTwoFramesKeepTheirPatternPastTheReference) {
  std::vector<std::shared_ptr<Track>> tracks = {std::make_shared<Track>(), std::make_shared<Track>()};
  tracks[0]->timeScale = 30;
  tracks[0]->constantDuration = 1;
  tracks[1]->timeScale = 48000;
  tracks[1]->constantDuration = 1024;
  int64_t at = 0;
  for (int k = 0; k < 90; k++)
    for (int t = 0; t < 2; t++) {
      ChunkEntry chunk;
      chunk.offset = at++;
      chunk.sampleCount = t == 0 ? 1 : FramesBefore(k + 1) - FramesBefore(k);
      tracks[t]->chunks.push_back(chunk);
    }
  Interleaving order(tracks);
  // The recording five times as long: behind every picture, its own number of frames.
  for (int k = 0; k < 450; k++) {
    ASSERT_EQ(order.Expected(), 0) << "picture " << k;
    int64_t frames = 0;
    ASSERT_EQ(order.TurnAfter(&frames), 1);
    ASSERT_EQ(frames, FramesBefore(k + 1) - FramesBefore(k)) << "picture " << k;
    order.Took(0, 1000);
    for (int64_t i = 0; i < frames; i++) order.Took(1, 300);
  }
}

// A picture, then a chunk of uncompressed sound, `spans` times; the reference's last chunk, the
// muxer's last, holds `lastBytes`.
std::vector<std::shared_ptr<Track>> PicturesAndPcm(int spans, int32_t lastBytes) {
  std::vector<std::shared_ptr<Track>> tracks{std::make_shared<Track>(), std::make_shared<Track>()};
  tracks[1]->defaultSize = 4;
  for (int s = 0; s < spans; s++) {
    ChunkEntry picture, sound;
    picture.offset = 2 * s;
    picture.sampleCount = 1;
    sound.offset = 2 * s + 1;
    sound.size = s + 1 == spans ? lastBytes : 8192;
    sound.sampleCount = sound.size / 4;
    tracks[0]->chunks.push_back(picture);
    tracks[1]->chunks.push_back(sound);
  }
  return tracks;
}

TEST(Mp4RepairInterleavingTest, TheReferencesLastChunkEndsItsTurnPastItsEnd) {
  // Longer than the others, or shorter.
  for (int32_t lastBytes : {11776, 4096}) {
    SCOPED_TRACE("last chunk " + std::to_string(lastBytes));
    Interleaving order(PicturesAndPcm(10, lastBytes));
    // A recording three times as long: each of its chunks ends its turn, also at the reference's
    // last, and a picture comes next.
    for (int s = 0; s < 30; s++) {
      ASSERT_EQ(order.Expected(), 0) << "span " << s;
      EXPECT_EQ(order.TrackAfter(0, 1000), 1) << "span " << s;
      order.Took(0, 1000);
      ASSERT_EQ(order.Expected(), 1) << "span " << s;
      EXPECT_EQ(order.TrackAfter(1, 8192), 0) << "span " << s;
      order.Took(1, 8192);
    }
  }
}

TEST(Mp4RepairInterleavingTest, ALongReferencesPatternIsFoundInWorkAsLongAsIt) {
  // Half an hour of pictures at 30 a second, each followed by its chunk of uncompressed sound.
  const int spans = 30 * 60 * 30;
  Interleaving order(PicturesAndPcm(spans, 4096));
  EXPECT_LE(order.TurnsCompared(), size_t{4} * 2 * spans);
  for (int s = 0; s < spans + 10; s++) {
    ASSERT_EQ(order.Expected(), 0) << "span " << s;
    order.Took(0, 1000);
    ASSERT_EQ(order.Expected(), 1) << "span " << s;
    order.Took(1, 8192);
  }
}

}  // namespace
}  // namespace mp4repair_test
