/*
 * Checks the denoiser both through its facade, `sequenceDenoise`, and on the CPU and Metal back
 * ends directly. A facade test calls `open`, then sets the pixel format and sometimes the noise
 * level, then feeds frames. The first frame initialises the back end, and later frames must keep
 * its shape. Output lags input because a frame is averaged with neighbours on both sides, so tests
 * count what each call emits and send an empty `cv::Mat` to flush the tail. Flat frames of known
 * grey values let the expected pixels and frame order be worked out by hand.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sequence_denoise.h"
#include "sequence_denoise_cpu.h"
#include "sequence_denoise_metal.h"
#include "log_capture.h"
#include "video_fixtures.h"

namespace lumo {
namespace {

using video_fixtures::Layout;

using log_capture::Capture;
using log_capture::Logged;

// One 8-bit plane of h * 3 / 2 rows: h rows of luma, then the packed 4:2:0 chroma, all with the
// same value. At the default size that is 72 rows, with chroma from row 48 down.
cv::Mat Flat(int value, int w = 64, int h = 48) { return cv::Mat(h * 3 / 2, w, CV_8UC1, cv::Scalar(value)); }
int Value(int k) { return 10 + 20 * k; }  // 20 apart: beyond three times noise level 6

TEST(SequenceDenoiseBase, WorkingSizesAndWeights) {
  // The first two sizes are plain quarters. The others hit a floor: 320x120 would give 80x30, so
  // it is raised to 40 rows and 106.67 columns, cut to the even 106; 60x400 would give 15x100 and
  // is raised to 30x200.
  const struct {
    int w, h, sw, sh;
  } sizes[] = {{3840, 2160, 960, 540}, {640, 360, 160, 90}, {320, 120, 106, 40}, {60, 400, 30, 200}};
  for (const auto& s : sizes) {
    sequenceDenoiseCpu cpu;
    ASSERT_EQ(cpu.init(s.w, s.h, eMediaType::IMAGE).code, 0);
    EXPECT_EQ(cpu.small_width(), s.sw) << s.w << "x" << s.h;
    EXPECT_EQ(cpu.small_height(), s.sh) << s.w << "x" << s.h;
    ASSERT_EQ(cpu.flows().size(), 7u);
    EXPECT_EQ(cpu.flows()[0].size(), cv::Size(s.sw, s.sh));
    EXPECT_EQ(cpu.flows()[0].type(), CV_32FC2);
  }
  sequenceDenoiseCpu cpu;
  cpu.init(64, 48, eMediaType::VIDEO);
  // The table is indexed by 256 plus the signed pixel difference. At the default noise level 6 the
  // weight is 1 up to a difference of 6 (250 to 262), one half at 9 (247 and 265) and 0 from 18
  // (238 and 274).
  const auto& t = cpu.weight_table();
  ASSERT_EQ(t.size(), 512u);
  for (int i = 250; i <= 262; ++i) EXPECT_FLOAT_EQ(t[i], 1.0f) << i;
  EXPECT_FLOAT_EQ(t[247], 0.5f);
  EXPECT_FLOAT_EQ(t[265], 0.5f);
  EXPECT_FLOAT_EQ(t[238], 0.0f);
  EXPECT_FLOAT_EQ(t[274], 0.0f);
  EXPECT_FLOAT_EQ(t[10], 0.0f);
  // `init` runs again before the table is read, so the check relies on it to apply the new level.
  // The curve scales with the level: at 3, the weight reaches 0 at a difference of 9 instead of
  // 18.
  cpu.set_noise_level(3.0f);
  cpu.init(64, 48, eMediaType::VIDEO);
  EXPECT_FLOAT_EQ(cpu.weight_table()[256 + 3], 1.0f);
  EXPECT_FLOAT_EQ(cpu.weight_table()[256 - 6], 0.25f);
  EXPECT_FLOAT_EQ(cpu.weight_table()[256 + 9], 0.0f);

  Logged l = Capture([&] { return cpu.setPixelFormat(ePixelFormat::RGB24); });
  EXPECT_EQ(l.result.code, -10);
  EXPECT_EQ(l.result.message, "unsupport pixel format");
  EXPECT_NE(l.log.find("lumo: unsupport pixexl format:RGB24"), std::string::npos);
  // No format was set on this object before, so this checks two things: the default is BGR24, and
  // a refused format leaves it in place.
  EXPECT_EQ(cpu.pixel_format(), ePixelFormat::BGR24);
}

TEST(SequenceDenoiseBase, LaplacianPyramidRoundTripAndChroma) {
  auto frames = video_fixtures::CleanTestsrc(320, 240, 1, Layout::BGR24);
  ASSERT_EQ(frames.size(), 1u);
  for (const cv::Mat& img : {frames[0], video_fixtures::Luma(video_fixtures::CleanTestsrc(320, 240, 1, Layout::I420)[0]).clone()}) {
    std::vector<cv::Mat> pyr;
    BuildLaplacianPyr(img, 5, pyr);
    ASSERT_EQ(pyr.size(), 5u);
    EXPECT_EQ(pyr[0].depth(), CV_32F);
    // Level 0 has the full size, so five levels mean four halvings: 320x240, 160x120, 80x60,
    // 40x30, 20x15.
    EXPECT_EQ(pyr[4].size(), cv::Size(20, 15));
    cv::Mat back;
    RebuildByLaplacian(pyr, back);
    EXPECT_EQ(back.type(), img.type());
    // The float levels are converted back to the 8-bit input type, so one grey level of rounding
    // error is accepted.
    EXPECT_LE(cv::norm(back, img, cv::NORM_INF), 1.0);
  }
  cv::Mat flat(60, 80, CV_8UC1, cv::Scalar(137));
  // Works in place: the plane passed in is also the result, and a plane without detail must come
  // out practically unchanged.
  DenoiseChroma(flat, 5, 6.0f);
  EXPECT_LE(cv::norm(flat, cv::Mat(60, 80, CV_8UC1, cv::Scalar(137)), cv::NORM_INF), 1.0);
}

// Outcome of one `denoiseVideoFrame` call: its return code and the 1-based numbers of the frames
// it emitted, in order.
struct Call {
  int code;
  std::vector<int> frames;
};

// Feeds numbered flat frames, then empty ones as flushes, and records each call separately so that
// the timing of the output can be checked as well as its order. `frames` must not exceed 13:
// `Value(12)` is 250, and the next value would saturate at 255 and lose its number.
std::vector<Call> Stream(sequenceDenoise& d, int frames, int flushes) {
  std::vector<Call> calls;
  auto run = [&](const cv::Mat& in) {
    std::vector<cv::Mat> out;
    Call c{d.denoiseVideoFrame(in, out).code, {}};
    // Inverts `Value`: a pixel of 70 gives (70 - 10) / 20 + 1 = 4, the fourth frame. This works
    // because neighbouring frames differ by 20, where the weight is 0, so averaging leaves the
    // grey value intact.
    for (const cv::Mat& m : out) c.frames.push_back((m.at<uchar>(0, 0) - 10) / 20 + 1);
    calls.push_back(c);
  };
  for (int k = 0; k < frames; ++k) run(Flat(Value(k)));
  for (int k = 0; k < flushes; ++k) run(cv::Mat());
  return calls;
}

TEST(SequenceDenoise, EmissionOfTheCpuBackEnd) {
  const Call wait{-20, {}}, eof{-21, {}};
  // A group of n frames has its reference at index n / 2. With 7, the seventh call releases frames
  // 1 to 4, each further call releases one, and the first flush releases the last three; with 8,
  // the first release runs to frame 5. A stream shorter than the group emits nothing, even when
  // flushed.
  const struct {
    int frames;
    unsigned group;
    std::vector<Call> expected;
  } cases[] = {
      {6, 7, {wait, wait, wait, wait, wait, wait, eof, eof}},
      {7, 7, {wait, wait, wait, wait, wait, wait, {0, {1, 2, 3, 4}}, {0, {5, 6, 7}}, eof}},
      {10, 7,
       {wait, wait, wait, wait, wait, wait, {0, {1, 2, 3, 4}}, {0, {5}}, {0, {6}}, {0, {7}}, {0, {8, 9, 10}}, eof}},
      {9, 8, {wait, wait, wait, wait, wait, wait, wait, {0, {1, 2, 3, 4, 5}}, {0, {6}}, {0, {7, 8, 9}}}},
  };
  for (const auto& c : cases) {
    sequenceDenoise d;
    ASSERT_EQ(d.open(eComputeType::CPU).code, 0);
    ASSERT_EQ(d.setPixelFormat(ePixelFormat::YUV420).code, 0);
    // Set on the back end after `open` has created it and before the first frame, which triggers
    // `init`.
    d.impl()->set_ref_count(c.group);
    // The remaining expected calls are flushes: 12 entries for 10 frames make 2.
    std::vector<Call> got = Stream(d, c.frames, int(c.expected.size()) - c.frames);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].code, c.expected[i].code) << c.frames << " frames, call " << i + 1;
      EXPECT_EQ(got[i].frames, c.expected[i].frames) << c.frames << " frames, call " << i + 1;
    }
  }
}

TEST(SequenceDenoise, RepeatedFrameAndWeightedAverage) {
  auto yuv = video_fixtures::CleanTestsrc(320, 240, 1, Layout::I420);
  auto bgr = video_fixtures::CleanTestsrc(320, 240, 1, Layout::BGR24);
  ASSERT_FALSE(yuv.empty());
  ASSERT_FALSE(bgr.empty());
  {
    sequenceDenoise d;
    d.open(eComputeType::CPU);
    d.setPixelFormat(ePixelFormat::YUV420);
    std::vector<cv::Mat> out, all;
    for (int k = 0; k < 8; ++k) {
      d.denoiseVideoFrame(yuv[0], out);
      all.insert(all.end(), out.begin(), out.end());
    }
    d.denoiseVideoFrame(cv::Mat(), out);
    all.insert(all.end(), out.begin(), out.end());
    // Four frames come from the seventh call, one from the eighth and three from the flush, so
    // every input comes back once.
    ASSERT_EQ(all.size(), 8u);
    for (const cv::Mat& m : all) EXPECT_EQ(cv::norm(m, yuv[0], cv::NORM_INF), 0);
  }
  {
    sequenceDenoise d;
    d.open(eComputeType::SIMD);
    ASSERT_EQ(d.setPixelFormat(ePixelFormat::BGR24).code, 0);
    std::vector<cv::Mat> out;
    for (int k = 0; k < 7; ++k) d.denoiseVideoFrame(bgr[0], out);
    ASSERT_EQ(out.size(), 4u);
    // BGR input passes through 4:2:0, which loses chroma detail. The output is therefore compared
    // with the input after the same round trip, not with the input itself.
    cv::Mat yuv_of_input, round_trip;
    cv::cvtColor(bgr[0], yuv_of_input, cv::COLOR_BGR2YUV_I420);
    cv::cvtColor(yuv_of_input, round_trip, cv::COLOR_YUV2BGR_I420);
    for (const cv::Mat& m : out) EXPECT_EQ(cv::norm(m, round_trip, cv::NORM_INF), 0);
  }
  {
    // Reference 100 among six neighbours of 101: (100 + 6 * 101) / 7 = 100.86, stored as 100;
    // neighbours 18 away weigh nothing.
    for (int neighbour : {101, 118, 82}) {
      sequenceDenoise d;
      d.open(eComputeType::CPU);
      d.setPixelFormat(ePixelFormat::YUV420);
      std::vector<cv::Mat> out;
      // Index 3 is the reference of the first full group, so the odd frame out is the one averaged
      // against six neighbours and comes back as `out[3]`.
      for (int k = 0; k < 7; ++k) d.denoiseVideoFrame(Flat(k == 3 ? 100 : neighbour), out);
      ASSERT_EQ(out.size(), 4u);
      EXPECT_EQ(out[3].at<uchar>(10, 10), 100) << neighbour;
      EXPECT_EQ(out[3].at<uchar>(48 + 5, 5), 100) << "chroma passes through";
    }
  }
}

TEST(SequenceDenoise, NoisyClipGains) {
  auto clean = video_fixtures::CleanTestsrc(320, 240, 12, Layout::I420);
  auto noisy = video_fixtures::NoisyTestsrc(320, 240, 12, Layout::I420);
  ASSERT_EQ(noisy.size(), 12u);
  sequenceDenoise d;
  d.open(eComputeType::CPU);
  d.setNoiseLevel(15.0f);
  d.setPixelFormat(ePixelFormat::YUV420);
  std::vector<cv::Mat> out, all;
  for (const cv::Mat& f : noisy) {
    d.denoiseVideoFrame(f, out);
    // Copies `cv::Mat` headers, not pixels, so the comparison below also depends on later calls
    // not writing into frames already handed out.
    all.insert(all.end(), out.begin(), out.end());
  }
  d.denoiseVideoFrame(cv::Mat(), out);
  all.insert(all.end(), out.begin(), out.end());
  ASSERT_EQ(all.size(), 12u);
  double before = 0, after = 0;
  for (size_t k = 0; k < all.size(); ++k) {
    // Pairs frames by index, so the output must keep the input order and contain all 12 frames.
    before += video_fixtures::Psnr(video_fixtures::Luma(noisy[k]), video_fixtures::Luma(clean[k]));
    after += video_fixtures::Psnr(video_fixtures::Luma(all[k]), video_fixtures::Luma(clean[k]));
  }
  EXPECT_GE(after / 12, before / 12 + 3.0) << before / 12 << " -> " << after / 12;
}

// Takes a non-empty single-channel float matrix. For an even count it returns the upper of the two
// middle values. A median keeps stray vectors, such as those near the edges, from deciding the
// result.
double MedianOf(const cv::Mat& m) {
  std::vector<float> v(m.begin<float>(), m.end<float>());
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

TEST(SequenceDenoise, FlowOfAPanIsInFramePixelsAtEveryWorkingSize) {
  // The working size is a quarter of the frame only when the 40-row and 30-column floors and the
  // even rounding leave it so; the group's flows must still hold the pan in frame pixels.
  const struct {
    int w, h, sw, sh;
  } sizes[] = {{320, 240, 80, 60}, {320, 120, 106, 40}, {480, 136, 140, 40}};
  const int dx = 4;
  for (const auto& s : sizes) {
    auto pan = video_fixtures::Pan(s.w, s.h, 7, dx, false, Layout::I420);
    ASSERT_EQ(pan.size(), 7u);
    sequenceDenoiseCpu cpu;
    cpu.setPixelFormat(ePixelFormat::YUV420);
    cpu.init(s.w, s.h, eMediaType::VIDEO);
    ASSERT_EQ(cv::Size(cpu.small_width(), cpu.small_height()), cv::Size(s.sw, s.sh));
    std::vector<cv::Mat> out;
    for (const cv::Mat& f : pan) cpu.denoiseVideoFrame(f, out);
    ASSERT_EQ(out.size(), 4u);
    // The last group emitted has reference 3: frame g lies (3 - g) * dx to its right.
    for (int g : {0, 1, 5, 6}) {
      std::vector<cv::Mat> xy;
      cv::split(cpu.flows()[g], xy);
      // Frame 0 expects 12 pixels and frame 6 expects -12. A flow left in working-size pixels
      // would read about 3 for frame 0 at 80 columns and fail.
      EXPECT_NEAR(MedianOf(xy[0]), (3 - g) * dx, 0.75) << s.w << "x" << s.h << " frame " << g;
      EXPECT_NEAR(MedianOf(xy[1]), 0, 0.75) << s.w << "x" << s.h << " frame " << g;
    }
  }
}

TEST(SequenceDenoise, FacadeResults) {
  // A refused type leaves the facade closed, so the following frame is rejected with -11 instead
  // of reaching a back end.
  for (int type : {0, 4, 7}) {
    sequenceDenoise d;
    Logged l = Capture([&] { return d.open(eComputeType(type)); });
    EXPECT_EQ(l.result.code, -3);
    EXPECT_EQ(l.result.message, "");
    std::vector<cv::Mat> out;
    Logged f = Capture([&] { return d.denoiseVideoFrame(Flat(0), out); });
    EXPECT_EQ(f.result.code, -11);
    EXPECT_EQ(f.result.message, "not open");
    EXPECT_NE(f.log.find("lumo: please open first"), std::string::npos);
  }
  sequenceDenoise d;
  d.setNoiseLevel(3.0f);  // ignored before open
  Logged fmt = Capture([&] { return d.setPixelFormat(ePixelFormat::YUV420); });
  EXPECT_EQ(fmt.result.code, -11);
  EXPECT_EQ(fmt.log, "");
  ASSERT_EQ(d.open(eComputeType::CPU).code, 0);
  EXPECT_FLOAT_EQ(d.impl()->noise_level(), 6.0f);
  d.setPixelFormat(ePixelFormat::YUV420);
  // One placeholder entry shows whether a call touches `out`: a flush before the first frame
  // leaves it, while a real frame clears it even when the result is -20.
  std::vector<cv::Mat> out = {cv::Mat(2, 2, CV_8UC1)};
  EXPECT_EQ(d.denoiseVideoFrame(cv::Mat(), out).code, -21);  // still uninitialised
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(d.denoiseVideoFrame(Flat(50, 640, 320), out).code, -20);
  EXPECT_TRUE(out.empty());  // emptied also when nothing comes
  EXPECT_EQ(d.impl()->small_width(), 160);
  EXPECT_EQ(d.impl()->small_height(), 80);
  // A frame of another shape is refused rather than read out of bounds.
  EXPECT_EQ(d.denoiseVideoFrame(Flat(50, 320, 160), out).message, "video media type change");

  // Opening again starts a new stream, initialised by its first frame.
  ASSERT_EQ(d.open(eComputeType::CPU).code, 0);
  d.setPixelFormat(ePixelFormat::YUV420);
  // Six waits before the first output show that the 640x320 frame of the earlier stream was not
  // counted, and the new 64x48 size is accepted.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(d.denoiseVideoFrame(Flat(Value(k)), out).code, -20);
  EXPECT_EQ(d.denoiseVideoFrame(Flat(Value(6)), out).code, 0);
  EXPECT_EQ(out.size(), 4u);
}

TEST(SequenceDenoise, MetalBackEndFailsInitAndRetriesNextFrame) {
  sequenceDenoise d;
  Logged open = Capture([&] { return d.open(eComputeType::METAL); });
  ASSERT_EQ(open.result.code, 0);
  d.setPixelFormat(ePixelFormat::YUV420);
  std::vector<cv::Mat> out;
  // `open` succeeds because the context is created at the first frame. The same error on the
  // second frame shows that a failed `init` is attempted again rather than remembered as done. The
  // test needs an environment where creating the context fails.
  for (int k = 0; k < 2; ++k) {
    aError r = d.denoiseVideoFrame(Flat(0), out);
    EXPECT_EQ(r.code, -30);
    EXPECT_EQ(r.message, "Create metal context failed");
  }
  sequenceDenoiseMetal metal;
  // The group size is checked before the context is created: the code is -10 here, not -30.
  metal.set_ref_count(6);
  Logged l = Capture([&] { return metal.init(64, 48, eMediaType::VIDEO); });
  EXPECT_EQ(l.result.code, -10);
  EXPECT_NE(l.log.find("lumo: no support refcount:6"), std::string::npos);
}

TEST(SequenceDenoise, DenoiseImageRefusesAnIndexOutsideTheGroup) {
  sequenceDenoiseCpu cpu;
  cpu.setPixelFormat(ePixelFormat::YUV420);
  cpu.init(64, 48, eMediaType::IMAGE);
  std::vector<cv::Mat> images = {Flat(100), Flat(101), Flat(102)};
  cv::Mat out;
  Logged l = Capture([&] { return cpu.denoiseImage(images, 3, out); });
  EXPECT_EQ(l.result.code, -10);
  EXPECT_NE(l.log.find("lumo: refindex:3 >= image count:3"), std::string::npos);
  // A refused call leaves the caller's images intact, whereas a successful one empties them, so a
  // caller who needs the inputs later must keep its own references.
  EXPECT_FALSE(images[0].empty());
  ASSERT_EQ(cpu.denoiseImage(images, 1, out).code, 0);
  EXPECT_EQ(out.at<uchar>(0, 0), 101);
  EXPECT_TRUE(images[0].empty());
}

}  // namespace
}  // namespace lumo
