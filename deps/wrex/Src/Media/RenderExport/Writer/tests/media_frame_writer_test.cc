/*
 * Writes short synthetic clips through MediaFrameWriter and checks both what the calls return and
 * what the finished file holds. The helpers build options and samples stamped with a media time in
 * milliseconds; a test changes the options before it makes the writer, then calls StartWriting,
 * ClipStart, the appends and FinishWriting in that order. The file is read only after
 * FinishWriting, through ffprobe queries, a decode or a search of its raw bytes. Video times are
 * expected to follow the frame count, audio times the media time, so the two are checked by
 * different rules.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

#include "av_toolbox/encoder.h"
#include "av_toolbox/frame_util.h"
#include "fixture.h"
#include "media_frame_writer.h"
#include "sample_time.h"
#include "Util/Media/video_timebase_util.h"
#include "writer_probe.h"
#include "wrex_frame_util.h"

namespace wrex {
namespace {

using test::DecodesCleanly;
using test::Probe;

// Both sides are even, so the 4:2:0 chroma planes are a whole 32x24.
constexpr int kW = 64, kH = 48;

// The base option that tests alter. The preset, profile and level set here are asserted later:
// SphericalMetadata and others only need a file, but EncoderChoices expects Main at level 31 and
// ScaledCopyShowsEachAppendedPicture expects veryfast's search setting.
std::shared_ptr<VideoEncodeOption> X264Option(double fps = 29.97) {
  auto v = std::make_shared<VideoEncodeOption>();
  v->codecId = AV_CODEC_ID_H264;
  v->videoFormat = AV_PIX_FMT_YUV420P;
  v->fileType = "mp4";
  v->width = kW;
  v->height = kH;
  v->bitrate = 300000;
  v->fps = fps;
  v->x264EncodeOption = std::make_shared<X264EncodeOption>(X264EncodeOption{"veryfast", "main", "", 31});
  return v;
}

std::shared_ptr<AudioEncodeOption> StereoAudio() {
  auto a = std::make_shared<AudioEncodeOption>();
  a->audioBitrate = 96000;
  a->sampleRate = 48000;
  // A channel count, not a channel mask: WriteClip hands it to AudioSample as `channels`, and the
  // mono test sets it to 1.
  a->channelLayout = 2;
  return a;
}

std::shared_ptr<zor::MediaSample> VideoSample(int n, double mediaMs, AVPixelFormat format = AV_PIX_FMT_YUV420P) {
  auto frame = zor::NewAVFrame(kW, kH, format, 32);
  // Each row has one grey level, and the pattern moves by 7 levels a frame. Row 47 is 188 in frame
  // 0 and, wrapping at 256, 2 in frame 10. Rows are addressed by linesize because the aligned
  // frame may be wider than the picture.
  for (int y = 0; y < kH; ++y) memset(frame->data[0] + y * frame->linesize[0], (y * 4 + n * 7) & 0xFF, kW);
  // Grey chroma and scrolling rows: smooth motion, no scene cut for the encoder to find.
  for (int p = 1; p < 3 && frame->data[p]; ++p)
    for (int y = 0; y < kH / 2; ++y) memset(frame->data[p] + y * frame->linesize[p], 128, kW / 2);
  auto sample = std::make_shared<zor::MediaSample>(frame);
  // Only the media time is set; the pts is left for the writer to assign.
  SetMediaTime(sample, mediaMs);
  return sample;
}

std::shared_ptr<zor::MediaSample> AudioSample(double mediaMs, int channels = 2, int samples = 1024) {
  auto frame = zor::NewAudioFrame(channels == 2 ? AV_CH_LAYOUT_STEREO : AV_CH_LAYOUT_MONO, 48000, samples,
                                  AV_SAMPLE_FMT_FLTP);
  // The seed comes from the media time, so a sample at a given time is the same in each run while
  // samples at other times differ: 10 ms seeds with 10001.
  uint32_t x = uint32_t(mediaMs * 1000) + 1;
  for (int c = 0; c < channels; ++c) {
    auto* data = reinterpret_cast<float*>(frame->data[c]);
    // A linear congruential generator that relies on unsigned wrap-around. The shifted value lies
    // within 2^23 either way, so dividing by 2^24 and multiplying by 0.2 leaves quiet noise
    // between -0.1 and 0.1. `x` runs on from one channel to the next, which makes left and right
    // differ.
    for (int i = 0; i < samples; ++i) data[i] = float(int32_t(x = x * 1103515245u + 12345u) >> 8) / 16777216.0f * 0.2f;
  }
  auto sample = std::make_shared<zor::MediaSample>(frame);
  SetMediaTime(sample, mediaMs);
  return sample;
}

// Writes n frames (1000 / fps apart) and, with audio, the audio that covers them.
std::string WriteClip(const fftest::TempDir& dir, const std::string& name,
                      const std::shared_ptr<VideoEncodeOption>& video,
                      const std::shared_ptr<AudioEncodeOption>& audio = nullptr, int frames = 10) {
  // EXPECT is used throughout because gtest's ASSERT macros return without a value and so cannot
  // stand in a function that returns a string.
  const std::string path = dir.Path(name);
  MediaFrameWriter writer(path, video, audio);
  auto r = writer.StartWriting();
  EXPECT_EQ(r, kWrexNoError) << (r ? r->description : "");
  // The path is returned even when nothing was started, so the caller's checks on the file fail as
  // well instead of the appends adding noise.
  if (r) return path;
  writer.ClipStart(0);
  double audioMs = 0;
  for (int n = 0; n < frames; ++n) {
    const double ms = n * 1000.0 / video->fps;
    // Video goes before the audio of the same moment, since the first video frame is the origin
    // from which audio times are counted.
    EXPECT_EQ(writer.AppendVideoSample(VideoSample(n, ms, AVPixelFormat(video->videoFormat))), kWrexNoError);
    // Audio is topped up until it passes the current frame. At 29.97 fps frame 0 brings the audio
    // at 0 ms, frame 1 (33.4 ms) that at 21.3, and frame 2 (66.7 ms) those at 42.7 and 64.
    while (audio && audioMs <= ms) {
      EXPECT_EQ(writer.AppendAudioSample(AudioSample(audioMs, audio->channelLayout)), kWrexNoError);
      audioMs += 1024 * 1000.0 / 48000;
    }
  }
  EXPECT_EQ(writer.FinishWriting(), kWrexNoError);
  return path;
}

// The video packets' presentation times in seconds, in presentation order.
std::vector<double> VideoPacketTimes(const std::string& path) {
  const auto probed = Probe({"-select_streams", "v:0", "-show_entries", "packet=pts_time"}, path);
  std::vector<double> times;
  for (const auto& p : probed["packets"]) times.push_back(std::stod(p["pts_time"].get<std::string>()));
  // ffprobe lists packets in file order, which is decoding order; with B-frames that is not the
  // order of presentation.
  std::sort(times.begin(), times.end());
  return times;
}

// Gives a null json unless exactly one video stream is found, so an absent or doubled stream
// cannot pass for a good one.
nlohmann::json VideoStream(const std::string& path) {
  auto j = Probe({"-select_streams", "v:0", "-show_streams"}, path);
  return j.is_object() && j["streams"].size() == 1 ? j["streams"][0] : nlohmann::json();
}

// The pts follow the number of frames appended, not their media times, which here are rounded to a
// tenth of a millisecond.
TEST(MediaFrameWriter, VideoPtsCountFrames) {
  fftest::TempDir dir;
  const std::string path = dir.Path("pts.mp4");
  MediaFrameWriter writer(path, X264Option(), nullptr);
  EXPECT_NEAR(writer.VideoDurationMs(), 33.366667, 1e-6);
  EXPECT_EQ(av_cmp_q(writer.GetVideoFramerate(), AVRational{30000, 1001}), 0);
  ASSERT_EQ(writer.StartWriting(), kWrexNoError);
  writer.ClipStart(0);
  for (double ms : {0.0, 33.3, 66.7}) {
    // Truncation recovers the frame number: 33.3 / 33 gives 1 and 66.7 / 33 gives 2.
    int n = int(ms / 33);
    auto sample = VideoSample(n, ms);
    ASSERT_EQ(writer.AppendVideoSample(sample), kWrexNoError);
    // The append leaves the assigned pts in the caller's frame, and with this option one pts step
    // is one frame.
    EXPECT_EQ(sample->frame->pts, n);
  }
  EXPECT_EQ(writer.GetWriteFrameCnt(), 3);
  EXPECT_DOUBLE_EQ(writer.VideoMs(), 66.7);
  ASSERT_EQ(writer.FinishWriting(), kWrexNoError);

  const std::vector<double> times = VideoPacketTimes(path);
  ASSERT_EQ(times.size(), 3u);
  // Frame 2 belongs at 2002/30000 = 0.066733 s. Its media time of 0.0667 s is 0.00003 off, so a
  // pts taken from the media time would fail the tolerance.
  for (int n = 0; n < 3; ++n) EXPECT_NEAR(times[n], n * 1001.0 / 30000, 1e-6);
  EXPECT_EQ(VideoStream(path)["r_frame_rate"], "30000/1001");
  EXPECT_TRUE(DecodesCleanly(path));
}

// Appends go on while the encoder holds a frame, and a frame waiting for the
// encoder is the writer's own: the caller may change its frame and send it again.
TEST(MediaFrameWriter, AppendsDoNotWaitForTheEncoderNorShareTheCallersFrame) {
  struct Hold {
    std::mutex mutex;
    std::condition_variable cond;
    bool released = false;
    int frames = 0;
    void Release() {
      {
        // The flag changes under the mutex, so the waiting thread cannot test it, miss the change
        // and then sleep through the notification.
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
      }
      cond.notify_all();
    }
    // The hook refers to this object, so it has to be removed before the object goes; releasing
    // first lets a thread that still waits in the hook leave it.
    ~Hold() {
      Release();
      zor::Encoder::SetFrameHookForTest(nullptr);
    }
  } hold;
  zor::Encoder::SetFrameHookForTest([&hold](const AVCodecContext&) {
    std::unique_lock<std::mutex> lock(hold.mutex);
    // Only the first frame waits; later ones pass straight through. The predicate also covers a
    // Release that comes before the wait begins.
    if (++hold.frames == 1) hold.cond.wait(lock, [&hold] { return hold.released; });
  });
  fftest::TempDir dir;
  const std::string path = dir.Path("held.mp4");
  {
    MediaFrameWriter writer(path, X264Option(), nullptr);
    ASSERT_EQ(writer.StartWriting(), kWrexNoError);
    writer.ClipStart(0);
    // This frame occupies the encoder in the hook, so the next one has to queue behind it.
    ASSERT_EQ(writer.AppendVideoSample(VideoSample(0, 0)), kWrexNoError);
    auto repeated = VideoSample(1, 33.4);
    ASSERT_EQ(writer.AppendVideoSample(repeated), kWrexNoError);
    // Changed while the queued frame is still unencoded. If the queue shared the caller's frame,
    // the second packet would carry this pts instead of 1.
    repeated->frame->pts = 1000;
    hold.Release();
    SetMediaTime(repeated, 66.8);
    // The same sample goes in again with a new media time and must count as a third frame with a
    // pts of its own.
    ASSERT_EQ(writer.AppendVideoSample(repeated), kWrexNoError);
    ASSERT_EQ(writer.FinishWriting(), kWrexNoError);
  }
  const std::vector<double> times = VideoPacketTimes(path);
  ASSERT_EQ(times.size(), 3u);
  for (int n = 0; n < 3; ++n) EXPECT_NEAR(times[n], n * 1001.0 / 30000, 1e-6) << "frame " << n;
  EXPECT_TRUE(DecodesCleanly(path));
}

// A frame whose picture differs from its neighbours' by far more than the
// encoder's loss: a copy drawn from another frame's picture shows.
std::shared_ptr<zor::MediaSample> DistinctVideoSample(int n, double mediaMs) {
  // Starts from VideoSample for its chroma and media time, then replaces the luma.
  auto sample = VideoSample(n, mediaMs);
  AVFrame* frame = sample->frame.get();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) frame->data[0][y * frame->linesize[0] + x] = uint8_t(30 + x + y + n * 37 % 90);
  return sample;
}

// The luma of every frame of a file, w x h bytes each.
std::vector<std::vector<uint8_t>> LumaFrames(const fftest::TempDir& dir, const std::string& path, int w, int h) {
  const std::string raw = dir.Path("frames.yuv");
  std::vector<std::vector<uint8_t>> frames;
  // A failed conversion gives an empty list, which the caller's comparison of frame counts
  // catches.
  if (!fftest::RunFfmpegTool({"-i", path, "-f", "rawvideo", "-pix_fmt", "yuv420p", raw})) return frames;
  const std::vector<uint8_t> bytes = fftest::ReadAll(raw);
  // A 32x24 picture has 768 luma bytes and twice 16 x 12 of chroma, 1152 in all; the loop steps by
  // the whole frame and keeps the first 768 bytes, ignoring an incomplete frame at the end.
  const size_t luma = size_t(w) * h, frame = luma + 2 * size_t(w / 2) * (h / 2);
  for (size_t at = 0; at + frame <= bytes.size(); at += frame)
    frames.emplace_back(bytes.begin() + at, bytes.begin() + at + luma);
  return frames;
}

// Peak signal-to-noise ratio in decibels; higher means closer. The bytes are promoted to int
// before subtracting, so a negative difference is kept.
double LumaPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
  // Equal pictures would divide by zero, so they are given 100, above any threshold used here.
  return sum == 0 ? 100 : 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// The copy is scaled from each appended frame's own picture, after the append
// has returned and the caller has let its frame go, while earlier frames are
// still being encoded; it is encoded at its own x264 preset and parameters.
// Its audio is the file's AAC stream, packet for packet.
TEST(MediaFrameWriter, ScaledCopyShowsEachAppendedPicture) {
  // The copy is exactly half of kW x kH.
  constexpr int kCopyW = 32, kCopyH = 24, kFrames = 12;
  fftest::TempDir dir;
  const std::string path = dir.Path("full.mp4"), copyPath = dir.Path("copy.mp4");
  auto video = X264Option(30.0);
  // A generous rate keeps the encoder's loss small against the differences between pictures that
  // the thresholds measure.
  video->bitrate = 2000000;
  video->scaledCopy =
      std::make_shared<ScaledCopyOption>(ScaledCopyOption{copyPath, kCopyW, kCopyH, 1000000, "superfast", "aq-mode=0"});
  std::vector<std::vector<uint8_t>> expected;
  // The expected pictures come from swscale, a reference apart from the writer's own output.
  SwsContext* scaler = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kCopyW, kCopyH, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                      nullptr, nullptr, nullptr);
  ASSERT_NE(scaler, nullptr);
  {
    MediaFrameWriter writer(path, video, StereoAudio());
    ASSERT_EQ(writer.StartWriting(), kWrexNoError);
    writer.ClipStart(0);
    double audioMs = 0;
    for (int n = 0; n < kFrames; ++n) {
      const double ms = n * 1000.0 / 30;
      auto sample = DistinctVideoSample(n, ms);
      auto scaled = zor::NewAVFrame(kCopyW, kCopyH, AV_PIX_FMT_YUV420P, 32);
      // The reference is made before the append, while the caller's frame still holds its picture.
      ASSERT_EQ(sws_scale(scaler, sample->frame->data, sample->frame->linesize, 0, kH, scaled->data, scaled->linesize),
                kCopyH);
      expected.emplace_back();
      // Copied row by row without the padding, to match the tightly packed frames that LumaFrames
      // returns.
      for (int y = 0; y < kCopyH; ++y)
        expected.back().insert(expected.back().end(), scaled->data[0] + y * scaled->linesize[0],
                               scaled->data[0] + y * scaled->linesize[0] + kCopyW);
      ASSERT_EQ(writer.AppendVideoSample(sample), kWrexNoError) << n;
      // Drops the picture at once. The file and its copy must both live on what the writer kept
      // for itself, even while earlier frames are being encoded.
      av_frame_unref(sample->frame.get());
      // Frame 11 is at 366.7 ms, so the loop appends 18 audio frames in total, the last at 362.7
      // ms.
      for (; audioMs <= ms; audioMs += 1024 * 1000.0 / 48000)
        ASSERT_EQ(writer.AppendAudioSample(AudioSample(audioMs)), kWrexNoError);
    }
    ASSERT_EQ(writer.FinishWriting(), kWrexNoError);
  }
  sws_freeContext(scaler);
  const auto stream = VideoStream(copyPath);
  EXPECT_EQ(stream.value("width", 0), kCopyW);
  EXPECT_EQ(stream.value("height", 0), kCopyH);
  EXPECT_TRUE(DecodesCleanly(copyPath));
  // Reduces an audio track to its codec and each packet's pts, duration and payload hash, so that
  // comparing two results compares the packets themselves.
  const auto audioPackets = [](const std::string& file) {
    return Probe({"-select_streams", "a:0", "-show_streams", "-show_packets", "-show_data_hash", "MD5", "-show_entries",
                  "stream=codec_name:packet=pts,duration,data_hash"},
                 file);
  };
  const auto copied = audioPackets(copyPath), own = audioPackets(path);
  ASSERT_EQ(copied["streams"].size(), 1u);
  EXPECT_EQ(copied["streams"][0]["codec_name"], "aac");
  // Without this, two empty packet lists would compare as equal.
  EXPECT_GT(copied["packets"].size(), 10u);
  EXPECT_EQ(copied["packets"], own["packets"]);
  const auto decoded = LumaFrames(dir, copyPath, kCopyW, kCopyH);
  ASSERT_EQ(decoded.size(), expected.size());
  for (size_t n = 0; n < decoded.size(); ++n) {
    // 36 dB is a mean squared error of about 16, some 4 levels a pixel, which leaves room for
    // encoding loss and for the difference between the two scalers.
    EXPECT_GE(LumaPsnr(decoded[n], expected[n]), 36.0) << "copy frame " << n;
    // A picture one frame late would be off by 37 or 53 levels, about 17 or 14 dB against its own
    // reference. A result under 30 dB against the previous reference therefore shows that the
    // pictures have not slipped by a frame.
    if (n > 0) EXPECT_LT(LumaPsnr(decoded[n], expected[n - 1]), 30.0) << "copy frame " << n;
  }
  // The encoder's own record of its settings: superfast's subpixel search and the copy's own
  // adaptive quantisation for the copy, veryfast's search and x264's default quantisation for the file.
  struct Settings {
    // x264 writes its settings as plain text into the stream. The space after "subme=1" keeps it
    // from matching a two-digit value such as 10.
    std::string path, shown;
  } settings[] = {{copyPath, "subme=1 "}, {copyPath, " aq=0"}, {path, "subme=2 "}, {path, "aq=1:"}};
  for (const Settings& s : settings) {
    const std::vector<uint8_t> bytes = fftest::ReadAll(s.path);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), s.shown.begin(), s.shown.end()), bytes.end())
        << s.path << " does not show " << s.shown;
  }
}

// Odd video times neither fail the append nor drop the frame; they only affect the last time that
// VideoMs reports.
TEST(MediaFrameWriter, VideoTimingAnomaliesAreOnlyLogged) {
  fftest::TempDir dir;
  const std::string path = dir.Path("anomalies.mp4");
  MediaFrameWriter writer(path, X264Option(), nullptr);
  ASSERT_EQ(writer.StartWriting(), kWrexNoError);
  writer.ClipStart(0);
  struct Step {
    // `lastAfter` is what VideoMs must give after the step: -5 does not move it back from 33.4,
    // while the jump to 500 is taken as it stands.
    double ms, lastAfter;
  } steps[] = {{0, 0}, {33.4, 33.4}, {33.4, 33.4}, {-5, 33.4}, {500, 500}};  // repeat, negative, jump
  int n = 0;
  for (const auto& s : steps) {
    ASSERT_EQ(writer.AppendVideoSample(VideoSample(n++, s.ms)), kWrexNoError);
    EXPECT_DOUBLE_EQ(writer.VideoMs(), s.lastAfter) << s.ms;
  }
  ASSERT_EQ(writer.FinishWriting(), kWrexNoError);
  auto packets = Probe({"-select_streams", "v:0", "-show_entries", "packet=pts"}, path)["packets"];
  EXPECT_EQ(packets.size(), 5u);  // every frame written
  EXPECT_TRUE(DecodesCleanly(path));
}

// The first video frame is at 0, so audio times go in unshifted and the table can be read as media
// times.
TEST(MediaFrameWriter, AudioPlacement) {
  fftest::TempDir dir;
  MediaFrameWriter writer(dir.Path("audio.mp4"), X264Option(30.0), StereoAudio());
  ASSERT_EQ(writer.StartWriting(), kWrexNoError);
  EXPECT_NEAR(writer.AudioDurationMs(), 21.333333, 1e-6);
  writer.ClipStart(0);
  ASSERT_EQ(writer.AppendVideoSample(VideoSample(0, 0)), kWrexNoError);
  struct Step {
    double ms;
    bool written;
    double lastAfter;
  } steps[] = {
      {10, true, 10},       // first audio: placed at its media time
      {57, true, 57},       // 47 ms later: silent
      {104.5, true, 104.5}, // 47.5 ms later: written with a line
      {104.5, false, 104.5},  // same time: dropped
      {100, false, 104.5},    // backwards: dropped
  };
  for (const auto& s : steps) {
    auto sample = AudioSample(s.ms);
    // A dropped sample also returns kWrexNoError; the drop shows only in AudioMs staying where it
    // was.
    ASSERT_EQ(writer.AppendAudioSample(sample), kWrexNoError) << s.ms;
    EXPECT_DOUBLE_EQ(writer.AudioMs(), s.lastAfter) << s.ms;
    // Audio pts count samples at 48 kHz: 10 ms is 480, 57 ms is 2736 and 104.5 ms is 5016.
    if (s.written) EXPECT_EQ(sample->frame->pts, MsToPts(s.ms, {1, 48000})) << s.ms;
  }
  ASSERT_EQ(writer.FinishWriting(), kWrexNoError);
  EXPECT_TRUE(DecodesCleanly(dir.Path("audio.mp4")));
}

TEST(MediaFrameWriter, AudioBeforeTheFirstVideoFrameIsDropped) {
  fftest::TempDir dir;
  MediaFrameWriter writer(dir.Path("late.mp4"), X264Option(30.0), StereoAudio());
  ASSERT_EQ(writer.StartWriting(), kWrexNoError);
  writer.ClipStart(0);
  // Makes 100 ms the origin, so the audio at 50 falls at -50 and is dropped.
  ASSERT_EQ(writer.AppendVideoSample(VideoSample(0, 100)), kWrexNoError);
  ASSERT_EQ(writer.AppendAudioSample(AudioSample(50)), kWrexNoError);
  // -1 stands for no audio written yet.
  EXPECT_DOUBLE_EQ(writer.AudioMs(), -1);
  auto sample = AudioSample(110);
  ASSERT_EQ(writer.AppendAudioSample(sample), kWrexNoError);
  EXPECT_DOUBLE_EQ(GetMediaTime(sample), 10);  // relative to the first video frame
  ASSERT_EQ(writer.FinishWriting(), kWrexNoError);
}

// For a later clip the audio is shifted by the gap between the real time of the clip's first video
// frame, counted in frames, and that frame's media time.
TEST(MediaFrameWriter, ClipAudioFollowsTheClipsFirstVideoFrame) {
  fftest::TempDir dir;
  const std::string path = dir.Path("clips.mp4");
  MediaFrameWriter writer(path, X264Option(30.0), StereoAudio());
  ASSERT_EQ(writer.StartWriting(), kWrexNoError);
  writer.ClipStart(0);
  // The first frame is at 5 ms, so 5 is subtracted from media times from here on; the 30 frames
  // fill exactly one second.
  for (int n = 0; n < 30; ++n) ASSERT_EQ(writer.AppendVideoSample(VideoSample(n, 5 + n * 1000.0 / 30)), kWrexNoError);
  auto first = AudioSample(10);
  ASSERT_EQ(writer.AppendAudioSample(first), kWrexNoError);
  EXPECT_DOUBLE_EQ(GetMediaTime(first), 5);  // the first clip is never shifted

  // Clip 1 starts at media 1000 and real time 1000 (frame 30); its audio at 990 lands 5 ms later.
  writer.ClipStart(1);
  ASSERT_EQ(writer.AppendVideoSample(VideoSample(30, 1000)), kWrexNoError);
  auto shifted = AudioSample(990);
  ASSERT_EQ(writer.AppendAudioSample(shifted), kWrexNoError);
  // Less the origin, the video is at 995 against a real time of 1000, a shift of 5. The audio is
  // 990 - 5 + 5 = 990.
  EXPECT_NEAR(GetMediaTime(shifted), 990, 1e-9);
  auto next = AudioSample(990 + 21.333333);
  ASSERT_EQ(writer.AppendAudioSample(next), kWrexNoError);
  EXPECT_NEAR(GetMediaTime(next), 1011.333333, 1e-6);  // the shift holds for the clip

  // Clip 2's shift would move its audio behind what is written: it becomes 0 and the
  // audio goes one frame after the last.
  writer.ClipStart(2);
  ASSERT_EQ(writer.AppendVideoSample(VideoSample(31, 1100)), kWrexNoError);
  auto forced = AudioSample(1040);
  ASSERT_EQ(writer.AppendAudioSample(forced), kWrexNoError);
  // Frame 31 has the real time 1033.3 and the media time 1095, a shift of -61.7. That would put
  // the audio at 1035 - 61.7 = 973.3, behind the 1011.3 already written, so it lands at 1032.7
  // instead.
  EXPECT_NEAR(GetMediaTime(forced), 1011.333333 + 21.3333, 1e-4);
  ASSERT_EQ(writer.FinishWriting(), kWrexNoError);
  EXPECT_TRUE(DecodesCleanly(path));
}

// Searches the whole file as text, since the XML lies uncompressed in it. An absent element gives
// an empty string, which is what the table holds for a clip without metadata.
std::string XmlValue(const std::vector<uint8_t>& bytes, const std::string& element) {
  const std::string text(bytes.begin(), bytes.end());
  const std::string open = "<GSpherical:" + element + ">";
  size_t at = text.find(open);
  if (at == std::string::npos) return "";
  at += open.size();
  return text.substr(at, text.find('<', at) - at);
}

// The metadata is checked in two independent forms, the side data that ffprobe reports and the
// XML. When both flags are set, the spherical one wins and the result is mono.
TEST(MediaFrameWriter, SphericalMetadata) {
  struct Case {
    bool spherical, leftRight;
    const char *projection, *stereo;        // side data as ffprobe reads it
    const char *xmlProjection, *xmlStereo;  // the version 1 box
  } cases[] = {
      {true, false, "equirectangular", "2D", "equirectangular", "mono"},
      {false, true, "tiled equirectangular", "side by side", "half_equirectangular", "left-right"},
      {true, true, "equirectangular", "2D", "equirectangular", "mono"},
      {false, false, "", "", "", ""},
  };
  fftest::TempDir dir;
  int i = 0;
  for (const auto& c : cases) {
    auto v = X264Option();
    v->isSpherical = c.spherical;
    v->is3DLeftRight = c.leftRight;
    const std::string path = WriteClip(dir, "sph" + std::to_string(i++) + ".mp4", v);
    std::string projection, stereo;
    const auto stream = VideoStream(path);
    // A file with no side data takes the empty default, leaving both strings empty for the last
    // case.
    for (const auto& side : stream.value("side_data_list", nlohmann::json::array())) {
      if (side["side_data_type"] == "Spherical Mapping") projection = side["projection"].get<std::string>();
      if (side["side_data_type"] == "Stereo 3D") stereo = side["type"].get<std::string>();
    }
    EXPECT_EQ(projection, c.projection) << c.spherical << c.leftRight;
    EXPECT_EQ(stereo, c.stereo) << c.spherical << c.leftRight;
    const auto bytes = fftest::ReadAll(path);
    EXPECT_EQ(XmlValue(bytes, "ProjectionType"), c.xmlProjection) << c.spherical << c.leftRight;
    EXPECT_EQ(XmlValue(bytes, "StereoMode"), c.xmlStereo) << c.spherical << c.leftRight;
    EXPECT_TRUE(DecodesCleanly(path));
  }
}

// What a tag turns into depends on the container, so the same three texts are written to both and
// compared with a table of what survives.
TEST(MediaFrameWriter, ContainerTags) {
  // The mp4 muxer keeps only the comment of the three (its tag list has no make or model).
  struct Case {
    const char* fileType;
    const char* url;
    const char *make, *model, *comment;
  } cases[] = {
      {"mov", "tags.mov", "Zorvalen", "X1", "repaired"},
      {"mp4", "tags.mp4", "", "", "repaired"},
  };
  // Both keep the creation time, in the movie's and each track's headers, and the sound's language.
  const std::string time = "2026-12-15T09:30:05.000000Z";
  fftest::TempDir dir;
  for (const auto& c : cases) {
    auto v = X264Option();
    v->fileType = c.fileType;
    v->make = "Zorvalen";
    v->model = "X1";
    v->comment = "repaired";
    v->creationTime = time;
    auto audio = StereoAudio();
    audio->language = "jpn";
    const std::string path = WriteClip(dir, c.url, v, audio);
    const auto probe = Probe({"-show_format", "-show_streams"}, path);
    const auto tags = probe["format"].value("tags", nlohmann::json::object());
    EXPECT_EQ(tags.value("make", ""), c.make) << c.fileType;
    EXPECT_EQ(tags.value("model", ""), c.model) << c.fileType;
    EXPECT_EQ(tags.value("comment", ""), c.comment) << c.fileType;
    EXPECT_EQ(tags.value("creation_time", ""), time) << c.fileType;
    // The loop below checks only the streams it finds; this makes sure that the video and the
    // audio track are both among them.
    ASSERT_EQ(probe["streams"].size(), 2u) << c.fileType;
    for (const auto& stream : probe["streams"]) {
      const auto streamTags = stream.value("tags", nlohmann::json::object());
      EXPECT_EQ(streamTags.value("creation_time", ""), time) << c.fileType;
      if (stream["codec_type"] == "audio") EXPECT_EQ(streamTags.value("language", ""), "jpn") << c.fileType;
    }
    EXPECT_TRUE(DecodesCleanly(path));
  }
  // Guards against a tag being written with an empty value when its option was never set.
  auto v = X264Option();  // no tags at all
  const auto format = Probe({"-show_format"}, WriteClip(dir, "none.mp4", v))["format"];
  EXPECT_FALSE(format.value("tags", nlohmann::json::object()).contains("comment"));
  EXPECT_FALSE(format.value("tags", nlohmann::json::object()).contains("creation_time"));
}

TEST(MediaFrameWriter, FragmentedOutput) {
  fftest::TempDir dir;
  auto v = X264Option();
  v->videoType = 1;
  // 200 frames last about 6.7 s, long enough for a second fragment to be begun.
  const std::string fragmented = WriteClip(dir, "frag.mp4", v, StereoAudio(), 200);
  const auto bytes = fftest::ReadAll(fragmented);
  fftest::Box box;
  EXPECT_TRUE(fftest::FindBox(bytes, "moof", &box));
  EXPECT_TRUE(fftest::FindBox(bytes, "moof", &box, 1));  // more than one fragment
  EXPECT_TRUE(DecodesCleanly(fragmented));
  auto packets = Probe({"-select_streams", "v:0", "-show_entries", "packet=pts"}, fragmented)["packets"];
  EXPECT_EQ(packets.size(), 200u);

  // The same option with only this field changed, so the missing "moof" is due to it.
  v->videoType = 0;
  EXPECT_FALSE(fftest::FindBox(fftest::ReadAll(WriteClip(dir, "plain.mp4", v)), "moof", &box));
}

// Range and matrix are written only as a pair: with one of them unset, the file carries neither.
TEST(MediaFrameWriter, ColourTags) {
  struct Case {
    std::optional<AVColorRange> range;
    std::optional<AVColorSpace> space;
    const char *colorSpace, *colorRange;
  } cases[] = {
      {AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, "bt709", "tv"},
      {AVCOL_RANGE_JPEG, AVCOL_SPC_SMPTE170M, "smpte170m", "pc"},
      {std::nullopt, AVCOL_SPC_BT709, "", ""},  // both needed
  };
  fftest::TempDir dir;
  int i = 0;
  for (const auto& c : cases) {
    auto v = X264Option();
    v->colorRange = c.range;
    v->colorSpace = c.space;
    const std::string path = WriteClip(dir, "colour" + std::to_string(i++) + ".mp4", v);
    auto stream = VideoStream(path);
    // The empty default stands for a key that ffprobe leaves out.
    EXPECT_EQ(stream.value("color_space", ""), c.colorSpace);
    EXPECT_EQ(stream.value("color_range", ""), c.colorRange);
    EXPECT_TRUE(DecodesCleanly(path));
  }
}

TEST(MediaFrameWriter, EncoderChoices) {
  struct Case {
    const char* name;
    // Applied to a fresh X264Option, so each case lists only how it departs from x264 at Main,
    // level 31. The mjpeg case leaves codecId at H.264: the file type decides the codec there. The
    // album case gives High at level 50 in spite of the profile and level asked for.
    std::function<void(VideoEncodeOption&)> change;
    const char* codec;
    // Null means that the profile is not checked.
    const char* profile;
    int level;  // 0: not checked
  } cases[] = {
      {"x264", [](VideoEncodeOption&) {}, "h264", "Main", 31},
      {"album x264", [](VideoEncodeOption& v) { v.albumCompatible = true; }, "h264", "High", 50},
      {"hardware", [](VideoEncodeOption& v) { v.x264EncodeOption.reset(); }, "h264", nullptr, 0},
      {"album hardware", [](VideoEncodeOption& v) { v.x264EncodeOption.reset(); v.albumCompatible = true; }, "h264",
       nullptr, 0},
      {"mjpeg", [](VideoEncodeOption& v) { v.fileType = "mjpeg"; v.x264EncodeOption.reset(); v.videoFormat = AV_PIX_FMT_YUVJ420P; },
       "mjpeg", nullptr, 0},
      {"other file type", [](VideoEncodeOption& v) { v.fileType = "ipod"; }, "h264", nullptr, 0},
      {"MOV", [](VideoEncodeOption& v) { v.fileType = "MOV"; }, "h264", nullptr, 0},
  };
  fftest::TempDir dir;
  int i = 0;
  for (const auto& c : cases) {
    auto v = X264Option();
    c.change(*v);
    // The ".out" ending names no container, so the format has to come from fileType.
    const std::string path = WriteClip(dir, "enc" + std::to_string(i++) + ".out", v, nullptr, 12);
    auto stream = VideoStream(path);
    EXPECT_EQ(stream.value("codec_name", ""), c.codec) << c.name;
    if (c.profile) EXPECT_EQ(stream.value("profile", ""), c.profile) << c.name;
    if (c.level) EXPECT_EQ(stream.value("level", 0), c.level) << c.name;
    EXPECT_TRUE(DecodesCleanly(path)) << c.name;
  }
}

// The asked level holds while the picture fits it; a larger picture or a
// higher rate is signalled at the lowest level that holds it.
TEST(MediaFrameWriter, LevelFitsThePictureAndRate) {
  // Limits count 16x16 macroblocks. 2880x1440 has 180 x 90 = 16200, over level 4.1's 8192 and
  // within 5.0's 22080. 1920x960 at 60 has only 7200, but 432000 a second exceeds 4.1's 245760,
  // hence 4.2. 8192x512 would fit 5.0 by area, yet is 512 macroblocks wide where 5.0 allows 420,
  // hence 5.1. 15360x7680 exceeds even the highest level and gets it. 35 is no H.264 level and
  // comes back unchanged.
  struct Case {
    int w, h;
    double fps;
    int asked, level;
  } cases[] = {
      {64, 48, 29.97, 31, 31},     {1920, 1080, 30, 41, 41},  {2048, 1024, 30, 41, 41},
      {1920, 960, 60, 41, 42},     {2880, 1440, 30, 41, 50},  {2880, 1440, 100, 41, 52},
      {2560, 1280, 120, 41, 52},   {3840, 1920, 30, 41, 51},  {4000, 2000, 30, 41, 51},
      {5760, 2880, 30, 41, 60},    {7680, 3840, 24, 41, 60},  {7680, 3840, 60, 41, 61},
      {8192, 512, 30, 41, 51} ,    {3840, 1920, 30, 50, 51},  {15360, 7680, 60, 41, 62},
      {5760, 2880, 30, 35, 35},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MediaFrameWriter::H264LevelFor(c.w, c.h, c.fps, c.asked), c.level)
        << c.w << "x" << c.h << " at " << c.fps << " asked " << c.asked;

  // The stream says it, for a frame too large and a rate too high for 4.1.
  fftest::TempDir dir;
  struct Written {
    int w, h;
    double fps;
    int level;
  } written[] = {{2880, 1440, 30, 50}, {1920, 960, 60, 42}};
  for (const Written& c : written) {
    auto v = X264Option(c.fps);
    v->width = c.w;
    v->height = c.h;
    // Replaces the 31 of X264Option, so the level found in the stream has been raised from 41.
    v->x264EncodeOption->videoLevel = 41;
    const std::string path = dir.Path(std::to_string(c.w) + ".mp4");
    MediaFrameWriter writer(path, v, nullptr);
    ASSERT_EQ(writer.StartWriting(), kWrexNoError);
    writer.ClipStart(0);
    for (int n = 0; n < 2; ++n) {
      // VideoSample makes only kW x kH frames, so these are built here.
      auto frame = zor::NewAVFrame(c.w, c.h, AV_PIX_FMT_YUV420P, 32);
      for (int p = 0; p < 3; ++p)
        memset(frame->data[p], p ? 128 : 16 + n * 50, size_t(frame->linesize[p]) * (p ? c.h / 2 : c.h));
      auto sample = std::make_shared<zor::MediaSample>(frame);
      SetMediaTime(sample, n * 1000.0 / c.fps);
      ASSERT_EQ(writer.AppendVideoSample(sample), kWrexNoError);
    }
    ASSERT_EQ(writer.FinishWriting(), kWrexNoError);
    EXPECT_EQ(VideoStream(path).value("level", 0), c.level) << c.w << "x" << c.h << " at " << c.fps;
  }
}

// Presentation indexes of the key frames.
std::vector<int> KeyFrames(const std::string& path, double frameSeconds) {
  std::vector<int> keys;
  const auto probed = Probe({"-select_streams", "v:0", "-show_entries", "packet=pts_time,flags"}, path);
  // ffprobe marks a key frame with K in the flags. Dividing its time by the frame length and
  // rounding gives its index: 1.001 s at 30000/1001 is frame 30, whatever the last printed
  // decimal.
  for (const auto& p : probed["packets"])
    if (p["flags"].get<std::string>().find('K') != std::string::npos)
      keys.push_back(int(std::lround(std::stod(p["pts_time"].get<std::string>()) / frameSeconds)));
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(MediaFrameWriter, KeyFrameInterval) {
  // x264 takes the interval as the longest distance between key frames.
  struct Case {
    // -1 leaves the interval to the writer, which derives it from the rate.
    int gop;
    double fps;
    int interval;
  } cases[] = {
      {-1, 29.97, 30},  // one second of frames
      {-1, 25.0, 25},
      {12, 29.97, 12},
  };
  fftest::TempDir dir;
  int i = 0;
  for (const auto& c : cases) {
    auto v = X264Option(c.fps);
    v->videoGopSize = c.gop;
    const std::string path = WriteClip(dir, "gop" + std::to_string(i++) + ".mp4", v, nullptr, 61);
    // Uses the exact rate that the file is written at, 30000/1001 for 29.97, not the nominal one.
    const auto keys = KeyFrames(path, 1 / av_q2d(AChoosProresFrameRateRational(c.fps)));
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front(), 0);
    // `k` runs one past the last key, where `next` is the clip's end at 61, so the tail is
    // measured too. With 61 frames an interval of 30 needs keys beyond frame 30 as well. The check
    // is an upper bound because the encoder may place keys closer.
    for (size_t k = 1; k <= keys.size(); ++k) {
      const int next = k < keys.size() ? keys[k] : 61;
      EXPECT_LE(next - keys[k - 1], c.interval) << c.gop << " at " << c.fps << " after key " << keys[k - 1];
    }
  }
}

TEST(MediaFrameWriter, MjpegMakesEveryFrameAKeyFrame) {
  fftest::TempDir dir;
  auto v = X264Option();
  v->fileType = "mjpeg";
  // Longer than the five frames written: if it were followed, only the first packet would be a key
  // frame.
  v->videoGopSize = 30;
  v->videoFormat = AV_PIX_FMT_YUVJ420P;
  v->x264EncodeOption.reset();
  const std::string path = WriteClip(dir, "all_key.mjpeg", v, nullptr, 5);
  auto packets = Probe({"-select_streams", "v:0", "-show_entries", "packet=flags"}, path)["packets"];
  ASSERT_EQ(packets.size(), 5u);
  for (const auto& p : packets) EXPECT_NE(p["flags"].get<std::string>().find('K'), std::string::npos);
}

// A failed start is remembered: both appends hand back that same error.
TEST(MediaFrameWriter, StartFailureStopsEveryAppend) {
  fftest::TempDir dir;
  auto v = X264Option();
  v->fileType = "no-such-container";
  MediaFrameWriter writer(dir.Path("never.mp4"), v, StereoAudio());
  auto r = writer.StartWriting();
  ASSERT_NE(r, kWrexNoError);
  EXPECT_EQ(r->code, MediaFrameWriter::kErrorNoMuxer);
  EXPECT_EQ(writer.AppendVideoSample(VideoSample(0, 0)), r);
  EXPECT_EQ(writer.AppendAudioSample(AudioSample(0)), r);
  // Finishing after a failed start reports no error, so a caller has to keep the result of
  // StartWriting or of an append.
  EXPECT_EQ(writer.FinishWriting(), kWrexNoError);
  EXPECT_FALSE(std::ifstream(dir.Path("never.mp4")).good());
}

// Where no thread can be made (too many, or no room for a stack), the writer and its encoder give
// an error that the export reports: the writer's encode thread ended the process from the start.
TEST(MediaFrameWriter, WithoutAThreadToBeHadTheWriteFailsWithAnError) {
  fftest::TempDir dir;
  auto v = X264Option();
  v->x264EncodeOption->x264Params = "threads=1";  // an encoder of no threads of its own
  // The refusal of new threads is confined to a child process, which leaves the test runner able
  // to make its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    fftest::RefuseNewThreads();
    MediaFrameWriter writer(dir.Path("no-thread.mp4"), v, nullptr);
    // The exit codes tell the outcomes apart: 2 for a failed start, 3 for an error from an append
    // or the finish, 0 for a write that met none. `_exit` ends the child without running the exit
    // handlers inherited from the test process.
    if (writer.StartWriting() != kWrexNoError) _exit(2);
    writer.ClipStart(0);
    FErrorPtr appended = kWrexNoError;
    // Stops at the first error. FinishWriting is called either way, as the failure may only come
    // to light there.
    for (int n = 0; n < 10 && appended == kWrexNoError; ++n)
      appended = writer.AppendVideoSample(VideoSample(n, n * 1000.0 / v->fps));
    const FErrorPtr finished = writer.FinishWriting();
    _exit(appended != kWrexNoError || finished != kWrexNoError ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal, as by an abort, fails here and names the signal.
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(MediaFrameWriter, MonoAudioTrack) {
  fftest::TempDir dir;
  auto a = StereoAudio();
  a->channelLayout = 1;
  // WriteClip makes its audio samples from the same channel count, so the frames match the mono
  // track.
  const std::string path = WriteClip(dir, "mono.mp4", X264Option(), a, 30);
  auto j = Probe({"-select_streams", "a:0", "-show_streams"}, path);
  ASSERT_EQ(j["streams"].size(), 1u);
  EXPECT_EQ(j["streams"][0]["codec_name"], "aac");
  EXPECT_EQ(j["streams"][0]["channels"], 1);
  // ffprobe gives the sample rate as a string but the channel count as a number.
  EXPECT_EQ(j["streams"][0]["sample_rate"], "48000");
  EXPECT_TRUE(DecodesCleanly(path));
}

TEST(MediaFrameWriter, HardwareFramesCopiedForSoftwareEncoding) {
  // The software MJPEG path takes VideoToolbox frames; each is copied into memory first.
  fftest::TempDir dir;
  const std::string path = dir.Path("hardware.mp4");
  auto v = X264Option();
  v->codecId = AV_CODEC_ID_MJPEG;
  v->videoFormat = AV_PIX_FMT_VIDEOTOOLBOX;
  MediaFrameWriter writer(path, v, nullptr);
  ASSERT_EQ(writer.StartWriting(), kWrexNoError);
  writer.ClipStart(0);
  for (int n = 0; n < 3; ++n) {
    // Only the picture of the VideoSample is used; the new sample gets its own media time on the
    // next line.
    auto sample = std::make_shared<zor::MediaSample>(AVFrameToCVPixelBuffer(VideoSample(n, 0)->frame));
    SetMediaTime(sample, n * 33.4);
    ASSERT_EQ(writer.AppendVideoSample(sample), kWrexNoError) << n;
  }
  // A buffer layout the copy does not know: the error is kept and ends the writing.
  CVPixelBufferRef buffer = nullptr;
  // A 4:2:2 buffer, unlike the ones converted from 4:2:0 frames above.
  ASSERT_EQ(CVPixelBufferCreate(nullptr, kW, kH, kCVPixelFormatType_422YpCbCr8BiPlanarVideoRange, nullptr, &buffer),
            kCVReturnSuccess);
  auto odd = std::make_shared<zor::MediaSample>(zor::RefCVPixelBufferToFrame(buffer));
  SetMediaTime(odd, 100);
  auto r = writer.AppendVideoSample(odd);
  ASSERT_NE(r, kWrexNoError);
  EXPECT_EQ(r->code, MediaFrameWriter::kErrorCopyHardwareFrame);
  EXPECT_EQ(r->description, "copy hardware frame failed");
  auto good = std::make_shared<zor::MediaSample>(AVFrameToCVPixelBuffer(VideoSample(4, 0)->frame));
  SetMediaTime(good, 133.6);
  // The picture itself is a good one, but the earlier error is kept and returned again.
  EXPECT_EQ(writer.AppendVideoSample(good), r);
  EXPECT_EQ(writer.FinishWriting(), kWrexNoError);
  auto packets = Probe({"-select_streams", "v:0", "-show_entries", "packet=pts"}, path)["packets"];
  // The three frames appended before the error are still in the file, and it decodes.
  EXPECT_EQ(packets.size(), 3u);
  EXPECT_TRUE(DecodesCleanly(path));
}

// A frame of another format ends the process instead of returning an error. EXPECT_DEATH runs the
// block in a child process and matches the pattern, a regular expression with its parentheses
// escaped, against the child's stderr: the option's format comes first, then the frame's. The
// writer is made inside the block so that it belongs to the child alone.
TEST(MediaFrameWriterDeathTest, FrameFormatMustMatchTheOption) {
  fftest::TempDir dir;
  EXPECT_DEATH(
      {
        MediaFrameWriter writer(dir.Path("mismatch.mp4"), X264Option(), nullptr);
        writer.StartWriting();
        writer.AppendVideoSample(VideoSample(0, 0, AV_PIX_FMT_NV12));
      },
      "format mismatch \\(yuv420p != nv12\\)");
}

}  // namespace
}  // namespace wrex
