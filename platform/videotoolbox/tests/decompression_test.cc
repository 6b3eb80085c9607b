// Decompression sessions: one callback per sample in decode order on the session's
// thread, pictures equal to FFmpeg's software decode, refusals on request.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>

#include <VideoToolbox/VTHardwareDecode.h>

#include "fixture.h"
#include "layer_media.h"

namespace {

using vttest::Stream;

// One stream to make with FFmpeg and decode through the layer. encode goes after the input options
// and before the file name, whose extension picks the container.
struct DecodeCase {
  const char* name;
  std::vector<std::string> encode;  // ffmpeg output options
  const char* file;
  OSType asked;     // 0: the layer's choice
  OSType expected;  // format of the delivered buffers
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

// FFmpeg's generated test picture at 25 frames a second, so 1.0 gives 25 pictures and no media
// file is needed.
std::vector<std::string> Source(double seconds) {
  return {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25:duration=" + std::to_string(seconds)};
}

// Encodes a stream, sends its packets through a session, then decodes the same packets with FFmpeg
// and compares picture by picture.
TEST_P(DecodeTable, EveryPictureMatchesTheSoftwareDecode) {
  const DecodeCase& c = GetParam();
  fftest::TempDir dir;
  std::vector<std::string> args = Source(1.0);
  args.insert(args.end(), c.encode.begin(), c.encode.end());
  // The output path has to be the last argument, because FFmpeg applies output options to the file
  // that follows them.
  args.push_back(dir.Path(c.file));
  ASSERT_TRUE(fftest::RunFfmpegTool(args));
  Stream s;
  ASSERT_TRUE(vttest::ReadVideo(dir.Path(c.file), &s));

  CMVideoFormatDescriptionRef fmt = vttest::MakeFormat(s);
  ASSERT_NE(fmt, nullptr);
  CFDictionaryRef attrs = vttest::MakeAttributes(c.asked);
  vttest::Collector collector;
  VTDecompressionOutputCallbackRecord record = collector.Record();
  VTDecompressionSessionRef session = nullptr;
  ASSERT_EQ(VTDecompressionSessionCreate(nullptr, fmt, nullptr, attrs, &record, &session), 0);
  for (size_t i = 0; i < s.packets.size(); i++) {
    CMSampleBufferRef sample = vttest::MakeSample(s.packets[i].data, fmt, s.packets[i].pts, s.time_base);
    // The refcon is i + 1, so the first sample carries 1 and a refcon lost on the way, which would
    // read as 0, cannot pass for it.
    ASSERT_EQ(VTDecompressionSessionDecodeFrame(session, sample, kVTDecodeFrame_EnableAsynchronousDecompression,
                                                (void*)(intptr_t)(i + 1), nullptr),
              0);
    CFRelease(sample);
  }
  // Decoding is asynchronous, so the collector is complete only after this wait.
  ASSERT_EQ(VTDecompressionSessionWaitForAsynchronousFrames(session), 0);
  // The images now belong to the test. They are used after the session is released and are given
  // back at the end.
  auto got = collector.Take();
  VTDecompressionSessionInvalidate(session);
  CFRelease(session);
  CFRelease(attrs);
  CFRelease(fmt);

  ASSERT_EQ(got.size(), s.packets.size());
  // Callbacks come in decode order and FFmpeg's frames in presentation order. With B-frames the
  // two differ, so pictures are paired by timestamp. The map borrows the images and releases
  // nothing.
  std::map<int64_t, CVPixelBufferRef> by_pts;
  for (size_t i = 0; i < got.size(); i++) {
    // Callback i has to belong to packet i, which is also what makes it right to take the
    // timestamp from the packet at the same position below.
    EXPECT_EQ(got[i].refcon, (intptr_t)(i + 1)) << "callbacks leave in decode order";
    EXPECT_FALSE(got[i].on_caller_thread);
    ASSERT_EQ(got[i].status, 0) << "sample " << i;
    ASSERT_NE(got[i].image, nullptr);
    EXPECT_EQ(CVPixelBufferGetPixelFormatType(got[i].image), c.expected);
    by_pts[s.packets[i].pts] = got[i].image;
  }
  auto frames = vttest::SoftwareDecode(s);
  ASSERT_EQ(frames.size(), s.packets.size());
  for (const auto& f : frames) {
    // Checked before the lookup, since operator[] on a missing timestamp would insert a null image
    // and hand it to the comparison.
    ASSERT_TRUE(by_pts.count(f->pts)) << f->pts;
    EXPECT_EQ(vttest::ComparePlanes(by_pts[f->pts], f.get()), "") << "pts " << f->pts;
  }
  for (auto& d : got) CVPixelBufferRelease(d.image);
}

const std::vector<std::string> kX264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "12"};

// Each case stresses something different. B-frames make decode and presentation order differ, and
// b-adapt=0 stops x264 from shortening the runs of sixteen. The open GOP stream has pictures that
// refer across a key frame. Full range has to stay full range, and 10-bit input has to come out as
// a 10-bit format when none is asked for.
INSTANTIATE_TEST_SUITE_P(
    Streams, DecodeTable,
    ::testing::Values(
        DecodeCase{"H264BFrames", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "3", "-g", "12"}, "b.mp4", 0,
                   kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange},
        DecodeCase{"H264SixteenBFrames",
                   {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "16", "-x264-params", "b-adapt=0", "-g", "24"},
                   "b16.mp4", kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                   kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange},
        DecodeCase{"H264FullRange", {"-c:v", "libx264", "-pix_fmt", "yuvj420p"}, "full.mp4",
                   kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange},
        DecodeCase{"HevcOpenGop",
                   {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-tag:v", "hvc1", "-x265-params",
                    "log-level=error:open-gop=1:keyint=8:min-keyint=8:bframes=3"},
                   "open.mp4", 0, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange},
        DecodeCase{"HevcMain10",
                   {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-tag:v", "hvc1", "-x265-params", "log-level=error"},
                   "main10.mp4", 0, kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange},
        DecodeCase{"Mjpeg", {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-q:v", "3"}, "m.mov",
                   kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange}),
    [](const ::testing::TestParamInfo<DecodeCase>& i) { return std::string(i.param.name); });

// Gives each test a fresh 64x48 H.264 stream of 0.4 s, ten pictures, with its format description
// and an empty collector.
class Decompression : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.4", "-c:v",
                                       "libx264", "-pix_fmt", "yuv420p", dir_.Path("s.mp4")}));
    ASSERT_TRUE(vttest::ReadVideo(dir_.Path("s.mp4"), &s_));
    fmt_ = vttest::MakeFormat(s_);
  }
  // Clears the refusal switch here so that a test which stops at a failed assertion does not pass
  // it on to the next one. The format is null if SetUp stopped early.
  void TearDown() override {
    unsetenv(ZOR_VT_REFUSE_ENV);
    if (fmt_) CFRelease(fmt_);
  }
  fftest::TempDir dir_;
  Stream s_;
  CMVideoFormatDescriptionRef fmt_ = nullptr;
  vttest::Collector collector_;
};

TEST_F(Decompression, SynchronousDecodeDeliversBeforeReturningAndScalesToTheAskedSize) {
  // Asks for half the stream's width and height, 32x24 from 64x48, so the session has to scale.
  CFDictionaryRef attrs = vttest::MakeAttributes(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 32, 24);
  VTDecompressionOutputCallbackRecord record = collector_.Record();
  VTDecompressionSessionRef session = nullptr;
  ASSERT_EQ(VTDecompressionSessionCreate(nullptr, fmt_, nullptr, attrs, &record, &session), 0);
  CMSampleBufferRef sample = vttest::MakeSample(s_.packets[0].data, fmt_, 0, s_.time_base);
  // Without the asynchronous flag the callback has to run before this returns, so the result is
  // taken with no wait.
  ASSERT_EQ(VTDecompressionSessionDecodeFrame(session, sample, 0, (void*)7, nullptr), 0);
  auto got = collector_.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].refcon, 7);
  ASSERT_NE(got[0].image, nullptr);
  EXPECT_EQ(CVPixelBufferGetWidth(got[0].image), 32u);
  EXPECT_EQ(CVPixelBufferGetHeight(got[0].image), 24u);
  CVPixelBufferRelease(got[0].image);
  VTDecompressionSessionInvalidate(session);
  // The sample is the one that decoded a moment ago, so only the invalidated session can be the
  // reason for the error.
  EXPECT_EQ(VTDecompressionSessionDecodeFrame(session, sample, 0, nullptr, nullptr), kVTInvalidSessionErr);
  CFRelease(sample);
  CFRelease(session);
  CFRelease(attrs);
}

TEST_F(Decompression, DamagedSamplesReportBadDataAndDecodingGoesOn) {
  VTDecompressionOutputCallbackRecord record = collector_.Record();
  VTDecompressionSessionRef session = nullptr;
  ASSERT_EQ(VTDecompressionSessionCreate(nullptr, fmt_, nullptr, nullptr, &record, &session), 0);
  // The length prefix says 99 while only three bytes follow it.
  std::vector<uint8_t> cut = {0, 0, 0, 99, 0x65, 1, 2};  // a length beyond the sample
  // The first packet is a key frame, so it decodes again after the damaged one without needing any
  // other picture.
  std::vector<std::vector<uint8_t>> samples = {s_.packets[0].data, cut, s_.packets[0].data};
  for (auto& bytes : samples) {
    CMSampleBufferRef sample = vttest::MakeSample(bytes, fmt_, 0, s_.time_base);
    // Submitting succeeds even for the damaged sample; with asynchronous decoding its error
    // arrives through the callback.
    ASSERT_EQ(VTDecompressionSessionDecodeFrame(session, sample, kVTDecodeFrame_EnableAsynchronousDecompression,
                                                nullptr, nullptr),
              0);
    CFRelease(sample);
  }
  ASSERT_EQ(VTDecompressionSessionWaitForAsynchronousFrames(session), 0);
  auto got = collector_.Take();
  // The damaged sample gets a callback too, so a caller counting callbacks against samples never
  // waits for a missing one.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].status, 0);
  EXPECT_EQ(got[1].status, kVTVideoDecoderBadDataErr);
  EXPECT_EQ(got[1].image, nullptr);
  EXPECT_EQ(got[2].status, 0);
  for (auto& d : got)
    if (d.image) CVPixelBufferRelease(d.image);
  CFRelease(session);
}

TEST_F(Decompression, RefusalsComeFromTheEnvironment) {
  VTDecompressionOutputCallbackRecord record = collector_.Record();
  VTDecompressionSessionRef session = nullptr;

  setenv(ZOR_VT_REFUSE_ENV, "decompress-create=-12913", 1);
  EXPECT_EQ(VTDecompressionSessionCreate(nullptr, fmt_, nullptr, nullptr, &record, &session),
            kVTVideoDecoderNotAvailableNowErr);
  // A refused creation leaves the caller's pointer null, so there is nothing to release.
  EXPECT_EQ(session, nullptr);

  // Takes a comma-separated list. The encode entry has to leave decoding alone, and creation
  // succeeds because neither entry names it.
  setenv(ZOR_VT_REFUSE_ENV, "encode=-1,decode=-12911", 1);
  ASSERT_EQ(VTDecompressionSessionCreate(nullptr, fmt_, nullptr, nullptr, &record, &session), 0);
  CMSampleBufferRef sample = vttest::MakeSample(s_.packets[0].data, fmt_, 0, s_.time_base);
  EXPECT_EQ(VTDecompressionSessionDecodeFrame(session, sample, 0, nullptr, nullptr), kVTVideoDecoderMalfunctionErr);
  EXPECT_TRUE(collector_.Take().empty()) << "a refused sample gets no callback";
  unsetenv(ZOR_VT_REFUSE_ENV);
  // The same session now accepts the same sample, so the refusal is looked up per call and not
  // fixed when the session is created.
  EXPECT_EQ(VTDecompressionSessionDecodeFrame(session, sample, 0, nullptr, nullptr), 0);
  auto got = collector_.Take();
  ASSERT_EQ(got.size(), 1u);
  CVPixelBufferRelease(got[0].image);
  CFRelease(sample);
  CFRelease(session);
}

// The layer's decoders are software ones; the tests' switch poses the codecs
// the layer decodes as hardware, and no others.
TEST(HardwareDecode, NoneUnlessPosedForTests) {
  // decoded marks the codecs that may be reported as hardware once the switch is on.
  const struct {
    CMVideoCodecType type;
    bool decoded;
  } codecs[] = {{kCMVideoCodecType_H264, true},
                {kCMVideoCodecType_HEVC, true},
                {kCMVideoCodecType_JPEG, true},
                {ZOR_VT_FOURCC('v', 'p', '0', '9'), false}};
  // Only the exact text 1 turns the switch on; unset, 0 and yes all leave it off. The cast gives
  // the list a single element type, since a bare nullptr beside string literals would not compile.
  for (const char* posed : {static_cast<const char*>(nullptr), "0", "yes", "1"}) {
    if (posed)
      setenv(ZOR_VT_HARDWARE_ENV, posed, 1);
    else
      unsetenv(ZOR_VT_HARDWARE_ENV);
    // Of the sixteen combinations, three are true: H.264, HEVC and JPEG with the value 1.
    for (const auto& c : codecs)
      EXPECT_EQ(VTIsHardwareDecodeSupported(c.type), posed && std::string(posed) == "1" && c.decoded)
          << (posed ? posed : "unset") << " " << c.type;
  }
  unsetenv(ZOR_VT_HARDWARE_ENV);
}

TEST_F(Decompression, UnknownCodecsAndPropertiesAreRefused) {
  CMVideoFormatDescriptionRef vp9 = nullptr;
  // A format description can be made for a codec the layer does not decode. The refusal comes
  // later, when a session is created from it.
  ASSERT_EQ(CMVideoFormatDescriptionCreate(nullptr, ZOR_VT_FOURCC('v', 'p', '0', '9'), 64, 48, nullptr, &vp9), 0);
  VTDecompressionOutputCallbackRecord record = collector_.Record();
  VTDecompressionSessionRef session = nullptr;
  EXPECT_EQ(VTDecompressionSessionCreate(nullptr, vp9, nullptr, nullptr, &record, &session),
            kVTCouldNotFindVideoDecoderErr);
  CFRelease(vp9);

  ASSERT_EQ(VTDecompressionSessionCreate(nullptr, fmt_, nullptr, nullptr, &record, &session), 0);
  CFTypeRef value = nullptr;
  // A copied value belongs to the caller, hence the release below.
  ASSERT_EQ(VTSessionCopyProperty(session, kVTDecompressionPropertyKey_NumberOfFramesBeingDecoded, nullptr, &value),
            0);
  // Starts at -1 so that reading 0 proves the number was written: nothing has been submitted, so
  // no frame is being decoded.
  int32_t n = -1;
  CFNumberGetValue((CFNumberRef)value, kCFNumberSInt32Type, &n);
  EXPECT_EQ(n, 0);
  CFRelease(value);
  EXPECT_EQ(VTSessionSetProperty(session, CFSTR("NoSuchProperty"), kCFBooleanTrue), kVTPropertyNotSupportedErr);
  CFRelease(session);
}

}  // namespace
