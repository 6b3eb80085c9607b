/*
 * Opens, reads and seeks short recordings through MediaPacketReader and checks what comes out
 * against ffprobe's packet lists. Fixtures supplies the paths and ProbePackets the expected
 * (stream, pts) pairs, so packet counts are not written out by hand. The loops that read a whole
 * file run until IsEOF and allow for a successful read that yields no packet.
 */
#include <gtest/gtest.h>


#include "media_packet_reader.h"
#include "reader_fixtures.h"
#include "sample_time.h"
#include "test_sources.h"

namespace wrex {
namespace {

using test::Fixtures;

using test::ProbePackets;

TEST(MediaPacketReaderTest, OpenPicksTheFirstTracks) {
  const struct {
    std::string path;
    int code;  // 0 success, 1 some failure
    bool audio;
  } cases[] = {
      {Fixtures().av, 0, true},
      {Fixtures().lens1, 0, false},
      {Fixtures().audioOnly, MediaPacketReader::kNoVideoTrack, false},
      {Fixtures().root + "/missing.mp4", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    MediaPacketReader reader;
    auto error = reader.Init(c.path, 0);
    if (c.code == 0) {
      ASSERT_EQ(error, kWrexNoError);
      ASSERT_TRUE(reader.GetVideoTrack());
      EXPECT_EQ(reader.GetVideoTrack()->mediaType, AVMEDIA_TYPE_VIDEO);
      EXPECT_EQ(bool(reader.GetAudioTrack()), c.audio);
    } else {
      ASSERT_TRUE(error);
      // Code 1 in the table is a marker and not a code to compare, so the missing file only has to
      // fail in some way.
      if (c.code != 1) {
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(error->description, "no video track");
      }
    }
  }
}

TEST(MediaPacketReaderTest, AnyStreamGivesEveryPacketInFileOrder) {
  for (const auto& path : {Fixtures().av, Fixtures().lens0}) {
    SCOPED_TRACE(path);
    MediaPacketReader reader;
    ASSERT_EQ(reader.Init(path, 0), kWrexNoError);
    std::vector<std::pair<int, int64_t>> got;
    while (!reader.IsEOF()) {
      std::shared_ptr<zor::MediaSample> packet;
      ASSERT_EQ(reader.NextPacket(packet, -1), kWrexNoError);
      if (packet) got.emplace_back(packet->packet->stream_index, packet->packet->pts);
    }
    // Comparing whole vectors catches a lost, repeated or reordered packet, the interleaving of
    // sound and picture included.
    EXPECT_EQ(got, ProbePackets(path));
    // After the end a read hands out nothing; a seek reads again.
    std::shared_ptr<zor::MediaSample> packet;
    EXPECT_EQ(reader.NextPacket(packet, -1), kWrexNoError);
    EXPECT_FALSE(packet);
    ASSERT_EQ(reader.Seek(0), kWrexNoError);
    EXPECT_FALSE(reader.IsEOF());
    ASSERT_EQ(reader.NextPacket(packet, -1), kWrexNoError);
    EXPECT_TRUE(packet);
  }
}

TEST(MediaPacketReaderTest, SeekLandsOnTheKeyPacketAtOrBefore) {
  MediaPacketReader reader;
  ASSERT_EQ(reader.Init(Fixtures().av, 0), kWrexNoError);
  const auto video = reader.GetVideoTrack();
  const struct {
    double ms;
    double keyMs;
  } cases[] = {{2500, 2000}, {2000, 2000}, {1999, 0}, {0, 0}, {2900, 2000}};
  // The picture at 2000 ms is a key frame, so a seek there stays put, while 1999 falls back to the
  // key before it, at 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    ASSERT_EQ(reader.Seek(c.ms), kWrexNoError);
    std::shared_ptr<zor::MediaSample> packet;
    // Sound packets may come first after the seek, so reading goes on to the first video packet.
    // The reset keeps an old packet from passing the check when a read yields none.
    do {
      packet.reset();
      ASSERT_EQ(reader.NextPacket(packet, -1), kWrexNoError);
      ASSERT_TRUE(packet);
    } while (packet->packet->stream_index != video->streamIndex);
    EXPECT_TRUE(packet->packet->flags & AV_PKT_FLAG_KEY);
    EXPECT_NEAR(PtsToMs(packet->packet->pts, video->timeBase), c.keyMs, 1e-3);
  }
}

TEST(MediaPacketReaderTest, AWantedStreamDropsTheOthers) {
  MediaPacketReader reader;
  {
    // This capture ends with its block, before the next one starts, so the text searched at the
    // end holds nothing logged by Init.
    zor::test::LogCapture log;
    ASSERT_EQ(reader.Init(Fixtures().av, 0), kWrexNoError);
  }
  const int audio = reader.GetAudioTrack()->streamIndex;
  ASSERT_GT(audio, 0);  // 0 would mean any stream
  zor::test::LogCapture log;
  int packets = 0;
  while (!reader.IsEOF()) {
    std::shared_ptr<zor::MediaSample> packet;
    ASSERT_EQ(reader.NextPacket(packet, audio), kWrexNoError);
    if (!packet) continue;
    EXPECT_EQ(packet->packet->stream_index, audio);
    ++packets;
  }
  const std::string text = log.Stop();
  int expected = 0;
  for (const auto& p : ProbePackets(Fixtures().av)) expected += p.first == audio;
  EXPECT_EQ(packets, expected);
  EXPECT_NE(text.find(" discard audio pkt trackId " + std::to_string(audio)), std::string::npos);
}

}  // namespace
}  // namespace wrex
