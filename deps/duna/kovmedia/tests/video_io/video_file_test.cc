/*
 * Checks the video reader and writer against the ffmpeg command line tools. The reader tests take
 * clips encoded by ffmpeg and GStreamer, have ffmpeg decode them to raw BGR, and require the
 * reader's pictures to match exactly. The writer tests encode synthetic pictures, then probe the
 * file or read it back, and also cover refused input and failed writes. The source clips are made
 * once per process and shared; every other file goes into a test's own temporary directory.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/error.h>
}

#include "fixture.h"
#include "video_io/video_file_reader.h"
#include "video_io/video_file_writer.h"

namespace zor {
namespace {

// The clip commands and the expected ffprobe text repeat these numbers as literals, so they have
// to change together.
constexpr int kFrames = 30;
constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct Clips {
  std::string ffmpeg_mp4;     // libx264 with B-frames, 29.97 fps
  std::string gstreamer_mp4;  // x264enc with B-frames in mp4mux, 29.97 fps
};

// The static local runs the lambda once per process. Both paths stay empty when no fixture
// directory comes back, so a test must stop on an empty path or an empty decode.
const Clips& MadeClips() {
  static const Clips clips = [] {
    Clips c;
    const std::string dir = fftest::SharedFixtureDir(
        "video-io", "testsrc2 320x240 30000/1001 30 frames; ffmpeg libx264 bf2; gst x264enc bframes2 mp4mux",
        [](const std::string& d) {
          // At most 12 frames between key frames guarantees a second key frame within the 30,
          // which the damaged sample test searches for. The B-frames make decode order differ from
          // display order.
          const bool ff = fftest::RunFfmpegTool(
              {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30000/1001", "-frames:v", "30", "-c:v", "libx264",
               "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p", d + "/ffmpeg.mp4"});
          const std::string gst = "gst-launch-1.0 -q videotestsrc num-buffers=30 pattern=ball ! "
                                  "video/x-raw,width=320,height=240,framerate=30000/1001 ! x264enc bframes=2 "
                                  "key-int-max=12 ! mp4mux ! filesink location=" +
                                  d + "/gst.mp4 > /dev/null 2>&1";
          // GStreamer is not started when ffmpeg has failed, and both must succeed for the fixture
          // to count as made.
          return ff && std::system(gst.c_str()) == 0;
        });
    if (!dir.empty()) {
      c.ffmpeg_mp4 = dir + "/ffmpeg.mp4";
      c.gstreamer_mp4 = dir + "/gst.mp4";
    }
    return c;
  }();
  return clips;
}

// Every picture of a software decode by Debian's ffmpeg, BGR, in output order.
std::vector<cv::Mat> ReferenceFrames(const std::string& path, const fftest::TempDir& tmp) {
  const std::string raw = tmp.Path("frames.bgr");
  std::vector<cv::Mat> frames;
  // The tests compare pictures exactly, so they depend on these conversion flags as well as on the
  // decoder. A failed run gives an empty list, which callers catch by its size.
  if (!fftest::RunFfmpegTool({"-i", path, "-vf", "scale=flags=bilinear+accurate_rnd,format=bgr24", "-f",
                              "rawvideo", raw}))
    return frames;
  const std::vector<uint8_t> bytes = fftest::ReadAll(raw);
  // Raw output has no headers: a picture is 320 * 240 * 3 = 230400 bytes, so picture 2 starts at
  // byte 460800.
  const size_t size = size_t(kWidth) * kHeight * 3;
  // An incomplete picture at the end is dropped. The Mat only borrows memory from bytes, which is
  // gone on return, hence the clone.
  for (size_t off = 0; off + size <= bytes.size(); off += size)
    frames.push_back(cv::Mat(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(bytes.data() + off)).clone());
  return frames;
}

TEST(VideoFileReader, ReadsRateSizeCountPositionAndPicturesOfBothMuxers) {
  const Clips& clips = MadeClips();
  for (const std::string& path : {clips.ffmpeg_mp4, clips.gstreamer_mp4}) {
    SCOPED_TRACE(path);
    ASSERT_FALSE(path.empty());
    fftest::TempDir tmp;
    const std::vector<cv::Mat> reference = ReferenceFrames(path, tmp);
    ASSERT_EQ(int(reference.size()), kFrames);
    VideoFileReader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_NEAR(reader.FrameRate(), 30000.0 / 1001, 1e-3);
    EXPECT_EQ(reader.Width(), kWidth);
    EXPECT_EQ(reader.Height(), kHeight);
    EXPECT_EQ(reader.FrameCount(), kFrames);
    cv::Mat frame;
    int i = 0;
    for (;; ++i) {
      // Taken before Read, this is the time of the picture about to be read: picture 3 is due at 3
      // * 1001 / 30 = 100.1 ms.
      const double ms = reader.PositionMs();
      if (!reader.Read(frame)) break;
      // Stops a reader that returns too many pictures before it indexes past the end of reference.
      ASSERT_LT(i, kFrames);
      EXPECT_NEAR(ms, i * 1001.0 / 30, 0.5) << i;
      // NORM_INF is the largest difference in any channel of any pixel, so 0 means identical
      // pictures.
      EXPECT_EQ(cv::norm(frame, reference[size_t(i)], cv::NORM_INF), 0.0) << i;
    }
    EXPECT_EQ(i, kFrames);
    // The Read that fails at the end must also clear the frame, and the position then stands one
    // frame past the last picture, at 1001 ms.
    EXPECT_TRUE(frame.empty());
    EXPECT_NEAR(reader.PositionMs(), kFrames * 1001.0 / 30, 0.5);
  }
}

TEST(VideoFileReader, SeeksToThePictureAtOrAfterATime) {
  const std::string path = MadeClips().ffmpeg_mp4;
  fftest::TempDir tmp;
  const std::vector<cv::Mat> reference = ReferenceFrames(path, tmp);
  ASSERT_EQ(int(reference.size()), kFrames);
  VideoFileReader reader;
  ASSERT_TRUE(reader.Open(path));
  for (int target : {17, 3, 29, 0}) {
    // Pictures are about 33.4 ms apart, so 5 ms early still selects the target: 17 is due at 567.2
    // ms, the seek asks for 562.2, and picture 16 lies at 533.9. Target 0 asks for -5 ms, which
    // must land on the first picture.
    ASSERT_TRUE(reader.SeekMs(target * 1001.0 / 30 - 5));
    EXPECT_NEAR(reader.PositionMs(), target * 1001.0 / 30, 0.5) << target;
    cv::Mat frame;
    ASSERT_TRUE(reader.Read(frame));
    EXPECT_EQ(cv::norm(frame, reference[size_t(target)], cv::NORM_INF), 0.0) << target;
  }
}

TEST(VideoFileReader, RefusesWhatIsNoVideo) {
  fftest::TempDir tmp;
  ASSERT_TRUE(fftest::WriteAll(tmp.Path("noise.mp4"), std::vector<uint8_t>(4096, 0x5a)));
  // A valid container with sound only, so the refusal must come from the lack of a video stream.
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "sine=duration=0.5", tmp.Path("audio.m4a")}));
  VideoFileReader reader;
  for (const std::string& path : {tmp.Path("missing.mp4"), tmp.Path("noise.mp4"), tmp.Path("audio.m4a")}) {
    EXPECT_FALSE(reader.Open(path)) << path;
    EXPECT_FALSE(reader.IsOpened());
    cv::Mat frame;
    EXPECT_FALSE(reader.Read(frame));
  }
}

TEST(VideoFileReader, PicturesAfterADamagedSampleAreStillRead) {
  // The two samples before the second key frame are zeroed, length prefixes included.
  const std::string source = MadeClips().ffmpeg_mp4;
  ASSERT_FALSE(source.empty());
  const std::string layout =
      fftest::CommandOutput("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size,flags -of csv=p=0 " +
                            source);
  struct Sample {
    long pos, size;
    bool key;
  };
  std::vector<Sample> samples;
  for (size_t at = 0; at < layout.size();) {
    const size_t end = layout.find('\n', at);
    // Without a closing newline, end is npos: substr takes the rest and the step below ends the
    // loop.
    const std::string line = layout.substr(at, end - at);
    long pos = 0, size = 0;
    char flags[8] = {0};
    if (std::sscanf(line.c_str(), "%ld,%ld,%7s", &pos, &size, flags) == 3)
      samples.push_back({pos, size, flags[0] == 'K'});
    at = end == std::string::npos ? layout.size() : end + 1;
  }
  ASSERT_EQ(int(samples.size()), kFrames);
  // The search starts at 1 because sample 0 is the first key frame.
  size_t second_key = 1;
  while (second_key < samples.size() && !samples[second_key].key) ++second_key;
  ASSERT_LT(second_key, samples.size());
  std::vector<uint8_t> bytes = fftest::ReadAll(source);
  for (size_t k = second_key - 2; k < second_key; ++k)
    std::fill_n(bytes.begin() + samples[k].pos, samples[k].size, uint8_t(0));
  fftest::TempDir tmp;
  const std::string damaged = tmp.Path("damaged.mp4");
  ASSERT_TRUE(fftest::WriteAll(damaged, bytes));

  // Pictures Debian's ffmpeg decodes, without the copies its raw output adds for the lost ones.
  const int decoded = std::atoi(fftest::CommandOutput("ffprobe -v error -select_streams v:0 -count_frames "
                                                      "-show_entries stream=nb_read_frames -of csv=p=0 " + damaged)
                                    .c_str());
  // With the second key frame at sample 12, more than 13 pictures must decode. At most 12 can come
  // from the samples before it, so decoding did carry on past it.
  ASSERT_GT(decoded, int(second_key) + 1);
  const std::vector<cv::Mat> reference = ReferenceFrames(damaged, tmp);
  ASSERT_FALSE(reference.empty());
  VideoFileReader reader;
  ASSERT_TRUE(reader.Open(damaged));
  cv::Mat frame, last;
  int read = 0;
  while (reader.Read(frame)) {
    // The Read that ends the loop leaves frame empty, so the last picture is kept in a copy of its
    // own.
    last = frame.clone();
    ++read;
  }
  EXPECT_EQ(read, decoded);
  ASSERT_FALSE(last.empty());
  // Added copies can shift the reference's indexes, so only the last picture is compared.
  EXPECT_EQ(cv::norm(last, reference.back(), cv::NORM_INF), 0.0);
}

// Blue is a ramp that moves 4 levels per picture, green is the row, and red is a checkerboard of
// 40 pixel squares. Picture 3 at x = 100, y = 50 gives blue 112, green 50, red 200. The grey form
// is the blue channel alone, not a luma mix.
cv::Mat Picture(int i, bool colour) {
  cv::Mat m(kHeight, kWidth, CV_8UC3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t((x + 4 * i) & 255), uint8_t(y), uint8_t(((x / 40 + y / 40) % 2) * 200));
  if (!colour) {
    cv::Mat grey(kHeight, kWidth, CV_8UC1);
    cv::mixChannels(std::vector<cv::Mat>{m}, std::vector<cv::Mat>{grey}, {0, 0});
    return grey;
  }
  return m;
}

TEST(VideoFileWriter, WritesEachCodeIntoItsContainer) {
  struct Case {
    const char* name;
    const char* code;
    bool colour;
    const char* codec;
  } cases[] = {
      {"out.mp4", "avc1", true, "h264"},
      {"grey.mp4", "avc1", false, "h264"},
      {"out.mkv", "MJPG", true, "mjpeg"},
  };
  fftest::TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tmp.Path(c.name);
    {
      // The writer is destroyed at the end of this block without a Release call, so the destructor
      // must finish the file before ffprobe opens it.
      VideoFileWriter writer;
      ASSERT_TRUE(writer.Open(path, c.code, 25.0, kWidth, kHeight, c.colour));
      // Refused pictures must leave no trace: the probe below expects exactly the 12 accepted
      // ones.
      EXPECT_FALSE(writer.Write(Picture(0, !c.colour)));  // the other channel count
      EXPECT_FALSE(writer.Write(cv::Mat(10, 10, CV_8UC3)));
      for (int i = 0; i < 12; ++i) ASSERT_TRUE(writer.Write(Picture(i, c.colour)));
    }
    const std::string probe = fftest::CommandOutput("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                      "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 " +
                                      path);
    EXPECT_EQ(probe, std::string(c.codec) + ",320,240,25/1,12\n");
    VideoFileReader reader;
    ASSERT_TRUE(reader.Open(path));
    cv::Mat frame;
    for (int i = 0; i < 12; ++i) {
      ASSERT_TRUE(reader.Read(frame)) << i;
      cv::Mat expected = Picture(i, true);
      if (!c.colour) {
        cv::Mat grey = Picture(i, false);
        // A grey clip is read back as BGR, so its one channel is copied to all three of the
        // expected picture.
        cv::mixChannels(std::vector<cv::Mat>{grey}, std::vector<cv::Mat>{expected}, {0, 0, 0, 1, 0, 2});
      }
      // The codecs are lossy; 28 dB allows a root mean square error of about 10 levels out of 255.
      EXPECT_GT(cv::PSNR(frame, expected), 28.0) << i;
    }
  }
}

// A file that cannot grow past a few kilobytes (a file size limit, with SIGXFSZ ignored, as a
// full disk): the encoder holds the pictures and the file's end is written only when the writer
// is released, which then says the file is not whole and why.
TEST(VideoFileWriter, AReleaseThatCannotWriteTheEndSaysSo) {
  fftest::TempDir tmp;
  const struct {
    const char* name;
    rlim_t limit;  // 0: none
  } cases[] = {
      {"a file", 0},
      {"the end past the limit", 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoFileWriter writer;
    ASSERT_TRUE(writer.Open(tmp.Path(std::to_string(c.limit) + ".mp4"), "avc1", 25.0, kWidth, kHeight, true));
    // By default this signal ends the process. Ignored, it lets the write fail with EFBIG, the
    // error expected below.
    std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, so that the process can raise it again afterwards.
    const rlimit limit{c.limit ? c.limit : RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    int written = 0;
    for (int i = 0; i < 2; ++i) written += writer.Write(Picture(i, true)) ? 1 : 0;
    const bool released = writer.Release();
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    // No ASSERT may stand between lowering the limit and this call, since its early return would
    // leave the whole process limited.
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(written, 2) << "the encoder holds the first pictures";
    EXPECT_EQ(released, c.limit == 0);
    EXPECT_EQ(writer.WriteError(), c.limit ? AVERROR(EFBIG) : 0);
    // The failure is reported by one Release only; the next finds nothing open and succeeds.
    EXPECT_TRUE(writer.Release()) << "nothing left to write";
    // Opened again, it starts without the former file's error.
    ASSERT_TRUE(writer.Open(tmp.Path("again.mp4"), "avc1", 25.0, kWidth, kHeight, true));
    EXPECT_EQ(writer.WriteError(), 0);
    EXPECT_TRUE(writer.Write(Picture(0, true)));
    EXPECT_TRUE(writer.Release());
  }
}

// Each Open fails for a different cause, the last being a frame rate of 0. The same writer is used
// throughout and must still be closed and refuse pictures at the end.
TEST(VideoFileWriter, RefusesMotionJpegInMp4AndUnknownCodesOrPlaces) {
  fftest::TempDir tmp;
  VideoFileWriter writer;
  EXPECT_FALSE(writer.Open(tmp.Path("a.mp4"), "MJPG", 30, kWidth, kHeight, true));
  EXPECT_FALSE(writer.Open(tmp.Path("a.mp4"), "XVID", 30, kWidth, kHeight, true));
  EXPECT_FALSE(writer.Open(tmp.Path("a.nosuchcontainer"), "avc1", 30, kWidth, kHeight, true));
  EXPECT_FALSE(writer.Open(tmp.Path("missing/a.mp4"), "avc1", 30, kWidth, kHeight, true));
  EXPECT_FALSE(writer.Open(tmp.Path("b.mp4"), "avc1", 0, kWidth, kHeight, true));
  EXPECT_FALSE(writer.IsOpened());
  EXPECT_FALSE(writer.Write(Picture(0, true)));
}

}  // namespace
}  // namespace zor
