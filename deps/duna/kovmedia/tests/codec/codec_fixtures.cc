/*
 * Makes a set of short recordings with ffmpeg and reads media back in forms the codec tests can
 * compare. Recipes holds the commands, Build runs them through the shared fixture folder and fills
 * in the paths, and Fixtures keeps the result for the whole process. ReadTrack demuxes one stream
 * into packets plus its parameters. FrameMd5 takes frame hashes from the ffmpeg program while
 * FrameMd5Of hashes a frame in memory, so a decoder's output can be checked against ffmpeg's.
 */
#include "codec_fixtures.h"

#include <gtest/gtest.h>

#include <sstream>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
}

#include "coding_helpers.h"
#include "fixture.h"

namespace zor {
namespace test {

namespace {

// The member pointer ties a command to the CodecFixtures field that receives its path. The
// arguments leave out the output file, which Build appends.
struct Recipe {
  std::string CodecFixtures::*field;
  std::string name;
  std::vector<std::string> args;
};

std::vector<Recipe> Recipes() {
  const std::vector<std::string> noise = {"-f", "lavfi", "-i", "anoisesrc=d=1:c=pink:r=48000:a=0.3:s=7"};
  // Fixed noise seeds keep the audio input repeatable. In the first recipe -t 0.66 cuts the
  // one-second noise to about the length of the video, whose 20th frame starts at 0.633 s. The
  // last one has 4 s at 48000 Hz, about 187 AAC packets of 1024 samples.
  return {
      {&CodecFixtures::h264, "h264_bf.mp4",
       {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30", "-f", "lavfi", "-i",
        "anoisesrc=d=1:c=white:r=48000:a=0.2:s=3", "-frames:v", "20", "-t", "0.66", "-pix_fmt", "yuv420p", "-c:v",
        "libx264", "-bf", "2", "-g", "10", "-ac", "2", "-c:a", "aac"}},
      {&CodecFixtures::hevc10, "hevc10.mp4",
       {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30", "-frames:v", "10", "-pix_fmt", "yuv420p10le", "-c:v",
        "libx265", "-x265-params", "log-level=error", "-tag:v", "hvc1"}},
      {&CodecFixtures::mjpeg422, "mjpeg422.mov",
       {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30", "-frames:v", "6", "-pix_fmt", "yuvj422p", "-c:v",
        "mjpeg"}},
      {&CodecFixtures::h264444, "h264_444.mp4",
       {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30", "-frames:v", "4", "-pix_fmt", "yuv444p", "-c:v",
        "libx264"}},
      {&CodecFixtures::prores4444, "prores4444.mov",
       {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30", "-frames:v", "4", "-pix_fmt", "yuva444p10le", "-c:v",
        "prores_ks", "-profile:v", "4"}},
      {&CodecFixtures::aac4, "aac4.m4a",
       {"-f", "lavfi", "-i", "anoisesrc=d=0.5:c=white:r=48000:a=0.2:s=5", "-af", "pan=quad|c0=c0|c1=c0|c2=c0|c3=c0",
        "-c:a", "aac"}},
      {&CodecFixtures::odd, "odd.mp4",
       {"-f", "lavfi", "-i", "testsrc2=size=1919x1079:rate=30", "-frames:v", "2", "-pix_fmt", "yuv420p", "-c:v",
        "libx264", "-preset", "ultrafast"}},
      {&CodecFixtures::longAudio, "long_audio.mp4",
       {"-f", "lavfi", "-i", "testsrc2=size=32x32:rate=10", "-f", "lavfi", "-i",
        "anoisesrc=d=4:c=white:r=48000:a=0.2:s=9", "-t", "4", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "10",
        "-c:a", "aac"}},
  };
}

std::unique_ptr<CodecFixtures> Build() {
  auto f = std::make_unique<CodecFixtures>();
  const auto recipes = Recipes();
  std::string text;
  for (const auto& r : recipes) {
    // Spells out every name and argument, so any change to a recipe changes the text handed to
    // SharedFixtureDir.
    text += "|" + r.name;
    for (const auto& a : r.args) text += " " + a;
  }
  f->root = fftest::SharedFixtureDir("codec-fixtures", text, [&](const std::string& root) {
    bool ok = true;
    for (const auto& r : recipes) {
      std::vector<std::string> args = r.args;
      args.push_back(root + "/" + r.name);
      // After the first failure no further command is run, and the folder is reported as not made.
      ok = ok && fftest::RunFfmpegTool(args);
    }
    return ok;
  });
  // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
  EXPECT_FALSE(f->root.empty()) << "making the codec recordings failed";
  for (const auto& r : recipes) (*f).*(r.field) = f->root + "/" + r.name;
  return f;
}

}  // namespace

const CodecFixtures& Fixtures() {
  // Built on the first call; the language makes this initialisation happen once even with several
  // threads.
  static std::unique_ptr<CodecFixtures> fixtures = Build();
  return *fixtures;
}

Track ReadTrack(const std::string& path, AVMediaType type) {
  Track t;
  AVFormatContext* fmt = nullptr;
  // A file that cannot be opened, like one without a stream of the type, gives an empty Track with
  // codec AV_CODEC_ID_NONE.
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return t;
  avformat_find_stream_info(fmt, nullptr);
  int index = av_find_best_stream(fmt, type, -1, -1, nullptr, 0);
  if (index >= 0) {
    const AVCodecParameters* par = fmt->streams[index]->codecpar;
    t.codec = par->codec_id;
    t.extradata.assign(par->extradata, par->extradata + par->extradata_size);
    t.timebase = fmt->streams[index]->time_base;
    t.width = par->width;
    t.height = par->height;
    t.sampleRate = par->sample_rate;
    t.channels = par->ch_layout.nb_channels;
    // The mask is valid only for the native channel order; other orders report 0.
    t.layout = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == index) {
        // The read loop reuses pkt and drops its data each round, so a kept packet needs its own
        // reference, freed by the deleter.
        std::shared_ptr<AVPacket> p(av_packet_clone(pkt), [](AVPacket* x) { av_packet_free(&x); });
        t.packets.push_back(p);
      }
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }
  avformat_close_input(&fmt);
  return t;
}

std::vector<std::string> FrameMd5(const std::string& path, const char* stream, const char* pixfmt) {
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", stream};
  if (pixfmt) argv.insert(argv.end(), {"-pix_fmt", pixfmt});
  // Passthrough stops ffmpeg from repeating or dropping frames to even out the rate, so there is
  // one hash per decoded frame.
  argv.insert(argv.end(), {"-fps_mode", "passthrough", "-f", "framemd5", "-"});
  std::istringstream lines(RunProgram(argv));
  std::vector<std::string> md5s;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // A line lists stream, times, size and hash separated by commas and spaces, so the hash is
    // what follows the last space.
    md5s.push_back(line.substr(line.rfind(' ') + 1));
  }
  return md5s;
}

std::string FrameMd5Of(const AVFrame* frame) {
  const AVPixelFormat format = AVPixelFormat(frame->format);
  // Alignment 1 means no row padding: a 96x64 yuv420p frame takes 6144 + 2 * 1536 = 9216 bytes.
  int size = av_image_get_buffer_size(format, frame->width, frame->height, 1);
  if (size <= 0) return "";
  std::vector<uint8_t> packed(static_cast<size_t>(size));
  av_image_copy_to_buffer(packed.data(), size, frame->data, frame->linesize, format, frame->width, frame->height, 1);
  uint8_t digest[16];
  av_md5_sum(digest, packed.data(), size);
  char hex[33];
  // Each call writes two digits and a terminator that the next call overwrites; the last one lands
  // in hex[32].
  for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

}  // namespace test
}  // namespace zor
