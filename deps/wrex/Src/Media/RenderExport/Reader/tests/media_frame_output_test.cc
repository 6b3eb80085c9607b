/*
 * Checks the decoding stage on its own, fed with packets straight from MediaPacketReader. One test
 * compares the decoder settings it derives from a track with those a caller passes in. The other
 * runs a whole file through decoding, draining and flushing twice, and counts the frames against
 * ffprobe's list.
 */
#include <gtest/gtest.h>

#include "codec/extradata.h"
#include "codec/track_decoder_settings.h"
#include "media_frame_output.h"
#include "media_packet_reader.h"
#include "reader_fixtures.h"

namespace wrex {
namespace {

using K = zor::OutputSettingKey;

// Opens the shared recording with picture and sound; the reader is a member because the second
// test also reads packets from it.
struct Tracks {
  MediaPacketReader reader;
  Tracks() { EXPECT_EQ(reader.Init(test::Fixtures().av, 0), kWrexNoError); }
};

AVRational Rate(const zor::OutputSettings& s) { return zor::any_cast<AVRational>(s.at(K::kVideoFramerate)); }

TEST(MediaFrameOutputTest, TheTrackDecidesTheDecoderSettingsButACallersFrameRate) {
  Tracks t;
  const auto video = t.reader.GetVideoTrack();
  const auto audio = t.reader.GetAudioTrack();
  // The codec and size contradict the file on purpose (HEVC at 1x1 against H.264 at 96x64), to
  // show that the track wins there while the frame rate and thread count stay the caller's.
  const zor::OutputSettings caller = {{K::kCodecID, AV_CODEC_ID_HEVC},
                                      {K::kVideoWidth, 1},
                                      {K::kVideoHeight, 1},
                                      {K::kVideoFramerate, AVRational{1, 1}},
                                      {K::kVideoThreads, 2}};
  MediaFrameOutput out(video, caller);
  const auto& s = out.Settings();
  EXPECT_TRUE(out.IsVideo());
  EXPECT_EQ(zor::any_cast<AVCodecID>(s.at(K::kCodecID)), AV_CODEC_ID_H264);
  EXPECT_EQ(zor::any_cast<int>(s.at(K::kVideoWidth)), 96);
  EXPECT_EQ(zor::any_cast<int>(s.at(K::kVideoHeight)), 64);
  // av_cmp_q compares by value and gives 0 for equal rates, so 30/1 and 60/2 would match.
  EXPECT_EQ(av_cmp_q(Rate(s), AVRational{1, 1}), 0);
  EXPECT_EQ(zor::any_cast<int>(s.at(K::kVideoThreads)), 2);
  EXPECT_EQ(zor::any_cast<zor::Extradata>(s.at(K::kExtradata)),
            zor::Extradata(video->extradata.data(), int32_t(video->extradata.size())));
  // The packet time base is passed for sound only, as the audio part below confirms.
  EXPECT_FALSE(s.count(K::kPktTimebase));

  // Without caller settings the rate falls back to the track's average and the thread count to the
  // reader's default.
  MediaFrameOutput plain(video, {});
  EXPECT_EQ(av_cmp_q(Rate(plain.Settings()), video->avgFrameRate), 0);
  EXPECT_EQ(zor::any_cast<int>(plain.Settings().at(K::kVideoThreads)), zor::ReaderDecoderThreads());

  MediaFrameOutput sound(audio, {});
  const auto& a = sound.Settings();
  EXPECT_FALSE(sound.IsVideo());
  EXPECT_EQ(zor::any_cast<AVCodecID>(a.at(K::kCodecID)), AV_CODEC_ID_AAC);
  EXPECT_EQ(av_cmp_q(zor::any_cast<AVRational>(a.at(K::kPktTimebase)), audio->timeBase), 0);
  EXPECT_EQ(zor::any_cast<int>(a.at(K::kAudioSampleRate)), 48000);
  EXPECT_EQ(zor::any_cast<int>(a.at(K::kAudioChannels)), audio->channels);
  EXPECT_EQ(zor::any_cast<uint64_t>(a.at(K::kAudioChannelLayout)), audio->channelLayout);
  EXPECT_EQ(zor::any_cast<int>(a.at(K::kAudioSampleFormat)), audio->format);
  EXPECT_FALSE(a.count(K::kVideoWidth));
  EXPECT_FALSE(a.count(K::kVideoThreads));
}

TEST(MediaFrameOutputTest, DrainingGivesTheDelayedFramesThenTheEnd) {
  Tracks t;
  const auto video = t.reader.GetVideoTrack();
  MediaFrameOutput out(video, {{K::kEnableVideoHwaccel, false}, {K::kFixOutputKeyFrame, true}});
  ASSERT_EQ(out.Init(), kWrexNoError);
  EXPECT_EQ(out.Init(), kWrexNoError);  // once
  const auto probe = test::ProbeFrames(test::Fixtures().av, "v");
  size_t frames = 0;
  // The second round proves that a drained stage can be used again, with the same frame count as
  // the first.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    frames = 0;
    while (!t.reader.IsEOF()) {
      std::shared_ptr<zor::MediaSample> packet;
      ASSERT_EQ(t.reader.NextPacket(packet, -1), kWrexNoError);
      // At the end NextPacket leaves packet null without an error, and -1 lets sound packets
      // through too; neither may reach the video decoder.
      if (!packet || packet->packet->stream_index != video->streamIndex) continue;
      std::shared_ptr<zor::MediaSample> frame;
      ASSERT_EQ(out.DecodePacket(packet, frame, false), kWrexNoError);
      // A packet need not yield a frame: the decoder holds pictures back until it can put them in
      // display order.
      if (!frame) continue;
      // Stops the test before probe is indexed past its end.
      ASSERT_LT(frames, probe.size());
      EXPECT_EQ(frame->frame->key_frame == 1, probe[frames].key) << frames;
      EXPECT_GE(frame->meta->srcIdxTimed.timeMs, 0.0);  // the packet's segment time came along
      ++frames;
    }
    EXPECT_LT(frames, probe.size());  // B-frames: some are still inside the decoder
    EXPECT_FALSE(out.IsEnd());
    // B-frames and the frames the decoder's threads hold (one for every two processors).
    for (int i = 0; i < 40 && !out.IsEnd(); ++i) {
      std::shared_ptr<zor::MediaSample> frame;
      // One call hands out at most one delayed frame, so draining takes repeated calls; the limit
      // of 40 keeps a stage that never ends from hanging the test.
      ASSERT_EQ(out.SendEOF(frame), kWrexNoError);
      if (frame) ++frames;
    }
    EXPECT_TRUE(out.IsEnd());
    EXPECT_EQ(frames, probe.size());
    // After a seek and a flush the stage decodes again.
    ASSERT_EQ(t.reader.Seek(0), kWrexNoError);
    // The seek resets only the packet reader's end; the decoder keeps its own end state until this
    // flush, and the next round needs both cleared.
    out.Flush();
    EXPECT_FALSE(out.IsEnd());
  }
}

}  // namespace
}  // namespace wrex
