// The frame rate read from a keyframe's parameter sets without a decode, judged by the rate the
// decoder states for the same keyframe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "fixtures.h"
#include "keyframe_decode.h"
#include "parameter_set_rate.h"

namespace mp4repair_test {
namespace {

using zor::mp4repair::DecodeOne;
using zor::mp4repair::ParameterSetRate;
using zor::mp4repair::Picture;

// The first key picture of a file's video stream, with a copy of the stream's parameters.
struct Keyframe {
  AVCodecParameters* parameters = nullptr;
  std::vector<uint8_t> sample;
  ~Keyframe() { avcodec_parameters_free(&parameters); }
};

bool FirstKeyframe(const std::string& path, Keyframe* out) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVPacket* packet = av_packet_alloc();
  bool found = false;
  while (video >= 0 && !found && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == video && (packet->flags & AV_PKT_FLAG_KEY)) {
      out->sample.assign(packet->data, packet->data + packet->size);
      out->parameters = avcodec_parameters_alloc();
      found = out->parameters && avcodec_parameters_copy(out->parameters, format->streams[video]->codecpar) >= 0;
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return found;
}

Recording Take(const std::string& name, const std::string& codec, const std::string& rate,
               const std::string& extension = "mp4") {
  return Recording{"rate_" + name, extension, codec + " -pix_fmt yuv420p",
                   "-f lavfi -i testsrc2=size=96x64:rate=" + rate + ":duration=1:alpha=%V"};
}

const char kX265InBand[] = "-c:v libx265 -preset ultrafast -tag:v hev1 "
                           "-x265-params keyint=10:repeat-headers=1:log-level=error";

// The parser states for the sample the rate the decoder states, and that is num/den.
void ExpectTheDecodersRate(const AVCodecParameters* parameters, const std::vector<uint8_t>& sample, int num,
                           int den) {
  const Picture decoded = DecodeOne(parameters, {}, sample);
  ASSERT_TRUE(decoded.decoded);
  int parsedNum = 0, parsedDen = 0;
  ASSERT_TRUE(ParameterSetRate(parameters, sample, &parsedNum, &parsedDen));
  EXPECT_EQ(parsedNum, decoded.rateNum);
  EXPECT_EQ(parsedDen, decoded.rateDen);
  EXPECT_EQ(int64_t(parsedNum) * den, int64_t(num) * parsedDen);
}

// Every keyframe's rate as the decoder states it: H.264 at whole and NTSC rates, interlaced, in MOV;
// HEVC with its sets in the record only and in every keyframe.
TEST(Mp4ParameterSetRateTest, TheParserStatesTheDecodersRate) {
  const std::string x264 = "-c:v libx264 -preset ultrafast -g 10";
  const std::string x265 = "-c:v libx265 -preset ultrafast -x265-params keyint=10:log-level=error";
  struct Case {
    Recording recording;
    int num, den;
  };
  const Case cases[] = {
      {Take("h264_25", x264, "25"), 25, 1},
      {Take("h264_ntsc", x264 + " -bf 2", "30000/1001", "mov"), 30000, 1001},
      {Take("h264_interlaced", x264 + " -flags +ildct+ilme -top 1", "25"), 25, 1},
      {Take("h264_60", x264 + " -profile:v baseline", "60"), 60, 1},
      {Take("hevc_record", x265 + " -tag:v hvc1", "24000/1001"), 24000, 1001},
      {Take("hevc_in_band", kX265InBand, "50"), 50, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recording.name);
    Keyframe keyframe;
    ASSERT_TRUE(FirstKeyframe(CameraFile(c.recording, 1), &keyframe));
    ExpectTheDecodersRate(keyframe.parameters, keyframe.sample, c.num, c.den);
  }
}

// Sets carried in the keyframe state the rate over the record's, as for the decoder; a sample that
// is no picture of the codec states none.
TEST(Mp4ParameterSetRateTest, InBandSetsOverTheRecordAndNoSetsNoRate) {
  Keyframe at25, at30;
  ASSERT_TRUE(FirstKeyframe(CameraFile(Take("hevc_in_band_25", kX265InBand, "25"), 1), &at25));
  ASSERT_TRUE(FirstKeyframe(CameraFile(Take("hevc_in_band_30", kX265InBand, "30"), 1), &at30));
  ExpectTheDecodersRate(at25.parameters, at30.sample, 30, 1);

  // Extradata-free parameters: the zeros and slices without sets give no rate.
  AVCodecParameters* bare = avcodec_parameters_alloc();
  ASSERT_NE(bare, nullptr);
  bare->codec_type = AVMEDIA_TYPE_VIDEO;
  bare->codec_id = AV_CODEC_ID_HEVC;
  int num = 0, den = 0;
  EXPECT_FALSE(ParameterSetRate(bare, std::vector<uint8_t>(4096, 0), &num, &den));
  EXPECT_FALSE(ParameterSetRate(bare, {}, &num, &den));
  avcodec_parameters_free(&bare);
}

}  // namespace
}  // namespace mp4repair_test
